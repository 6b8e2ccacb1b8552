// The real program as a child process, under the X server that xvfb-run started for this test program.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <signal.h>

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
