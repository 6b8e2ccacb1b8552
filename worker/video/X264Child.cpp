/*
 * Runs x264 as a child process: frames go in through a pipe while a separate thread reads what it
 * prints. Both sides and the watchdog meet in one shared block, where accepted bytes, the
 * first-frame mark and progress lines move the same last-progress time. The watchdog kills the
 * child when that time stands still too long. The thread holds its own reference to the block, so
 * it may outlive the object.
 */
#include "worker/video/X264Child.hpp"

#include "core/text/UnicodeText.hpp"
#include "core/video/X264Arguments.hpp"
#include "platform/process/FileDescriptor.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace zendry {

// Monotonic, so changing the wall clock cannot trigger or delay a time limit; only differences
// between two readings mean anything.
double systemUptime() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void FlagBox::set() {
    {
        // Changed under the lock, so a waiter between testing the value and going to sleep cannot
        // miss the notification.
        std::lock_guard guard(lock_);
        value_ = true;
    }
    changed_.notify_all();
}
bool FlagBox::value() const {
    std::lock_guard guard(lock_);
    return value_;
}
bool FlagBox::waitFor(double seconds) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return value_; });
}

void CountBox::add(int64_t n) {
    std::lock_guard guard(lock_);
    count_ += n;
}
int64_t CountBox::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

// What the error reader thread shares with the child: it owns the descriptor it reads, so a reader that
// outlives finish() never reads a closed or reused descriptor.
struct X264Child::Shared {
    platform::FileDescriptor errorFD;
    mutable std::mutex lock;
    double lastProgress = 0;
    bool firstFrameFed = false;
    std::deque<std::string> tail;
    std::atomic<bool> stalled{false};
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool readerDone = false;

    void line(std::string text) {
        std::lock_guard guard(lock);
        // A progress line moves the stall clock and is not kept, so it cannot push real messages
        // out of the 40-line tail.
        if (x264arguments::frames(text)) {
            lastProgress = systemUptime();
            return;
        }
        if (tail.size() >= 40) tail.pop_front();
        tail.push_back(std::move(text));
    }

    void readErrors() {
        std::string pending;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(errorFD.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t start = 0;
            while (true) {
                // Either character ends a line, since x264 rewrites its progress line with a
                // carriage return. "a\r\nb" yields "a", skips the empty piece and leaves "b"
                // pending for the next read.
                const size_t end = pending.find_first_of("\r\n", start);
                if (end == std::string::npos) break;
                // Lines go into the log as text: invalid UTF-8 becomes U+FFFD.
                if (end > start)
                    line(unicodetext::toUtf8(unicodetext::toUnicode(std::string_view(pending).substr(start, end - start))));
                start = end + 1;
            }
            pending.erase(0, start);
        }
        {
            std::lock_guard guard(doneLock);
            readerDone = true;
        }
        doneChanged.notify_all();
    }
};

void X264Child::ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::unique_ptr<X264Child> X264Child::spawn(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    ignoreBrokenPipes();
    platform::FileDescriptor devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!devNull.isOpen()) return nullptr;

    platform::SpawnOptions options;
    options.executable = program;
    options.arguments.push_back(program.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.newProcessGroup = false;
    options.standardOutput = devNull.get();
    auto started = platform::ChildProcess::start(options, {.input = true, .errors = true});
    if (!started.child) return nullptr;

    // A pipe of 1 MiB (the usual most an unprivileged process may ask for) takes most of a frame in one
    // write, so the pump and x264 trade fewer, larger turns; a smaller pipe still works.
    ::fcntl(started.child->input(), F_SETPIPE_SZ, 1 << 20);

    std::unique_ptr<X264Child> child(new X264Child);
    child->child_ = std::move(started.child);
    child->shared_ = std::make_shared<Shared>();
    child->shared_->errorFD = child->child_->takeErrors();
    child->shared_->lastProgress = systemUptime();
    // Captures the shared block and not the object; the descriptor and the start time are in place
    // before the thread runs.
    child->reading_ = std::thread([shared = child->shared_] { shared->readErrors(); });
    return child;
}

X264Child::~X264Child() {
    if (!child_->collected()) {
        // Killed before finish(), which would otherwise wait for a process still at work.
        kill();
        closeInput();
        finish();
    }
    if (reading_.joinable()) reading_.detach();
}

// Goes on after partial writes and interrupting signals; any other error gives false, as when x264
// has ended. The lock is not held during the write, and a blocked write leaves the progress time
// alone, which is how watch() notices a hanging child.
bool X264Child::writeAll(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(child_->input(), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        std::lock_guard guard(shared_->lock);
        shared_->lastProgress = systemUptime();
    }
    return true;
}

void X264Child::markFirstFrameFed() {
    std::lock_guard guard(shared_->lock);
    shared_->firstFrameFed = true;
    shared_->lastProgress = systemUptime();
}

// A second call finds the process collected and returns a default Exit. An end by SIGKILL, signal
// 9, gives status 137.
X264Child::Exit X264Child::finish() {
    Exit exit;
    if (!child_->collected()) {
        const platform::ChildEnd end = child_->collect();
        // The exit code, or 128 + the signal that ended it, as a shell reports it.
        if (end.kind != platform::ChildEnd::Kind::lost) exit.status = end.signal != 0 ? 128 + end.signal : end.code;
        exit.cpuSeconds = end.cpuSeconds;
    }
    std::unique_lock guard(shared_->doneLock);
    // Five seconds at most: another process holding the error pipe open could keep the reader from
    // its end.
    const bool done = shared_->doneChanged.wait_for(guard, std::chrono::seconds(5), [&] { return shared_->readerDone; });
    guard.unlock();
    if (reading_.joinable()) {
        if (done)
            reading_.join();
        else
            reading_.detach();  // it holds its own share of the descriptor and closes it when it ends
    }
    return exit;
}

// The value can lower the limit but not raise it, and must be a number to its last character: with
// a fallback of 60, "10" gives 10, while "90" and "10s" give 60.
double X264Child::stallLimit(double fallback, const char* value) {
    if (!value || !*value) return fallback;
    const char* end = value + std::strlen(value);
    double limit = 0;
    const auto [p, ec] = std::from_chars(value, end, limit);
    if (ec != std::errc() || p != end) return fallback;
    return limit < fallback ? limit : fallback;
}

// Must run beside the thread that feeds frames, which may be blocked in a write. Returns when
// `stop` is set or after killing the child.
void X264Child::watch(const FlagBox& stop) {
    while (!stop.value()) {
        if (stop.waitFor(0.5)) return;
        double now = 0, last = 0;
        bool fed = false;
        {
            std::lock_guard guard(shared_->lock);
            now = systemUptime();
            last = shared_->lastProgress;
            fed = shared_->firstFrameFed;
        }
        const double limit = stallLimit(fed ? 60.0 : 300.0, std::getenv("ZENDRY_X264_STALL_SECONDS"));
        if (now - last > limit) {
            // Set before the kill, so whoever sees the child end can already see why.
            shared_->stalled = true;
            child_->signal(SIGCONT);
            child_->stop(SIGKILL, platform::StopCause::stall);
            return;
        }
    }
}

bool X264Child::stalled() const { return shared_->stalled; }

void X264Child::kill() {
    child_->signal(SIGCONT);
    child_->signal(SIGKILL);
}

std::vector<std::string> X264Child::tail(size_t count) const {
    std::lock_guard guard(shared_->lock);
    // Without the comparison the unsigned subtraction could wrap. With a count of 10, 40 kept
    // lines start at 30 and 5 kept lines start at 0.
    const size_t from = shared_->tail.size() > count ? shared_->tail.size() - count : 0;
    return {shared_->tail.begin() + static_cast<std::ptrdiff_t>(from), shared_->tail.end()};
}

}  // namespace zendry
