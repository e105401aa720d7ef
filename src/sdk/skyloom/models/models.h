#pragma once
// Records of the host's login state that the plugin context hands out.
#include <string>

namespace models {

struct SpaceFields {
    std::string GUID;
    std::string Name;
    bool AllowSSH = false;
};

}  // namespace models
