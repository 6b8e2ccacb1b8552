#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace zendry {

// What a second launch hands to the running instance: absolute paths only, or just "show the window",
// with the launcher's activation token so that the first may raise itself.
struct Handover {
    std::vector<std::string> paths;
    bool show = false;
    std::string activationToken;

    bool operator==(const Handover&) const = default;

    // Records separated by NUL bytes (a path can hold anything else): a magic, then "T" token, "S",
    // "P" path, then "E". Decoding refuses anything else, and any path that is not absolute.
    std::string encoded() const;
    static std::optional<Handover> decoded(const std::string& bytes);
};

namespace singleinstance {
// $XDG_RUNTIME_DIR/zendry, made 0700 and checked to be ours; none without a runtime folder.
std::optional<std::filesystem::path> folder(const std::optional<std::string>& runtimeDirectory);
std::filesystem::path socketPath(const std::filesystem::path& folder);
std::filesystem::path lockPath(const std::filesystem::path& folder);
// Sends to the instance that serves; true once it has confirmed. Plain POSIX, no Qt application needed.
bool send(const std::filesystem::path& socket, const Handover& handover, int timeoutMilliseconds = 3000);
}  // namespace singleinstance

// The serving side: holds the lock that decides which of two starts serves, listens on the socket, and
// takes hand-overs only from peers of the expected user (SO_PEERCRED).
class InstanceServer : public QObject {
    Q_OBJECT

public:
    // The lock that decides which of two starts serves; none while another live process holds it.
    // Needs no application object, so a second launch can find out before it makes one.
    static std::unique_ptr<QLockFile> lock(const std::filesystem::path& folder);
    // Listens on the folder's socket with the lock held; none when the socket cannot be made.
    static std::unique_ptr<InstanceServer> listen(const std::filesystem::path& folder, std::unique_ptr<QLockFile> lock,
                                                  uid_t expectedUser);
    ~InstanceServer() override;

signals:
    void received(const zendry::Handover& handover);

private:
    InstanceServer(std::unique_ptr<QLockFile> lock, uid_t expectedUser);
    void accept();

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    uid_t expectedUser_;
};

}  // namespace zendry
