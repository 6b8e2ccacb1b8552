// The update cycle through the real engine, controller and driver, against a loopback HTTPS server started
// here with a CA, certificate and Ed25519 key made by the openssl program.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/updates/Appcast.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/updates/UpdateFailure.hpp"
#include "app/updates/UpdateInstaller.hpp"
#include "app/updates/UpdatePill.hpp"
#include "app/updates/UpdateRelaunch.hpp"
#include "base/ZendryError.hpp"
#include "core/presentation/UpdateSchedule.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Presented.hpp"
#include "platform/crypto/Signature.hpp"
#include "helpers/LoopbackServer.hpp"
#include "helpers/PdfWriter.hpp"

namespace fs = std::filesystem;
using namespace zendry;
using zendry::testpdf::TempFolder;
using zendry::testpdf::readFile;

namespace {

// No name server has to know this name: Server::https sends connections for it to the loopback
// port, while the certificate is still checked against the name in the URL.
const std::string kHost = "updates.zendry.test";
const std::string kFeed = "https://" + kHost + "/appcast.xml";

// Callers read the files that the program writes as soon as this returns, so it has to wait for
// the program to finish.
std::string openssl(const QStringList& arguments) {
    return zendry::testing::runToEnd(QStringLiteral(ZENDRY_OPENSSL), arguments);
}

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Creates the parent folders and replaces a file that is already there. The stream is a temporary,
// closed at the end of its statement, so the bytes are on their way to the file before the
// permissions change, even to ones without write access.
void writeFile(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, perms);
}

// An Ed25519 key pair made by the openssl program: signs files, gives its public key as base64 of the raw 32 bytes.
struct SigningKey {
    // The private key stays a file, because each call of sign hands its path to the openssl
    // program.
    fs::path pem;
    std::string publicKey;

    explicit SigningKey(const fs::path& folder) : pem(folder / "signing.pem") {
        openssl({"genpkey", "-algorithm", "ed25519", "-out", QString::fromStdString(pem.string())});
        const fs::path der = folder / "signing.pub.der";
        openssl({"pkey", "-in", QString::fromStdString(pem.string()), "-pubout", "-outform", "DER", "-out",
                 QString::fromStdString(der.string())});
        // The DER form of an Ed25519 public key is a fixed 12-byte header followed by the raw
        // 32-byte key, 44 bytes in all, so the last 32 are the key. With a file shorter than 32
        // bytes the subtraction wraps round and substr throws.
        const std::string bytes = readFile(der);
        publicKey = base64(bytes.substr(bytes.size() - 32));
    }
    // With -rawin the file's own bytes are signed, not a digest made beforehand. The signature is
    // left beside the file as NAME.sig, and a later call for the same file overwrites it.
    std::string sign(const fs::path& file) const {
        const fs::path out = file.string() + ".sig";
        openssl({"pkeyutl", "-sign", "-rawin", "-inkey", QString::fromStdString(pem.string()), "-in",
                 QString::fromStdString(file.string()), "-out", QString::fromStdString(out.string())});
        return base64(readFile(out));
    }
};

// One archive member as the test writes it: a file, a folder or a link.
struct Member {
    std::string name;
    std::string content;           // a file's bytes
    std::string link;              // a symlink's target
    // The type decides which fields writeArchive uses: content for a regular file, link for a
    // symbolic link, neither for a folder. Programs need mode 0755 in place of the default, or
    // they could not be run after unpacking.
    mode_t type = AE_IFREG;
    int mode = 0644;
};

Member file(std::string name, std::string content) { return {std::move(name), std::move(content), "", AE_IFREG, 0644}; }
// Inside this namespace the name hides the symlink function of unistd.h, and the arguments run the
// other way round: first the link's own name, then its target.
Member symlink(std::string name, std::string target) { return {std::move(name), "", std::move(target), AE_IFLNK, 0777}; }
Member folder(std::string name) { return {std::move(name), "", "", AE_IFDIR, 0755}; }

// Members go in by the given order and with their names unaltered, so a test can store a name with
// dot-dot steps, or a link followed by a file that passes through it. A failed ASSERT leaves only
// this function, and the caller carries on.
void writeArchive(const fs::path& file, const std::vector<Member>& members) {
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_gzip(out);
    ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
    for (const auto& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.name.c_str());
        archive_entry_set_filetype(entry, m.type);
        archive_entry_set_perm(entry, m.mode);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(entry, m.link.c_str());
        // A tar header comes before the data and states its length, so the size has to be set
        // before the header is written. Only regular files have data to follow.
        if (m.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(m.content.size()));
        archive_write_header(out, entry);
        if (m.type == AE_IFREG) archive_write_data(out, m.content.data(), m.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

// A build's program: answers --version, or writes its started mark (or exits at once when told to fail).
std::string programScript(const std::string& build, bool startsFine) {
    // The version question is answered before any mark is written, so asking a build for its
    // number does not count as a launch. Build 2 answers "Zendry 9.9 (2)".
    std::string s = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"Zendry 9.9 (" + build + ")\"; exit 0; fi\n";
    // From <root>/versions/2/bin the three parent steps lead to <root>, so the line lands in
    // <root>/launches-2. A start through <root>/current ends up there too, because the system
    // follows the link before it takes the parent steps.
    s += "echo started >> \"$(dirname \"$0\")/../../../launches-" + build + "\"\n";
    // A build told to fail still leaves its launch line, so a test can tell that it was started
    // and yet never gave the started mark.
    if (!startsFine) return s + "exit 3\n";
    return s + "touch \"$XDG_RUNTIME_DIR/zendry-started-" + build + "\"\n";
}

// The build number enters the tree only through the program's script. A tree for build 3 that is
// offered as build 2 therefore differs from the right one just in the number its program prints
// and the marks it writes.
std::vector<Member> buildTree(const std::string& build, bool startsFine = true) {
    return {{"bin", "", "", AE_IFDIR, 0755},
            {"bin/Zendry", programScript(build, startsFine), "", AE_IFREG, 0755},
            {"libexec/zendry/ZendryWorker", "#!/bin/sh\n", "", AE_IFREG, 0755},
            {"share/zendry/WhatsNew.json", "[]", "", AE_IFREG, 0644}};
}

// An installed copy: <root>/versions/1 with `current` pointing at it.
void installOld(const fs::path& root) {
    // The link's target is relative, so it is resolved from <root> itself. Creating the link
    // throws if `current` already exists, so this runs once for each root.
    const fs::path v1 = root / "versions" / "1";
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    writeFile(v1 / "bin" / "Zendry", programScript("1", true), exec);
    writeFile(v1 / "libexec" / "zendry" / "ZendryWorker", "#!/bin/sh\n", exec);
    fs::create_symlink("versions/1", root / "current");
}

// A folder that does not exist or cannot be read gives an empty set, not an exception, so "no
// downloads folder" and "an empty downloads folder" count as the same.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        found.insert(it->path().filename().string());
    return found;
}

// The loopback server, killed (with its stalled handlers) when the test ends.
class Server {
public:
    Server(const fs::path& folder, const fs::path& work) : log_(work / "requests.log") {
        const QString cert = QString::fromStdString((work / "cert.pem").string());
        const QString key = QString::fromStdString((work / "key.pem").string());
        // The certificate signs itself, so one file serves both as the server's certificate and as
        // the CA that the client is given. The alternative name carries the host, which is what
        // the client compares with the URL. Both files must be finished before the server is
        // started with their paths.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", QString::fromStdString("/CN=" + kHost), "-addext",
                 QString::fromStdString("subjectAltName=DNS:" + kHost), "-keyout", key, "-out", cert});
        ca_ = work / "cert.pem";
        server_ = std::make_unique<zendry::testing::LoopbackServer>(
            QStringLiteral(ZENDRY_PYTHON3), QStringList{QStringLiteral(ZENDRY_UPDATE_SERVER),
                                                        QString::fromStdString(folder.string()), cert, key,
                                                        QString::fromStdString(log_.string())});
    }
    // The connectTo entry reads as host, port, real host, real port: requests for port 443 of the
    // test host go to the loopback server's own port. The low-speed time is cut to two seconds so
    // that a stalled download gives up well within a test's waiting time.
    platform::HttpsSettings https() const {
        platform::HttpsSettings s;
        s.caFile = ca_;
        s.connectTo = {kHost + ":443:127.0.0.1:" + std::to_string(server_->port())};
        s.lowSpeedTime = std::chrono::seconds(2);
        return s;
    }
    // Reads the log afresh on each call, one entry a line, so tests can compare counts before and
    // after a step. A log that does not exist yet gives no entries.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    fs::path log_;
    fs::path ca_;
    std::unique_ptr<zendry::testing::LoopbackServer> server_;
};

// What the appcast announces, as opposed to what the archive holds. Values left unset are taken
// from the real archive by publish, so withLength and withSignature each falsify one thing and
// leave the rest true.
struct Offer {
    static Offer at(std::string build, std::string path) {
        Offer o;
        o.build = std::move(build);
        o.path = std::move(path);
        return o;
    }
    static Offer withLength(int64_t length) {
        Offer o;
        o.length = length;
        return o;
    }
    static Offer withSignature(std::string signature) {
        Offer o;
        o.signature = std::move(signature);
        return o;
    }
    std::string build = "2";
    std::string path = "/zendry-2.tar.gz";
    std::optional<int64_t> length;       // the real one when none
    std::optional<std::string> signature;  // the real one when none
};

// Gives each test an installed build 1, a signing key and a running server. The usual path is
// publish, then controller(setup()), then waiting until the controller has read the feed. The
// temporary folder is declared first and so destroyed last, after the server that works inside it.
// Relaunches are only recorded, so a finished install does not start a program.
class UpdatesTest : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path root = temp / "install";
    fs::path site = temp / "site";
    fs::path runtime = temp / "runtime";
    std::unique_ptr<SigningKey> key;
    std::unique_ptr<Server> server;
    std::vector<std::string> logLines;
    std::vector<std::pair<std::string, std::string>> relaunches;
    // Shared by the controllers of one test, so a second controller sees what was stored before
    // it, as a later start of the program would.
    std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();

    // The work folder has to exist before the server's constructor writes its certificate there.
    // The key and the certificate files lie outside the site folder, which is the one handed to
    // the server to publish.
    void SetUp() override {
        fs::create_directories(site);
        fs::create_directories(runtime);
        fs::create_directories(temp / "work");
        installOld(root);
        key = std::make_unique<SigningKey>(temp.path);
        server = std::make_unique<Server>(site, temp / "work");
    }

    // Publishes an archive with the given members and an appcast offering it.
    void publish(const std::vector<Member>& members, const Offer& offer = Offer()) {
        // The leading slash is cut off because joining a path with an absolute one discards the
        // left side: site / "/zendry-2.tar.gz" would be a file in the system's root folder.
        const fs::path archive = site / offer.path.substr(1);
        fs::create_directories(archive.parent_path());
        writeArchive(archive, members);
        // The size and the signature are taken from the finished archive, so it must be written
        // first. value_or evaluates its argument in either case, so the archive is signed even
        // when the offer brings a signature of its own.
        const auto length = offer.length.value_or(static_cast<int64_t>(fs::file_size(archive)));
        const auto signature = offer.signature.value_or(key->sign(archive));
        const std::string xml =
            "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:z=\"" + std::string(appcast::kNamespace) +
            "\"><channel><title>Zendry</title><item><title>Zendry 9.9</title><enclosure url=\"https://" + kHost +
            offer.path + "\" length=\"" + std::to_string(length) + "\" type=\"application/gzip\" z:build=\"" +
            offer.build + "\" z:version=\"9.9\" z:signature=\"" + signature + "\"/></item></channel></rss>";
        // The feed is written last, and a second publish in the same test replaces it, so a later
        // check sees only the newer offer.
        writeFile(site / "appcast.xml", xml);
    }

    // The build is given twice, as text and as a number, and both must match the build 1 that
    // installOld lays down. The two flags each take away one condition for starting: the test
    // bootstrap or the public key.
    UpdateControllerSetup setup(bool testBuild = true, bool withKey = true) {
        UpdateControllerSetup s;
        s.info.version = "1.0";
        s.info.build = "1";
        s.info.updateFeed = kFeed;
        s.info.updateTestBootstrap = testBuild;
        if (withKey) s.info.updatePublicKey = key->publicKey;
        s.updater.root = root;
        s.updater.build = 1;
        s.updater.https = server->https();
        s.updater.executable = root / "current" / "bin" / "Zendry";
        s.preferences = preferences;
        s.log = [this](const std::string& line) { logLines.push_back(line); };
        return s;
    }

    std::unique_ptr<UpdateController> controller(UpdateControllerSetup s) {
        auto c = std::make_unique<UpdateController>(std::move(s));
        // Set straight after construction, before the test runs the event loop again, so no
        // install can finish with the real relaunch in place. The pair is the new build, then the
        // old one.
        c->updater().relaunch = [this](const std::string& n, const std::string& o) { relaunches.emplace_back(n, o); };
        return c;
    }

    bool waitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

    // A staging folder left under versions would show as a second name there, so the exact set {1}
    // also proves that unpacking was cleaned up. The downloads folder may be empty or absent.
    void expectOldInstallUntouched() {
        EXPECT_EQ(updateinstall::currentBuild(root), "1");
        EXPECT_EQ(names(root / "versions"), std::set<std::string>{"1"});
        EXPECT_TRUE(names(root / "downloads").empty());
        EXPECT_TRUE(relaunches.empty());
    }
};

TEST_F(UpdatesTest, RefusedFeedsAndAMissingKeyMakeNoRequestAndNoLogLine) {
    publish(buildTree("2"));
    // The first pair has a key but no test bootstrap, the second the bootstrap but no key; either
    // lack alone must keep the updater from starting.
    for (const auto& [testBuild, withKey] : {std::pair{false, true}, std::pair{true, false}}) {
        auto c = controller(setup(testBuild, withKey));
        // The wait runs the event loop, so a request that had been planned would have time to
        // reach the server's log.
        QTest::qWait(300);
        EXPECT_FALSE(c->started());
    }
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(logLines.empty());
}

TEST_F(UpdatesTest, AStartThatFailsLogsOneLine) {
    auto s = setup();
    s.updater.root.reset();  // a copy that cannot replace itself
    auto c = controller(std::move(s));
    // No event loop has run yet, so the line must have been logged while the controller was being
    // constructed.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_TRUE(logLines[0].starts_with("Zendry: the updater did not start: ")) << logLines[0];
    EXPECT_FALSE(c->started());
}

TEST_F(UpdatesTest, ABackgroundFindBecomesThePillAndAPillClickInstalls) {
    publish(buildTree("2"));
    auto c = controller(setup());
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(waitFor([&] { return c->activity().waitingVersion() == std::optional<std::string>("9.9"); }));
    EXPECT_EQ(c->driver().shownWindow(), nullptr);  // no prompt of the framework's own
    EXPECT_TRUE(c->canCheckForUpdates());

    bool busy = true;
    // The pill asks the lambda for the state of the queue, and the variable is captured by
    // reference, so changing it takes effect at the next refresh.
    UpdatePill pill(*c, [&busy] { return busy; });
    pill.refresh();
    EXPECT_FALSE(pill.isHidden());
    EXPECT_EQ(pill.text().toStdString(), "Update to 9.9");
    EXPECT_FALSE(pill.isEnabled());  // work in the queue: updating would restart it
    EXPECT_FALSE(pill.toolTip().isEmpty());
    busy = false;
    pill.refresh();
    ASSERT_TRUE(pill.isEnabled());
    pill.click();
    // The relaunch is the last step of an install, so once it is recorded the link and the folders
    // can be checked.
    ASSERT_TRUE(waitFor([&] { return !relaunches.empty(); }));
    EXPECT_EQ(relaunches.front().first, "2");
    EXPECT_EQ(relaunches.front().second, "1");
    EXPECT_EQ(updateinstall::currentBuild(root), "2");
    // The old build stays on disk beside the new one; a rollback needs it to return to.
    EXPECT_EQ(names(root / "versions"), (std::set<std::string>{"1", "2"}));
    EXPECT_TRUE(names(root / "downloads").empty());
    EXPECT_EQ(c->activity(), UpdateActivity::idle());
    EXPECT_FALSE(c->progress().has_value());
    EXPECT_EQ(c->driver().shownWindow(), nullptr);
    EXPECT_TRUE(fs::is_regular_file(root / "current" / "libexec" / "zendry" / "ZendryWorker"));
    // No refresh was called after the click, so the pill must have followed the controller's
    // change of activity by itself.
    EXPECT_TRUE(pill.isHidden());
}

TEST_F(UpdatesTest, ARefusedDownloadLeavesTheOldInstallAndNoLeftovers) {
    struct Case {
        std::string name;
        std::vector<Member> members;
        Offer offer;
        std::string sentence;
    };
    // The extra members come after a complete tree for build 2, so the archive is faultless up to
    // the member in question and the refusal can only be due to that one.
    const auto with = [](std::vector<Member> extra) {
        std::vector<Member> members = buildTree("2");
        members.insert(members.end(), extra.begin(), extra.end());
        return members;
    };
    const std::string outside = "The update was refused: it holds a file outside its folder.";
    // A link's target counts from the folder that holds it. For share/out, one ".." is the tree
    // itself, "../.." is one folder above it and "../../.." two. In the chain, share/a/b leads to
    // share, so "a/b/../.." goes from share to the tree and then above it, although by its text
    // alone it would end at share.
    const std::string escaping = "The update was refused: it holds a link that leads outside its folder.";
    // The first signature has the right length of 64 bytes but the wrong content. The announced
    // lengths lie on either side of the real one: 100 bytes is less than the archive, 1,048,576 is
    // more. The cases with bad members carry a true length and signature, so they pass those
    // checks and are refused for what they contain.
    const std::vector<Case> cases = {
        {"bad signature", buildTree("2"), Offer::withSignature(base64(std::string(64, 'x'))),
         "The update was refused: its signature is missing or wrong."},
        {"missing signature", buildTree("2"), Offer::withSignature("=="),
         "The update was refused: its signature is missing or wrong."},
        {"longer than announced", buildTree("2"), Offer::withLength(100),
         "The update was refused: it is larger than announced."},
        {"shorter than announced", buildTree("2"), Offer::withLength(1 << 20),
         "The update was refused: its size is not the announced one."},
        {"dot-dot member", with({file("bin/../../escaped", "x")}), Offer(), outside},
        {"absolute member", with({file("/tmp/zendry-escaped-absolute", "x")}), Offer(), outside},
        {"link two folders above", with({symlink("share/out", "../../..")}), Offer(), escaping},
        {"link one folder above", with({symlink("share/out", "../..")}), Offer(), escaping},
        // Each link alone stays inside; followed through the first, the second ends above the tree.
        {"chain of links", with({folder("share/a"), symlink("share/a/b", ".."), symlink("share/x", "a/b/../..")}),
         Offer(), escaping},
        {"write through a link", with({symlink("share/up", ".."), file("share/up/bin/Zendry", "overwritten")}),
         Offer(), "The update was refused: one of its files could not be placed safely."},
        {"tree of another build", buildTree("3"), Offer(), "The update was refused: it is not the announced build."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        publish(test.members, test.offer);
        // Each case has a new controller on the same preferences. Build 2 is found again every
        // time, which also shows that a refusal does not put it on the list of skipped builds.
        auto c = controller(setup());
        ASSERT_TRUE(waitFor([&] { return c->activity().waitingVersion().has_value(); }));
        c->installFromPill();
        // Both conditions are needed before looking at the disk: the activity is idle again and
        // the controller would accept another check, so the failed install has been wound up.
        ASSERT_TRUE(waitFor([&] { return c->activity() == UpdateActivity::idle() && c->canCheckForUpdates(); }));
        expectOldInstallUntouched();
        EXPECT_FALSE(fs::exists(temp / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/zendry-escaped-absolute"));
        auto* box = qobject_cast<QMessageBox*>(c->driver().shownWindow());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), test.sentence);
    }
}

// The steps that fail before any download, each with its whole sentence: nothing is fetched beyond the feed.
TEST_F(UpdatesTest, AnOversizedFeedOrAnnouncedSizeIsRefusedWithItsSentence) {
    struct Case {
        std::string name;
        std::function<void()> publishIt;
        std::string sentence;
    };
    // The first case serves a small archive and only announces one byte too many, so the number
    // alone must cause the refusal. In the second, the spaces already reach the ceiling and the
    // two tags add 11 bytes, which takes the feed over it.
    const std::vector<Case> cases = {
        {"announced size over the ceiling",
         [&] { publish(buildTree("2"), Offer::withLength(appcast::maxArchiveBytes + 1)); },
         "The update was refused: it announces a size larger than 1 GB."},
        {"feed over its ceiling",
         [&] { writeFile(site / "appcast.xml", "<rss>" + std::string(appcast::maxFeedBytes, ' ') + "</rss>"); },
         "The list of updates was refused: it is larger than 1 MB."},
        {"not a feed", [&] { writeFile(site / "appcast.xml", "<html>"); },
         "The list of updates could not be read."},
    };
    // With automatic checks off, the one made by checkForUpdates is the only one, and the count of
    // requests below can be exact.
    preferences->setValue(updateschedule::automaticChecksKey, false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.publishIt();
        const size_t before = server->requests().size();
        auto c = controller(setup());
        c->checkForUpdates();
        // Gives an empty text until the error window is up. The title is compared because other
        // message boxes, such as the one shown while checking, can stand there first.
        const auto shown = [&] {
            auto* box = qobject_cast<QMessageBox*>(c->driver().shownWindow());
            return box && box->windowTitle() == "Update Error" ? box->text().toStdString() : std::string();
        };
        ASSERT_TRUE(waitFor([&] { return !shown().empty(); }));
        EXPECT_EQ(shown(), test.sentence);
        EXPECT_EQ(server->requests().size(), before + 1);  // the feed alone
        expectOldInstallUntouched();
    }
}

// A build that was rolled back is passed over until the feed offers a newer one, and the rollback is told once.
TEST_F(UpdatesTest, ARolledBackBuildIsSkippedAndToldOnce) {
    // These are the two values that a rollback of build 2 leaves behind: one keeps it from being
    // offered, the other asks for the message.
    preferences->setValue(Updater::skippedBuildKey, 2);
    preferences->setValue(updaterelaunch::kRolledBackKey, 2);
    publish(buildTree("2"));
    auto c = controller(setup());
    c->tellRollbackOnce();
    auto* box = qobject_cast<QMessageBox*>(c->driver().shownWindow());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(),
              "The update could not start, so Zendry kept the previous version. That update will not be offered "
              "again; a newer one will.");
    box->close();
    // The first message must be gone before the second call, or its window would be mistaken for a
    // repeated one.
    ASSERT_TRUE(waitFor([&] { return c->driver().shownWindow() == nullptr; }));
    c->tellRollbackOnce();
    EXPECT_EQ(c->driver().shownWindow(), nullptr);
    // The check made at the start has read the feed and is over. The short wait after it gives a
    // wrongly accepted offer time to show up as an activity.
    ASSERT_TRUE(waitFor([&] { return server->requests().size() == 1 && c->canCheckForUpdates(); }));
    QTest::qWait(200);
    EXPECT_EQ(c->activity(), UpdateActivity::idle());

    // The skip covers build 2 alone, so build 3 is found by a new controller that reads the same
    // stored preferences.
    publish(buildTree("3"), Offer::at("3", "/zendry-3.tar.gz"));
    auto later = controller(setup());
    ASSERT_TRUE(waitFor([&] { return later->activity().waitingVersion().has_value(); }));
}

// Each failure of the installer's own steps, in both languages, with the cause that happened.
TEST(UpdateInstall, FailuresNameTheirCauseInBothLanguages) {
    // Calls the installer's steps directly, with neither server nor controller, so that each
    // failure comes from one known step.
    TempFolder temp;
    const fs::path root = temp / "install";
    installOld(root);
    const fs::path archive = temp / "a.tar.gz";
    writeArchive(archive, buildTree("2"));
    SigningKey key(temp.path);
    struct Case {
        std::string name;
        std::function<void()> step;
        std::string english, spanish;
    };
    // Each step is right except for one thing. The size case has a true signature and the key case
    // a true size. The folder under /sys is refused even to root, because the kernel lets nobody
    // create folders there. The staged folder of the last case does not exist, so the build number
    // has to be compared before that folder is needed.
    const std::vector<Case> cases = {
        {"a file where the downloads folder goes",
         [&] {
             writeFile(root / "downloads", "x");
             updateinstall::createDownload(root);
         },
         "The update could not be downloaded: a file stands where its folder should be.",
         "No se pudo descargar la actualización: hay un archivo donde debería estar su carpeta."},
        {"a folder the system does not let anyone write", [&] { updateinstall::createDownload("/sys/zendry-update-test"); },
         "The update could not be downloaded: Zendry may not write to the folder it is installed in.",
         "No se pudo descargar la actualización: Zendry no tiene permiso para escribir en la carpeta donde está "
         "instalada."},
        {"a file where the versions folder goes",
         [&] {
             const fs::path other = temp / "other";
             writeFile(other / "versions", "x");
             updateinstall::extract(other, archive, nullptr);
         },
         "The update could not be unpacked: a file stands where its folder should be.",
         "No se pudo desempaquetar la actualización: hay un archivo donde debería estar su carpeta."},
        {"a damaged archive",
         [&] { updateinstall::extract(root, temp.write("damaged.tar.gz", "not an archive"), nullptr); },
         "The update could not be unpacked: the archive is damaged.",
         "No se pudo desempaquetar la actualización: el archivo está dañado."},
        {"another size", [&] { updateinstall::verify(archive, 5, key.sign(archive), key.publicKey); },
         "The update was refused: its size is not the announced one.",
         "Se rechazó la actualización: su tamaño no es el anunciado."},
        {"another key",
         [&] {
             TempFolder elsewhere;
             SigningKey other(elsewhere.path);
             updateinstall::verify(archive, static_cast<int64_t>(fs::file_size(archive)), other.sign(archive), key.publicKey);
         },
         "The update was refused: its signature is missing or wrong.",
         "Se rechazó la actualización: le falta la firma o la firma es incorrecta."},
        {"the build already installed", [&] { updateinstall::activate(root, temp / "staged", "1"); },
         "The update was refused: it is the build already installed.",
         "Se rechazó la actualización: es la compilación que ya está instalada."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Only an UpdateFailure is caught. An exception of another type ends the test as a
        // failure, so a raw system error cannot pass for a proper sentence.
        try {
            test.step();
            ADD_FAILURE() << "not refused";
        } catch (const UpdateFailure& failure) {
            EXPECT_EQ(failure.in(Language::english), test.english);
            EXPECT_EQ(failure.in(Language::spanish), test.spanish);
            EXPECT_EQ(std::string(failure.what()), test.english);
        }
    }
    EXPECT_EQ(updateinstall::currentBuild(root), "1");
}

TEST_F(UpdatesTest, AnOlderOrEqualBuildIsNoUpdate) {
    publish(buildTree("1"), Offer::at("1", "/zendry-1.tar.gz"));
    auto c = controller(setup());
    // The server logs a request before the client has read the reply, so the count alone would be
    // too early. The second condition shows that the background check is over and that the next
    // one can begin.
    ASSERT_TRUE(waitFor([&] { return !server->requests().empty() && c->canCheckForUpdates(); }));
    EXPECT_EQ(c->activity(), UpdateActivity::idle());
    c->checkForUpdates();
    // The checking window shows while the feed is on its way; the answer replaces it once the reply is read.
    const auto shownTitle = [&] {
        auto* box = qobject_cast<QMessageBox*>(c->driver().shownWindow());
        return box ? box->windowTitle() : QString();
    };
    // The result is kept in a variable so that the failure message below can print the state as it
    // was when the waiting ended.
    const bool shown = waitFor([&] { return server->requests().size() == 2 && shownTitle() == "You're up to date"; });
    ASSERT_TRUE(shown) << server->requests().size() << " " << shownTitle().toStdString() << c->canCheckForUpdates();
    expectOldInstallUntouched();
}

TEST_F(UpdatesTest, AStalledDownloadEndsInIdleAndFilesAreAcceptedAgain) {
    publish(buildTree("2"), Offer::at("2", "/stall/zendry-2.tar.gz"));
    auto c = controller(setup());
    ASSERT_TRUE(waitFor([&] { return c->activity().waitingVersion().has_value(); }));
    c->installFromPill();
    // Seeing the installing state first matters: the activity must be caught while files are
    // refused, or the return to idle would prove nothing.
    ASSERT_TRUE(waitFor([&] { return c->activity() == UpdateActivity::installing(); }));
    EXPECT_FALSE(c->activity().acceptsFiles());
    // The low-speed limit of two seconds from Server::https ends the download; the 30 seconds
    // leave a wide margin for it.
    ASSERT_TRUE(waitFor([&] { return c->activity() == UpdateActivity::idle(); }, 30000));
    EXPECT_TRUE(c->activity().acceptsFiles());
    expectOldInstallUntouched();
}

TEST_F(UpdatesTest, AMenuCheckWhileAJobRunsIsRefused) {
    publish(buildTree("2"));
    auto s = setup();
    preferences->setValue(updateschedule::automaticChecksKey, false);
    auto c = controller(std::move(s));
    // Stands for a job that is running. The same answer stops a check asked for by the user but
    // lets a background check through.
    c->canBeginUpdate = [] { return false; };
    const auto refusal = c->mayPerformCheck(UpdateCheckKind::userInitiated);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->domain, "app.zendry.Zendry.Updates");
    EXPECT_EQ(refusal->code, 1);
    EXPECT_FALSE(c->mayPerformCheck(UpdateCheckKind::background).has_value());
    c->checkForUpdates();
    // The message box is there without the event loop having run, so the refusal is given within
    // checkForUpdates itself.
    auto* box = qobject_cast<QMessageBox*>(c->driver().shownWindow());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), catalogue::text(Presented::updateRefused, language::current()));
    QTest::qWait(300);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(c->activity(), UpdateActivity::idle());
}

TEST_F(UpdatesTest, TheToggleStoresAndChecksOnlyWhenSwitchedOn) {
    publish(buildTree("1"), Offer::at("1", "/zendry-1.tar.gz"));
    preferences->setValue(updateschedule::automaticChecksKey, false);
    auto c = controller(setup());
    QTest::qWait(300);
    EXPECT_TRUE(server->requests().empty());  // stored false: no check at start
    // Storing false where false was already stored must not start a check. The final count of one
    // request covers this call as well as the later checkIfDue.
    c->setAutomaticChecks(false);
    EXPECT_EQ(preferences->value(updateschedule::automaticChecksKey), nlohmann::json(false));
    c->setAutomaticChecks(true);
    EXPECT_EQ(preferences->value(updateschedule::automaticChecksKey), nlohmann::json(true));
    ASSERT_TRUE(waitFor([&] { return server->requests().size() == 1; }));
    // A check just made: activation does not check again.
    ASSERT_TRUE(waitFor([&] { return c->canCheckForUpdates(); }));
    c->checkIfDue();
    QTest::qWait(300);
    EXPECT_EQ(server->requests().size(), 1u);
}

// A kill while the archive is unpacked leaves `current` as it was; the next start clears the staging.
TEST(UpdateInstall, AKillDuringExtractionLeavesCurrentIntact) {
    TempFolder temp;
    const fs::path root = temp / "install";
    installOld(root);
    std::vector<Member> big = buildTree("2");
    // 400 files of 65,536 bytes make about 26 MB, enough for the unpacking to last until the
    // parent has noticed it and sent the signal.
    for (int i = 0; i < 400; ++i) big.push_back(file("share/zendry/f" + std::to_string(i), std::string(1 << 16, char('a' + i % 26))));
    const fs::path archive = temp / "big.tar.gz";
    writeArchive(archive, big);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so the destructors of its copies do not run; otherwise it
    // would delete the temporary folder that the parent still uses.
    if (child == 0) {
        updateinstall::extract(root, archive, nullptr);
        ::_exit(0);
    }
    // A second name under versions means that unpacking has begun. The loop looks about once a
    // millisecond and gives up after 400 rounds, so it cannot hang if the child never gets that
    // far.
    for (int i = 0; i < 400 && names(root / "versions").size() < 2; ++i) ::usleep(1000);
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it has stopped writing before prune clears the folder.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(updateinstall::currentBuild(root), "1");
    updateinstall::prune(root, std::nullopt);
    EXPECT_EQ(names(root / "versions"), std::set<std::string>{"1"});
}

TEST(UpdateRelaunch, ANewBuildThatExitsOrHangsIsRolledBackAndTheOldOneStarted) {
    // The three starts differ in their marks: a fine build leaves its started mark, one that exits
    // at once leaves only a launch line, and one that hangs leaves a launch line and stays alive.
    enum class Start { fine, exitsAtOnce, hangs };
    for (const Start start : {Start::fine, Start::exitsAtOnce, Start::hangs}) {
        SCOPED_TRACE(static_cast<int>(start));
        TempFolder temp;
        const fs::path root = temp / "install";
        const fs::path runtime = temp / "runtime";
        fs::create_directories(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        installOld(root);
        const auto exec = fs::perms::owner_all;
        std::string program = programScript("2", start == Start::fine);
        if (start == Start::hangs) {
            // Never shows a window: a child of its own in its group, and it waits.
            program = "#!/bin/sh\necho started >> \"$(dirname \"$0\")/../../../launches-2\"\n"
                      "sleep 600 &\necho $! > \"" + (temp / "hanging.pid").string() + "\"\nwait\n";
        }
        writeFile(root / "versions" / "2" / "bin" / "Zendry", program, exec);
        // The link already points at the new build when finish is called, as it does after an
        // install, so a rollback has to turn it back.
        updateinstall::pointCurrentAt(root, "2");
        MemoryPreferenceStore preferences;
        const auto began = std::chrono::steady_clock::now();
        // The started programs write their marks into the runtime folder named by XDG_RUNTIME_DIR,
        // so it must be the one passed here. The new build has three seconds to show its mark; the
        // result is 0 if it did and 1 if the old build was put back.
        const int result = updaterelaunch::finish(root, 0, "2", "1", runtime, preferences, std::chrono::seconds(3));
        EXPECT_EQ(result, start == Start::fine ? 0 : 1);
        EXPECT_TRUE(fs::exists(root / "launches-2"));
        if (start == Start::fine) {
            EXPECT_EQ(updateinstall::currentBuild(root), "2");
            EXPECT_FALSE(preferences.value(Updater::skippedBuildKey).has_value());
            continue;
        }
        EXPECT_EQ(updateinstall::currentBuild(root), "1");
        // The failed build is removed from disk as well as recorded as skipped, so neither the
        // link nor a later feed can bring it back.
        EXPECT_FALSE(fs::exists(root / "versions" / "2"));
        EXPECT_EQ(preferences.value(Updater::skippedBuildKey), nlohmann::json(2));
        EXPECT_EQ(preferences.value(updaterelaunch::kRolledBackKey), nlohmann::json(2));
        if (start == Start::hangs) {
            // A build that is still running gets the whole three seconds before it is given up.
            EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
            // The hung build's whole group was stopped, its child too.
            const pid_t hanging = std::stoi(readFile(temp / "hanging.pid"));
            // Signal 0 does nothing but test whether the process exists. A killed process still
            // counts until it has been reaped, hence the polling.
            EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(hanging, 0) != 0; }, 5000));
        }
        // The old build is started again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(runtime / "zendry-started-1"); }, 10000));
    }
}

TEST(Signature, OnlyTheRightKeyOverTheWholeFileVerifies) {
    TempFolder temp;
    SigningKey key(temp.path);
    const fs::path file = temp.write("data", "some bytes");
    const std::string signature = key.sign(file);
    EXPECT_TRUE(platform::signature::verifyFile(file, signature, key.publicKey));
    // One letter at the end differs and the length is the same, so only a check over the content
    // up to the last byte can notice it. The other refusals below, an undecodable key, an empty
    // signature and an absent file, must also come back as false and not as exceptions.
    const fs::path changed = temp.write("changed", "some bytez");
    EXPECT_FALSE(platform::signature::verifyFile(changed, signature, key.publicKey));
    EXPECT_FALSE(platform::signature::verifyFile(file, signature, "not base64!"));
    EXPECT_FALSE(platform::signature::verifyFile(file, "", key.publicKey));
    EXPECT_FALSE(platform::signature::verifyFile(temp / "missing", signature, key.publicKey));
}

TEST(Appcast, OnlyWellFormedHttpsItemsAboveOurBuildCount) {
    const std::string ns = appcast::kNamespace;
    // The values are put in as raw text, so an item can carry a negative length or a build that is
    // no number.
    auto item = [&](const std::string& url, const std::string& length, const std::string& build) {
        return "<item><enclosure url=\"" + url + "\" length=\"" + length + "\" z:build=\"" + build +
               "\" z:version=\"v" + build + "\" z:signature=\"c2ln\"/></item>";
    };
    const std::string xml = "<rss xmlns:z=\"" + ns + "\"><channel>" + item("https://h.test/a", "10", "5") +
                            item("http://h.test/b", "10", "9") + item("https://h.test/c", "-1", "8") +
                            item("https://h.test/d", "10", "../7") + item("https://h.test/e", "10", "6") +
                            "</channel></rss>";
    const auto items = appcast::parse(QByteArray::fromStdString(xml));
    // Only builds 5 and 6 remain. Build 9 has a plain http address, build 8 a negative length, and
    // "../7" is not a number. A bad item is dropped by itself without spoiling the rest of the
    // feed.
    ASSERT_EQ(items.size(), 2u);
    // The second argument is the installed build, and only a higher one counts: from 1 the newest
    // is 6, from 6 there is none. A skipped 6 gives way to the next best, 5.
    EXPECT_EQ(appcast::newest(items, 1)->build, "6");
    EXPECT_FALSE(appcast::newest(items, 6).has_value());
    EXPECT_EQ(appcast::newest(items, 1, 6)->build, "5");  // 6 was rolled back
    // Unlike a bad item, a document type declaration or text that is not XML makes the whole feed
    // fail.
    EXPECT_THROW(appcast::parse("<!DOCTYPE rss [<!ENTITY x \"y\">]><rss/>"), ZendryError);
    EXPECT_THROW(appcast::parse("not xml"), ZendryError);
}

}  // namespace

int main(int argc, char** argv) {
    // Also when the tests are only listed: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication is needed because the tests show message boxes and the pill. Its
    // constructor picks the display platform, so the variable must be set before this line.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
