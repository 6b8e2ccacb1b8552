// Use qpdf's interface without its old smart-pointer type.
#define POINTERHOLDER_TRANSITION 4

#include "platform/pdf/PdfContentScanner.hpp"

#include "base/ZendryError.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace zendry::platform {

// A qpdf object is a reference into its document, which loads contents on demand. Holding the
// document alongside keeps the object usable after the PdfContentDocument itself is gone.
struct PdfObjectHandle {
    std::shared_ptr<QPDF> document;
    QPDFObjectHandle object;
};

struct PdfContentDocument::State {
    std::shared_ptr<QPDF> document;
    std::vector<QPDFObjectHandle> pages;
};

PdfContentDocument PdfContentDocument::open(const std::filesystem::path& file) {
    auto state = std::make_shared<State>();
    try {
        state->document = std::make_shared<QPDF>();
        // Keeps qpdf from printing warnings, but they are still counted, and scan() relies on that
        // count.
        state->document->setSuppressWarnings(true);
        state->document->processFile(file.c_str());
        // The page tree is flattened in reading order, so index 0 is the first page. Damage found
        // here also ends in the error below, before any document is handed out.
        for (auto& page : QPDFPageDocumentHelper(*state->document).getAllPages())
            state->pages.push_back(page.getObjectHandle());
    } catch (const std::exception&) {
        throw ZendryError("The PDF couldn't be read.");
    }
    return PdfContentDocument(std::move(state));
}

int PdfContentDocument::pageCount() const { return static_cast<int>(state_->pages.size()); }

PdfContentPage PdfContentDocument::page(int index) const {
    if (index < 0 || index >= pageCount()) throw ZendryError("The PDF has no such page.");
    return PdfContentPage(std::make_shared<PdfObjectHandle>(
        PdfObjectHandle{state_->document, state_->pages[static_cast<size_t>(index)]}));
}

PdfContentPage::~PdfContentPage() = default;
PdfContentPage::PdfContentPage(const PdfContentPage&) = default;
PdfContentPage& PdfContentPage::operator=(const PdfContentPage&) = default;

std::optional<std::string> PdfXObject::subtype() const {
    try {
        // Copies the handle, not the stream; both refer to the same object.
        QPDFObjectHandle object = stream_->object;
        auto value = object.getDict().getKey("/Subtype");
        if (!value.isName()) return std::nullopt;
        // qpdf returns names with their slash, so "/Image" becomes "Image". A missing key yields a
        // null object, which fails the name test above.
        return value.getName().substr(1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `key` comes without its slash. A real number is not converted: 8.0 gives no value, just like a
// missing key.
std::optional<int64_t> PdfXObject::integer(const std::string& key) const {
    try {
        QPDFObjectHandle object = stream_->object;
        auto value = object.getDict().getKey("/" + key);
        if (!value.isInteger()) return std::nullopt;
        return value.getIntValue();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An item that is not a number keeps its place as an empty value, so positions still match the
// array: [0 /A 1] gives 0, none, 1. No result at all means that the key holds no array.
std::optional<std::vector<std::optional<double>>> PdfXObject::numbers(const std::string& key) const {
    try {
        QPDFObjectHandle object = stream_->object;
        auto value = object.getDict().getKey("/" + key);
        if (!value.isArray()) return std::nullopt;
        std::vector<std::optional<double>> out;
        for (auto& item : value.getArrayAsVector())
            out.push_back(item.isNumber() ? std::optional<double>(item.getNumericValue()) : std::nullopt);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What is needed to parse one content stream and look up its names. `parent` links a form to the
// stream that it was drawn from and keeps that whole chain alive; for a page it is empty.
struct PdfContentStream::Source {
    std::shared_ptr<QPDF> document;
    QPDFObjectHandle content;  // the page object, or the form's stream
    bool isPage = false;
    QPDFObjectHandle resources;
    std::shared_ptr<const Source> parent;
};

PdfContentStream PdfContentStream::ofPage(const PdfContentPage& page) {
    auto source = std::make_shared<Source>();
    source->document = page.page_->document;
    source->content = page.page_->object;
    source->isPage = true;
    try {
        // Resources may be inherited from the page tree.
        source->resources = QPDFPageObjectHelper(source->content).getAttribute("/Resources", false);
    } catch (const std::exception&) {
        source->resources = QPDFObjectHandle::newNull();
    }
    return PdfContentStream(std::move(source));
}

PdfContentStream PdfContentStream::ofForm(const PdfXObject& form, const PdfContentStream& parent) {
    auto source = std::make_shared<Source>();
    source->document = form.stream_->document;
    source->content = form.stream_->object;
    try {
        // A form without resources gets a null object here. xobject() skips it and goes on to the
        // parent.
        source->resources = source->content.getDict().getKey("/Resources");
    } catch (const std::exception&) {
        source->resources = QPDFObjectHandle::newNull();
    }
    source->parent = parent.source_;
    return PdfContentStream(std::move(source));
}

std::optional<PdfXObject> PdfContentStream::xobject(const std::string& name) const {
    try {
        const std::string key = "/" + name;
        // Looks in the stream's own resources first, then outward through the parents to the page,
        // so a form's entry hides one of the same name on the page. The raw pointer is enough
        // because source_ owns the chain.
        for (const Source* s = source_.get(); s; s = s->parent.get()) {
            QPDFObjectHandle resources = s->resources;
            if (!resources.isDictionary()) continue;
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (!xobjects.isDictionary() || !xobjects.hasKey(key)) continue;
            QPDFObjectHandle found = xobjects.getKey(key);
            // The nearest entry decides: if it is not a stream, the search ends without trying the
            // parents.
            if (!found.isStream()) return std::nullopt;
            return PdfXObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{s->document, found}));
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Feeds qpdf's parse events to the scanner. Operands precede their operator in a content stream,
// so "1 0 0 1 5 7 cm" pushes six numbers and then handles "cm".
struct ScanCallbacks : QPDFObjectHandle::ParserCallbacks {
    explicit ScanCallbacks(PdfContentScanner& scanner) : scanner(scanner) {}
    PdfContentScanner& scanner;

    void handleObject(QPDFObjectHandle object, size_t, size_t) override {
        using Kind = PdfContentScanner::Operand::Kind;
        if (object.isOperator()) {
            scanner.handle(object.getOperatorValue());
        } else if (object.isNumber()) {
            scanner.push({Kind::number, object.getNumericValue(), {}});
        } else if (object.isName()) {
            scanner.push({Kind::name, 0, object.getName().substr(1)});
        } else {
            // Strings, arrays and other kinds are pushed without their value, so that they still
            // take up their place among the operands.
            scanner.push({Kind::other, 0, {}});
        }
    }
    void handleEOF() override {}
};

// The callback pops the operands it wants through the scanner it is given. The rest are dropped
// afterwards, so they cannot be taken for operands of the next operator.
void PdfContentScanner::handle(const std::string& op) {
    dispatch_(*this, op);
    operands_.clear();
}

bool PdfContentScanner::scan() {
    const auto& source = *stream_.source_;
    // The document is shared and may carry warnings from opening or from other streams, so the
    // number is compared instead of tested for zero: 2 before and 3 after means that this scan met
    // damage.
    const size_t warningsBefore = source.document->numWarnings();
    // An earlier scan may have stopped between operands and their operator.
    operands_.clear();
    try {
        ScanCallbacks callbacks(*this);
        if (source.isPage) {
            QPDFPageObjectHelper(source.content).parseContents(&callbacks);
        } else {
            QPDFObjectHandle form = source.content;
            form.parseAsContents(&callbacks);
        }
    } catch (const std::exception&) {
        // Operators handled before the failure have already reached the callback, so a false
        // result does not undo their effects. An exception thrown by the callback ends here as
        // well.
        return false;
    }
    // qpdf recovers from damaged content with a warning; such a stream was not read cleanly.
    return source.document->numWarnings() == warningsBefore;
}

// Operands come off in reverse order: after "5 7 Td" the first call gives 7 and the second 5. One
// of another kind is removed too, so the next call moves on to the operand before it.
std::optional<double> PdfContentScanner::popNumber() {
    if (operands_.empty()) return std::nullopt;
    Operand top = std::move(operands_.back());
    operands_.pop_back();
    if (top.kind != Operand::Kind::number) return std::nullopt;
    return top.number;
}

// Takes the last operand as popNumber() does, also removing it when it is not a name. For "/Im0
// Do" it gives "Im0", the form that xobject() expects.
std::optional<std::string> PdfContentScanner::popName() {
    if (operands_.empty()) return std::nullopt;
    Operand top = std::move(operands_.back());
    operands_.pop_back();
    if (top.kind != Operand::Kind::name) return std::nullopt;
    return top.name;
}

}  // namespace zendry::platform
