#pragma once

// A session of the test program's own: HOME, XDG_RUNTIME_DIR and TMPDIR in one private temporary
// folder, so that nothing of the machine's own session is read or left behind. Header-only.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zendry::testsupport {

struct PrivateSession {
    std::filesystem::path folder;
    bool made = false;

    PrivateSession() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zendry-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const std::filesystem::path own = folder / name;
            std::filesystem::create_directory(own);
            std::filesystem::permissions(own, std::filesystem::perms::owner_all);
            ::setenv(name, own.c_str(), 1);
        }
        made = true;
    }
    ~PrivateSession() {
        std::error_code ignored;
        if (made) std::filesystem::remove_all(folder, ignored);
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;
};

}  // namespace zendry::testsupport
