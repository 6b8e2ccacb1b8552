/*
 * Folds update events into a phase and a bar fraction; download and extraction events propose a
 * fraction, and apply keeps the larger of that and the present one.
 */
#include "core/presentation/UpdateProgress.hpp"

#include "core/text/Phrase.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendry {

namespace {
const Phrase downloading{"Downloading update\u2026", "Descargando actualizaci\u00F3n\u2026"};
const Phrase installing{"Installing update\u2026", "Instalando actualizaci\u00F3n\u2026"};
}  // namespace

std::string UpdateProgress::installingTitle(Language language) { return installing.text(language); }

std::string UpdateProgress::title(Language language) const {
    return phase_ == Phase::downloading ? downloading.text(language) : installingTitle(language);
}

void UpdateProgress::apply(const Event& event) {
    double candidate = 0;
    switch (event.kind) {
        case Event::Kind::expectedLength:
            expected_ = event.bytes;
            return;
        case Event::Kind::received:
            phase_ = Phase::downloading;
            // Each event adds its bytes to the total, which stops at the largest value, since
            // wrapping round would spoil the ratio.
            received_ = event.bytes > std::numeric_limits<uint64_t>::max() - received_
                            ? std::numeric_limits<uint64_t>::max()
                            : received_ + event.bytes;
            // Without a length there is no ratio to compute, and the bar stays where it is.
            if (expected_ == 0) return;
            // 50 of 100 bytes give 0.5 * 0.85 = 0.425; bytes beyond the expected length stay at
            // 0.85.
            candidate = std::min(static_cast<double>(received_) / static_cast<double>(expected_), 1.0) * downloadShare;
            break;
        case Event::Kind::extracting:
            phase_ = Phase::extracting;
            // Half extracted gives 0.85 + 0.15 * 0.5 = 0.925. NaN, infinite, zero and negative
            // values count as the start, 0.85.
            candidate = std::isfinite(event.fraction) && event.fraction > 0
                            ? downloadShare + (1 - downloadShare) * std::min(event.fraction, 1.0)
                            : downloadShare;
            break;
        // This also forgets the expected length, so expectedLength has to come after it.
        case Event::Kind::downloadStarted:
            *this = UpdateProgress();
            return;
        case Event::Kind::installing:
            phase_ = Phase::installing;
            fraction_ = 1;
            return;
    }
    fraction_ = std::max(fraction_, candidate);
}

}  // namespace zendry
