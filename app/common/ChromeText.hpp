#pragma once

#include <QString>

#include <string>

#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// A window text in the language the user reads, optionally with one argument.
inline QString chromeText(Chrome phrase) {
    return QString::fromStdString(catalogue::text(phrase, language::current()));
}
inline QString chromeText(Chrome phrase, const std::string& argument) {
    return QString::fromStdString(catalogue::text(phrase, {PhraseArgument(argument)}, language::current()));
}

// A text as a button or menu title: an ampersand in it is shown as one, never taken for a shortcut mark.
inline QString buttonTitle(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace zendry
