#pragma once
// The plugin's translator, chosen once per run from the host's locale setting and
// the system locale.
#include <string>
#include <string_view>

#include "as/plugin/i18n/detection/detection.h"
#include "sdk/common/types/error.h"
#include "sdk/i18n/i18n.h"

namespace as::i18n {

using ::i18n::Translator;
using ::i18n::Values;

// The translator of the plugin's catalogue for the host setting and the system
// locale (see chooseLocale). Never stops the process: a catalogue that cannot be
// read gives en_US, and without that the ids themselves.
Translator Init(const std::string& hostLocale);

// The same choice with an explicit detector.
Translator Init(const std::string& hostLocale, const detection::Detector& detector);

// The plugin locale (one of kSupportedLocales) chosen for a host setting and system
// locale. A setting that names no catalogue ("ja_JP", "de-DE", "fr_fr.UTF-8") is
// matched like a system locale: same catalogue when there is one, else the
// language's first catalogue, else en_US.
std::string chooseLocale(const std::string& hostLocale, const detection::Detector& detector);

// The plugin's catalogues, in the order that decides defaultLocaleForLang.
inline constexpr std::string_view kSupportedLocales[] = {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT",
                                                         "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"};

// The first '-' becomes '_', then lower case: "zh-Hant-TW" gives "zh_hant-tw".
std::string normailizeLocale(std::string_view locale);
// The list entry that `locale` names (ignoring case after normalising), or the
// script catalogue of a Chinese region (zh-CN, zh-SG, zh-HK, zh-TW); else empty.
std::string supportedLocale(std::string_view locale);
// The first list entry of a two-letter language ("pt" gives "pt_BR"); else empty.
std::string defaultLocaleForLang(std::string_view language);

// Reads the locale's catalogue asset.
types::Result<::i18n::Messages> loadFromAsset(const std::string& locale);
// The translator of the locale's catalogue.
types::Result<Translator> initWithLocale(const std::string& locale);

}  // namespace as::i18n
