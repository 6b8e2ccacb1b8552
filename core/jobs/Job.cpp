/*
 * Answers questions about a queued file from the state stored in it: its kind, the finished copies
 * it holds, the other formats it can offer and whether work remains. Copies are not stored as
 * such; Candidate::make derives the job's own from scratch and response, and each alternative
 * carries its own in its Done state. The selection methods build on these two sources, so changing
 * a job's scratch or response changes their answers at once.
 */
#include "core/jobs/Job.hpp"

#include "core/files/PathName.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/video/VideoShare.hpp"

namespace zendry {

// An artifact wins by being present, even if its string is empty. Legacy raster extensions are
// tested last and count as PNG, so such sources get the PNG offers.
SourceKind SourceKind::of(const std::string& sourceName, const std::optional<std::string>& artifact) {
    const std::string name = artifact ? *artifact : sourceName;
    if (isPDFName(name)) return pdf();
    const std::string ext = asciiLower(pathExtension(name));
    if (videoshare::extensions().count(ext)) return video();
    if (auto f = imageformat::fromFileExtension(ext)) return image(*f);
    if (legacyraster::fromFileExtension(ext)) return image(ImageFormat::png);
    return other();
}

// Gatekeeper for the rule that a candidate is ready and has an artifact: a missing folder, another
// outcome or no artifact gives nullopt.
std::optional<Candidate> Candidate::make(const std::optional<std::filesystem::path>& scratch,
                                         const std::optional<WorkerResult>& result) {
    if (!scratch || !result) return std::nullopt;
    if (result->outcome != Outcome::ready || !result->artifact) return std::nullopt;
    return Candidate{*scratch, *result};
}

std::filesystem::path Candidate::artifact() const { return scratch / result.artifact.value_or(""); }

bool Candidate::isPDF() const { return result.artifact && isPDFName(*result.artifact); }

bool Candidate::isChecked() const { return !SourceKind::of("", result.artifact).isImage(ImageFormat::heic); }

std::pair<std::filesystem::path, std::filesystem::path> Candidate::renderedPair() const {
    return {scratch / "before.png", scratch / "after.png"};
}

// A PDF is compared through the two PNG renderings in its scratch folder, so source goes unused
// for it.
std::pair<std::filesystem::path, std::filesystem::path> Candidate::previewSources(
    const std::filesystem::path& source) const {
    if (isPDF()) return renderedPair();
    return {source, artifact()};
}

std::optional<Candidate> AlternativeState::candidate() const {
    if (auto d = std::get_if<Done>(&value)) return d->candidate;
    return std::nullopt;
}

std::optional<std::string> AlternativeState::failureSentence() const {
    if (auto f = std::get_if<Failed>(&value)) return f->sentence;
    return std::nullopt;
}

std::optional<ImageFormat> WorkItem::target() const {
    if (!alternative) return std::nullopt;
    return alternative::target(*alternative);
}

std::optional<bool> WorkItem::preserveEditingData() const {
    if (alternative == Alternative::keepEditing) return true;
    return std::nullopt;
}

// Only ready and unchanged jobs get offers. For PNG, a lossy route offers WebP whatever the
// saving; otherwise the ratio decides, so 1000 bytes reduced to 900 gives 0.9, to be compared with
// disappointingRatio.
std::vector<Alternative> alternative::offered(const SourceKind& kind, std::optional<PNGRoute> route,
                                              int64_t originalBytes, int64_t resultBytes, JobState state,
                                              bool sharingCopy) {
    if (state != JobState::ready && state != JobState::unchanged) return {};
    if (kind.isImage(ImageFormat::png)) {
        if (originalBytes >= 1 && resultBytes >= 1) {
            const double ratio = static_cast<double>(resultBytes) / static_cast<double>(originalBytes);
            if (route && pngroute::isLossy(*route)) return {Alternative::webp};
            if (ratio > disappointingRatio) return {Alternative::webp};
            return {};
        }
        // Without two usable sizes there is no ratio to judge, so WebP is offered. This includes
        // the zeros that offeredAlternatives passes when there is no response.
        return {Alternative::webp};
    }
    if (kind.isImage(ImageFormat::heic)) return {Alternative::jpeg};
    if (kind.kind == SourceKind::Kind::pdf) {
        if (state == JobState::ready && sharingCopy) return {Alternative::keepEditing};
        return {};
    }
    return {};
}

SourceKind Job::kind() const {
    std::optional<std::string> artifact;
    if (response) artifact = response->artifact;
    return SourceKind::of(lastPathComponent(source.string()), artifact);
}

std::vector<Alternative> Job::offeredAlternatives() const {
    return alternative::offered(kind(), response ? response->pngRoute : std::nullopt,
                                response ? response->originalBytes : 0, response ? response->resultBytes : 0, state,
                                response ? response->sharingCopy.value_or(false) : false);
}

// An unchanged job may have no copy of its own and still be previewable: an unchanged HEIC, for
// instance, offers JPEG.
bool Job::canPreview() const { return published().has_value() || !offeredAlternatives().empty(); }

// The dereference relies on a slot other than the result carrying an alternative.
std::optional<Candidate> Job::candidateAt(const PreviewSlot& slot) const {
    if (slot.isResult()) return published();
    auto it = alternatives.find(*slot.alternative);
    if (it == alternatives.end()) return std::nullopt;
    return it->second.candidate();
}

// An explicit choice is returned without the isChecked test, so a HEIC copy can be chosen. A
// choice whose copy is not finished falls back to the automatic one.
std::optional<Candidate> Job::chosenCandidate() const {
    if (chosen)
        if (auto c = candidateAt(*chosen)) return c;
    return automaticCandidate();
}

// Prefers the job's own copy, then the first finished alternative in allCases order. A HEIC result
// alone gives nullopt until an alternative with a checked copy is done.
std::optional<Candidate> Job::automaticCandidate() const {
    if (auto p = published(); p && p->isChecked()) return p;
    for (Alternative a : alternative::allCases) {
        auto it = alternatives.find(a);
        if (it == alternatives.end()) continue;
        if (auto c = it->second.candidate(); c && c->isChecked()) return c;
    }
    return std::nullopt;
}

// Lists folders of finished copies only; a scratch path without a ready result is not included.
std::vector<std::filesystem::path> Job::ownedScratch() const {
    std::vector<std::filesystem::path> out;
    if (auto p = published()) out.push_back(p->scratch);
    for (Alternative a : alternative::allCases) {
        auto it = alternatives.find(a);
        if (it == alternatives.end()) continue;
        if (auto c = it->second.candidate()) out.push_back(c->scratch);
    }
    return out;
}

// A finished job still counts as busy while one of its alternatives is queued or running.
bool Job::hasWorkInFlight() const {
    if (state == JobState::queued || state == JobState::running) return true;
    for (const auto& [a, s] : alternatives)
        if (s.isPending()) return true;
    return false;
}

}  // namespace zendry
