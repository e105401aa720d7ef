/*
 * Joins the header's three compile-time version numbers into dotted text.
 */
#include "sdk/skyloom/version.h"

namespace skyloom {

std::string SDKVersionText() {
    // All three must be zero for the empty result: 0.0.1 still gives "0.0.1".
    if (SDKVersionMajor == 0 && SDKVersionMinor == 0 && SDKVersionBuild == 0) return {};
    return std::to_string(SDKVersionMajor) + "." + std::to_string(SDKVersionMinor) + "." +
           std::to_string(SDKVersionBuild);
}

}  // namespace skyloom
