/*
 * These tests cover how incoming addresses are filtered before they are used as files. One filter
 * remembers when it last accepted each file and drops a repeat that comes within two seconds;
 * addresses that are not files are dropped as well. A separate decision function keeps the file
 * addresses of a request in order and reports whether the window should come forward. Time is
 * passed in, so nothing here waits.
 */
#include "core/presentation/ArrivingFiles.hpp"
#include "core/presentation/FinderService.hpp"

#include <gtest/gtest.h>

namespace zendry {

namespace {
using Urls = std::vector<std::string>;
const std::string photo = "file:///home/ana/photo.png";
const std::string clip = "file:///home/ana/clip.mov";
const std::string web = "https://example.com/photo.png";

// Turns seconds into a clock time. The added hour keeps at(0) away from the clock's zero point.
ArrivingFiles::Clock::time_point at(double seconds) {
    return ArrivingFiles::Clock::time_point{} + std::chrono::hours(1) +
           std::chrono::duration_cast<ArrivingFiles::Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

TEST(ArrivingFiles, RepeatsWithinTwoSecondsOfTheLastAcceptanceAreDropped) {
    struct Delivery {
        double time;
        Urls in;
        Urls out;
    };
    struct Case {
        const char* name;
        std::vector<Delivery> deliveries;
    };
    // In the second row the repeat at 1.5 is dropped and the stored time stays 0, so 3.0 passes;
    // had the drop stored 1.5, the gap would be 1.5 and 3.0 would fail. With a stored time of 10,
    // a delivery at 5 has a gap of -5, which is still below 2, so it is dropped.
    const Case cases[] = {
        {"the drop needs less than 2.0 s", {{0, {photo}, {photo}}, {1.9, {photo}, {}}, {2.0, {photo}, {photo}}}},
        {"a dropped repeat keeps the stored time",
         {{0, {photo}, {photo}}, {1.5, {photo}, {}}, {3.0, {photo}, {photo}}}},
        {"duplicates within one delivery both pass", {{0, {photo, photo}, {photo, photo}}, {0.1, {photo}, {}}}},
        {"web addresses are dropped and never recorded",
         {{0, {web, photo}, {photo}}, {0.5, {web, clip, photo}, {clip}}}},
        {"a stored time after now blocks until two seconds past it",
         {{10, {photo}, {photo}}, {5, {photo}, {}}, {11.9, {photo}, {}}, {12, {photo}, {photo}}}},
        {"an all-dropped delivery changes nothing", {{0, {photo}, {photo}}, {1, {photo, web}, {}}, {2, {photo}, {photo}}}},
        {"other files are not held up", {{0, {photo}, {photo}}, {0.5, {clip, photo}, {clip}}, {2.2, {clip, photo}, {photo}}}},
    };
    for (const Case& c : cases) {
        // One filter serves all deliveries of a row, since its memory is what is tested, and a new
        // one starts each row.
        ArrivingFiles filter;
        for (const Delivery& d : c.deliveries) EXPECT_EQ(filter.fresh(d.in, at(d.time)), d.out) << c.name << " at " << d.time;
    }
}

TEST(ArrivingFiles, FileURLsAreKnownByTheirScheme) {
    EXPECT_TRUE(isFileURL("file:///tmp/a.png"));
    // The scheme matches in any letter case, but the colon must follow it directly, so "files:"
    // does not count.
    EXPECT_TRUE(isFileURL("FILE:///tmp/a.png"));
    EXPECT_FALSE(isFileURL("https://example.com/a.png"));
    EXPECT_FALSE(isFileURL("/tmp/a.png"));
    EXPECT_FALSE(isFileURL("files:///tmp/a.png"));
}

TEST(FinderService, KeepsTheHandedOverFilesInOrder) {
    using finderservice::Decision;
    EXPECT_EQ(finderservice::decide({}), Decision::nothingSelected());
    // Two addresses were handed over but neither is a file, so the result equals that of an empty
    // request.
    const Decision onlyWeb = finderservice::decide({web, "mailto:ana@example.com"});
    EXPECT_EQ(onlyWeb, Decision::nothingSelected());
    EXPECT_FALSE(onlyWeb.bringsWindowForward());
    const Decision mixed = finderservice::decide({clip, web, photo});
    EXPECT_EQ(mixed, Decision::add({clip, photo}));
    EXPECT_TRUE(mixed.bringsWindowForward());
}

}  // namespace zendry
