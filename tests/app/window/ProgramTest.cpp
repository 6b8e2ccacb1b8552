// The real program as a child process, under the X server that xvfb-run started for this test program.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "app/queue/QueueFixture.hpp"
#include "app/shell/SingleInstance.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry::queuetest {
namespace {

const QString program = QStringLiteral(ZENDRY_STAGE_BIN "/Zendry");

// Private HOME, XDG_RUNTIME_DIR and TMPDIR for one start of the program.
struct Session {
    Folder folder;
    fs::path home = folder.path / "home";
    fs::path runtime = folder.path / "runtime";
    fs::path temporary = folder.path / "tmp";
    Session() {
        for (const fs::path& p : {home, runtime, temporary}) {
            fs::create_directory(p);
            fs::permissions(p, fs::perms::owner_all);
        }
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("TMPDIR", QString::fromStdString(temporary.string()));
        // No session bus, and one that fails at once: with no address at all GLib forks dbus-launch from the
        // threaded program, which can hang it under the sanitizers before it writes its first request.
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (runtime / "no-bus").string()));
        return env;
    }
    std::vector<fs::path> roots() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("Zendry-")) found.push_back(entry.path());
        return found;
    }
};

// The serving side of a session, held by the test, expecting hand-overs from `user`.
std::unique_ptr<InstanceServer> serve(const Session& session, uid_t user) {
    const auto folder = singleinstance::folder(session.runtime.string());
    if (!folder) return nullptr;
    return InstanceServer::listen(*folder, InstanceServer::lock(*folder), user);
}

TEST(Program, ASecondLaunchHandsItsAbsolutePathsToTheOneThatServes) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Session session;
    auto server = serve(session, ::geteuid());
    ASSERT_TRUE(server);
    std::vector<Handover> received;
    QObject::connect(server.get(), &InstanceServer::received, [&](const Handover& h) { received.push_back(h); });

    const fs::path work = session.folder.path / "pictures";
    fs::create_directory(work);
    QProcess zendry;
    zendry.setProcessEnvironment(session.environment());
    zendry.setWorkingDirectory(QString::fromStdString(work.string()));
    zendry.start(program, {"./a.png", "b c.png"});
    ASSERT_TRUE(waitUntil([&] { return zendry.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(zendry.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zendry.exitCode(), 0) << zendry.readAllStandardError().toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].paths, (std::vector<std::string>{(work / "a.png").string(), (work / "b c.png").string()}));
    EXPECT_FALSE(received[0].show);

    // Launched again with nothing: the window is to be raised.
    zendry.start(program, {});
    ASSERT_TRUE(waitUntil([&] { return zendry.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(zendry.exitCode(), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].show);
    EXPECT_TRUE(received[1].paths.empty());
}

TEST(Program, APeerOfAnotherUserIsRefused) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Session session;
    // A server that expects another user sees this process as a stranger.
    auto server = serve(session, ::geteuid() + 1);
    ASSERT_TRUE(server);
    int received = 0;
    QObject::connect(server.get(), &InstanceServer::received, [&](const Handover&) { ++received; });
    bool answered = true;
    std::thread peer([&] { answered = singleinstance::send(singleinstance::socketPath(session.runtime / "zendry"), Handover{{"/x.png"}, false, {}}, 2000); });
    waitUntil([&] { return false; }, std::chrono::seconds(1));
    peer.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(received, 0);
}

TEST(Program, HandoversCarryOnlyAbsolutePaths) {
    const Handover full{{"/a/b.png", "/c\nd.jpg"}, true, "token-1"};
    EXPECT_EQ(Handover::decoded(full.encoded()), full);
    for (const std::string& bad : {std::string("ZENDRY-HANDOVER-1\0Prelative.png\0E\0", 33), std::string("E\0", 2),
                                   std::string("ZENDRY-HANDOVER-1\0X\0E\0", 23), std::string("ZENDRY-HANDOVER-1\0P/a", 21)})
        EXPECT_FALSE(Handover::decoded(bad)) << bad;
}

TEST(Program, TheServiceWithNoFilesSaysSoAndShowsNothing) {
    Session session;
    QProcess zendry;
    zendry.setProcessEnvironment(session.environment());
    zendry.start(program, {"--service"});
    ASSERT_TRUE(zendry.waitForFinished(30000));
    EXPECT_EQ(zendry.exitCode(), 1);
    EXPECT_EQ(zendry.readAllStandardError().trimmed().toStdString(), "Zendry received no files.");
    EXPECT_FALSE(fs::exists(session.runtime / "zendry" / "instance.socket"));
    EXPECT_TRUE(session.roots().empty());
}

// Without a desktop session to reach, the program says so in one sentence and ends with status 1, not an
// abort (no core dump, no Qt plugin listing).
TEST(Program, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
    struct Case {
        const char* name;
        const char* display;  // none: unset
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"no session", nullptr,
         "Zendry needs a desktop session to open its window, and there is none here (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)."},
        {"a session that does not answer", ":4711",
         "Zendry cannot open its window: the desktop session named by DISPLAY or WAYLAND_DISPLAY does not answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        QProcessEnvironment env = session.environment();
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display) env.insert("DISPLAY", c.display);
        else env.remove("DISPLAY");
        QProcess zendry;
        zendry.setProcessEnvironment(env);
        zendry.start(program, {});
        ASSERT_TRUE(zendry.waitForFinished(30000));
        EXPECT_EQ(zendry.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zendry.exitCode(), 1);
        EXPECT_EQ(zendry.readAllStandardError().trimmed().toStdString(), c.sentence);
        EXPECT_TRUE(session.roots().empty());
    }
}

// Asks the X server for an atom by name.
xcb_atom_t atomOf(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Closes the shown windows of one process as a window manager's close button does: the client message
// WM_DELETE_WINDOW to each mapped top-level window whose _NET_WM_PID is that process. The number of
// windows it was sent to.
int closeWindowsOf(qint64 pid) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t pidAtom = atomOf(x, "_NET_WM_PID"), protocols = atomOf(x, "WM_PROTOCOLS"),
                     remove = atomOf(x, "WM_DELETE_WINDOW");
    int sent = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t window = xcb_query_tree_children(tree)[i];
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_property_reply_t* owner =
            xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = owner && xcb_get_property_value_length(owner) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == uint32_t(pid);
        std::free(owner);
        if (!shown || !ours) continue;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = remove;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        ++sent;
    }
    std::free(tree);
    xcb_flush(x);
    xcb_disconnect(x);
    return sent;
}

// Closing the only window quits the program when nothing would be lost: it ends with status 0, leaves
// no scratch root and no instance socket, and the next launch is a program of its own again, with its
// window, not a hand-over to one that lives on unseen.
TEST(Program, ClosingTheWindowQuitsAndTheNextLaunchStartsAfresh) {
    Session session;
    const fs::path socket = session.runtime / "zendry" / "instance.socket";
    for (const char* launch : {"first", "second"}) {
        SCOPED_TRACE(launch);
        QProcess zendry;
        zendry.setProcessEnvironment(session.environment());
        zendry.start(program, {});
        ASSERT_TRUE(zendry.waitForStarted(10000));
        int closed = 0;
        ASSERT_TRUE(waitUntil([&] {
            if (zendry.state() != QProcess::Running || !fs::exists(socket)) return false;
            closed = closeWindowsOf(zendry.processId());
            return closed > 0;
        }, std::chrono::seconds(30))) << zendry.readAllStandardError().toStdString();
        EXPECT_EQ(closed, 1);
        ASSERT_TRUE(zendry.waitForFinished(30000));
        EXPECT_EQ(zendry.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zendry.exitCode(), 0) << zendry.readAllStandardError().toStdString();
        EXPECT_FALSE(fs::exists(socket));
        EXPECT_TRUE(session.roots().empty());
    }
}

TEST(Program, SigtermLeavesNoScratchRootAndNoWorker) {
    Session session;
    Folder photos(ZENDRY_TEST_WORK_DIR);
    using namespace testimages;
    JpegOptions best;
    best.quality = 100;
    for (int i = 0; i < 4; ++i)
        writeFile(photos.path / ("big" + std::to_string(i) + ".jpg"), jpegBytes(1600, 1200, 3, pattern(1600, 1200, 3, i), best));
    QProcess zendry;
    zendry.setProcessEnvironment(session.environment());
    QStringList files;
    for (int i = 0; i < 4; ++i) files << QString::fromStdString((photos.path / ("big" + std::to_string(i) + ".jpg")).string());
    zendry.start(program, files);
    ASSERT_TRUE(zendry.waitForStarted(10000));
    // Wait until a worker has its folder in the root, then stop the program from outside.
    ASSERT_TRUE(waitUntil([&] {
        const auto roots = session.roots();
        if (roots.empty()) return false;
        for (const auto& entry : fs::directory_iterator(roots.front()))
            if (fs::exists(entry.path() / "request.json")) return true;
        return false;
    }, std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(zendry.processId()), SIGTERM);
    ASSERT_TRUE(zendry.waitForFinished(30000));
    EXPECT_EQ(zendry.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zendry.exitCode(), 0) << zendry.readAllStandardError().toStdString();
    EXPECT_TRUE(session.roots().empty());
    // No process is left that works in this session's temporary folder.
    const std::string marker = session.temporary.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = readText(entry.path() / "cmdline");
        EXPECT_EQ(command.find(marker), std::string::npos) << command;
    }
    for (int i = 0; i < 4; ++i) {
        const fs::path original = photos.path / ("big" + std::to_string(i) + ".jpg");
        EXPECT_EQ(readFile(original), jpegBytes(1600, 1200, 3, pattern(1600, 1200, 3, i), best));
    }
}

}  // namespace
}  // namespace zendry::queuetest
