// A file read while a writer appends to it, and told apart from one that changed under the reader.
#include "platform/process/FollowedFile.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace zendry::platform {
namespace {

using testsupport::TempFolder;

// Reads until `until` bytes have come (or the end), then until the end.
std::string readAll(FollowedFile& followed, size_t until, std::promise<void>& reached) {
    std::string got;
    char buffer[1000];
    bool told = false;
    // The loop ends when read gives none, and below when it gives 0 bytes, the end of the file.
    while (const std::optional<size_t> n = followed.read(buffer, sizeof buffer)) {
        if (*n == 0) break;
        got.append(buffer, *n);
        // A promise may be set once only; a second set_value would throw.
        if (!told && got.size() >= until) {
            reached.set_value();
            told = true;
        }
    }
    // If the end comes early the writer must still be released, or it would wait for ever and the
    // join with it.
    if (!told) reached.set_value();
    return got;
}

TEST(FollowedFile, ReadsWhatTheWriterAppendsAndKnowsAFileThatChanged) {
    std::string written;
    for (int i = 0; i < 20000; ++i) written += static_cast<char>('a' + i % 26);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced once everything was read" : "appended in pieces");
        TempFolder folder;
        const auto file = folder / "growing.ppm";
        FollowedFile followed(file);
        std::promise<void> reached;
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // it appears after reading started
            std::FILE* out = std::fopen(file.c_str(), "wb");
            // 20000 bytes make six pieces of 3000 and a last one of 2000. Each is flushed, so the
            // reader can see it before the next one is written.
            for (size_t at = 0; at < written.size(); at += 3000) {
                std::fwrite(written.data() + at, 1, std::min<size_t>(3000, written.size() - at), out);
                std::fflush(out);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::fclose(out);
            // The file is replaced only after the reader has every byte. The text is then the same
            // in both rounds, and readWhole alone tells them apart.
            reached.get_future().wait();
            if (replaced) folder.write("growing.ppm", "something shorter");
            // Until this call the end of the file may be just a pause of the writer, so the reader
            // goes on waiting.
            followed.writerEnded();
        });
        const std::string got = readAll(followed, written.size(), reached);
        writer.join();
        EXPECT_EQ(got, written);
        EXPECT_EQ(followed.readWhole(), !replaced);
    }
}

TEST(FollowedFile, AFileThatNeverAppearsGivesNothingOnceTheWriterEnded) {
    TempFolder folder;
    FollowedFile followed(folder / "never.ppm");
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        followed.writerEnded();
    });
    char buffer[16];
    // None, as opposed to a count of 0, says that there was no file to read.
    EXPECT_FALSE(followed.read(buffer, sizeof buffer));
    writer.join();
    EXPECT_FALSE(followed.readWhole());
}

}  // namespace
}  // namespace zendry::platform
