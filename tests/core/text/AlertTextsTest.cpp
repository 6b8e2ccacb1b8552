/*
 * Checks the title and message of the alerts shown when files can't be added or copies can't be
 * saved, in English and Spanish. The alert functions receive a refusal already worded in English
 * and find its Spanish form from that text, so the tests take their inputs from the refusal
 * functions. Rewording a refusal therefore affects the translation as well.
 */
#include "core/text/AlertTexts.hpp"

#include <gtest/gtest.h>

#include "core/sentences/Refusals.hpp"

namespace zendry {
namespace {

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

TEST(AlertTextsTest, FilesNotAdded) {
    // The count is part of the English text, and the Spanish message must still show the same 2.
    const std::string refusal = refusals::queueFull(2);
    // The flag only changes the title: true says that some files were left out, false that nothing
    // was added.
    EXPECT_EQ(appalert::notAdded(refusal, true, en), (AppAlert{"Some files weren't added", refusal}));
    EXPECT_EQ(appalert::notAdded(refusal, false, en), (AppAlert{"Nothing was added", refusal}));
    const std::string spanish =
        "No se agregaron 2 archivos: la lista admite 50. Quita los archivos terminados y vuelve a agregarlos.";
    EXPECT_EQ(appalert::notAdded(refusal, true, es), (AppAlert{"Algunos archivos no se agregaron", spanish}));
    EXPECT_EQ(appalert::notAdded(refusal, false, es), (AppAlert{"No se agregó nada", spanish}));
    // A message the phrase book does not know is shown as it came.
    EXPECT_EQ(appalert::notAdded("odd.bin: unknown", false, es).message, "odd.bin: unknown");
}

TEST(AlertTextsTest, OneCopyNotSaved) {
    const std::string& full = refusals::saveDiskFull();
    EXPECT_EQ(appalert::notSaved(full, en), (AppAlert{"The copy wasn't saved", full}));
    EXPECT_EQ(appalert::notSaved(full, es),
              (AppAlert{"No se guardó la copia",
                        "El disco donde guardas está lleno. Libera espacio o guarda la copia en otro disco."}));
}

TEST(AlertTextsTest, SeveralCopiesCountAllAndShowTheFirstReason) {
    // With no failures there is no alert at all, in either language.
    EXPECT_EQ(appalert::notSavedAll({}, en), std::nullopt);
    EXPECT_EQ(appalert::notSavedAll({}, es), std::nullopt);

    const std::string& full = refusals::saveDiskFull();
    // A single failure shows its reason alone, without a count in front.
    EXPECT_EQ(appalert::notSavedAll({full}, en), (AppAlert{"A copy wasn't saved", full}));
    EXPECT_EQ(appalert::notSavedAll({refusals::saveNotAllowed()}, es)->title, "No se guardó una copia");

    // The count covers every failure, repeats included: two full disks and one name clash give 3,
    // not 2 distinct reasons. Only the first reason is then spelled out.
    const std::vector<std::string> three{full, full, refusals::saveNamesTaken()};
    EXPECT_EQ(appalert::notSavedAll(three, en),
              (AppAlert{"Some copies weren't saved",
                        "3 copies weren't saved. The disk you're saving to is full. Free up some space, or save the "
                        "copy to another disk."}));
    EXPECT_EQ(appalert::notSavedAll(three, es),
              (AppAlert{"No se guardaron algunas copias",
                        "No se guardaron 3 copias. El disco donde guardas está lleno. Libera espacio o guarda la "
                        "copia en otro disco."}));
    // The first reason decides what is shown even when later ones differ.
    const std::vector<std::string> mixed{refusals::saveNamesTaken(), full};
    EXPECT_EQ(appalert::notSavedAll(mixed, en)->message, "2 copies weren't saved. " + refusals::saveNamesTaken());
}

}  // namespace
}  // namespace zendry
