// The feedback sheet against a loopback HTTPS receiver started here (python3 with ssl, a test CA and a server
// certificate made by the openssl program); the client's test settings send the receiver's host to it. The mail
// fallback runs a recording xdg-open that the test puts first on PATH.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <fstream>

#include "app/feedback/FeedbackSheet.hpp"
#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipMoment.hpp"
#include "app/mascot/PipSystemState.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/sentences/Refusals.hpp"
#include "helpers/LoopbackServer.hpp"

namespace zendry {
namespace {

namespace fs = std::filesystem;
using queuetest::Folder;
using queuetest::readText;
using queuetest::waitUntil;
using queuetest::writeText;

// The certificate is issued for this name and sending() reroutes exactly this name, so it has to
// equal the host in FeedbackDraft::endpoint(). With a different host the reroute would not match
// and the post would not reach the loopback receiver.
const std::string kHost = "zendry.app";

void openssl(const QStringList& arguments) { testing::runToEnd(QStringLiteral(ZENDRY_OPENSSL), arguments); }

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The receiver, with a CA of its own that signs its certificate for the product's web host.
class Receiver {
public:
    // The order matters: the CA has to exist before it can sign the leaf certificate, and the
    // certificate, its key and the first reply are all on disk before the server is started with
    // their paths.
    Receiver() {
        const fs::path caKey = folder_.path / "ca.key", leafKey = folder_.path / "leaf.key";
        const fs::path csr = folder_.path / "leaf.csr", ext = folder_.path / "leaf.ext";
        ca_ = folder_.path / "ca.pem";
        cert_ = folder_.path / "leaf.pem";
        // -nodes leaves the key without a passphrase, so openssl asks for nothing while the test
        // runs. Two days of validity are enough, because each Receiver makes its certificates
        // anew.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", "/CN=Zendry Test CA", "-keyout", q(caKey), "-out", q(ca_)});
        openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                 QString::fromStdString("/CN=" + kHost), "-keyout", q(leafKey), "-out", q(csr)});
        // TLS clients check the host against subjectAltName. It goes into an extension file
        // because the signing step below takes its extensions from there, not from the request.
        writeText(ext, "subjectAltName=DNS:" + kHost + "\n");
        openssl({"x509", "-req", "-in", q(csr), "-CA", q(ca_), "-CAkey", q(caKey), "-CAcreateserial", "-days", "2",
                 "-extfile", q(ext), "-out", q(cert_)});
        // Tests that never call reply() get this 200.
        reply("200");
        server_ = std::make_unique<testing::LoopbackServer>(
            QStringLiteral(ZENDRY_PYTHON3),
            QStringList{QStringLiteral(ZENDRY_FEEDBACK_RECEIVER), q(cert_), q(leafKey), q(log_), q(replyFile_)});
    }
    // What the next request is answered with: a status (and a Location), or "silent".
    void reply(const std::string& words) const { writeText(replyFile_, words); }
    FeedbackSending sending(int port = 0, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        FeedbackSending s;
        s.endpoint = FeedbackDraft::endpoint();
        s.https.caFile = ca_;
        s.https.connectTo = {kHost + ":443:127.0.0.1:" + std::to_string(port ? port : server_->port())};
        s.timeout = timeout;
        return s;
    }
    // Reads the whole log again on each call, one JSON object per line, oldest first. Before there
    // is a log file the stream does not open and the result is empty. A line that does not parse
    // still counts, as an empty object.
    std::vector<QJsonObject> requests() const {
        std::vector<QJsonObject> seen;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            seen.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return seen;
    }

private:
    // Declared first because log_ and replyFile_ are initialised from its path; members are built
    // in the order of their declaration.
    Folder folder_;
    fs::path ca_, cert_;
    fs::path log_ = folder_.path / "requests.jsonl";
    fs::path replyFile_ = folder_.path / "reply";
    // Declared last, so it is destroyed first, before the folder that holds the files it was
    // given.
    std::unique_ptr<testing::LoopbackServer> server_;
};

// A port that nobody listens on.
int closedPort() {
    QTcpServer server;
    // Called without a port, listen() lets the system pick a free one. The number is read before
    // close(), since a closed server reports port 0.
    server.listen(QHostAddress::LocalHost);
    const int port = server.serverPort();
    server.close();
    return port;
}

// The tests spell these values out again in the JSON body, the user agent, the details line and
// the email, so a change here has to be made there too.
Diagnostics diagnostics(std::optional<std::string> lastError = std::nullopt) {
    return Diagnostics("1.0.0", "7", "Debian GNU/Linux 12 (bookworm)", "ThinkPad X1", std::move(lastError));
}

// A feedback sheet with what it needs around it. The done callback captures this, so a Sheet has
// to stay where it was made. The widget is declared last and is destroyed first, while the counter
// its callback writes to still exists.
struct Sheet {
    PipSystemState system;
    int done = 0;
    std::unique_ptr<FeedbackSheet> sheet;
    explicit Sheet(FeedbackSending sending, Diagnostics d = diagnostics()) {
        sheet = std::make_unique<FeedbackSheet>(std::move(d), [this] { ++done; }, system, SteadyPipClock::shared(),
                                                std::move(sending));
        sheet->show();
    }
    void write(const QString& message, const QString& email = {}) const {
        sheet->messageEditor()->setPlainText(message);
        sheet->emailField()->setText(email);
    }
    // Waits for the phase to leave sending, whether the report landed or failed, so callers check
    // which it was. It returns at once when nothing was sent. The 20 seconds lie well above the
    // transfer limits used here, 5 and 1.5 seconds.
    bool settled() const {
        return waitUntil([this] { return sheet->phase() != FeedbackSheet::Phase::sending; }, std::chrono::seconds(20));
    }
};

TEST(FeedbackSheet, PostsTheReportAsJsonWithTheDetailsOnlyWhenAsked) {
    Receiver receiver;
    // The report's encoder writes "/" as "\/", the same JSON text.
    const std::string details = R"x("diagnostics":{"build":"7","macOS":"Debian GNU\/Linux 12 (bookworm)",)x"
                                R"x("model":"ThinkPad X1","version":"1.0.0"},)x";
    for (const bool include : {true, false}) {
        SCOPED_TRACE(include ? "details on" : "details off");
        Sheet s(receiver.sending());
        s.sheet->kindButton(FeedbackKind::idea)->click();
        // The spaces and the line break at the ends must be gone from the body checked below, for
        // the message and the address alike.
        s.write("  It crashed \u00E9\n", " me@example.com ");
        s.sheet->includeBox()->setChecked(include);
        // Both rounds share one receiver and its log keeps growing, so the check below counts from
        // here.
        const size_t before = receiver.requests().size();
        // Send is the default button: Return in the address field sends too.
        if (include)
            s.sheet->sendButton()->click();
        else
            QTest::keyClick(s.sheet->emailField(), Qt::Key_Return);
        // Checked before settled() waits, so this is the state that the click or the key press
        // leaves behind at once.
        EXPECT_EQ(s.sheet->phase(), FeedbackSheet::Phase::sending);
        EXPECT_EQ(s.sheet->sendButton()->text(), "Sending…");
        EXPECT_FALSE(s.sheet->sendButton()->isEnabled());
        EXPECT_TRUE(s.sheet->cancelButton()->isEnabled());
        ASSERT_TRUE(s.settled());
        ASSERT_EQ(s.sheet->phase(), FeedbackSheet::Phase::sent);

        const auto requests = receiver.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const QJsonObject& request = requests.back();
        EXPECT_EQ(request["method"].toString(), "POST");
        EXPECT_EQ(request["path"].toString(), "/api/feedback");
        const QJsonObject headers = request["headers"].toObject();
        EXPECT_EQ(headers["content-type"].toString(), "application/json");
        // The user agent names the build whether or not the details go along.
        EXPECT_EQ(headers["user-agent"].toString(), "Zendry/1.0.0 (7)");
        // Compared as text, which also pins the order of the keys and shows that no diagnostics
        // key is left when the box is off. The details string ends in its own comma, so leaving it
        // out still gives valid JSON. The é stands outside the raw string, where its escape would
        // not be translated.
        EXPECT_EQ(request["body"].toString().toStdString(),
                  "{" + std::string(include ? details : "") +
                      R"("email":"me@example.com","kind":"idea","message":"It crashed )" + "\u00E9" + R"("})");

        EXPECT_FALSE(s.sheet->sendButton()->isVisible());
        EXPECT_TRUE(s.sheet->doneButton()->isVisible());
        // The promise of a reply depends on the address; the next test sends none and expects the
        // shorter sentence.
        EXPECT_EQ(s.sheet->thanksLabel()->text(), "Thanks, it landed. We'll reply by email.");
        EXPECT_TRUE(s.sheet->moment()->played());
        // Done is the default once sent.
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        EXPECT_EQ(s.done, 1);
    }
}

TEST(FeedbackSheet, OnlyA2xxReplyCountsAsLanded) {
    Receiver receiver;
    const std::string status = "Couldn't send it right now. You can try again, or send it by email.";
    const std::string network = "Couldn't reach Zendry's server. Check your connection, or send it by email.";
    const struct {
        const char* name;
        std::string reply;
        int port;  // 0: the receiver
        // Empty when the report should land, otherwise the sentence the sheet has to show.
        std::optional<std::string> failure;
    } rows[] = {
        {"200", "200", 0, std::nullopt},
        {"204", "204", 0, std::nullopt},
        {"299", "299", 0, std::nullopt},
        {"a redirect is not followed", "302 https://zendry.app/elsewhere", 0, status},
        {"300", "300", 0, status},
        {"404", "404", 0, status},
        {"500", "500", 0, status},
        {"closed port", "200", closedPort(), network},
        {"silent receiver", "silent", 0, network},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        receiver.reply(row.reply);
        // This limit is what ends the silent row: no answer comes, so the transfer fails after 1.5
        // seconds.
        Sheet s(receiver.sending(row.port, std::chrono::milliseconds(1500)));
        s.write("Hello");
        const size_t before = receiver.requests().size();
        s.sheet->send();
        ASSERT_TRUE(s.settled());
        // The closed port adds no request and every other row adds exactly one. The silent row
        // counts too, as the receiver logs a request it does not answer. A followed redirect would
        // show up as a second request, since its target has the same rerouted host.
        EXPECT_EQ(receiver.requests().size(), before + (row.port ? 0 : 1));
        if (!row.failure) {
            EXPECT_EQ(s.sheet->phase(), FeedbackSheet::Phase::sent);
            EXPECT_EQ(s.sheet->thanksLabel()->text(), "Thanks, it landed.");
            continue;
        }
        EXPECT_EQ(s.sheet->phase(), FeedbackSheet::Phase::failed);
        EXPECT_EQ(s.sheet->failure().toStdString(), *row.failure);
        EXPECT_EQ(s.sheet->failureLabel()->text().toStdString(), *row.failure);
        EXPECT_TRUE(s.sheet->mailButton()->isVisible());
        EXPECT_EQ(s.sheet->mailButton()->text(), "Open in Email");
        // Send again is a retry; editing keeps the note.
        EXPECT_EQ(s.sheet->sendButton()->text(), "Send");
        EXPECT_TRUE(s.sheet->sendButton()->isEnabled());
        s.write("Hello again");
        EXPECT_TRUE(s.sheet->failureLabel()->isVisible());
        // The moment belongs to a report that landed; a failure must not play it.
        EXPECT_FALSE(s.sheet->moment()->played());
    }
}

TEST(FeedbackSheet, SendWaitsForAMessageOfTheRightLengthAndAPlausibleAddress) {
    // Nothing is sent in this test, so default settings will do.
    Sheet s(FeedbackSending{});
    // The limit counts characters as a reader sees them: 5000 of these are 10,000 code units and
    // still pass, while 5001 are refused. Counting code units would refuse the text at half the
    // length.
    const QString accented = QStringLiteral("e\u0301");  // one character of two code points
    const struct {
        const char* name;
        QString message;
        QString email;
        std::optional<QString> problem;
    } rows[] = {
        {"empty", "", "", "Write a few words first."},
        {"spaces and line breaks", " \n\t ", "", "Write a few words first."},
        {"5000 characters", accented.repeated(5000), "", std::nullopt},
        {"5001 characters", accented.repeated(5001), "", "Please keep it under 5,000 characters."},
        {"too long before a bad address", accented.repeated(5001), "nope", "Please keep it under 5,000 characters."},
        {"bad address", "Hi", "me@example", "That email doesn't look right."},
        {"address of spaces counts as none", "Hi", "   ", std::nullopt},
        {"good address", "Hi", "me@example.com", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        s.write(row.message, row.email);
        // The button is enabled exactly when there is no problem, and its tooltip gives either the
        // reason or the usual hint.
        EXPECT_EQ(s.sheet->sendButton()->isEnabled(), !row.problem);
        EXPECT_EQ(s.sheet->sendButton()->toolTip(), row.problem.value_or("Send to the Zendry team"));
    }
    // An address of spaces promises no reply.
    s.write("Hi", "   ");
    EXPECT_EQ(s.sheet->draft().thanks(), "Thanks, it landed.");
}

TEST(FeedbackSheet, ThePlaceholderFollowsTheKindAndTheDetailsLineIsAlwaysShown) {
    Sheet s(FeedbackSending{}, diagnostics(refusals::unreadableImage()));
    QPlainTextEdit* editor = s.sheet->messageEditor();
    // When no window is active, no widget has the focus and the check lets that pass. It fails
    // only if another widget holds the focus.
    EXPECT_TRUE(editor->hasFocus() || !QApplication::focusWidget());
    EXPECT_EQ(editor->placeholderText(), "What happened, and what did you expect instead?");
    s.sheet->kindButton(FeedbackKind::other)->click();
    EXPECT_EQ(editor->placeholderText(), "Tell us what you have in mind.");
    s.sheet->kindButton(FeedbackKind::bug)->click();
    EXPECT_EQ(editor->placeholderText(), "What happened, and what did you expect instead?");

    const QString line = "Zendry 1.0.0 (7) \u00B7 Debian GNU/Linux 12 (bookworm) \u00B7 ThinkPad X1";
    // The error sentence's full stop is the line's: never two in a row.
    QString sentence = QString::fromStdString(refusals::unreadableImage());
    // chop(1) below removes the last character whatever it is, so the full stop is made sure of
    // first.
    ASSERT_TRUE(sentence.endsWith('.'));
    sentence.chop(1);
    EXPECT_EQ(s.sheet->detailsLabel()->text(),
              line + " \u00B7 last error: " + sentence + ". Never your files or their names.");
    EXPECT_EQ(FeedbackSheet::detailsLine(diagnostics()), line + ". Never your files or their names.");
    s.sheet->includeBox()->setChecked(false);
    EXPECT_TRUE(s.sheet->detailsLabel()->isVisible());
    // A last error that is not one of the catalogued sentences (a path, say) never reaches the line.
    EXPECT_EQ(FeedbackSheet::detailsLine(diagnostics("Could not open /home/me/secret.png")),
              line + ". Never your files or their names.");
    // As plain text, a "<" or "&" in a system or model name shows as it is and is not read as
    // markup.
    EXPECT_EQ(s.sheet->detailsLabel()->textFormat(), Qt::PlainText);
}

TEST(FeedbackSheet, ClosingTheSheetWhileSendingDropsTheLateReply) {
    Receiver receiver;
    receiver.reply("silent");
    // Held by pointer so that the sheet can be destroyed in the middle of the test.
    auto s = std::make_unique<Sheet>(receiver.sending(0, std::chrono::milliseconds(1500)));
    s->write("Going away");
    s->sheet->send();
    ASSERT_EQ(s->sheet->phase(), FeedbackSheet::Phase::sending);
    // Once the request is in the log the transfer is surely under way, so the sheet closes on a
    // live one and not before it has begun.
    ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() == 1; }, std::chrono::seconds(10)));
    s->sheet->cancelButton()->click();
    EXPECT_EQ(s->done, 1);
    s.reset();
    // The transfer runs out its time with nobody left to tell.
    QTest::qWait(2500);
    SUCCEED();
}

TEST(FeedbackSheet, AfterAFailureTheReportOpensAsAnEmailThroughXdgOpen) {
    Folder bin;
    const fs::path record = bin.path / "opened";
    // Records the number of arguments, a line break and the first argument, for example "1", then
    // the mailto link.
    writeText(bin.path / "xdg-open", "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" + record.string() + "'\n");
    fs::permissions(bin.path / "xdg-open", fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path.string()) + ":" + path);

    const Receiver receiver;
    // The closed port brings on the failure that offers the email; the receiver lends only its
    // settings.
    Sheet s(receiver.sending(closedPort(), std::chrono::milliseconds(1500)),
            diagnostics(refusals::unreadableImage()));
    s.sheet->kindButton(FeedbackKind::idea)->click();
    s.write("Smaller & faster?\nPlease = thanks", "me@example.com");
    s.sheet->send();
    ASSERT_TRUE(s.settled());
    ASSERT_EQ(s.sheet->phase(), FeedbackSheet::Phase::failed);
    s.sheet->mailButton()->click();
    EXPECT_EQ(s.done, 1);
    // The shell creates the file before printf writes to it, so the file being there is not
    // enough. The line break shows that the text has arrived.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(record) && readText(record).find('\n') != std::string::npos; },
                          std::chrono::seconds(10)));
    qputenv("PATH", path);

    const std::string opened = readText(record);
    // One argument means that the link was handed over whole, not split at a space or a line
    // break.
    EXPECT_EQ(opened.substr(0, 2), "1\n");
    const QUrl link(QString::fromStdString(opened.substr(2)));
    EXPECT_EQ(link.scheme(), "mailto");
    EXPECT_EQ(link.path().toStdString(), FeedbackDraft::recipient());
    const QUrlQuery query(link);
    // The message holds "&" and "=" on purpose: left unescaped, the "&" would cut the body short
    // and add a third item.
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Zendry feedback: An idea");
    // The details box was not touched, so the details go along by default. Here the error keeps
    // its own full stop, unlike in the sheet's details line.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "Smaller & faster?\nPlease = thanks\n\n\u2014\nZendry 1.0.0 (7) \u00B7 Debian GNU/Linux 12 (bookworm) "
              "\u00B7 ThinkPad X1\nLast error: " +
                  QString::fromStdString(refusals::unreadableImage()));
}

TEST(FeedbackWindow, TheQueueAsksForTheSheetAndCancelOrEscapeEndsIt) {
    queuetest::Harness harness;
    UpdateController updates{UpdateControllerSetup{}};
    WhatsNewController whatsNew{WhatsNewSetup{}};
    QueueModel model(harness.services());
    {
        // The window lives in an inner scope so that it is gone before the model it refers to is
        // shut down.
        MainWindow window(model, updates, whatsNew, [] {});
        // A closed sheet is deleted later; only a shown one counts.
        const auto sheet = [&]() -> FeedbackSheet* {
            for (FeedbackSheet* shown : window.findChildren<FeedbackSheet*>())
                if (shown->isVisible()) return shown;
            return nullptr;
        };
        // Asked for while the window is closed: it opens with the window.
        model.setShowsFeedback(true);
        // Gives a sheet that wrongly opened without the window the chance to appear before the
        // check.
        QApplication::processEvents();
        EXPECT_EQ(sheet(), nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }, std::chrono::seconds(5)));
        EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet()->width(), FeedbackSheet::sheetWidth);
        sheet()->cancelButton()->click();
        // The model's flag is cleared within the click itself, while the sheet may take a few
        // turns of the event loop to go, hence the wait that follows.
        EXPECT_FALSE(model.showsFeedback());
        ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }, std::chrono::seconds(5)));

        // The second way in: the menu action has to bring the sheet back after it was closed once.
        window.menuAction("Send Feedback…")->trigger();
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }, std::chrono::seconds(5)));
        QTest::keyClick(sheet(), Qt::Key_Escape);
        EXPECT_FALSE(model.showsFeedback());
        ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }, std::chrono::seconds(5)));
    }
    model.shutdown();
}

}  // namespace
}  // namespace zendry
