#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/text/Language.hpp"
#include "core/text/Phrase.hpp"

namespace zendry {

// One case of a phrase catalogue: the case, its own name ("waitingTurn") and its constant phrase.
template <typename Case>
struct CatalogueEntry {
    Case value;
    std::string_view id;
    Phrase phrase;
};

// Each catalogue is an enum class whose cases are 0, 1, 2 ... in declaration order, plus a
// specialisation of this template with:
//   static constexpr std::string_view name;                       // "Sentence"
//   static std::span<const CatalogueEntry<Case>> entries();      // every case, in declaration order
// The entries are built once and never change, so a lookup allocates nothing.
template <typename Case>
struct CatalogueTraits;

template <typename Case>
concept Catalogue = std::is_enum_v<Case> && requires {
    { CatalogueTraits<Case>::name } -> std::convertible_to<std::string_view>;
    { CatalogueTraits<Case>::entries() } -> std::convertible_to<std::span<const CatalogueEntry<Case>>>;
};

namespace catalogue {

template <Catalogue Case>
std::span<const CatalogueEntry<Case>> entries() {
    return CatalogueTraits<Case>::entries();
}

template <Catalogue Case>
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const auto& entry : entries<Case>()) cases.push_back(entry.value);
    return cases;
}

template <Catalogue Case>
const Phrase& phrase(Case value) {
    return entries<Case>()[static_cast<std::size_t>(value)].phrase;
}

template <Catalogue Case>
std::string_view id(Case value) {
    return entries<Case>()[static_cast<std::size_t>(value)].id;
}

// The case's phrase in the language, as stored (no arguments).
template <Catalogue Case>
std::string text(Case value, Language language) {
    return phrase(value).text(language);
}

// The case's phrase in the language, filled with the arguments.
template <Catalogue Case>
std::string text(Case value, const std::vector<PhraseArgument>& arguments, Language language) {
    return phrase(value).text(arguments, language);
}

}  // namespace catalogue
}  // namespace zendry
