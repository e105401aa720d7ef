/*
 * Returns a list's first non-empty variable; one set to an empty string counts as unset.
 */
#include "sdk/skyloom/env.h"

#include "sdk/common/system/system.h"

namespace skyloom {

std::string EnvList::Get() const {
    for (const char* name : names_) {
        if (name == nullptr) continue;
        if (auto v = system_env::Get(name); v && !v->empty()) return *v;
    }
    return {};
}

}  // namespace skyloom
