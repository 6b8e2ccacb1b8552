#include <dirent.h>
#include <unistd.h>

#include "QueueFixture.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry::queuetest {
namespace {

using namespace testimages;

// Processes whose parent is this test: the workers it started.
std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

Pixels smooth(int w, int h, int comps) {
    Pixels p(size_t(w) * h * comps);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c)
                p[(size_t(y) * w + x) * comps + c] = static_cast<uint8_t>(c == 3 ? 255 : (x * (c + 1) + y) / 4 % 256);
    return p;
}

// An RGB PNG stored without compression: plenty for the worker to take away.
void writeStoredPng(const fs::path& file, int w, int h, const Pixels& rgb) {
    FILE* out = std::fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_compression_level(png, 0);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + size_t(y) * w * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

// Real images through the staged worker, then Save All: every copy lies beside its original under a
// free name, the originals are byte for byte as they were, and shutdown leaves no root and no worker.
TEST(EndToEnd, RealImagesAreCompressedAndSavedBesideTheirOriginals) {
    Harness harness;
    QueueModel model(harness.services(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker"));
    const Folder kept(ZENDRY_TEST_WORK_DIR);
    const fs::path photos = kept.path;
    const int w = 320, h = 240;
    JpegOptions best;
    best.quality = 100;
    writeFile(photos / "photo.jpg", jpegBytes(w, h, 3, pattern(w, h, 3), best));
    writeStoredPng(photos / "drawing.png", w, h, smooth(w, h, 3));
    WebpOptions lossy;
    lossy.lossless = false;
    writeFile(photos / "picture.webp", webpBytes(w, h, pattern(w, h, 4), lossy));
    writeText(photos / "photo-zendry.jpg", "taken");  // the first name is taken: the copy goes to -zendry-1

    std::map<fs::path, std::string> originals;
    for (const auto& entry : fs::directory_iterator(photos)) originals[entry.path()] = readText(entry.path());
    model.add({fileURL(photos / "photo.jpg"), fileURL(photos / "drawing.png"), fileURL(photos / "picture.webp")});
    ASSERT_TRUE(waitUntil([&] { return settled(model); }, std::chrono::seconds(300)));
    for (const Job& job : model.jobs())
        ASSERT_EQ(job.state, JobState::ready) << job.source << ": " << job.detail;
    EXPECT_EQ(model.savableJobs().size(), 3u);

    model.saveAll();
    EXPECT_FALSE(model.alert());
    for (const Job& job : model.jobs()) EXPECT_EQ(job.state, JobState::saved) << job.source;
    const std::vector<std::pair<std::string, std::string>> expected{
        {"photo.jpg", "photo-zendry-1.jpg"}, {"drawing.png", "drawing-zendry.png"}, {"picture.webp", "picture-zendry.webp"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const Job& job = model.jobs()[i];
        EXPECT_EQ(job.source.filename(), expected[i].first);
        ASSERT_TRUE(job.saved);
        EXPECT_EQ(*job.saved, photos / expected[i].second);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(*job.saved)), *job.savedBytes);
        EXPECT_LT(*job.savedBytes, *job.sourceBytes);
    }
    for (const auto& [path, bytes] : originals) EXPECT_EQ(readText(path), bytes) << path;
    EXPECT_TRUE(model.savableJobs().empty());
    EXPECT_TRUE(model.isIdle());

    const fs::path root = model.root();
    model.shutdown();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(childProcesses().empty());
}

// A Linux name is bytes: one that is not UTF-8 goes to the worker and back unchanged, and its copy is saved
// beside it under the same bytes with the marker added.
TEST(EndToEnd, ANameThatIsNotUTF8IsCompressedAndSavedUnderItsOwnBytes) {
    Harness harness;
    QueueModel model(harness.services(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker"));
    const Folder kept(ZENDRY_TEST_WORK_DIR);
    const fs::path original = kept.path / "bad-\xff\xfe.png";
    writeStoredPng(original, 320, 240, smooth(320, 240, 3));
    const std::string bytes = readText(original);
    model.add({"file://" + kept.path.string() + "/bad-%FF%FE.png"});
    ASSERT_TRUE(waitUntil([&] { return settled(model); }, std::chrono::seconds(120)));
    ASSERT_EQ(only(model).state, JobState::ready) << only(model).detail;
    EXPECT_EQ(only(model).source, original);
    model.saveAll();
    EXPECT_FALSE(model.alert());
    ASSERT_TRUE(only(model).saved);
    EXPECT_EQ(*only(model).saved, kept.path / "bad-\xff\xfe-zendry.png");
    EXPECT_LT(static_cast<int64_t>(fs::file_size(*only(model).saved)), *only(model).sourceBytes);
    EXPECT_EQ(readText(original), bytes);
    model.shutdown();
}

}  // namespace
}  // namespace zendry::queuetest
