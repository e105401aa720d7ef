#include "as/plugin/i18n/i18n.h"

namespace as::i18n {

namespace {
::i18n::TranslateFunc& pluginT() {
    static ::i18n::TranslateFunc f = [](std::string_view id, const Values& v) { return ::i18n::Expand(id, v); };
    return f;
}
}  // namespace

std::string T(std::string_view id, const Values& values) { return pluginT()(id, values); }
void SetT(::i18n::TranslateFunc f) { pluginT() = std::move(f); }

// Until the catalogues are embedded every locale reads as en_US.
void Init(const std::string&) {}

}  // namespace as::i18n
