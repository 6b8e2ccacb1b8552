#pragma once

#include <filesystem>
#include <memory>
#include <optional>

// poppler-glib's own type, kept out of this header so that callers need not see glib.
struct _PopplerDocument;

namespace zendry::platform {

// One PDF document opened through poppler-glib. It owns its reference and drops it when it goes.
class PopplerDocument {
public:
    // None when the file cannot be read, is not a PDF, is damaged past repair or needs a password.
    static std::optional<PopplerDocument> open(const std::filesystem::path& file);

    // Takes over a reference the caller already holds (null is allowed and gives an empty handle).
    explicit PopplerDocument(_PopplerDocument* adopted);

    int pageCount() const;
    _PopplerDocument* get() const { return document_.get(); }

private:
    struct Unref {
        void operator()(_PopplerDocument* document) const;
    };
    std::unique_ptr<_PopplerDocument, Unref> document_;
};

}  // namespace zendry::platform
