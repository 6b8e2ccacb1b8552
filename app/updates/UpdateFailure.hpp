#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/ZendryError.hpp"
#include "core/text/Language.hpp"
#include "core/text/UpdateText.hpp"

namespace zendry {

// Why an update stopped: one sentence of the update catalogue, filled with a cause or a byte count, in
// whichever language it is shown in. `what()` is the English sentence; `detail` is for the log alone
// (libcurl's own text, a system error), never shown.
class UpdateFailure : public ZendryError {
public:
    explicit UpdateFailure(UpdateText sentence, std::optional<UpdateText> cause = std::nullopt,
                           std::string detail = {});
    static UpdateFailure withBytes(UpdateText sentence, int64_t bytes, std::string detail = {});

    std::string in(Language language) const;
    UpdateText sentence() const { return sentence_; }
    std::optional<UpdateText> cause() const { return cause_; }
    const std::string& detail() const { return detail_; }

private:
    UpdateFailure(UpdateText sentence, std::optional<UpdateText> cause, std::optional<int64_t> bytes,
                  std::string detail);
    UpdateText sentence_;
    std::optional<UpdateText> cause_;
    std::optional<int64_t> bytes_;
    std::string detail_;
};

// The cause of a failed folder creation or write, from its errno; `otherwise` when the errno names none of them.
UpdateText causeOf(int error, UpdateText otherwise = UpdateText::causeFolderNotMade);

}  // namespace zendry
