#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCode.hpp"
#include "core/jobs/Job.hpp"

namespace zendry {

// What a user sees for a failure message: sentences written for people pass unchanged; internal
// messages become one of two fallback sentences. Also the form in which a message may go into a
// feedback report, with any free text masked.
namespace errorfallback {

// Try again.
const std::string& transient();
// The copy failed the system's own checks.
const std::string& deterministic();

// The texts of the error table (base/ErrorCode.hpp), transient rows and the others; "{…}" stands for any
// non-empty text, "{n}" for a run of digits.
const std::vector<std::string>& transientMessages();
const std::vector<std::string>& deterministicMessages();
std::vector<std::string> internalMessages();
// Messages written for people that are not refusals.
const std::vector<std::string>& humanMessages();

// A message form that may hold "{n}" and "{…}"; everything else is literal.
struct Template {
    std::string text;

    explicit Template(std::string text) : text(std::move(text)) {}

    // None unless the whole message has the template's form; otherwise the template with every "{n}"
    // replaced by the message's digits there and every "{…}" by "…". Without any "{", plain equality.
    std::optional<std::string> matches(std::string_view message) const;
    // Both placeholders written as "{}".
    std::string normalized() const;

    bool operator==(const Template&) const = default;
};

// True when the message may be shown to a user as it is.
bool isHuman(std::string_view message);
// The code of an internal message that arrived as text; none for any other message.
std::optional<ErrorCode> internalCode(std::string_view message);
// The fallback sentence of an internal failure: transient (try again) or deterministic.
const std::string& shown(ErrorCode code);
// The message itself when it is for people; the fallback of its code for an internal message; the
// transient sentence for anything else.
std::string shown(std::string_view message);
// A skipped or failed job with a detail shows it through `shown`; every other job is unchanged.
Job presented(Job job);
// The message as it may be reported: a refusal's feedback form, or a known message with its free text
// masked; none for anything unknown.
std::optional<std::string> feedbackSentence(std::string_view message);

}  // namespace errorfallback
}  // namespace zendry
