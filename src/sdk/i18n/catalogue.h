#pragma once
// Reading the catalogues both layers' translators are built from, and the language
// tags of locale texts.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"

namespace i18n {

// Parses a catalogue (a JSON array of {"id", "translation"} objects); `fileName`
// names it in the error. A repeated id keeps its last translation.
types::Result<Messages> ParseCatalogue(std::string_view fileName, std::string_view json);

// Splits a locale text into language tags (separated by ',', ';' or '.'), each
// lower-cased with '_' turned into '-'. Tags whose language is not a known language
// code ("C", "POSIX", "UTF-8") are dropped, as are repeats.
std::vector<std::string> ParseLanguageTags(std::string_view source);

}  // namespace i18n
