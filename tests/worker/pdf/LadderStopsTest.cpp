/*
 * Checks how the in-place ladder ends when something stops it: time limits, the scratch cap, an
 * oversized content walk, a bad encoder, an unreadable JPEG or a failed write-back. Most tests
 * build a small PDF with onePhoto() or manyTiny(), set limits through environment variables for
 * the life of a scope, run the ladder and then read its report, which stays available when run()
 * returns nothing. The progress callback runs after a batch, and two tests use it to change the
 * world in mid-run. Several also check that the scratch folder is left without the ladder's own
 * files.
 */
#include "LadderFixture.hpp"

#include <chrono>

namespace zendry::laddertest {
namespace {

using nlohmann::json;

// Counts the report's rows by note. A row without a note is counted under the empty string, so
// comparing the whole map also catches an image that was unexpectedly replaced.
std::map<std::string, int> notes(const json& report) {
    std::map<std::string, int> counted;
    for (const auto& row : report.at("rows")) counted[row.value("note", "")] += 1;
    return counted;
}

class LadderStops : public LadderFixture {
protected:
    // One page drawing a photograph.
    void onePhoto() {
        // 300 pixels on 144 points, so the image is drawn at 150 dpi.
        const int image = addImage(300, 200, 3, photo(300, 200, 3));
        const int contents = pdf.add(PdfFile::stream("", "q 144 0 0 96 0 0 cm /Im0 Do Q"));
        const int tree = pdf.add("");
        const int page = pdf.add("<< /Type /Page /Parent " + PdfFile::ref(tree) + " /MediaBox [0 0 612 792] /Contents " +
                                 PdfFile::ref(contents) + " /Resources << /XObject << /Im0 " + PdfFile::ref(image) +
                                 " >> >> >>");
        pdf.set(tree, "<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 >>");
        finish(pdf.add("<< /Type /Catalog /Pages " + PdfFile::ref(tree) + " >>"));
    }

    // 201 pages, each drawing its own small flat image, and 200 forms no page draws: 401 content streams
    // and 201 images, one more than a batch holds.
    void manyTiny() {
        const int tree = pdf.add("");
        std::string kids, forms;
        for (int i = 0; i < 201; ++i) {
            // 16 x 16 gray samples make 256 bytes, all equal to i, so each image has its own
            // content and none passes for a photograph.
            const int image = addImage(16, 16, 1, std::string(256, static_cast<char>(i)));
            const int contents = pdf.add(PdfFile::stream("", "q 16 0 0 16 0 0 cm /Im0 Do Q"));
            const int page = pdf.add("<< /Type /Page /Parent " + PdfFile::ref(tree) + " /MediaBox [0 0 612 792] /Contents " +
                                     PdfFile::ref(contents) + " /Resources << /XObject << /Im0 " + PdfFile::ref(image) +
                                     " >> >> >>");
            kids += PdfFile::ref(page) + " ";
            if (i < 200)
                forms += PdfFile::ref(pdf.add(PdfFile::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                                                              "0 0 m " + std::to_string(i) + " w"))) + " ";
        }
        pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 201 >>");
        // The undrawn forms stay in the file written by qpdf: the catalogue lists them.
        finish(pdf.add("<< /Type /Catalog /Pages " + PdfFile::ref(tree) + " /Forms [" + forms + "] >>"));
    }

    // Lowers both size limits so that 16-pixel images, which Flate packs into very few bytes,
    // still count as candidates. The other shipped rules stay as they are.
    static pdfimagerules::Rules tinyRules() {
        auto rules = shippedRules();
        rules.minSide = 1;
        rules.minStoredBytes = 0;
        return rules;
    }
};

TEST(LadderBatches, AtMost200ImagesAnd48MillionStoredBytes) {
    struct Case {
        std::vector<int64_t> stored;
        std::vector<size_t> batches;
    };
    // The limits are inclusive: 24 + 24 million is exactly 48 million and stays together, and the
    // next single byte opens a new batch. 30 + 30 million is over, so those go one by one. An
    // image of 50 million exceeds the limit alone and still gets a batch of its own.
    const Case cases[] = {
        {std::vector<int64_t>(201, 1000), {200, 1}},
        {{30'000'000, 30'000'000, 30'000'000}, {1, 1, 1}},
        {{50'000'000, 1}, {1, 1}},
        {{24'000'000, 24'000'000, 1}, {2, 1}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> batches;
        for (size_t front = 0; front < c.stored.size();) {
            // The callback's index counts from the start of what is left, hence front + i. The
            // length must be at least 1, or this loop would never end.
            const size_t length = InPlaceLadder::batchLength(c.stored.size() - front,
                                                             [&](size_t i) { return c.stored[front + i]; });
            batches.push_back(length);
            front += length;
        }
        EXPECT_EQ(batches, c.batches);
    }
}

TEST_F(LadderStops, TimeLimitsBetweenBatches) {
    struct Case {
        const char* name;
        const char* hardStop;  // ZENDRY_PDF_IMAGE_HARD_STOP, or none
        std::chrono::seconds aged;  // the run made this much older once the first batch is done
        const char* note;
        bool stoppedByTime;
    };
    // 1000 seconds is past the latest start, so the second batch is never begun and the run counts
    // as stopped by time. 35 seconds is past only the hard stop set to 30: the batch begins, but
    // its image can no longer be read, and stoppedByTime stays false.
    const Case cases[] = {
        {"latest start passed", nullptr, std::chrono::seconds(1000), "no time left", true},
        {"hard stop passed", "30", std::chrono::seconds(35), "no time left to read the image", false},
    };
    manyTiny();
    for (const auto& c : cases) {
        std::optional<ScopedEnvironment> hardStop;
        // Built in place, because the destructor unsets the variable: a temporary moved into the
        // optional would clear it at once.
        if (c.hardStop) hardStop.emplace("ZENDRY_PDF_IMAGE_HARD_STOP", c.hardStop);
        const Compressor run = job();
        std::vector<double> progress;
        auto ladder = this->ladder(tinyRules(), [&](double done) {
            // Ages the run once, after the first batch, by moving its start back. The ladder holds
            // a copy of run, so this works only because both copies point to the same budget.
            if (progress.empty()) run.detailBudget->started -= c.aged;
            progress.push_back(done);
        }, run);
        EXPECT_FALSE(ladder.run()) << c.name;
        const json& report = ladder.report();
        EXPECT_EQ(report.at("contentStreams"), 401) << c.name;
        EXPECT_EQ(report.at("searched"), 201) << c.name;
        EXPECT_EQ(notes(report), (std::map<std::string, int>{{"not photographic", 200}, {c.note, 1}})) << c.name;
        EXPECT_EQ(report.at("stoppedByTime"), c.stoppedByTime) << c.name;
        EXPECT_EQ(report.at("diskStopped"), false) << c.name;
        EXPECT_EQ(report.at("replaced"), 0) << c.name;
        // The first batch holds 200 of the 201 images; the last report is 1 even though the
        // remaining image was not handled.
        EXPECT_EQ(progress.front(), 200.0 / 201.0) << c.name;
        EXPECT_EQ(progress.back(), 1.0) << c.name;
    }
}

TEST_F(LadderStops, ScratchCapRefusesTheStepThatWouldPassIt) {
    onePhoto();
    const int64_t input = static_cast<int64_t>(fs::file_size(sourceCopy()));
    // The length after qpdf compressed the samples, not the 180000 bytes they decode to.
    const int64_t stored = objects.at("obj:" + referenceOf(300, 200)).at("stream").at("dict").at("/Length");
    struct Case {
        const char* name;
        int64_t cap;
        const char* note;
    };
    // The pass needs the source copy twice and the stored bytes twice; encoding needs twice the decoded samples.
    const Case cases[] = {
        {"the pass", 1000, "no disk left for the pass"},
        {"the encoding", 2 * input + 2 * stored + 4096, "could not be encoded"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment cap("ZENDRY_PDF_IMAGE_SCRATCH_CAP", std::to_string(c.cap));
        auto ladder = this->ladder();
        EXPECT_FALSE(ladder.run()) << c.name;
        EXPECT_EQ(ladder.report().at("scratchCap"), c.cap) << c.name;
        EXPECT_EQ(ladder.report().at("diskStopped"), true) << c.name;
        EXPECT_EQ(notes(ladder.report()), (std::map<std::string, int>{{c.note, 1}})) << c.name;
        // A refused step must also clear away what the steps before it wrote.
        EXPECT_EQ(scratchNames(), std::vector<std::string>{"source-copy.pdf"}) << c.name;
    }
}

TEST_F(LadderStops, ScratchCapAndSecondsFromTheEnvironment) {
    onePhoto();
    struct Case {
        const char* value;
        int64_t cap;
    };
    // The variable can lower the cap but not raise it: 500000000 gives 400000000. The text has to
    // be a whole number from first to last character, so a leading space, an exponent, a double
    // sign or a value too large for 64 bits falls back to the default. One sign is accepted, and a
    // negative cap is kept as it is.
    const Case caps[] = {{"1000", 1000}, {"500000000", 400'000'000}, {" 1000", 400'000'000}, {"1e6", 400'000'000},
                         {"", 400'000'000}, {"-5", -5}, {"+7", 7}, {"+-7", 400'000'000}, {"99999999999999999999", 400'000'000}};
    for (const auto& c : caps) {
        ScopedEnvironment cap("ZENDRY_PDF_IMAGE_SCRATCH_CAP", c.value);
        EXPECT_EQ(ladder().scratchCap(), c.cap) << "'" << c.value << "'";
    }
    // The same pattern for seconds: 70 is held to 65, fractions and negative values pass, and
    // trailing text or "nan" gives the default of 65.
    const std::pair<const char*, double> seconds[] = {{"70", 65}, {"30.5", 30.5}, {"30s", 65}, {"-1", -1}, {"nan", 65}};
    for (const auto& [value, expected] : seconds) {
        ScopedEnvironment hardStop("ZENDRY_PDF_IMAGE_HARD_STOP", value);
        EXPECT_EQ(ladder().hardStop(), expected) << value;
    }
}

TEST_F(LadderStops, ScanStopsBeforeChoosingImages) {
    onePhoto();
    {
        // With a latest start of zero any elapsed time is too late, so the run ends before images
        // are chosen and the report has neither a count nor rows.
        ScopedEnvironment latest("ZENDRY_PDF_IMAGE_LATEST_START", "0");
        auto ladder = this->ladder();
        EXPECT_FALSE(ladder.run());
        EXPECT_EQ(ladder.report().at("stopped"), "no time left to read the file's content");
        EXPECT_FALSE(ladder.report().contains("searched"));
        EXPECT_FALSE(ladder.report().contains("rows"));
    }
    {
        // The content is read through qpdf only while the hard stop has not passed.
        ScopedEnvironment hardStop("ZENDRY_PDF_IMAGE_HARD_STOP", "0");
        auto ladder = this->ladder();
        EXPECT_FALSE(ladder.run());
        EXPECT_EQ(ladder.report().at("stopped"), "content walk incomplete");
        // The braces make a JSON array with one string, not a bare string.
        EXPECT_EQ(ladder.report().at("walkProblems"), json{"page 0 content unreadable"});
        EXPECT_EQ(ladder.report().at("contentStreams"), 0);
    }
    EXPECT_EQ(scratchNames(), std::vector<std::string>{"source-copy.pdf"});
}

TEST_F(LadderStops, FormsThatMultiplyEndTheWalk) {
    // Takes the place of finish(): the file is copied in as the private copy, and the object table
    // and page list are set by hand. copy_file refuses an existing target, so no document may be
    // built before it.
    fs::copy_file(fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf/form-multiplication.pdf", sourceCopy());
    objects = testpdf::objectTable(sourceCopy(), work.path);
    pages = {"3 0 R"};
    auto ladder = this->ladder(LadderStops::tinyRules());
    EXPECT_FALSE(ladder.run());
    EXPECT_EQ(ladder.report().at("stopped"), "content walk incomplete");
    EXPECT_EQ(ladder.report().at("walkProblems"), json{pdfimageplacements::walkTooLarge});
}

TEST_F(LadderStops, AnEncodersJPEGWithOtherComponentsIsRefused) {
    onePhoto();
    // An encoder stand-in that answers every colour image with a grey JPEG of its size.
    const auto grey = work.write("grey.jpg", jpeg(photo(300, 200, 1), 300, 200, 1, 40));
    // The encoder is called with the input first and the output second, so the script ignores its
    // input and copies the gray file to "$2".
    const auto encoder = work.write("grey-encoder", "#!/bin/sh\ncp '" + grey.string() + "' \"$2\"\n");
    fs::permissions(encoder, fs::perms::owner_all);
    // Constructed directly, because the fixture's ladder() always passes the staged cjpegli.
    auto ladder = InPlaceLadder(job(), tinyRules(), objects, pages, encoder, {});
    EXPECT_FALSE(ladder.run());
    EXPECT_EQ(ladder.report().at("replaced"), 0);
    EXPECT_EQ(notes(ladder.report()), (std::map<std::string, int>{{"could not be encoded", 1}}));
}

TEST_F(LadderStops, TwelveBitJPEGIsNotReadableAsDeclared) {
    std::string data = jpeg(photo(200, 150, 3), 200, 150, 3, 90);
    auto frame = data.find("\xFF\xC0");
    if (frame == std::string::npos) frame = data.find("\xFF\xC2");  // cjpegli writes progressive frames
    // Without this stop, npos + 4 would wrap round to 3 and the line below would overwrite an
    // unrelated byte.
    ASSERT_NE(frame, std::string::npos);
    // A frame header is two marker bytes, two length bytes and then the precision, hence the
    // offset of 4. The dictionary still declares 8 bits, so the two disagree.
    data[frame + 4] = 12;  // the frame's sample precision
    const int image = addImage(200, 150, 3, data, "/DCTDecode");
    const int contents = pdf.add(PdfFile::stream("", "q 144 0 0 108 0 0 cm /Im0 Do Q"));
    const int tree = pdf.add("");
    const int page = pdf.add("<< /Type /Page /Parent " + PdfFile::ref(tree) + " /MediaBox [0 0 612 792] /Contents " +
                             PdfFile::ref(contents) + " /Resources << /XObject << /Im0 " + PdfFile::ref(image) + " >> >> >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 >>");
    finish(pdf.add("<< /Type /Catalog /Pages " + PdfFile::ref(tree) + " >>"));
    auto ladder = this->ladder(tinyRules());
    EXPECT_FALSE(ladder.run());
    EXPECT_EQ(notes(ladder.report()), (std::map<std::string, int>{{"JPEG not readable as declared", 1}}));
}

TEST_F(LadderStops, FailedWriteBackLeavesNoCopy) {
    onePhoto();
    // Once the batch is done, the private copy stops being a PDF, so qpdf refuses the update.
    auto ladder = this->ladder(shippedRules(), [&](double) { std::ofstream(sourceCopy(), std::ios::trunc) << "not a PDF"; });
    EXPECT_FALSE(ladder.run());
    // The image was encoded, so its row keeps the new size in "bytes"; but nothing counts as
    // replaced until the file has been written.
    EXPECT_EQ(ladder.report().at("replaced"), 0);
    EXPECT_EQ(ladder.report().at("rows").size(), 1u);
    EXPECT_TRUE(ladder.report().at("rows")[0].contains("bytes"));
    EXPECT_FALSE(ladder.report().contains("seconds"));
    for (const auto& name : scratchNames()) EXPECT_TRUE(name == "source-copy.pdf" || name == "codec.log") << name;
}

TEST_F(LadderStops, KeptScratchHoldsTheEncodedImages) {
    onePhoto();
    ScopedEnvironment keep("ZENDRY_KEEP_SCRATCH", "");
    auto ladder = this->ladder();
    const auto outcome = ladder.run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->report.at("replaced"), 1);
    const auto names = scratchNames();
    // The name carries the item's number and the quality: item 0 at quality 82, the same result
    // this 150 dpi photograph gets in the full run.
    EXPECT_NE(std::find(names.begin(), names.end(), "ladder-ladder-pixels-0-q82.jpg"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "pdf-inplace.pdf"), names.end());
}

}  // namespace
}  // namespace zendry::laddertest
