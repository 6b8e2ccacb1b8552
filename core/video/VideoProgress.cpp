#include "core/video/VideoProgress.hpp"

#include "core/files/PlainFile.hpp"

#include "core/video/NumberText.hpp"
#include "core/video/VideoShare.hpp"
#include "platform/process/FileDescriptor.hpp"

#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zendry::videoprogress {
namespace {

// A progress line is a few bytes; anything far larger is not one, and is not read into memory.
constexpr std::streamsize kMaxFileBytes = 4096;

// As strtod reads a whole text in the C locale: an optional sign, then a decimal or hexadecimal
// ("0x") number with an optional exponent, or "inf"/"infinity"/"nan"; nothing when any character is left.
std::optional<double> parseDouble(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    auto format = std::chars_format::general;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
        format = std::chars_format::hex;
    }
    double value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, format);
    if (result.ptr != s.data() + s.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // strtod gives ±HUGE_VAL or a value near zero; both answers fall outside or at the range's edge.
        return std::nullopt;
    }
    if (result.ec != std::errc()) return std::nullopt;
    return negative ? -value : value;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string text(double fraction) {
    const double clamped = std::isnan(fraction) || fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    return numbertext::fixed(clamped, 3) + "\n";
}

void write(const std::filesystem::path& scratch, double fraction) {
    const auto target = scratch / videoshare::progressFileName;
    auto temporary = target;
    temporary += ".tmp";
    const std::string line = text(fraction);
    platform::FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.isOpen()) return;
    const bool written = ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
    fd.close();
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
}

std::optional<double> read(const std::filesystem::path& scratch) {
    const plainfile::Contents file = plainfile::read(scratch / videoshare::progressFileName, kMaxFileBytes);
    if (!file.text) return std::nullopt;
    const std::string& content = *file.text;

    std::string_view s = content;
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    // A text that is not UTF-8 holds some byte above 0x7F, which no number has, so it reads as nothing below.
    const auto value = parseDouble(s);
    if (!value || !(*value >= 0 && *value <= 1)) return std::nullopt;
    return value;
}

double overall(std::string_view mode, int pass, double fraction) {
    if (mode == "crf") return 0.95 * fraction;
    if (pass == 1) return 0.45 * fraction;
    return 0.45 + 0.5 * fraction;
}

std::optional<std::string> percent(std::optional<double> fraction) {
    if (!fraction) return std::nullopt;
    const double hundred = *fraction * 100;
    const int64_t whole = std::isnan(hundred) || hundred < 0 ? 0 : hundred >= 99 ? 99 : static_cast<int64_t>(hundred);
    return numbertext::integer(whole) + "%";
}

}  // namespace zendry::videoprogress
