#pragma once
// The version of this host layer: written into the main configuration file by a
// whole-record save and sent to the host in the handshake.
#include <string>

namespace skyloom {

inline constexpr int SDKVersionMajor = 0;
inline constexpr int SDKVersionMinor = 3;
inline constexpr int SDKVersionBuild = 0;

// "0.3.0"; an all-zero version gives "".
std::string SDKVersionText();

}  // namespace skyloom
