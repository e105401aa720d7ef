#pragma once
// Environment lists: a setting read from the environment takes the first non-empty
// variable of its list, NUVRACLOUD_ names before SKYLOOM_ names.
#include <array>
#include <string>

namespace skyloom {

class EnvList {
public:
    constexpr EnvList(const char* first, const char* second = nullptr) : names_{first, second} {}
    // The value of the first variable whose value is non-empty, else "".
    std::string Get() const;
    constexpr const std::array<const char*, 2>& Names() const { return names_; }

private:
    std::array<const char*, 2> names_;
};

inline constexpr EnvList EnvTrace{"NUVRACLOUD_TRACE", "SKYLOOM_TRACE"};
inline constexpr EnvList EnvColor{"NUVRACLOUD_COLOR", "SKYLOOM_COLOR"};
inline constexpr EnvList EnvPluginNamespace{"NUVRACLOUD_PLUGIN_NAMESPACE", "SKYLOOM_PLUGIN_NAMESPACE"};
inline constexpr EnvList EnvCLIName{"NUVRACLOUD_CLI", "SKYLOOM_CLI"};
inline constexpr EnvList EnvHome{"NUVRACLOUD_HOME", "SKYLOOM_HOME"};
inline constexpr EnvList EnvConfigHome{"NUVRACLOUD_CONFIG_HOME"};

}  // namespace skyloom
