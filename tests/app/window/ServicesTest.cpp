#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/PrivateBus.hpp"
#include "app/shell/FolderQuestion.hpp"
#include "app/shell/queue/DesktopSession.hpp"
#include "app/window/WindowFixture.hpp"

namespace zendry::queuetest {
namespace {

QMessageBox* alertOf(RowWindow& w) {
    QTest::qWait(10);
    return w.window->content()->alertBox();
}

TEST(Services, TheAlertIsWindowModalAndEveryWayOfClosingItClearsTheQueuesAlert) {
    RowWindow w;
    const std::vector<std::pair<const char*, std::function<void(QMessageBox&)>>> closers = {
        {"OK", [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); }},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"close", [](QMessageBox& box) { box.close(); }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        w.model->setAlert(AppAlert{"Couldn't save", "The folder is read-only."});
        QMessageBox* box = alertOf(w);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->parentWidget(), w.window.get());
        EXPECT_EQ(box->text(), "Couldn't save");
        EXPECT_EQ(box->informativeText(), "The folder is read-only.");
        // Centred over the window at its final size, its heading in full inside and the name on the title bar.
        EXPECT_LE((box->frameGeometry().center() - w.window->frameGeometry().center()).manhattanLength(), 2);
        EXPECT_EQ(box->windowTitle(), "Zendry");
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
        // The queue goes on while the alert shows: nothing waits on it.
        EXPECT_TRUE(w.model->alert().has_value());
        close(*box);
        EXPECT_FALSE(w.model->alert().has_value());
        EXPECT_EQ(alertOf(w), nullptr);
    }
    // A newer alert while one shows takes its place; clearing it elsewhere closes the box.
    w.model->setAlert(AppAlert{"First", "one"});
    QMessageBox* box = alertOf(w);
    ASSERT_NE(box, nullptr);
    w.model->setAlert(AppAlert{"Second", "two"});
    EXPECT_EQ(alertOf(w), box);
    EXPECT_EQ(box->text(), "Second");
    w.model->setAlert(std::nullopt);
    EXPECT_EQ(alertOf(w), nullptr);
}

// Why the folder is asked for stands in the dialog in full, wrapped to its width, not in its title.
TEST(Services, TheFolderQuestionSaysWhyInsideTheDialog) {
    RowWindow w;
    const Folder start(ZENDRY_TEST_WORK_DIR);
    fs::create_directory(start.path / "here");
    const std::string reason = SaveSession::Question::temporary().message(1, Language::english);
    ASSERT_GT(reason.size(), 150u);
    const FolderChoice choice{reason, "Save Here", start.path};
    std::optional<fs::path> answer;
    QTimer::singleShot(100, [&] {
        auto* question = qobject_cast<FolderQuestion*>(QApplication::activeModalWidget());
        ASSERT_NE(question, nullptr);
        EXPECT_NE(question->windowTitle().toStdString(), reason);
        EXPECT_EQ(question->reason()->text().toStdString(), reason);
        EXPECT_TRUE(question->reason()->isVisible());
        EXPECT_TRUE(question->reason()->wordWrap());
        // Every line of it fits: the label is as tall as its text needs at the width it has.
        EXPECT_GE(question->reason()->height(), question->reason()->heightForWidth(question->reason()->width()));
        EXPECT_LE(question->reason()->width(), question->width());
        // The folder the chooser shows is the answer when nothing in it is selected.
        question->chooser()->setDirectory(QString::fromStdString((start.path / "here").string()));
        static_cast<QDialog*>(question->chooser())->accept();
    });
    answer = FolderQuestion::ask(choice, w.window.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(fs::canonical(*answer), fs::canonical(start.path / "here"));

    QTimer::singleShot(100, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(FolderQuestion::ask(choice, w.window.get()));
}

// Answers ShowItems as a file manager would, and records what it was asked to show.
class FileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems") return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

TEST(Services, RevealAsksTheFileManagerAndOpensTheFolderWhenThereIsNone) {
    bustest::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const std::filesystem::path file = "/tmp/some folder/photo-zendry.jpg";
    const QString uri = QUrl::fromLocalFile("/tmp/some folder/photo-zendry.jpg").toString(QUrl::FullyEncoded);
    {
        std::vector<std::filesystem::path> opened;
        desktopsession::reveal(file, [&](const std::filesystem::path& folder) { opened.push_back(folder); },
                               bus.connect("caller-alone"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
        EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/tmp/some folder"});
    }
    QDBusConnection service = bus.connect("file-manager");
    FileManager manager;
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    std::vector<std::filesystem::path> opened;
    desktopsession::reveal(file, [&](const std::filesystem::path& folder) { opened.push_back(folder); },
                           bus.connect("caller"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(manager.shown, QStringList{uri});
    QTest::qWait(100);
    EXPECT_TRUE(opened.empty());
    service.unregisterObject("/org/freedesktop/FileManager1");
    for (const char* name : {"caller-alone", "file-manager", "caller"}) QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace zendry::queuetest
