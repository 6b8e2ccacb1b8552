#pragma once

#include "core/text/Language.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

enum class FeedbackKind { bug, idea, other };

namespace feedbackkind {

inline constexpr std::array<FeedbackKind, 3> allCases{FeedbackKind::bug, FeedbackKind::idea, FeedbackKind::other};

// "bug", "idea", "other": also the value on the wire.
std::string rawValue(FeedbackKind kind);
std::optional<FeedbackKind> fromRawValue(std::string_view raw);
std::string title(FeedbackKind kind, Language language);
inline std::string title(FeedbackKind kind) { return title(kind, language::current()); }

}  // namespace feedbackkind

// What a feedback report may tell about the application and the machine.
class Diagnostics {
public:
    // A last error is kept only in its catalogued form, cut to 300 characters: no free text of a failure
    // message (a file name, say) can reach a report.
    Diagnostics(std::string version, std::string build, std::string macOS, std::string model,
                std::optional<std::string> lastError);
    // The record of this machine: its system name and hardware model.
    static Diagnostics ofThisMachine(std::string version, std::string build, std::optional<std::string> lastError);

    const std::string& version() const { return version_; }  // display version
    const std::string& build() const { return build_; }
    // The operating system's name and version; the wire key keeps its historical name.
    const std::string& macOS() const { return macOS_; }
    const std::string& model() const { return model_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // The summary shown in the sheet: "Zendry 1.2 (34) · <system> · <model>".
    std::string line() const;

    bool operator==(const Diagnostics&) const = default;

private:
    std::string version_;
    std::string build_;
    std::string macOS_;
    std::string model_;
    std::optional<std::string> lastError_;
};

// The feedback the user writes, with its checks, its report document and its mail link.
struct FeedbackDraft {
    FeedbackKind kind = FeedbackKind::bug;
    std::string message;  // as typed
    std::string email;    // as typed; empty when none
    bool includeDiagnostics = false;
    Diagnostics diagnostics;

    static constexpr int64_t maximumMessage = 5000;  // characters
    // The feedback receiver, on the product's web host.
    static const std::string& endpoint();
    // The product's feedback mailbox, for the mail link.
    static const std::string& recipient();

    // The record that is encoded as the report.
    struct Wire {
        FeedbackKind kind = FeedbackKind::bug;
        std::string message;
        std::optional<std::string> email;
        std::optional<Diagnostics> diagnostics;
        bool operator==(const Wire&) const = default;
    };
    Wire wire() const;

    // The sentence that blocks sending, or none.
    std::optional<std::string> problem(Language language) const;
    std::optional<std::string> problem() const { return problem(language::current()); }
    // Shown once the receiver accepted the report.
    std::string thanks(Language language) const;
    std::string thanks() const { return thanks(language::current()); }

    // The report: one compact JSON object in UTF-8 with sorted keys. Not validated here (see `problem`); throws
    // ZendryError when a text cannot be encoded.
    std::string body() const;
    // A mailto link to the recipient with the subject (always English) and the body, every reserved character
    // percent-encoded.
    std::string mailURL() const;

    bool operator==(const FeedbackDraft&) const = default;
};

namespace feedbackdraft {

// True when the address has one at sign, a local part, a dotted domain that neither begins nor ends with a dot,
// no white space, and fewer than 255 characters.
bool isPlausibleAddress(std::string_view address);
// Every byte but the unreserved ASCII letters, digits and "-._~" written as %XX (upper-case hex) of its UTF-8.
std::string percentEncoded(std::string_view text);
// The first `limit` user-perceived characters (grapheme clusters) of the text.
std::string firstCharacters(const std::string& text, size_t limit);

}  // namespace feedbackdraft
}  // namespace zendry
