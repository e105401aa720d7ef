/*
 * Picks one of the plugin's catalogues and turns it into a translator. A non-empty host setting
 * decides alone; otherwise the detector's locale and then its language are tried, with en_US as
 * the last choice. The chosen name becomes an asset path, and a failed load is passed up as an
 * error until Init moves on to its next candidate.
 */
#include "as/plugin/i18n/i18n.h"

#include <algorithm>

#include "as/plugin/resources/resources.h"
#include "sdk/i18n/catalogue.h"

namespace as::i18n {

namespace {

// Changes ASCII letters only, so the result does not depend on the process's C locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isListed(std::string_view locale) {
    return std::find(std::begin(kSupportedLocales), std::end(kSupportedLocales), locale) != std::end(kSupportedLocales);
}

// A host setting that is not a catalogue name: drop a codeset or modifier, accept
// '-' or '_' anywhere and a script subtag, then fall back to the language.
std::string localeForSetting(std::string_view setting) {
    std::string s = lower(setting.substr(0, setting.find_first_of(".@")));
    // supportedLocale changes only the first '-', so all are replaced here: "zh-Hant-TW" becomes
    // "zh_hant_tw", which the prefix test below recognises.
    std::replace(s.begin(), s.end(), '-', '_');
    if (auto found = supportedLocale(s); !found.empty()) return found;
    // The script tests must come before the language fallback, which would give zh_Hans, the first
    // zh entry, for "zh_hant_tw" and "zh_mo" too.
    if (s.starts_with("zh_hant") || s == "zh_mo") return "zh_Hant";
    if (s.starts_with("zh_hans")) return "zh_Hans";
    if (auto found = defaultLocaleForLang(s.substr(0, s.find('_'))); !found.empty()) return found;
    return "en_US";
}

}  // namespace

std::string normailizeLocale(std::string_view locale) {
    std::string out(locale);
    if (auto dash = out.find('-'); dash != std::string::npos) out[dash] = '_';
    return lower(out);
}

std::string supportedLocale(std::string_view locale) {
    std::string normalized = normailizeLocale(locale);
    for (std::string_view entry : kSupportedLocales) {
        // Compared in lower case but returned in the listed spelling, because the asset name is
        // built from it.
        if (lower(entry) == normalized) return std::string(entry);
    }
    if (normalized == "zh_cn" || normalized == "zh_sg") return "zh_Hans";
    if (normalized == "zh_hk" || normalized == "zh_tw") return "zh_Hant";
    return {};
}

std::string defaultLocaleForLang(std::string_view language) {
    std::string lang = lower(language);
    if (lang.size() != 2) return {};
    for (std::string_view entry : kSupportedLocales) {
        if (entry.substr(0, 2) == lang) return std::string(entry);
    }
    return {};
}

std::string chooseLocale(const std::string& hostLocale, const detection::Detector& detector) {
    if (!hostLocale.empty()) return isListed(hostLocale) ? hostLocale : localeForSetting(hostLocale);
    if (auto found = supportedLocale(detector.DetectLocale()); !found.empty()) return found;
    // This step finds Japanese: "ja-JP" matches no entry, as the catalogue is named ja_JA, but
    // "ja" does.
    if (auto found = defaultLocaleForLang(detector.DetectLanguage()); !found.empty()) return found;
    return "en_US";
}

types::Result<::i18n::Messages> loadFromAsset(const std::string& locale) {
    std::string name = "as/plugin/i18n/resources/" + locale + ".all.json";
    auto bytes = resources::Asset(name);
    if (!bytes) return std::unexpected(bytes.error());
    return ::i18n::ParseCatalogue(locale + ".all.json", *bytes);
}

types::Result<Translator> initWithLocale(const std::string& locale) {
    auto loaded = loadFromAsset(locale);
    if (!loaded) return std::unexpected(loaded.error());
    return Translator(std::move(*loaded));
}

Translator Init(const std::string& hostLocale, const detection::Detector& detector) {
    // Every listed catalogue is built in, so only a build without it can fail here;
    // the plugin then still starts, in English, or untranslated as a last resort.
    for (const std::string& locale : {chooseLocale(hostLocale, detector), std::string("en_US")}) {
        if (auto f = initWithLocale(locale)) return *f;
    }
    return Translator();
}

// The temporary detector lives until the call returns, and Init uses it only while choosing the
// locale.
Translator Init(const std::string& hostLocale) { return Init(hostLocale, detection::OSDetector{}); }

}  // namespace as::i18n
