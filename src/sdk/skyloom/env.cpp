#include "sdk/skyloom/env.h"

#include <cstdlib>

namespace skyloom {

std::string EnvList::Get() const {
    for (const char* name : names_) {
        if (name == nullptr) continue;
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return {};
}

}  // namespace skyloom
