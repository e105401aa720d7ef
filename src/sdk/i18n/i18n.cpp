#include "sdk/i18n/i18n.h"

#include <cctype>

namespace i18n {

std::string Expand(std::string_view text, const Values& values) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find("{{.", i);
        if (open == std::string_view::npos) break;
        size_t close = text.find("}}", open + 3);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(open + 3, close - open - 3);
        bool ident = !name.empty();
        for (char c : name) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) ident = false;
        }
        out.append(text.substr(i, open - i));
        if (!ident) {  // not a placeholder: keep the braces as they are
            out.append(text.substr(open, 3));
            i = open + 3;
            continue;
        }
        auto it = values.find(name);
        out += it == values.end() ? std::string("<no value>") : it->second;
        i = close + 2;
    }
    out.append(text.substr(i));
    return out;
}

namespace {
TranslateFunc& hostT() {
    static TranslateFunc f = [](std::string_view id, const Values& v) { return Expand(id, v); };
    return f;
}
}  // namespace

std::string T(std::string_view id, const Values& values) { return hostT()(id, values); }
void SetT(TranslateFunc f) { hostT() = std::move(f); }

// Until the catalogues are embedded every locale reads as en_US.
void InitHostLocale(std::string_view) {}

}  // namespace i18n
