#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zendry::platform {

// Scanning the content streams of PDF pages and their form XObjects: operators with their operands
// reach handlers registered in an operator table, and names are looked up in the stream's resources.

struct PdfObjectHandle;  // one PDF object inside its opened document
class PdfContentPage;

// A PDF file opened for reading its page structure.
class PdfContentDocument {
public:
    // ZendryError when the file cannot be opened or is not a PDF.
    static PdfContentDocument open(const std::filesystem::path& file);

    int pageCount() const;
    // Page by index from 0; ZendryError when there is no such page.
    PdfContentPage page(int index) const;

private:
    struct State;
    explicit PdfContentDocument(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
    friend class PdfContentPage;
};

class PdfContentPage {
public:
    ~PdfContentPage();
    PdfContentPage(const PdfContentPage&);
    PdfContentPage& operator=(const PdfContentPage&);

private:
    explicit PdfContentPage(std::shared_ptr<const PdfObjectHandle> page) : page_(std::move(page)) {}
    std::shared_ptr<const PdfObjectHandle> page_;
    friend class PdfContentDocument;
    friend class PdfContentStream;
};

// A stream XObject found in resources.
class PdfXObject {
public:
    // The /Subtype name without its slash ("Image", "Form"); absent when missing or not a name.
    std::optional<std::string> subtype() const;
    // A dictionary entry that is an integer.
    std::optional<int64_t> integer(const std::string& key) const;
    // A dictionary entry that is an array: each element as a number when it is one.
    std::optional<std::vector<std::optional<double>>> numbers(const std::string& key) const;

private:
    explicit PdfXObject(std::shared_ptr<const PdfObjectHandle> stream) : stream_(std::move(stream)) {}
    std::shared_ptr<const PdfObjectHandle> stream_;
    friend class PdfContentStream;
};

// The content of a page or of a form, with the resources its names are looked up in. A form's own
// resources come first, then those of the stream that draws it.
class PdfContentStream {
public:
    static PdfContentStream ofPage(const PdfContentPage& page);
    static PdfContentStream ofForm(const PdfXObject& form, const PdfContentStream& parent);

    // The named entry of the resources' XObject dictionary, as a stream; absent when missing or not a stream.
    std::optional<PdfXObject> xobject(const std::string& name) const;

private:
    struct Source;
    explicit PdfContentStream(std::shared_ptr<const Source> source) : source_(std::move(source)) {}
    std::shared_ptr<const Source> source_;
    friend class PdfContentScanner;
};

class PdfContentScanner {
public:
    // The handlers of one kind of walker, by operator: each gets the scanner (for the operands) and the walker.
    template <typename Walker>
    using OperatorTable = std::unordered_map<std::string, void (*)(PdfContentScanner& scanner, Walker& walker)>;

    // The table and the walker outlive the scanner.
    template <typename Walker>
    PdfContentScanner(const PdfContentStream& stream, const OperatorTable<Walker>& table, Walker& walker)
        : stream_(stream), dispatch_([&table, &walker](PdfContentScanner& scanner, const std::string& op) {
              if (const auto found = table.find(op); found != table.end()) found->second(scanner, walker);
          }) {}

    // Runs the handlers over the stream; false when it could not be read or parsed cleanly.
    bool scan();

    const PdfContentStream& contentStream() const { return stream_; }

    // The operands of the operator being handled, last one first; a pop of another kind, or on an
    // empty stack, gives nothing (and takes the operand off the stack).
    std::optional<double> popNumber();
    std::optional<std::string> popName();

private:
    struct Operand {
        enum class Kind { number, name, other } kind;
        double number = 0;
        std::string name;
    };
    PdfContentStream stream_;
    // The walker's handler of an operator, if its table has one.
    std::function<void(PdfContentScanner&, const std::string&)> dispatch_;
    std::vector<Operand> operands_;
    friend struct ScanCallbacks;
    void handle(const std::string& op);
    void push(Operand operand) { operands_.push_back(std::move(operand)); }
};

}  // namespace zendry::platform
