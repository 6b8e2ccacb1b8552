/*
 * Loads the object table of a PDF from its JSON export and proves that two such tables describe
 * the same document. Loading checks the size and header, then swaps the data file of each stream
 * for a SHA-256 digest, so the comparison itself reads no files. The comparison walks both
 * trailers side by side and follows references, pairing objects one to one as it meets them, so a
 * renumbered copy still matches. Streams declared as replaced are held to their declared digest
 * and size instead. The first difference ends the walk and is returned with its path; objects the
 * trailer does not reach are not compared.
 */
#include "core/pdf/PDFSemanticGraph.hpp"

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/files/PlainFile.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/process/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace zendry {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int64_t kExportLimit = 20'000'000;
constexpr size_t kReadChunk = 1'048'576;

// Absolute, with "." and ".." removed lexically (links are not resolved) and no trailing separator.
fs::path lexicalAbsolute(const fs::path& path) {
    fs::path full = path.is_absolute() ? path : fs::current_path() / path;
    full = full.lexically_normal();
    // A trailing separator leaves an empty file name, so "/tmp/out/" becomes "/tmp/out" here.
    // Without this step the directory would not equal the parent_path of a file inside it, which
    // hashStream tests.
    if (!full.has_filename() && full.has_parent_path() && full != full.root_path()) full = full.parent_path();
    return full;
}

// Reads the whole file in chunks of at most `chunk` bytes, handing each to `take`; the file is closed
// whatever happens. Throws the file system's sentence when it cannot be opened or read.
void readChunks(const fs::path& path, size_t chunk, const std::function<void(std::span<const uint8_t>)>& take) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO, and O_NOFOLLOW makes it fail
    // when the last component is a symbolic link, in line with the lstat test in hashStream.
    const platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.isOpen()) throw ZendryError(fileErrorSentence(path, errno));
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal can interrupt the read before any byte arrives; that is not an error, so the
        // read is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ZendryError(fileErrorSentence(path, errno));
        if (got == 0) break;
        take(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    }
}

std::string readExport(const fs::path& path) {
    plainfile::Contents contents = plainfile::read(path, kExportLimit, plainfile::Links::follow);
    // The size was tested before the read; a file that grew since is not the one tested.
    if (contents.tooLarge) throw ZendryError(ErrorCode::pdfStructureUnverified);
    if (!contents.text) throw ZendryError(fileErrorSentence(path, contents.error));
    return std::move(*contents.text);
}

// Malformed text and text nested past the limit end in different errors: the first throws the
// decode sentence, the second the code for an unverified structure.
json parseExport(const std::string& text) {
    std::optional<json> document;
    try {
        document = pdfobjects::parseExport(text);
    } catch (const json::exception&) {
        throw ZendryError(std::string(workerfile::decodeFailure));
    }
    if (!document) throw ZendryError(ErrorCode::pdfStructureUnverified);
    return std::move(*document);
}

std::string sha256OfFile(const fs::path& path) {
    platform::Sha256 hash;
    readChunks(path, kReadChunk, [&](std::span<const uint8_t> bytes) { hash.update(bytes); });
    return platform::Sha256::hex(hash.finish());
}

// Replaces the data file of one stream entry by the digest of its data.
void hashStream(json& entry, json& stream, const fs::path& directory, const std::string& prefix, int64_t& total) {
    const auto datafile = stream.find("datafile");
    if (stream.empty() || datafile == stream.end() || !datafile->is_string())
        throw ZendryError(ErrorCode::pdfStreamProofMissing);

    const fs::path path = lexicalAbsolute(fs::path(datafile->get_ref<const std::string&>()));
    struct stat st {};
    // lstat describes a link itself rather than its target, so a symbolic link fails the S_ISREG
    // test below.
    if (::lstat(path.c_str(), &st) != 0) throw ZendryError(fileErrorSentence(path, errno));
    // Only a regular file directly inside the directory, with the expected prefix, is accepted.
    // Both paths went through lexicalAbsolute, so they can be compared as text: "/tmp/x/../y/a"
    // counts as lying in "/tmp/y", while a file in a subdirectory does not.
    if (path.parent_path() != directory || !path.filename().string().starts_with(prefix) || !S_ISREG(st.st_mode))
        throw ZendryError(ErrorCode::pdfStreamProofInvalid);

    // The total runs over all streams of one load and is tested before hashing, so the file that
    // passes the limit is refused without being read.
    total += fileSize(path);
    if (total > PDFSemanticGraph::streamDataLimit) throw ZendryError(refusals::pdfImagesTooLargeToVerify());

    const std::string digest = sha256OfFile(path);
    stream.erase(datafile);
    stream["sha256"] = digest;
    // The entry is rebuilt with the stream as its only member; anything else it held drops out and
    // takes no part in the comparison.
    json replaced = json::object();
    replaced["stream"] = std::move(stream);
    entry = std::move(replaced);
}

// The first `count` code points of a UTF-8 text.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point, so only the others are counted. The
        // cut falls just before the first byte of the next code point: one character of "éa" gives
        // both bytes of "é".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string quotedKey(const std::string& key) {
    std::string out = "\"";
    for (char c : key) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool isContainer(const json& value) { return value.is_object() || value.is_array(); }

// Compact encoding of a scalar; false when it cannot be encoded.
bool encodeScalar(const json& value, std::string& out) {
    // The strict handler throws on text that is not valid UTF-8; the exception becomes false, and
    // out stays as it was.
    try {
        out += value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// The compact encoding with sorted keys, cut once it holds `limit` bytes: enough for the 40 characters
// a difference shows, and never deeper than the text it writes.
bool encodePrefix(const json& value, std::string& out, size_t limit) {
    // The limit is where writing stops, not an exact length: a scalar begun below it is written
    // whole. Each level writes its bracket before going down, so the recursion cannot go deeper
    // than `limit` levels.
    if (out.size() >= limit) return true;
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const json& element : value) {
            if (out.size() >= limit) return true;
            if (!first) out += ',';
            first = false;
            if (!encodePrefix(element, out, limit)) return false;
        }
        out += ']';
        return true;
    }
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (out.size() >= limit) return true;
            if (!first) out += ',';
            first = false;
            if (!encodeScalar(json(key), out)) return false;
            out += ':';
            if (!encodePrefix(member, out, limit)) return false;
        }
        out += '}';
        return true;
    }
    return encodeScalar(value, out);
}

// The trailer dictionary without the members a rewrite may change; absent when there is none.
std::optional<json> normalisedTrailer(const PDFObjectTable& objects) {
    const json* trailer = pdfobjects::member(objects, "trailer");
    if (!trailer || !trailer->is_object()) return std::nullopt;
    const json* value = pdfobjects::member(*trailer, "value");
    if (!value || !value->is_object()) return std::nullopt;
    // A copy, because members are taken out below while the graph's own table must stay whole.
    json dictionary = *value;
    // These give the object count and the offsets of other cross-reference sections, which follow
    // the layout of the file and not its content.
    for (const char* key : {"/Size", "/Prev", "/XRefStm"}) dictionary.erase(key);
    const json* type = pdfobjects::member(dictionary, "/Type");
    // A cross-reference stream doubles as the trailer, so its dictionary also describes the
    // stream's own encoding, which a trailer beside a classic table lacks. The loop erases the
    // value that `type` points to, so `type` must not be used after it.
    if (type && type->is_string() && type->get_ref<const std::string&>() == "/XRef")
        for (const char* key : {"/Type", "/W", "/Index", "/Filter", "/DecodeParms", "/Length"}) dictionary.erase(key);
    dictionary.erase("/ID");
    return dictionary;
}

// The test is one-way: a copy may be raised to 1.5, the version that brought object and
// cross-reference streams, but not lowered. 1.4 to 1.5 passes; 1.6 to 1.5 and 1.4 to 1.7 do not.
bool versionsAgree(const std::string& original, const std::string& copy) {
    if (original == copy) return true;
    if (copy != "1.5") return false;
    for (const char* older : {"1.0", "1.1", "1.2", "1.3", "1.4"})
        if (original == older) return true;
    return false;
}

// One side-by-side walk of the two graphs from their trailers.
class Proof {
public:
    // Keeps references only, so the tables and the replacements must outlive the proof. Visits,
    // pairs and the first difference pile up in the members, so one object serves a single run.
    Proof(const PDFObjectTable& original, const PDFObjectTable& copy, const PDFSemanticGraph::Replacements& replacing)
        : original_(original), copy_(copy), replacing_(replacing) {}

    std::optional<std::string> run(const json& a, const json& b) {
        path_.push_back("trailer");
        // The result can be ignored: each false starts in fail, which has filled first_ by then.
        compare(a, b, 0);
        return first_;
    }

private:
    // The 100,000th call of compare fails, and so does one at depth 200. The depth limit bounds
    // the recursion, the visit limit the total work.
    static constexpr int64_t kVisitLimit = 99'999;
    static constexpr int kDepthLimit = 199;
    static constexpr size_t kShown = 40;

    const PDFObjectTable& original_;
    const PDFObjectTable& copy_;
    const PDFSemanticGraph::Replacements& replacing_;
    int64_t visits_ = 0;
    std::optional<std::string> first_;
    // Pairs of references met so far, from original to copy and from copy to original. They are
    // filled together, which keeps the pairing one to one.
    std::unordered_map<std::string, std::string> forward_;
    std::unordered_map<std::string, std::string> backward_;
    std::vector<std::string> path_;  // its segments, joined only when a difference is recorded

    // Returns false so that callers can return its result directly. It has to run while path_
    // still holds the segments down to the difference, since within removes them on the way back;
    // later calls leave the first text alone.
    bool fail(const std::string& text) {
        if (!first_) {
            std::string path;
            for (const std::string& segment : path_) path += segment;
            first_ = path + ": " + text;
        }
        return false;
    }

    bool within(std::string segment, const json& a, const json& b, int depth) {
        path_.push_back(std::move(segment));
        const bool same = compare(a, b, depth);
        path_.pop_back();
        return same;
    }

    bool compare(const json& a, const json& b, int depth) {
        ++visits_;
        if (visits_ > kVisitLimit || depth > kDepthLimit) return fail("too many nodes or too deep");
        if (a.is_string() && b.is_string()) return compareTexts(a.get_ref<const std::string&>(), b.get_ref<const std::string&>(), depth);
        if (a.is_object() && b.is_object()) return compareDictionaries(a, b, depth);
        if (a.is_array() && b.is_array()) {
            if (a.size() != b.size())
                return fail("array lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size()));
            for (size_t i = 0; i < a.size(); ++i)
                if (!within("[" + std::to_string(i) + "]", a[i], b[i], depth + 1)) return false;
            return true;
        }
        // Reached by scalars that are not both texts, and by values of different kinds, such as an
        // array against a number.
        return compareEncodings(a, b);
    }

    bool compareTexts(const std::string& a, const std::string& b, int depth) {
        const bool aIsReference = pdfobjects::isReference(a);
        if (aIsReference != pdfobjects::isReference(b)) return fail("a reference on one side only");
        if (!aIsReference) {
            if (a == b) return true;
            return fail(firstCharacters(a, kShown) + " is not " + firstCharacters(b, kShown));
        }
        // A known pair counts as equal without a second walk: its own walk has either succeeded or
        // is still under way further up, and a failure there ends the proof anyway.
        if (const auto paired = forward_.find(a); paired != forward_.end()) {
            if (paired->second == b) return true;
            return fail(a + " maps to " + paired->second + " and " + b);
        }
        // Stops two objects of the original from sharing one copy: once "5 0 R" is paired with "3
        // 0 R", "7 0 R" cannot be paired with it too.
        if (const auto taken = backward_.find(b); taken != backward_.end())
            return fail(b + " is already the copy of " + taken->second);
        const json* entryA = pdfobjects::entry(original_, a);
        const json* entryB = pdfobjects::entry(copy_, b);
        if (!entryA || !entryB) return fail(a + " or " + b + " is missing");
        // The pair is recorded before going into the entries. A cycle, such as a page whose
        // /Parent lists it among its /Kids, then finds the pair above instead of recursing until
        // the depth limit.
        forward_.emplace(a, b);
        backward_.emplace(b, a);
        // Replacements are looked up by the original's reference, and only after pairing, so
        // replaced streams obey the same one-to-one rule.
        if (const auto declared = replacing_.find(a); declared != replacing_.end())
            return compareReplacement(*entryA, *entryB, a, declared->second, depth);
        return within("→" + a, *entryA, *entryB, depth + 1);
    }

    bool compareDictionaries(const json& a, const json& b, int depth) {
        // Both key sets are sorted, so one merge finds the keys that only one side has, in order.
        std::vector<std::string> lonely;
        auto ia = a.begin();
        auto ib = b.begin();
        // With keys A, C against B, C, first A and then B go to lonely, and both sides step over C
        // together. Once one side has ended, the rest of the other is lonely.
        while (ia != a.end() || ib != b.end()) {
            if (ib == b.end() || (ia != a.end() && ia.key() < ib.key())) {
                lonely.push_back(ia.key());
                ++ia;
            } else if (ia == a.end() || ib.key() < ia.key()) {
                lonely.push_back(ib.key());
                ++ib;
            } else {
                ++ia;
                ++ib;
            }
        }
        if (!lonely.empty()) {
            std::string list = "[";
            for (size_t i = 0; i < lonely.size() && i < 5; ++i) list += (i ? ", " : "") + quotedKey(lonely[i]);
            return fail("keys differ: " + list + "]");
        }
        // The key sets are equal by now, so at() finds each key. PDF names bring their own slash,
        // so a path reads like "trailer//Root→1 0 R/value//Type".
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!within("/" + it.key(), *it, b.at(it.key()), depth + 1)) return false;
        return true;
    }

    bool compareEncodings(const json& a, const json& b) {
        // Values of different kinds never encode alike, so for a dictionary or an array only the shown
        // beginning is written.
        constexpr size_t kEnough = 256;
        // One container is enough for the short form, since two containers of the same kind never
        // get here.
        const bool structured = isContainer(a) || isContainer(b);
        std::string encodedA = "[";
        std::string encodedB = "[";
        const bool encoded = structured ? encodePrefix(a, encodedA, kEnough) && encodePrefix(b, encodedB, kEnough)
                                        : encodeScalar(a, encodedA) && encodeScalar(b, encodedB);
        if (!encoded) return fail("a value that is not JSON");
        encodedA += ']';
        encodedB += ']';
        // Scalars match by their text and not by their numeric value: 1 against 1.0 gives "[1] is
        // not [1.0]". Container encodings may be cut short, so their equality would prove nothing
        // and is not asked for.
        if (!structured && encodedA == encodedB) return true;
        return fail(firstCharacters(encodedA, kShown) + " is not " + firstCharacters(encodedB, kShown));
    }

    bool compareReplacement(const json& entryA, const json& entryB, const std::string& a,
                            const PDFSemanticGraph::StreamReplacement& declared, int depth) {
        const json* streamA = pdfobjects::member(entryA, "stream");
        const json* streamB = pdfobjects::member(entryB, "stream");
        const json* dictA = streamA ? pdfobjects::member(*streamA, "dict") : nullptr;
        const json* dictB = streamB ? pdfobjects::member(*streamB, "dict") : nullptr;
        if (!dictA || !dictA->is_object() || !dictB || !dictB->is_object())
            return fail(a + " is declared replaced but is not a stream on both sides");
        // This digest was computed by load from the copy's data file, so it speaks for the bytes
        // the copy really holds. The original's digest is not consulted.
        const std::string* digest = pdfobjects::text(*streamB, "sha256");
        if (!digest || *digest != declared.sha256) return fail(a + " does not carry the declared bytes");
        // The filter has to be a plain text: an array fails even when /DCTDecode is its only
        // element, and so does a stream with decode parameters.
        const std::string* filter = pdfobjects::text(*dictB, "/Filter");
        if (!filter || *filter != "/DCTDecode" || dictB->contains("/DecodeParms"))
            return fail(a + " is not a DCT stream alone");

        // Copies, so that the members a new encoding changes can be taken out of both sides.
        // Whatever stays, such as /ColorSpace, must still match.
        json before = *dictA;
        json after = *dictB;
        for (const char* key : {"/Filter", "/DecodeParms", "/Length"}) {
            before.erase(key);
            after.erase(key);
        }
        // With both sizes declared, the copy must carry exactly these, and the members leave both
        // sides so that the original's size may differ. Otherwise they stay in, and the walk below
        // requires them to be equal.
        if (declared.width && declared.height) {
            const json* width = pdfobjects::member(after, "/Width");
            const json* height = pdfobjects::member(after, "/Height");
            const auto w = width ? pdfnumbers::truncated(*width) : std::nullopt;
            const auto h = height ? pdfnumbers::truncated(*height) : std::nullopt;
            // A missing size, or one that is not a number, is empty here and so differs from the
            // declared one.
            if (w != declared.width || h != declared.height) return fail(a + " does not carry the declared size");
            for (const char* key : {"/Width", "/Height"}) {
                before.erase(key);
                after.erase(key);
            }
        }
        // Only the dictionaries are walked, not the whole entries, because the digests beside them
        // are expected to differ.
        return within("→" + a, before, after, depth + 1);
    }
};

}  // namespace

PDFSemanticGraph PDFSemanticGraph::load(const fs::path& json, const fs::path& streamDirectory,
                                        const std::string& streamPrefix) {
    // Tested first, so that an oversized export is refused before its text is read into memory.
    if (fileSize(json) > kExportLimit) throw ZendryError(ErrorCode::pdfStructureUnverified);
    nlohmann::json document = parseExport(readExport(json));

    // On an object that lacks the key, operator[] adds a null member, which the array test below
    // refuses.
    nlohmann::json* parts = document.is_object() ? &document["qpdf"] : nullptr;
    if (!parts || !parts->is_array() || parts->size() != 2 || !(*parts)[0].is_object() || !(*parts)[1].is_object())
        throw ZendryError(ErrorCode::pdfStructureUnverified);
    const nlohmann::json& header = (*parts)[0];
    const nlohmann::json* jsonVersion = pdfobjects::member(header, "jsonversion");
    const std::string* pdfVersion = pdfobjects::text(header, "pdfversion");
    // The version must be stored as an integer, so 2.0 is refused as well as 1 or 3.
    if (!jsonVersion || !jsonVersion->is_number_integer() || *jsonVersion != 2 || !pdfVersion)
        throw ZendryError(ErrorCode::pdfStructureUnverified);

    PDFSemanticGraph graph;
    graph.version = *pdfVersion;
    graph.objects = std::move((*parts)[1]);
    const fs::path directory = lexicalAbsolute(streamDirectory);
    int64_t total = 0;
    // Only the values of entries are replaced in this loop. No key is added or removed, which
    // keeps the iteration valid.
    for (auto& [key, entry] : graph.objects.items()) {
        if (!entry.is_object()) continue;
        const auto stream = entry.find("stream");
        if (stream == entry.end() || !stream->is_object()) continue;
        // Taken out of the entry because hashStream overwrites that entry with a new object; the
        // iterator must not be used afterwards.
        nlohmann::json data = std::move(*stream);
        hashStream(entry, data, directory, streamPrefix, total);
    }
    return graph;
}

// This graph is the original and the argument its copy; the roles cannot be swapped, as the
// version test and the replacements depend on them. An empty result means that no difference was
// found.
std::optional<std::string> PDFSemanticGraph::mismatch(const PDFSemanticGraph& copy, const Replacements& replacing) const {
    if (!versionsAgree(version, copy.version)) return "the PDF version differs";
    // Both normalised trailers are kept in locals because the walk works on references into them
    // until run returns.
    const auto trailerA = normalisedTrailer(objects);
    const auto trailerB = normalisedTrailer(copy.objects);
    if (!trailerA || !trailerB) return "no trailer";
    return Proof(objects, copy.objects, replacing).run(*trailerA, *trailerB);
}

}  // namespace zendry
