// The look tests run on the X server that xvfb-run starts for them, with a private HOME, XDG_RUNTIME_DIR
// and TMPDIR, and no session bus of the machine's (each test that needs one starts its own).
#include <QApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string session = (std::filesystem::temp_directory_path() / "zendry-look-XXXXXX").string();
    if (mkdtemp(session.data()) == nullptr) return 2;
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const std::filesystem::path folder = std::filesystem::path(session) / name;
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(session, ignored);
    return status;
}
