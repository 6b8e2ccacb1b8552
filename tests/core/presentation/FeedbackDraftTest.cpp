/*
 * These tests follow a feedback message from what the user typed to what is sent. A draft is
 * checked for problems in a fixed order, then turned into a JSON report or a mailto link, with
 * surrounding white space trimmed in both. Diagnostics are added only when the user agreed, and an
 * error text goes out only in a catalogued form. The helpers build drafts with fixed diagnostics
 * and take a mail link apart again, so results can be compared exactly.
 */
#include "core/presentation/FeedbackDraft.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/ErrorFallback.hpp"

#include <gtest/gtest.h>
#include <map>

namespace zendry {

namespace {

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

// Everything but the last error is fixed, which lets the tests compare whole strings.
Diagnostics sample(std::optional<std::string> lastError = std::nullopt) {
    return Diagnostics("1.0.0", "7", "Debian GNU/Linux 12 (bookworm)", "ThinkPad X1", std::move(lastError));
}

// The defaults give a bug report without address or diagnostics. A last error passed here is held
// by the draft but does not appear in its output unless diagnostics is true.
FeedbackDraft draft(std::string message, std::string email = "", bool diagnostics = false,
                    FeedbackKind kind = FeedbackKind::bug, std::optional<std::string> lastError = std::nullopt) {
    return FeedbackDraft{kind, std::move(message), std::move(email), diagnostics, sample(std::move(lastError))};
}

// Repeats a whole string, since one visible character here may take several bytes, which
// std::string's fill constructor cannot repeat.
std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Turns %3A into a colon and copies a percent sign with fewer than two characters after it. A plus
// stays a plus, so a link that wrote spaces as plus signs would fail the comparison.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The mailto link's recipient and query items, decoded.
std::pair<std::string, std::map<std::string, std::string>> parsedMail(const std::string& url) {
    EXPECT_TRUE(url.starts_with("mailto:")) << url;
    const size_t question = url.find('?');
    std::map<std::string, std::string> items;
    std::string_view query = std::string_view(url).substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const size_t eq = item.find('=');
        // The value is decoded only after the query has been split. Decoding first would turn an
        // encoded & inside the message into a separator.
        items[std::string(item.substr(0, eq))] = percentDecoded(item.substr(eq + 1));
        // The last item has no & after it, so the rest becomes empty and the loop ends.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    // 7 is the length of "mailto:", so the recipient is what lies between it and the question
    // mark.
    return {url.substr(7, question - 7), items};
}

}  // namespace

TEST(FeedbackKind, RawValuesAndTitles) {
    struct Case {
        FeedbackKind kind;
        const char* raw;
        const char* english;
        const char* spanish;
    };
    const Case cases[] = {{FeedbackKind::bug, "bug", "Something's wrong", "Algo anda mal"},
                          {FeedbackKind::idea, "idea", "An idea", "Una idea"},
                          {FeedbackKind::other, "other", "Something else", "Otra cosa"}};
    // Raw values are the strings the report carries as its kind, so they must convert both ways.
    // The lookup is exact: a capital letter or an empty string finds nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(feedbackkind::rawValue(c.kind), c.raw);
        EXPECT_EQ(feedbackkind::fromRawValue(c.raw), c.kind);
        EXPECT_EQ(feedbackkind::title(c.kind, en), c.english);
        EXPECT_EQ(feedbackkind::title(c.kind, es), c.spanish);
    }
    EXPECT_EQ(feedbackkind::fromRawValue("Bug"), std::nullopt);
    EXPECT_EQ(feedbackkind::fromRawValue(""), std::nullopt);
}

TEST(FeedbackDraft, ProblemsInOrder) {
    const std::string writeFirst = "Write a few words first.";
    const std::string tooLong = "Please keep it under 5,000 characters.";
    const std::string badEmail = "That email doesn't look right.";
    struct Case {
        const char* name;
        FeedbackDraft draft;
        std::optional<std::string> problem;
    };
    // An empty message is reported first, then its length, then the address. Emptiness is judged
    // after trimming, Unicode spaces included, but length before it: 4,990 letters and 20 spaces
    // count as 5,010. Length is in visible characters, so 5,000 of e with a combining accent pass
    // although they take 15,000 bytes.
    const Case cases[] = {
        {"only white space and line breaks", draft(" \n\t\u00A0\u2028 ", "not an address"), writeFirst},
        {"long white space is still empty", draft(repeated(" ", 6000)), writeFirst},
        {"length counts the untrimmed text", draft(repeated("a", 4990) + repeated(" ", 20)), tooLong},
        {"exactly 5000 characters", draft(repeated("a", 5000)), std::nullopt},
        {"characters, not bytes", draft(repeated("e\u0301", 5000)), std::nullopt},
        {"5001 characters", draft(repeated("\u00E9", 5001)), tooLong},
        {"too long wins over a bad address", draft(repeated("a", 5001), "nope"), tooLong},
        {"an address of only spaces is none", draft("Hello", "   "), std::nullopt},
        {"a trimmed address", draft("Hello", "  ana@example.com \n"), std::nullopt},
        {"a bad address", draft("Hello", "ana@example"), badEmail},
    };
    for (const Case& c : cases) EXPECT_EQ(c.draft.problem(en), c.problem) << c.name;
    EXPECT_EQ(draft("").problem(es), "Escribe unas palabras primero.");
    EXPECT_EQ(draft(repeated("a", 5001)).problem(es), "Por favor, usa menos de 5000 caracteres.");
    EXPECT_EQ(draft("Hola", "x").problem(es), "Ese correo no parece correcto.");
}

TEST(FeedbackDraft, AddressRule) {
    // "@example.com" has 12 characters, so 242 letters before it make exactly 254.
    const std::string local254 = repeated("a", 254 - std::string("@example.com").size());
    struct Case {
        std::string address;
        bool plausible;
    };
    // An address needs exactly one @ with text before it, and a dot inside the domain that is
    // neither its first nor its last character. White space is refused anywhere, the no-break
    // space included.
    const Case cases[] = {
        {"ana@example.com", true},
        {"a.b+c@mail.example.co.uk", true},
        {local254 + "@example.com", true},        // 254 characters
        {local254 + "a@example.com", false},      // 255 characters
        {"ana@examplecom", false},
        {"ana@.example.com", false},
        {"ana@example.com.", false},
        {"@example.com", false},
        {"ana@@example.com", false},
        {"ana@ex@ample.com", false},
        {"ana @example.com", false},
        {"ana@example.com\u00A0x", false},
        {"ana@", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(feedbackdraft::isPlausibleAddress(c.address), c.plausible) << c.address;
}

TEST(FeedbackDraft, ThanksMentionsAReplyOnlyWithAnAddress) {
    EXPECT_EQ(draft("Hi").thanks(en), "Thanks, it landed.");
    // An address of spaces counts as none, so no reply is promised.
    EXPECT_EQ(draft("Hi", "  ").thanks(es), "Gracias, nos lleg\u00F3.");
    EXPECT_EQ(draft("Hi", "ana@example.com").thanks(en), "Thanks, it landed. We'll reply by email.");
    EXPECT_EQ(draft("Hi", "ana@example.com").thanks(es), "Gracias, nos lleg\u00F3. Te responderemos por correo.");
}

TEST(FeedbackDraft, ReportDocument) {
    // The exact text matters: keys come in alphabetical order, slashes are escaped, and an address
    // that is missing leaves its key out instead of sending an empty one.
    EXPECT_EQ(draft("  It broke \n").body(), R"({"kind":"bug","message":"It broke"})");
    EXPECT_EQ(draft("A/B", " ana@example.com ", false, FeedbackKind::idea).body(),
              R"({"email":"ana@example.com","kind":"idea","message":"A\/B"})");
    // The system description goes under the key macOS even when it names Debian. The accented
    // letter is written as it is, while the quotes and the line break are escaped.
    EXPECT_EQ(draft("Hi \"there\"\n\u00E9", "", true, FeedbackKind::other).body(),
              "{\"diagnostics\":{\"build\":\"7\",\"macOS\":\"Debian GNU\\/Linux 12 (bookworm)\","
              "\"model\":\"ThinkPad X1\",\"version\":\"1.0.0\"},\"kind\":\"other\","
              "\"message\":\"Hi \\\"there\\\"\\n\u00E9\"}");
    const std::string canceled = "Canceled.";
    EXPECT_EQ(draft("Hi", "", true, FeedbackKind::bug, canceled).body(),
              "{\"diagnostics\":{\"build\":\"7\",\"lastError\":\"Canceled.\",\"macOS\":\"Debian GNU\\/Linux 12 "
              "(bookworm)\",\"model\":\"ThinkPad X1\",\"version\":\"1.0.0\"},\"kind\":\"bug\",\"message\":\"Hi\"}");
    // Text that is not UTF-8 cannot be encoded.
    EXPECT_THROW(draft("bad \xFF byte").body(), ZendryError);
}

TEST(FeedbackDraft, WireRecord) {
    // Holds the cleaned values: the message is trimmed, and an address of spaces becomes no
    // address.
    const auto w = draft("  Hi ", "  ", true).wire();
    EXPECT_EQ(w, (FeedbackDraft::Wire{FeedbackKind::bug, "Hi", std::nullopt, sample()}));
    // Without consent the diagnostics are absent, although the draft itself holds them.
    EXPECT_EQ(draft("Hi", "a@b.co").wire().diagnostics, std::nullopt);
}

TEST(Diagnostics, LastErrorKeepsOnlyTheCataloguedForm) {
    EXPECT_EQ(sample("Canceled.").lastError(), "Canceled.");
    // Free text of a known message is masked; an unknown message (here one naming a file) is left out.
    EXPECT_EQ(sample("Worker launch failed: /home/ana/Secret plans.png").lastError(), "Worker launch failed: \u2026");
    // Dropping the whole text keeps a file name in it from leaving the machine.
    EXPECT_EQ(sample("Could not open /home/ana/Secret plans.png").lastError(), std::nullopt);
    EXPECT_EQ(sample(std::nullopt).lastError(), std::nullopt);
    EXPECT_EQ(sample().line(), "Zendry 1.0.0 (7) \u00B7 Debian GNU/Linux 12 (bookworm) \u00B7 ThinkPad X1");
}

TEST(FeedbackDraft, FirstCharactersCutsWholeGraphemes) {
    // Three emoji held together by joiners: five code points and 18 bytes that must be kept or cut
    // as one.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
    EXPECT_EQ(feedbackdraft::firstCharacters("abc", 300), "abc");
    // Cuts after 300 letters with their accents, which is 900 bytes; counting bytes would split
    // the text much earlier.
    EXPECT_EQ(feedbackdraft::firstCharacters(repeated("e\u0301", 301), 300), repeated("e\u0301", 300));
    EXPECT_EQ(feedbackdraft::firstCharacters(repeated(family, 3) + "x", 2), repeated(family, 2));
    EXPECT_EQ(feedbackdraft::firstCharacters("", 0), "");
}

TEST(FeedbackDraft, MailLinkRoundTripsEveryReservedCharacter) {
    // Holds the characters that would end a value, start a fragment or look like an escape if left
    // as they are, together with a line break and letters outside ASCII.
    const std::string message = "a&b?c#d%e=f+g h/i;j\r\nline two \u00E9\U0001F426 caf\u00E9";
    // The spaces and line breaks added around the message must be gone after the round trip, while
    // the line break inside it stays.
    const auto [recipient, items] = parsedMail(draft("  " + message + "\n\n", "", false).mailURL());
    EXPECT_EQ(recipient, FeedbackDraft::recipient());
    // Two items show that no character of the message opened a further one.
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(items.at("subject"), "Zendry feedback: Something's wrong");
    EXPECT_EQ(items.at("body"), message);

    const std::string url = draft("x", "", false, FeedbackKind::idea).mailURL();
    // Looks at the link before decoding, since the helper would also accept a space that was never
    // encoded.
    EXPECT_EQ(url.find_first_of(" \n#"), std::string::npos) << url;
    EXPECT_EQ(url.substr(url.find('?')), "?subject=Zendry%20feedback%3A%20An%20idea&body=x");
}

TEST(FeedbackDraft, MailBodyCarriesTheDiagnosticsLine) {
    // The diagnostics follow the message after a blank line and a dash, and the error gets a line
    // of its own.
    const auto withError = parsedMail(draft("Hi", "", true, FeedbackKind::other, "Canceled.").mailURL()).second;
    EXPECT_EQ(withError.at("body"),
              "Hi\n\n\u2014\nZendry 1.0.0 (7) \u00B7 Debian GNU/Linux 12 (bookworm) \u00B7 ThinkPad X1\n"
              "Last error: Canceled.");
    EXPECT_EQ(withError.at("subject"), "Zendry feedback: Something else");
    // An error outside the catalogue loses its whole line, label included.
    const auto unknownError = parsedMail(draft("Hi", "", true, FeedbackKind::bug, "secret.png failed").mailURL()).second;
    EXPECT_EQ(unknownError.at("body").find("Last error"), std::string::npos);
    // An error that is known still stays out of the mail when diagnostics were not agreed to.
    EXPECT_EQ(parsedMail(draft(" Hi ", "", false, FeedbackKind::bug, "Canceled.").mailURL()).second.at("body"), "Hi");
}

TEST(FeedbackDraft, SubjectStaysEnglishForSpanishUsers) {
    // The pin is shared by the whole process, so it is lifted at the end to keep later tests in
    // their own language.
    language::pin(Language::spanish);
    const auto items = parsedMail(draft("Hola").mailURL()).second;
    EXPECT_EQ(items.at("subject"), "Zendry feedback: Something's wrong");
    // Shows that the pin took effect: the title without a language argument is Spanish while the
    // subject above stays English.
    EXPECT_EQ(feedbackkind::title(FeedbackKind::bug), "Algo anda mal");
    language::pin(std::nullopt);
}

TEST(FeedbackDraft, EndpointIsHttpsOnTheWebHost) {
    // Only the scheme and the path are fixed here; the host may change without touching this test.
    EXPECT_TRUE(FeedbackDraft::endpoint().starts_with("https://"));
    EXPECT_TRUE(FeedbackDraft::endpoint().ends_with("/api/feedback"));
    EXPECT_NE(FeedbackDraft::recipient().find('@'), std::string::npos);
}

}  // namespace zendry
