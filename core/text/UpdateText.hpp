#pragma once

#include <span>
#include <string_view>

#include "core/text/Catalogue.hpp"

namespace zendry {

// The texts of the update flow: the standard prompts, what a check found, why an update was refused or
// could not be installed, and the word after a rolled-back update. Refusals are a sentence that names the
// step ("The update could not be downloaded: %@") filled with a cause that names what happened.
enum class UpdateText {
    // The standard prompts.
    checking,
    softwareUpdate,
    newVersionAvailable,
    readyToInstallVersion,
    installUpdate,
    remindMeLater,
    readyToRelaunch,
    willRelaunch,
    installAndRelaunch,
    later,
    upToDate,
    upToDateTitle,
    updateError,
    // The rolled-back update, told once by the build that was kept.
    rolledBackTitle,
    rolledBack,
    // The feed and the transfers.
    serverUnreachable,
    transferStalled,
    feedTooLarge,
    feedNotAFeed,
    announcedTooLarge,
    largerThanAnnounced,
    // The steps that can fail, each filled with a cause below.
    couldNotDownload,
    couldNotUnpack,
    couldNotSwitchOn,
    couldNotSwitchBack,
    // Causes.
    causeNoRoom,
    causeNotAllowed,
    causeFileInTheWay,
    causeFolderNotMade,
    causeNotWritten,
    causeDamaged,
    // Refusals of an archive or of the tree it holds.
    refusedSize,
    refusedSignature,
    refusedOutsideMember,
    refusedHardLink,
    refusedEscapingLink,
    refusedSpecialFile,
    refusedUnsafePlacement,
    refusedIncomplete,
    refusedDoesNotStart,
    refusedOtherBuild,
    refusedBuildNotNumber,
    refusedSameBuild,
};

template <>
struct CatalogueTraits<UpdateText> {
    static constexpr std::string_view name = "UpdateText";
    static std::span<const CatalogueEntry<UpdateText>> entries();
};

}  // namespace zendry
