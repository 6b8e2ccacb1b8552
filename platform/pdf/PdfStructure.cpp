// Use qpdf's interface without its old smart-pointer type.
#define POINTERHOLDER_TRANSITION 4

#include "platform/pdf/PdfStructure.hpp"

#include "base/ZendryError.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>

namespace zendry::platform {

// The page list is taken once at opening. Its helpers refer to objects of `document`, so the two
// are kept together and shared by copies of PdfStructure.
struct PdfStructure::State {
    std::shared_ptr<QPDF> document;
    std::vector<QPDFPageObjectHelper> pages;
};

namespace {

PdfBox boxOf(QPDFObjectHandle array) {
    if (!array.isRectangle()) return {};
    const auto r = array.getArrayAsRectangle();
    // The array may name any two opposite corners: [100 700 50 720] gives x 50, y 700, width 50,
    // height 20. Anything but a rectangle gives the zero box.
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::fabs(r.urx - r.llx), std::fabs(r.ury - r.lly)};
}

// A box of the page itself or, for the media and crop box, of its page-tree ancestors.
std::optional<QPDFObjectHandle> pageBox(QPDFPageObjectHelper& page, const char* key, bool inherited) {
    // `getAttribute` climbs the page tree for a missing key; false keeps it from copying a shared
    // value into the page, so reading leaves the document unchanged.
    auto value = inherited ? page.getAttribute(key, false) : page.getObjectHandle().getKey(key);
    // A malformed box counts as absent, which lets the caller's default step in.
    if (value.isRectangle()) return value;
    return std::nullopt;
}

}  // namespace

PdfStructure PdfStructure::open(const std::filesystem::path& file) {
    auto state = std::make_shared<State>();
    try {
        state->document = std::make_shared<QPDF>();
        state->document->setSuppressWarnings(true);
        state->document->processFile(file.c_str());
        // Inside the try, so a page tree that can't be walked fails the opening and not a later
        // call.
        state->pages = QPDFPageDocumentHelper(*state->document).getAllPages();
    } catch (const std::exception&) {
        throw ZendryError("The PDF couldn't be read.");
    }
    return PdfStructure(std::move(state));
}

bool PdfStructure::encrypted() const {
    try {
        return state_->document->isEncrypted();
    } catch (const std::exception&) {
        // When qpdf can't tell, the cautious answer is encrypted.
        return true;
    }
}

int PdfStructure::pageCount() const { return static_cast<int>(state_->pages.size()); }

std::optional<PdfPageFacts> PdfStructure::page(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    try {
        // The state is const here, so a copy of the helper is used; it still refers to the same
        // page object.
        QPDFPageObjectHelper page = state_->pages[static_cast<size_t>(index)];
        PdfPageFacts facts;
        const auto media = pageBox(page, "/MediaBox", true);
        // Each default builds on a box already filled in, so the order matters. With only a media
        // box [0 0 600 800] all five are equal; adding a crop box [50 50 550 750] makes the last
        // four x 50, y 50, width 500, height 700.
        facts.boxes[0] = media ? boxOf(*media) : PdfBox{0, 0, 612, 792};
        const auto crop = pageBox(page, "/CropBox", true);
        facts.boxes[1] = crop ? boxOf(*crop) : facts.boxes[0];
        const char* others[] = {"/BleedBox", "/TrimBox", "/ArtBox"};
        for (int i = 0; i < 3; ++i) {
            const auto box = pageBox(page, others[i], false);
            facts.boxes[static_cast<size_t>(2 + i)] = box ? boxOf(*box) : facts.boxes[1];
        }
        auto rotate = page.getAttribute("/Rotate", false);
        // Not brought into 0 to 359: -90 or 450 is passed on. A missing or non-integer value
        // becomes 0.
        facts.rotation = rotate.isInteger() ? static_cast<int>(rotate.getIntValue()) : 0;
        for (auto& annotation : page.getAnnotations()) {
            PdfAnnotationFacts one;
            auto object = annotation.getObjectHandle();
            auto subtype = object.getKey("/Subtype");
            if (subtype.isName()) one.subtype = subtype.getName().substr(1);
            auto action = object.getKey("/A");
            if (action.isDictionary()) {
                auto uri = action.getKey("/URI");
                // Both the action type and a string value are needed; otherwise `uri` stays absent
                // and the annotation is still listed.
                if (action.getKey("/S").isNameAndEquals("/URI") && uri.isString()) one.uri = uri.getUTF8Value();
            }
            // A missing or malformed /Rect gives the zero box.
            one.rect = boxOf(object.getKey("/Rect"));
            facts.annotations.push_back(std::move(one));
        }
        return facts;
    } catch (const std::exception&) {
        // One unreadable part costs the whole page: no half-filled facts are returned.
        return std::nullopt;
    }
}

}  // namespace zendry::platform
