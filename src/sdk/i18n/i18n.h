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

// The messages of one catalogue: id -> translation.
using Messages = std::map<std::string, std::string, std::less<>>;

// One run's translation of one layer's texts. Each layer has its own catalogues (they
// share no ids), so each holds its own translator, chosen once per run and passed to
// the code that shows texts. Cheap to copy: the messages are shared, never changed.
class Translator {
public:
    // Untranslated: an id comes back with its placeholders filled.
    Translator();
    explicit Translator(TranslateFunc f) : f_(std::move(f)) {}
    // Over a catalogue's messages: a stored id gives its translation with the
    // placeholders filled; a missing id, or a translation that expands to nothing,
    // gives the id unchanged.
    explicit Translator(Messages messages);

    std::string operator()(std::string_view id, const Values& values = {}) const { return f_(id, values); }

private:
    TranslateFunc f_;
};

// The translator in force when a text is made, for objects made before the run's
// locale is known; empty means untranslated.
using TranslatorSource = std::function<Translator()>;

// The host layer's translator for the host's locale setting: Tfunc({locale}).
Translator HostTranslator(std::string_view locale);

// The translator for the first of `sources` (locale texts such as "fr_FR", "zh-TW"
// or "de_DE.UTF-8") that one of the host layer's catalogues serves, matched by
// language-tag prefix; en_US when none does or a source is exactly "en_US".
Translator Tfunc(const std::vector<std::string>& sources);

// The asset Tfunc loads for `sources` given the `supported` map, or empty text for
// the en_US default. A prefix that begins two keys (a bare "zh") takes the first in
// byte order (zh-hans).
std::string chooseAsset(const std::vector<std::string>& sources, const std::map<std::string, std::string>& supported);

// Normalised locale ("zh-hant") -> asset name ("i18n/resources/zh_Hant.all.json").
std::map<std::string, std::string> supportedLocales();

// Every '_' becomes '-', then lower case: "zh_Hant" gives "zh-hant".
std::string normalizeLocale(std::string_view locale);

// Reads one host-layer catalogue; an asset that cannot be read or parsed aborts the
// run (it is built into the executable, so that is a build fault).
Messages loadAsset(std::string_view name);

}  // namespace i18n
