#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// A random (version 4) UUID; its text form is the canonical upper-case 8-4-4-4-12 form.
struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // Accepts either letter case; `string()` always gives upper case.
    static std::optional<Uuid> parse(const std::string& text);
    std::string string() const;

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

}  // namespace zendry

template <>
struct std::hash<zendry::Uuid> {
    size_t operator()(const zendry::Uuid& u) const noexcept {
        size_t h = 1469598103934665603ull;
        for (uint8_t b : u.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
