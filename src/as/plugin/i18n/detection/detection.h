#pragma once
// Where the plugin learns the operating system's locale when the host names none.
#include <string>
#include <string_view>

namespace as::i18n::detection {

class Detector {
public:
    virtual ~Detector() = default;
    // The user's locale as an IETF tag ("en-US"); empty when the system does not say.
    virtual std::string DetectLocale() const = 0;
    // Its language part ("en"); empty when the system does not say.
    virtual std::string DetectLanguage() const = 0;
};

// Reads the POSIX locale variables the way message catalogues do: LC_ALL, else
// LC_MESSAGES, else LANG; when that locale is set and is not "C"/"POSIX", the first
// entry of LANGUAGE (a ':'-separated priority list) takes precedence.
class OSDetector : public Detector {
public:
    std::string DetectLocale() const override;
    std::string DetectLanguage() const override;
};

// "pt_BR.UTF-8@euro" -> "pt-BR"; "C", "POSIX" and empty give empty text.
std::string PosixToIETF(std::string_view posixLocale);

}  // namespace as::i18n::detection
