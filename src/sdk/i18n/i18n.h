#pragma once
// Translation functions: a catalogue id (the English text) plus named values in,
// the text in the chosen locale out. A missing id comes back as itself.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace i18n {

// Values for the {{.Name}} placeholders of a message; integers are passed as text.
using Values = std::map<std::string, std::string, std::less<>>;

using TranslateFunc = std::function<std::string(std::string_view id, const Values& values)>;

// Fills every {{.Name}} placeholder from `values`; a name without a value gives
// "<no value>". The result is never used as a format again.
std::string Expand(std::string_view text, const Values& values);

// The host layer's translation function. Starts as en_US.
std::string T(std::string_view id, const Values& values = {});
void SetT(TranslateFunc f);

// Switches the host layer's function to the catalogue of `locale` (empty or
// unsupported: en_US). Called when a command is about to run.
void InitHostLocale(std::string_view locale);

}  // namespace i18n
