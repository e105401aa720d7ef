#pragma once
// Translation functions: a catalogue id (the English text) plus named values in,
// the text in the chosen locale out. A missing id comes back as itself.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace i18n {

// Values for the {{.Name}} placeholders of a message; integers are passed as text.
using Values = std::map<std::string, std::string, std::less<>>;

using TranslateFunc = std::function<std::string(std::string_view id, const Values& values)>;

// Fills every {{.Name}} placeholder from `values`; a name without a value gives
// "<no value>". The result is never used as a format again.
std::string Expand(std::string_view text, const Values& values);

// The host layer's translation function. Starts as en_US (its catalogue is loaded at
// the first use).
std::string T(std::string_view id, const Values& values = {});
void SetT(TranslateFunc f);

// Switches the host layer's function to Tfunc({locale}). Called when a command is
// about to run.
void InitHostLocale(std::string_view locale);

// The translation function for the first of `sources` (locale texts such as "fr_FR",
// "zh-TW" or "de_DE.UTF-8") that one of the host layer's catalogues serves, matched
// by language-tag prefix; en_US when none does or a source is exactly "en_US".
// Loads the chosen catalogue.
TranslateFunc Tfunc(const std::vector<std::string>& sources);

// The asset Tfunc loads for `sources` given the `supported` map, or empty text for
// the en_US default. A prefix that begins two keys (a bare "zh") takes the first in
// byte order (zh-hans).
std::string chooseAsset(const std::vector<std::string>& sources, const std::map<std::string, std::string>& supported);

// Normalised locale ("zh-hant") -> asset name ("i18n/resources/zh_Hant.all.json").
std::map<std::string, std::string> supportedLocales();

// Every '_' becomes '-', then lower case: "zh_Hant" gives "zh-hant".
std::string normalizeLocale(std::string_view locale);

// Loads one host-layer catalogue into the store; an asset that cannot be read or
// parsed aborts the run (it is built into the executable, so that is a build fault).
void loadAsset(std::string_view name);

}  // namespace i18n
