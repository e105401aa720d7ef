#include "as/plugin/i18n/detection/detection.h"

#include <cstdlib>
#include <string_view>

#include "sdk/common/system/system.h"

namespace as::i18n::detection {

namespace {

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string_view{} : std::string_view{v};
}

bool isNeutral(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX";
}

std::string_view messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = env(name);
        if (!v.empty()) return v;
    }
    return {};
}

}  // namespace

std::string PosixToIETF(std::string_view posixLocale) {
    if (isNeutral(posixLocale)) return {};
    std::string tag(posixLocale.substr(0, posixLocale.find_first_of(".@")));
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

std::string OSDetector::DetectLocale() const {
    auto locale = messagesLocale();
    // Where the system keeps the user's language in a setting of its own, that
    // setting speaks when no variable does.
    if (locale.empty()) return system_env::UserLocaleTag();
    if (isNeutral(locale)) return {};
    // LANGUAGE only refines a real locale; with "C" it is ignored.
    auto languages = env("LANGUAGE");
    while (!languages.empty()) {
        auto colon = languages.find(':');
        auto first = languages.substr(0, colon);
        std::string tag = PosixToIETF(first);
        if (!tag.empty()) return tag;
        if (colon == std::string_view::npos) break;
        languages.remove_prefix(colon + 1);
    }
    return PosixToIETF(locale);
}

std::string OSDetector::DetectLanguage() const {
    std::string locale = DetectLocale();
    return locale.substr(0, locale.find('-'));
}

}  // namespace as::i18n::detection
