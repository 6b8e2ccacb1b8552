/*
 * These tests tie the x264 credit, in English and Spanish, and the licence notice staged with the
 * application to one source address. The tests take the address from a single function and look
 * for that exact text in each place, so changing it in only one of them fails.
 */
#include "core/presentation/AboutCredits.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace zendry {

TEST(AboutCredits, SourceOfferNamesTheShippedX264Build) {
    const std::string& offer = aboutcredits::sourceOffer();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(offer.rfind("https://", 0), 0u) << offer;
    EXPECT_TRUE(offer.ends_with("/source/x264-0.164.3108/")) << offer;
    EXPECT_TRUE(aboutcredits::x264().starts_with("Zendry is not licensed under the GPL. To make video copies"));
    EXPECT_TRUE(aboutcredits::x264().ends_with("its complete source is at " + offer));
}

TEST(AboutCredits, BothLanguagesCarryTheSameUntranslatedAddress) {
    EXPECT_EQ(aboutcredits::credit(Language::english), aboutcredits::x264());
    const std::string spanish = aboutcredits::credit(Language::spanish);
    EXPECT_TRUE(spanish.starts_with("Zendry no tiene licencia GPL.")) << spanish;
    EXPECT_TRUE(spanish.ends_with("su c\u00F3digo fuente completo est\u00E1 en " + aboutcredits::sourceOffer())) << spanish;
}

TEST(AboutCredits, StagedLicenceNoticePointsToTheSameOffer) {
    // ZENDRY_STAGE_SHARE must be defined by the build as a path string; the test reads the staged
    // file itself.
    std::ifstream in(std::string(ZENDRY_STAGE_SHARE) + "/Notices/x264");
    ASSERT_TRUE(in) << "Notices/x264 is not staged";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(aboutcredits::sourceOffer()), std::string::npos);
    // The match includes the line break and the indent, so reflowed licence text would fail.
    EXPECT_NE(text.str().find("GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991"),
              std::string::npos);
    EXPECT_NE(text.str().find("either version 2 of the License, or (at your option) any later version"),
              std::string::npos);
}

}  // namespace zendry
