#pragma once
// The message store shared by both catalogue sets: catalogues are loaded under the
// language tag of their file name, and a translation function is bound to one tag.
// Written during start-up only, read afterwards.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"

namespace i18n {

// The tag of a catalogue file name: the part before the first '.', lower-cased,
// '_' turned into '-' ("zh_Hans.all.json" gives "zh-hans").
std::string CatalogueTag(std::string_view fileName);

// Parses a catalogue (a JSON array of {"id", "translation"} objects) and adds its
// entries to the store under the tag of `fileName`.
types::Status LoadCatalogue(std::string_view fileName, std::string_view json);

// Whether any catalogue has been loaded under `tag`.
bool HasTag(std::string_view tag);

// The translation function of `tag`: a stored id gives its translation with the
// placeholders filled; a missing id, or a translation that expands to nothing, gives
// the id unchanged.
TranslateFunc TranslationFor(std::string_view tag);

// Splits a locale text into language tags (separated by ',', ';' or '.'), each
// lower-cased with '_' turned into '-'. Tags whose language is not a known language
// code ("C", "POSIX", "UTF-8") are dropped, as are repeats.
std::vector<std::string> ParseLanguageTags(std::string_view source);

}  // namespace i18n
