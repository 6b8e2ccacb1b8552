/*
 * Fixes the format of the JSON request and result files exchanged with a worker, and the file
 * handling around them. The first tests encode and decode in memory; the later ones go through
 * real files in a TempFolder and check size, version, file type and replacement. Decoding settles
 * shape and types, while the readers add the size and version checks. The last two tests provoke a
 * file size limit and a full volume, to show that a failed write spares the old file and that a
 * reservation secures room in advance.
 */
#include "core/jobs/WorkerFile.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "base/ZendryError.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <csignal>
#include <cstring>
#include <optional>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

using testsupport::TempFolder;

// WorkerRequest::make records the calling process as parent, which changes with each run. The
// fixed 812 keeps the expected JSON stable.
WorkerRequest sampleRequest() {
    WorkerRequest request = WorkerRequest::make("/home/ana/Pictures/sky.png",
                                                "/tmp/zendry-1/6F9619FF-8B86-D011-B42D-00C04FC964FF.webp",
                                                ImageFormat::webp);
    request.parentPID = 812;
    return request;
}

// The readers take their error sentences from the caller. Two distinct texts let the tests tell
// which check refused a file.
constexpr const char* kTooLarge = "too large";
constexpr const char* kWrongVersion = "wrong version";

TEST(WorkerRequest, EncodesCompactlyWithEscapedSlashesAndNoAbsentKeys) {
    // The comparison is byte for byte, so it fixes key order, the lack of spaces and the escaped
    // slashes, not just the meaning of the JSON.
    EXPECT_EQ(sampleRequest().encoded(),
              R"({"version":1,"parentPID":812,"input":"\/home\/ana\/Pictures\/sky.png",)"
              R"("scratch":"\/tmp\/zendry-1\/6F9619FF-8B86-D011-B42D-00C04FC964FF.webp","target":"webp"})");

    // A job's own run asks for nothing; the keep-editing alternative asks only to keep editing data.
    WorkerRequest own = WorkerRequest::make("/a/Ñandú \"1\".png", "/s");
    own.parentPID = 7;
    EXPECT_EQ(own.encoded(), R"({"version":1,"parentPID":7,"input":"\/a\/Ñandú \"1\".png","scratch":"\/s"})");
    // Clearing the parent must drop its key entirely instead of writing null, while an explicit
    // true for the editing data is written.
    WorkerRequest keep = WorkerRequest::make("/a.heic", "/s", std::nullopt, true);
    keep.parentPID.reset();
    EXPECT_EQ(keep.encoded(), R"({"version":1,"input":"\/a.heic","scratch":"\/s","preserveEditingData":true})");
}

TEST(WorkerRequest, MakeNamesTheCallingProcessAsParent) {
    const WorkerRequest request = WorkerRequest::make("/in.png", "/scratch");
    EXPECT_EQ(request.version, 1);
    EXPECT_EQ(request.parentPID, ::getpid());
    EXPECT_FALSE(request.target.has_value());
    EXPECT_FALSE(request.preserveEditingData.has_value());
}

TEST(WorkerRequest, RoundTripsEveryShape) {
    // The bare request is filled in by hand instead of through make, so it also covers the
    // defaults. The full one holds an explicit false, which has to come back as false and not as
    // absent.
    WorkerRequest bare;
    bare.input = "/x";
    bare.scratch = "/y";
    WorkerRequest full = sampleRequest();
    full.preserveEditingData = false;
    full.target = ImageFormat::jpeg;
    for (const WorkerRequest& request : {sampleRequest(), bare, full})
        EXPECT_EQ(WorkerRequest::decoded(request.encoded()), request) << request.encoded();
}

TEST(WorkerRequest, DecodesLeniencyTheFormatAllows) {
    // Keys in any order, unknown keys ignored, plain slashes, null optionals, spaces, the 32-bit extremes.
    const WorkerRequest r = WorkerRequest::decoded(
        " {\"scratch\":\"/s\", \"extra\":[1,{\"a\":null}], \"target\":null, \"input\":\"\\/i\","
        " \"version\":2, \"parentPID\":-2147483648, \"preserveEditingData\":null}\n");
    EXPECT_EQ(r.version, 2);  // the version is judged by the reader, not the decoder
    EXPECT_EQ(r.parentPID, INT32_MIN);
    EXPECT_EQ(r.input, "/i");
    EXPECT_EQ(r.scratch, "/s");
    EXPECT_FALSE(r.target.has_value());
    EXPECT_FALSE(r.preserveEditingData.has_value());
    // Empty paths pass the decoder: the keys must be present and be strings, but their content is
    // not judged here.
    EXPECT_EQ(WorkerRequest::decoded(R"({"version":1,"parentPID":2147483647,"input":"","scratch":""})").parentPID,
              INT32_MAX);
    // Deep nesting under an unknown key, as deep as a file under the size limit can hold.
    const std::string deep = std::string(8'000, '[') + std::string(8'000, ']');
    EXPECT_EQ(WorkerRequest::decoded(R"({"version":1,"input":"/i","scratch":"/s","x":)" + deep + "}").input, "/i");
}

TEST(WorkerRequest, RefusesMalformedRequests) {
    // Numbers must be written as integers, so 1.0 and 1e0 fail although they equal 1. The parent
    // must fit 32 bits: 4294967295 would turn into -1 if it were just cut down, and 2147483648 is
    // one past the maximum. Format names match exactly, so "jpg" and "WEBP" fail. A repeated key,
    // trailing text, a comment, a raw 0xFF byte and a lone surrogate are refused too.
    const char* cases[] = {
        "",
        "[]",
        "\"text\"",
        "1",
        "null",
        R"({"input":"/i","scratch":"/s"})",
        R"({"version":1,"scratch":"/s"})",
        R"({"version":1,"input":"/i"})",
        R"({"version":null,"input":"/i","scratch":"/s"})",
        R"({"version":1,"input":null,"scratch":"/s"})",
        R"({"version":"1","input":"/i","scratch":"/s"})",
        R"({"version":1.0,"input":"/i","scratch":"/s"})",
        R"({"version":1e0,"input":"/i","scratch":"/s"})",
        R"({"version":true,"input":"/i","scratch":"/s"})",
        R"({"version":9223372036854775808,"input":"/i","scratch":"/s"})",
        R"({"version":1,"input":5,"scratch":"/s"})",
        R"({"version":1,"input":["/i"],"scratch":"/s"})",
        R"({"version":1,"parentPID":4294967295,"input":"/i","scratch":"/s"})",
        R"({"version":1,"parentPID":2147483648,"input":"/i","scratch":"/s"})",
        R"({"version":1,"parentPID":-2147483649,"input":"/i","scratch":"/s"})",
        R"({"version":1,"parentPID":812.5,"input":"/i","scratch":"/s"})",
        R"({"version":1,"input":"/i","scratch":"/s","target":"WEBP"})",
        R"({"version":1,"input":"/i","scratch":"/s","target":"jpg"})",
        R"({"version":1,"input":"/i","scratch":"/s","target":"gif"})",
        R"({"version":1,"input":"/i","scratch":"/s","target":1})",
        R"({"version":1,"input":"/i","scratch":"/s","preserveEditingData":1})",
        R"({"version":1,"input":"/i","scratch":"/s","preserveEditingData":"true"})",
        R"({"version":1,"input":"/i","input":"/other","scratch":"/s"})",
        R"({"version":1,"input":"/i","scratch":"/s"} {})",
        R"({"version":1,"input":"/i","scratch":"/s",})",
        R"({"version":1,/*c*/"input":"/i","scratch":"/s"})",
        "{\"version\":1,\"input\":\"/\xff\",\"scratch\":\"/s\"}",
        R"({"version":1,"input":"\ud800","scratch":"/s"})",
    };
    for (const char* text : cases) EXPECT_THROW(WorkerRequest::decoded(text), ZendryError) << text;
}

TEST(WorkerRequest, CarriesAPathThatIsNotUTF8AsItsFileURL) {
    // JSON text has to be valid Unicode, so raw bytes such as 0xFF cannot go in as they are. The
    // path becomes a percent-encoded file URL, and the percent sign, space, # and ? must be
    // escaped as well: "50% #1?" turns into 50%25%20%231%3F. Decoding has to restore the same
    // bytes.
    WorkerRequest request = WorkerRequest::make("/photos/bad-\xff\xfe 50% #1?.png", "/home/\xe9l\xe8ve/scratch");
    request.parentPID = 9;
    const std::string json = request.encoded();
    EXPECT_EQ(json, R"({"version":1,"parentPID":9,"input":"file:\/\/\/photos\/bad-%FF%FE%2050%25%20%231%3F.png",)"
                    R"("scratch":"file:\/\/\/home\/%E9l%E8ve\/scratch"})");
    EXPECT_EQ(WorkerRequest::decoded(json), request);
    TempFolder folder;
    request.write(folder.path / "request.json");
    EXPECT_EQ(WorkerRequest::read(folder.path / "request.json", kTooLarge, kWrongVersion), request);
    // A file URL that is no path, or that would cut the path short, is no request.
    for (const char* text : {R"({"version":1,"input":"file://host/x.png","scratch":"/s"})",
                             R"({"version":1,"input":"file:///a%00b.png","scratch":"/s"})",
                             R"({"version":1,"input":"file:///a%F","scratch":"/s"})"})
        EXPECT_THROW(WorkerRequest::decoded(text), ZendryError) << text;
}

TEST(WorkerResult, EncodesTheDescribedObjects) {
    // A result size of 0 is still written, because the byte counts are required keys. The optional
    // fields vanish when unset.
    EXPECT_EQ(WorkerResult::make(Outcome::unchanged, "No smaller copy at this quality.", 5000, 0).encoded(),
              R"({"version":1,"outcome":"unchanged","message":"No smaller copy at this quality.",)"
              R"("originalBytes":5000,"resultBytes":0})");
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. It would come out
    // as 9007199254740992 if sizes passed through floating point.
    EXPECT_EQ(WorkerResult::make(Outcome::ready, "Zendry quality · original preserved", 9007199254740993, 1,
                                 "result.png", PNGRoute::palette, false)
                  .encoded(),
              R"({"version":1,"outcome":"ready","message":"Zendry quality · original preserved",)"
              R"("originalBytes":9007199254740993,"resultBytes":1,"artifact":"result.png",)"
              R"("pngRoute":"palette","sharingCopy":false})");
}

TEST(WorkerResult, RoundTripsAndComparesEveryField) {
    const WorkerResult plain = WorkerResult::make(Outcome::skipped, "This file is empty.", 0, 0);
    // The message mixes a slash, a backslash, quotes and a newline, so each escape has to survive
    // the trip, and INT64_MAX tests the top of the size range.
    const WorkerResult full =
        WorkerResult::make(Outcome::ready, "a/b \\ \"c\"\n", INT64_MAX, 3, "result.pdf", PNGRoute::lossless, true);
    for (const WorkerResult& result : {plain, full}) EXPECT_EQ(WorkerResult::decoded(result.encoded()), result);

    // The sharing flag has three states, and equality must keep them apart: absent is neither
    // false nor true.
    WorkerResult absent = full;
    absent.sharingCopy.reset();
    WorkerResult falseCopy = full;
    falseCopy.sharingCopy = false;
    EXPECT_NE(absent, falseCopy);
    EXPECT_NE(absent, full);
}

TEST(WorkerResult, DecodesNullOptionalsAsAbsentAndRefusesTheRest) {
    // Null stands for absent in the optional fields. The -1 passes because the decoder checks that
    // sizes are integers, not that they make sense.
    const WorkerResult r = WorkerResult::decoded(
        R"({"version":1,"outcome":"failed","message":"m","originalBytes":-1,"resultBytes":0,)"
        R"("artifact":null,"pngRoute":null,"sharingCopy":null})");
    EXPECT_EQ(r.outcome, Outcome::failed);
    EXPECT_EQ(r.originalBytes, -1);
    EXPECT_FALSE(r.artifact || r.pngRoute || r.sharingCopy);

    // The head leaves out the outcome and the closing brace, so each entry supplies both and
    // differs from a valid result in one point. Entries that need another key missing or malformed
    // are spelled out in full.
    const std::string head = R"({"version":1,"message":"m","originalBytes":1,"resultBytes":0,)";
    const std::string bad[] = {
        head + R"("outcome":"Ready"})",
        head + R"("outcome":"ready "})",
        head + R"("outcome":null})",
        head + R"("outcome":"ready","pngRoute":"Palette"})",
        head + R"("outcome":"ready","artifact":7})",
        head + R"("outcome":"ready","sharingCopy":0})",
        R"({"version":1,"outcome":"ready","message":"m","originalBytes":1})",
        R"({"version":1,"outcome":"ready","originalBytes":1,"resultBytes":0})",
        R"({"version":1,"outcome":"ready","message":"m","originalBytes":1.5,"resultBytes":0})",
        R"({"version":1,"outcome":"ready","message":"m","originalBytes":1,"resultBytes":false})",
        R"({"version":1,"outcome":"ready","outcome":"failed","message":"m","originalBytes":1,"resultBytes":0})",
    };
    for (const auto& text : bad) EXPECT_THROW(WorkerResult::decoded(text), ZendryError) << text;
}

TEST(WorkerFiles, RawValuesOfOutcomesAndRoutes) {
    // Walking allCases checks the two conversions against each other, so a case whose text does
    // not map back to it is caught.
    for (Outcome o : outcome::allCases) EXPECT_EQ(outcome::fromRawValue(outcome::rawValue(o)), o);
    for (PNGRoute p : pngroute::allCases) EXPECT_EQ(pngroute::fromRawValue(pngroute::rawValue(p)), p);
    EXPECT_EQ(outcome::fromRawValue("READY"), std::nullopt);
    EXPECT_EQ(pngroute::fromRawValue("posterize"), std::nullopt);
    EXPECT_TRUE(pngroute::isLossy(PNGRoute::palette));
    EXPECT_TRUE(pngroute::isLossy(PNGRoute::posterized));
    EXPECT_FALSE(pngroute::isLossy(PNGRoute::lossless));
}

// A result file of exactly the given size, padded inside its message.
std::string resultOfSize(size_t bytes) {
    // The length of the encoding with an empty message is the fixed overhead. Each x adds one byte
    // because it needs no escape, so the total comes out exact. The requested size must be at
    // least that overhead, or the unsigned subtraction wraps around.
    const std::string empty = WorkerResult::make(Outcome::unchanged, "", 10, 0).encoded();
    return WorkerResult::make(Outcome::unchanged, std::string(bytes - empty.size(), 'x'), 10, 0).encoded();
}

TEST(WorkerFiles, ReadersMeasureDecodeAndCheckTheVersion) {
    TempFolder folder;
    // These sizes lie on either side of the limit: 16,383 bytes are read, while 16,384 are already
    // too large.
    const auto under = folder.write("under.json", resultOfSize(16'383));
    const auto at = folder.write("at.json", resultOfSize(16'384));
    ASSERT_EQ(fs::file_size(at), 16'384u);
    EXPECT_EQ(WorkerResult::read(under, kTooLarge, kWrongVersion).encoded().size(), 16'383u);
    // Catching the error by hand allows its sentence to be compared; EXPECT_THROW would accept a
    // ZendryError raised for some other reason, such as failed decoding.
    try {
        WorkerResult::read(at, kTooLarge, kWrongVersion);
        ADD_FAILURE() << "a file of 16,384 bytes was read";
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.message(), kTooLarge);
    }

    // Apart from its version this request is complete, so it gets through decoding and reaches the
    // version check.
    const auto v2 = folder.write("v2.json", R"({"version":2,"input":"/i","scratch":"/s"})");
    try {
        WorkerRequest::read(v2, kTooLarge, kWrongVersion);
        ADD_FAILURE() << "version 2 accepted";
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.message(), kWrongVersion);
    }
    // A decoding failure wins over the version: it passes the decoder's own sentence on.
    const auto broken = folder.write("broken.json", R"({"version":2})");
    try {
        WorkerRequest::read(broken, kTooLarge, kWrongVersion);
        ADD_FAILURE() << "undecodable request accepted";
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.message(), workerfile::missingValue);
    }
    EXPECT_THROW(WorkerResult::read(folder.path / "missing.json", kTooLarge, kWrongVersion), ZendryError);
    EXPECT_THROW(WorkerResult::read(folder.path, kTooLarge, kWrongVersion), ZendryError);  // a folder
}

TEST(WorkerFiles, ReadersRefuseAFifoOrALinkWithoutWaiting) {
    TempFolder folder;
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // reader that waited would hang the test.
    const auto fifo = folder.path / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link leads to a well-formed result. WorkerResult::read therefore has to refuse it for
    // being a link, as its content gives no reason.
    const auto real = folder.write("real.json", WorkerResult::make(Outcome::unchanged, "", 10, 10).encoded());
    const auto link = folder.path / "link.json";
    fs::create_symlink(real, link);
    for (const auto& path : {fifo, link}) {
        EXPECT_THROW(WorkerResult::read(path, kTooLarge, kWrongVersion), ZendryError) << path;
        EXPECT_THROW(WorkerRequest::read(path, kTooLarge, kWrongVersion), ZendryError) << path;
    }
}

TEST(WorkerFiles, WritesReplaceTheFileAndLeaveNothingElse) {
    TempFolder folder;
    const fs::path requestPath = folder.path / "request.json";
    const fs::path resultPath = folder.path / "result.json";
    // The old content is much longer than the new one, so writing over it without shortening the
    // file would leave a tail of z's and fail the read.
    folder.write("request.json", std::string(20'000, 'z'));
    folder.write("result.json", std::string(20'000, 'z'));

    sampleRequest().write(requestPath);
    EXPECT_EQ(WorkerRequest::read(requestPath, kTooLarge, kWrongVersion), sampleRequest());
    const WorkerResult result = WorkerResult::make(Outcome::ready, "done", 100, 50, "result.png");
    result.write(resultPath);
    EXPECT_EQ(WorkerResult::read(resultPath, kTooLarge, kWrongVersion), result);

    // Two entries means the writes left no temporary file beside the request and the result.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path)) ++entries;
    EXPECT_EQ(entries, 2u);
    // A missing parent folder is an error; the write does not create it.
    EXPECT_THROW(result.write(folder.path / "no-such-folder" / "result.json"), ZendryError);
}

TEST(WorkerFiles, AnAtomicWriteThatFailsPartWayKeepsTheOldFileAndLeavesNoTemporary) {
    TempFolder folder;
    const fs::path resultPath = folder.write("result.json", "old");
    // The child sends the text of its error through this pipe, because its memory is not shared
    // with the parent and an exit status could not carry a sentence.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::FileDescriptor reading(ends[0]), writing(ends[1]);
    // In a child, so the file size limit binds only there: the first write is cut short, the next fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        reading.close();
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, going past the limit makes write fail instead of killing the
        // process. Of the 10,000 bytes, the first 4,096 fit and the next write gets the error, so
        // a writer that ignored the short count would miss the failure.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            workerfile::writeAtomically(resultPath, std::string(10'000, 'x'));
        } catch (const ZendryError& e) {
            // The child leaves through _exit, which runs no destructors. A normal return would let
            // its copy of TempFolder clean up the folder that the parent still has to inspect.
            // Status 0 means the error was raised and sent in full, 2 that sending failed, and 1
            // that the write claimed success.
            const std::string said = e.what();
            ::_exit(::write(writing.get(), said.data(), said.size()) == ssize_t(said.size()) ? 0 : 2);
        }
        ::_exit(1);
    }
    // The parent must close its own writing end first. While any copy stays open, read sees no end
    // of file and the loop below would not finish.
    writing.close();
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(reading.get(), buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    reading.close();
    int status = 0;
    // A signal can interrupt the wait, so EINTR just tries again. Any other failure leaves the
    // loop.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success";
    EXPECT_EQ(said, "The file “result.json” couldn’t be saved: File too large.");
    // The target still holds its old content, and the count below shows that the partly written
    // temporary is gone.
    EXPECT_EQ(testing::slurp(resultPath), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WorkerFiles, AReservedResultIsWrittenOnADiskFilledMeanwhile) {
    TempFolder folder;
    const fs::path disk = folder.path / "disk";
    fs::create_directory(disk);
    // A 256 KiB memory volume can really be filled without touching the host's disk. Mounting
    // needs privileges, so the test is skipped where that is not allowed.
    if (::mount("zendry-test", disk.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small volume here";
    const fs::path resultPath = disk / "result.json";
    // The reservation has to be taken while there is still space; its hidden file next to the
    // target holds the room until commit.
    std::optional<workerfile::Reservation> room = workerfile::Reservation::make(resultPath);
    ASSERT_TRUE(room);
    EXPECT_TRUE(fs::exists(disk / ".result.json.reserved"));
    // Whatever the run writes takes every block left.
    {
        std::ofstream fill(disk / "filler", std::ios::binary);
        // Flushing after each block matters, because the stream's buffer could otherwise accept
        // data the volume has no room for. The loop ends at the first failure, and closing the
        // scope closes the file.
        const std::string block(4096, 'f');
        while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
        }
    }
    // Proves that the volume is full. If an ordinary write still succeeded, the commit below would
    // show nothing about the reservation.
    EXPECT_THROW(workerfile::writeAtomically(disk / "other.json", "{}"), ZendryError) << "the disk has room left";
    const WorkerResult result = WorkerResult::make(Outcome::skipped, "full", 0, 0);
    ASSERT_TRUE(room->commit(result.encoded())) << std::strerror(errno);
    EXPECT_EQ(WorkerResult::read(resultPath, kTooLarge, kWrongVersion), result);
    EXPECT_FALSE(fs::exists(disk / ".result.json.reserved"));
    // A second commit has nothing left to write into; a reservation never committed leaves nothing.
    EXPECT_FALSE(room->commit("{}"));
    // Removing the filler makes room for a second reservation. On a full volume it might not be
    // made at all, and the check for leftovers would pass without testing anything.
    fs::remove(disk / "filler");
    { auto unused = workerfile::Reservation::make(disk / "spare.json"); }
    EXPECT_FALSE(fs::exists(disk / ".spare.json.reserved"));
    ::umount(disk.c_str());
}

}  // namespace
}  // namespace zendry
