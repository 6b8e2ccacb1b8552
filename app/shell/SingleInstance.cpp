/*
 * Lets one process per runtime folder serve while later launches pass it their files over a local
 * socket. A launch first tries InstanceServer::lock(); the holder goes on to listen(), the others
 * call send(), which writes one encoded Handover and waits for a one-byte confirmation. On the
 * serving side accept() checks the peer's user, gathers bytes until the end record, decodes them,
 * confirms and then emits received(). The lock has to be held before listen(), because that
 * removes any socket file it finds.
 */
#include "app/shell/SingleInstance.hpp"

#include <QLocalServer>
#include <QLocalSocket>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "app/shell/queue/ScratchRoot.hpp"
#include "platform/process/FileDescriptor.hpp"

namespace zendry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view magic = "ZENDRY-HANDOVER-1";
constexpr size_t largestHandover = 4 << 20;
constexpr char confirmation = 'K';

}  // namespace

std::string Handover::encoded() const {
    std::string out(magic);
    out.push_back('\0');
    // The NUL is appended as a one-character string, because a literal holding just a NUL would
    // add nothing. A bare show request takes 17 + 1 bytes for the magic, then 2 each for S and E:
    // 22 bytes.
    if (!activationToken.empty()) out += "T" + activationToken + std::string(1, '\0');
    if (show) out += std::string("S") + '\0';
    for (const std::string& path : paths) out += "P" + path + std::string(1, '\0');
    out += std::string("E") + '\0';
    return out;
}

std::optional<Handover> Handover::decoded(const std::string& bytes) {
    Handover handover;
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return std::nullopt;
        const std::string record = bytes.substr(at, end - at);
        at = end + 1;
        if (first) {
            if (record != magic) return std::nullopt;
            first = false;
            continue;
        }
        if (record.empty()) return std::nullopt;
        const std::string value = record.substr(1);
        switch (record[0]) {
        case 'T':
            handover.activationToken = value;
            break;
        case 'S':
            if (!value.empty()) return std::nullopt;
            handover.show = true;
            break;
        case 'P':
            // Only a path, and only an absolute one: nothing else is ever taken from a peer.
            if (value.empty() || value[0] != '/') return std::nullopt;
            handover.paths.push_back(value);
            break;
        case 'E':
            // Nothing may follow the end record; input that stops before it leaves the loop and is
            // refused as well.
            return value.empty() && at == bytes.size() ? std::optional<Handover>(handover) : std::nullopt;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace singleinstance {

std::optional<fs::path> folder(const std::optional<std::string>& runtimeDirectory) {
    if (!runtimeDirectory || runtimeDirectory->empty() || (*runtimeDirectory)[0] != '/') return std::nullopt;
    const fs::path ours = fs::path(*runtimeDirectory) / "zendry";
    ::mkdir(ours.c_str(), 0700);
    // The result of mkdir is not read, since the folder may exist from an earlier launch; this
    // check decides instead.
    if (!ScratchRoot::isPrivateFolder(ours)) return std::nullopt;
    return ours;
}

fs::path socketPath(const fs::path& folder) { return folder / "instance.socket"; }
fs::path lockPath(const fs::path& folder) { return folder / "instance.lock"; }

bool send(const fs::path& socket, const Handover& handover, int timeoutMilliseconds) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path needs room for its closing NUL, so it has to be shorter than sun_path; a longer one
    // fails instead of being truncated.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    platform::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isOpen()) return false;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    const std::string bytes = handover.encoded();
    size_t written = 0;
    while (written < bytes.size()) {
        // A stream socket may take only part of the bytes, so the loop goes on from `written`.
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that
        // ends the process.
        const ssize_t n = ::send(fd.get(), bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    pollfd wait{fd.get(), POLLIN, 0};
    if (::poll(&wait, 1, timeoutMilliseconds) != 1) return false;
    char answer = 0;
    return ::recv(fd.get(), &answer, 1, 0) == 1 && answer == confirmation;
}

}  // namespace singleinstance

std::unique_ptr<QLockFile> InstanceServer::lock(const fs::path& folder) {
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(singleinstance::lockPath(folder).string()));
    // A lock left by a process that is gone counts as free.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

std::unique_ptr<InstanceServer> InstanceServer::listen(const fs::path& folder, std::unique_ptr<QLockFile> lock,
                                                       uid_t expectedUser) {
    if (!lock) return nullptr;
    std::unique_ptr<InstanceServer> server(new InstanceServer(std::move(lock), expectedUser));
    const QString socket = QString::fromStdString(singleinstance::socketPath(folder).string());
    // We hold the lock, so a socket file still there belongs to an earlier run that is gone.
    QLocalServer::removeServer(socket);
    server->server_->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the server is destroyed and the lock with it, so the folder is free again.
    if (!server->server_->listen(socket)) return nullptr;
    return server;
}

InstanceServer::InstanceServer(std::unique_ptr<QLockFile> lock, uid_t expectedUser)
    : lock_(std::move(lock)), server_(new QLocalServer(this)), expectedUser_(expectedUser) {
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    // Closed while lock_ is still held: members are destroyed after this body, so the next holder
    // cannot listen before this socket is closed.
    if (server_) server_->close();
}

void InstanceServer::accept() {
    // One signal may stand for several waiting connections, so the loop takes them all.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        ucred peer{};
        socklen_t length = sizeof(peer);
        const bool known =
            ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        if (!known || peer.uid != expectedUser_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One hand-over can arrive in several reads, so each connection gathers its bytes in a
        // buffer of its own.
        auto buffer = std::make_shared<std::string>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll().toStdString();
            if (buffer->size() > largestHandover) {
                socket->abort();
                return;
            }
            // Only the end record "E" ends the hand-over: no path or token can hold the NUL before it.
            static const std::string end("\0E\0", 3);
            if (buffer->size() < end.size() || buffer->compare(buffer->size() - end.size(), end.size(), end) != 0) return;
            if (auto handover = Handover::decoded(*buffer)) {
                // The confirmation goes out before received() is emitted, so the launcher does not
                // wait while the hand-over is acted on.
                socket->write(&confirmation, 1);
                socket->flush();
                emit received(*handover);
            }
            // Reached without a confirmation when decoding failed, so the sender sees a failure.
            // Pending bytes are still written before the socket closes.
            socket->disconnectFromServer();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

}  // namespace zendry
