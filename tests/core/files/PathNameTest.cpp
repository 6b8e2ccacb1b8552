/*
 * Checks how a path is split into base name and extension, and how file sizes are reported, using
 * literal paths and a scratch folder on disk.
 */
#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/files/PathName.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace zendry {

TEST(PathName, ExtensionFollowsTheLastDotOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* extension;
        const char* base;
    };
    // A dot that opens or ends the name gives no extension and stays in the base, and a trailing
    // slash is dropped before splitting.
    const Case cases[] = {
        {"clip.mp4", "mp4", "clip"},       {".mp4", "", ".mp4"},         {"file.", "", "file."},
        {"a.tar.gz", "gz", "a.tar"},       {"/x/y.z/name", "", "name"},  {"/x/photo.JPG", "JPG", "photo"},
        {"/x/photo.png/", "png", "photo"}, {"noext", "", "noext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(std::string(c.path)), c.extension) << c.path;
        EXPECT_EQ(deletingPathExtension(c.path), c.base) << c.path;
    }
}

TEST(FileSize, RegularFilesFoldersAndMissingItems) {
    const auto dir = std::filesystem::temp_directory_path() / ("zendry-filesize-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The unnamed stream closes at the end of this statement, so its bytes are written before
        // the size is read.
        std::ofstream(dir / "five") << "12345";
    }
    EXPECT_EQ(fileSize(dir / "five"), 5);
    EXPECT_EQ(fileSize(dir), 0);
    EXPECT_THROW(fileSize(dir / "missing"), ZendryError);
    std::filesystem::remove_all(dir);
}

}  // namespace zendry
