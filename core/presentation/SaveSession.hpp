#pragma once

#include "core/jobs/Publication.hpp"
#include "core/text/Language.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zendry {

// Where the copies of one save command go: beside their originals when possible, else in one folder the
// user is asked for at most once. Asking, the folder tests and writing are given to it.
class SaveSession {
public:
    struct Question {
        enum class Kind { failed, chosen, notWritable, temporary };
        Kind kind = Kind::chosen;
        std::string reason;  // failed only

        static Question failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
        static Question chosen() { return {Kind::chosen, {}}; }
        static Question notWritable() { return {Kind::notWritable, {}}; }
        static Question temporary() { return {Kind::temporary, {}}; }
        // The text of the folder panel.
        std::string message(int copies, Language language) const;
        bool operator==(const Question&) const = default;
    };

    struct Outcome {
        enum class Kind { saved, failed, cancelled };
        Kind kind = Kind::cancelled;
        std::filesystem::path url;  // saved
        std::string reason;         // failed

        static Outcome saved(std::filesystem::path p) { return {Kind::saved, std::move(p), {}}; }
        static Outcome failed(std::string r) { return {Kind::failed, {}, std::move(r)}; }
        static Outcome cancelled() { return {Kind::cancelled, {}, {}}; }
        bool operator==(const Outcome&) const = default;
    };

    using Ask = std::function<std::optional<std::filesystem::path>(const Question&)>;
    using FolderTest = std::function<bool(const std::filesystem::path&)>;
    using Publish = std::function<std::filesystem::path(const std::filesystem::path& artifact, const std::string& sourceName,
                                                        const std::filesystem::path& folder, publication::Naming)>;

    // `isWritable` defaults to the file system's own answer for the calling user.
    SaveSession(Ask ask, FolderTest isTemporary, Publish publish, FolderTest isWritable = {});

    Outcome save(const std::filesystem::path& artifact, const std::filesystem::path& source, bool choosingFolder);
    bool isCancelled() const { return answer_.has_value() && !answer_->has_value(); }
    int questions() const { return questions_; }

    // Folders the system empties on its own: /tmp, /var/tmp, /dev/shm, the runtime, temporary and cache
    // folders, the trash folders, and anything inside a photo library package.
    struct TemporaryPlaces {
        std::filesystem::path home;
        std::optional<std::filesystem::path> temporaryDirectory;  // $TMPDIR
        std::optional<std::filesystem::path> runtimeDirectory;    // $XDG_RUNTIME_DIR
        std::optional<std::filesystem::path> cacheHome;           // $XDG_CACHE_HOME, else ~/.cache
        std::optional<std::filesystem::path> dataHome;            // $XDG_DATA_HOME, else ~/.local/share
        uid_t uid = 0;
        static TemporaryPlaces ofThisUser();
    };
    static bool isTemporary(const std::filesystem::path& folder);
    static bool isTemporary(const std::filesystem::path& folder, const TemporaryPlaces& places);
    static bool isSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

private:
    Outcome askAndPublish(const Question& question, const std::filesystem::path& artifact,
                          const std::filesystem::path& source);

    Ask ask_;
    FolderTest isTemporary_;
    Publish publish_;
    FolderTest isWritable_;
    std::optional<std::optional<std::filesystem::path>> answer_;
    int questions_ = 0;
};

}  // namespace zendry
