#pragma once
// Per-plugin settings: a JSON object in "config.json" of the plugin's directory.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sdk/common/types/error.h"

namespace plugin {

// A stored value that a typed getter cannot convert.
struct PluginConfigInvalidTypeError {
    std::string Key;
    std::string ExpectedType;  // "string", "bool", "int", "float", "[]string", "map[string]string"...
    std::string Value;  // the stored value as compact JSON text: 1.5, "x", [1,2], true

    // "plugin config: invalid type of value for key 'k', expected type int, but got bool"
    std::string Error() const;
};

// A getter's answer: the value, or the default together with the error.
template <class T>
struct ConfigValue {
    T value{};
    std::optional<PluginConfigInvalidTypeError> error;
    bool ok() const { return !error.has_value(); }
};

class PluginConfig {
public:
    virtual ~PluginConfig() = default;

    // The stored value; null when the key is absent.
    virtual nlohmann::json Get(const std::string& key) = 0;
    // The stored value, or `def` when the key is absent or holds null.
    virtual nlohmann::json GetWithDefault(const std::string& key, const nlohmann::json& def) = 0;
    // A stored null counts as absent.
    virtual bool Exists(const std::string& key) = 0;

    virtual ConfigValue<std::string> GetString(const std::string& key) = 0;
    virtual ConfigValue<std::string> GetStringWithDefault(const std::string& key, const std::string& def) = 0;
    virtual ConfigValue<bool> GetBool(const std::string& key) = 0;
    virtual ConfigValue<bool> GetBoolWithDefault(const std::string& key, bool def) = 0;
    virtual ConfigValue<std::int64_t> GetInt(const std::string& key) = 0;
    virtual ConfigValue<std::int64_t> GetIntWithDefault(const std::string& key, std::int64_t def) = 0;
    virtual ConfigValue<double> GetFloat(const std::string& key) = 0;
    virtual ConfigValue<double> GetFloatWithDefault(const std::string& key, double def) = 0;
    virtual ConfigValue<std::vector<std::string>> GetStringSlice(const std::string& key) = 0;
    virtual ConfigValue<std::vector<std::int64_t>> GetIntSlice(const std::string& key) = 0;
    virtual ConfigValue<std::vector<double>> GetFloatSlice(const std::string& key) = 0;
    virtual ConfigValue<std::map<std::string, nlohmann::json>> GetStringMap(const std::string& key) = 0;
    virtual ConfigValue<std::map<std::string, std::string>> GetStringMapString(const std::string& key) = 0;

    // Change the map and save the whole file at once. A failed save keeps the change
    // in memory and returns "Unable to save plugin config: " and the reason.
    virtual types::Status Set(const std::string& key, const nlohmann::json& value) = 0;
    virtual types::Status Erase(const std::string& key) = 0;
};

}  // namespace plugin
