/*
 * Composes the credit for the separately run encoder. Both the English text and the translated
 * phrase take their address from sourceOffer, so the two cannot disagree. The fixed texts are
 * function-local statics, built once at first use, so the references returned stay valid; the
 * translated one is built anew on each call.
 */
#include "core/presentation/AboutCredits.hpp"

#include "core/presentation/ProductAddresses.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"

namespace zendry::aboutcredits {

const std::string& sourceOffer() {
    static const std::string offer =
        std::string(productaddresses::downloadOrigin) + "/source/x264-" + x264Version + "/";
    return offer;
}

const std::string& x264() {
    static const std::string credit =
        "Zendry is not licensed under the GPL. To make video copies it runs x264, a separate program licensed "
        "under the GNU General Public License, version 2 or later, which it never links. Its licence is in the "
        "app's Notices folder (Notices/x264) and its complete source is at " +
        sourceOffer();
    return credit;
}

std::string credit(Language language) { return catalogue::phrase(Chrome::aboutX264).text({sourceOffer()}, language); }

}  // namespace zendry::aboutcredits
