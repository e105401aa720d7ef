/*
 * Serves typed settings out of a single JSON object held in memory. The first access of either
 * kind, read or write, loads that object through the persistor; getters then copy the stored value
 * out under a shared lock and pass the copy to a converter, while Set and Erase change the object
 * under an exclusive lock and write it out whole. A converter answers with an empty optional when
 * a value does not fit, which becomes an error carrying the default. A load that fails to decode
 * is remembered and blocks later saves; other load failures abort.
 */
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/json/json_writer.h"
#include "sdk/i18n/i18n.h"
#include "sdk/plugin/context.h"
#include "sdk/plugin/plugin.h"

namespace plugin {

namespace {

using json = nlohmann::json;

// The braces fill Key, ExpectedType and Value by position; all three are strings, so a swapped
// order would still compile.
PluginConfigInvalidTypeError invalid(const std::string& key, std::string expected, const json& v) {
    return {key, std::move(expected), types::WriteJSON(v)};
}

// Shortest decimal form without an exponent: 3, 2.5, 1000000000000000000000.
std::string numberText(const json& v) {
    // Unsigned goes first because is_number_integer is true for unsigned values too, and
    // 18446744073709551615 does not fit the int64 read below.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    // Fixed notation can be long: the largest double has 309 digits and the smallest ones need
    // over 300 decimals, so 400 bytes hold them.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Lists, objects and null have no text form and give an empty optional, which the callers turn
// into an error.
std::optional<std::string> toText(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return numberText(v);
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

// Accepts a JSON boolean or one of twelve exact spellings. Numbers are refused, so a stored 1
// fails while the string "1" is true.
std::optional<bool> toBool(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
    return std::nullopt;
}

// Signed integer text whose base follows its prefix: 0x/0X hexadecimal, a leading 0
// octal, else decimal.
std::optional<std::int64_t> parseInt(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // "0x10" gives 16, "017" gives 15 and "08" fails, as 8 is no octal digit. A lone "0" stays
    // decimal, and a bare "0x" falls to the octal branch, where the x is rejected.
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    }
    // The sign is already consumed, so a second one, as in "+-5" or "0x-5", is refused here.
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // Stopping before the end means trailing characters, so "12a" fails instead of reading as 12.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 is valid
        // only with a minus sign. It is returned as INT64_MIN directly because that magnitude
        // cannot be held in an int64 and then negated.
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Booleans are not numbers here
// and fail.
std::optional<std::int64_t> toInt(const json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = std::trunc(v.get<double>());
        // Both bounds are exact doubles; the upper one is excluded because it is INT64_MAX + 1.
        // Writing the test as a negated "in range" also turns NaN away, and without it the cast
        // would be undefined for a value such as 1e21.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) return parseInt(v.get_ref<const std::string&>());
    return std::nullopt;
}

// Decimal or exponent form, optionally signed; no "inf" or "nan".
std::optional<double> parseFloat(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // from_chars would take "inf", "nan" and a minus sign of its own, so the first character must
    // be a digit or a point.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return negative ? -d : d;
}

// Any JSON number is accepted; integers beyond 2^53 may be rounded to the nearest double.
std::optional<double> toFloat(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parseFloat(v.get_ref<const std::string&>());
    return std::nullopt;
}

class pluginConfig : public PluginConfig {
public:
    pluginConfig(std::unique_ptr<configuration::Persistor> p, i18n::TranslatorSource texts)
        : persistor_(std::move(p)), texts_(std::move(texts)) {}

    // The value is returned as a copy made under the lock, so callers may use it after another
    // thread has changed the map. The typed getters rely on this method for locking and must not
    // hold mu_ themselves, since a shared_mutex cannot be taken twice by one thread.
    json Get(const std::string& key) override {
        std::shared_lock lock(mu_);
        ensureLoaded();
        auto it = data_.map->find(key);
        return it == data_.map->end() ? json() : *it;
    }

    json GetWithDefault(const std::string& key, const json& def) override {
        json v = Get(key);
        return v.is_null() ? def : v;
    }

    bool Exists(const std::string& key) override { return !Get(key).is_null(); }

    ConfigValue<std::string> GetString(const std::string& key) override { return GetStringWithDefault(key, ""); }
    ConfigValue<std::string> GetStringWithDefault(const std::string& key, const std::string& def) override {
        return convert<std::string>(key, def, "string", toText);
    }
    ConfigValue<bool> GetBool(const std::string& key) override { return GetBoolWithDefault(key, false); }
    ConfigValue<bool> GetBoolWithDefault(const std::string& key, bool def) override {
        return convert<bool>(key, def, "bool", toBool);
    }
    ConfigValue<std::int64_t> GetInt(const std::string& key) override { return GetIntWithDefault(key, 0); }
    ConfigValue<std::int64_t> GetIntWithDefault(const std::string& key, std::int64_t def) override {
        return convert<std::int64_t>(key, def, "int", toInt);
    }
    ConfigValue<double> GetFloat(const std::string& key) override { return GetFloatWithDefault(key, 0); }
    ConfigValue<double> GetFloatWithDefault(const std::string& key, double def) override {
        return convert<double>(key, def, "float", toFloat);
    }

    ConfigValue<std::vector<std::string>> GetStringSlice(const std::string& key) override {
        return convertList<std::string>(key, "[]string", toText);
    }
    ConfigValue<std::vector<std::int64_t>> GetIntSlice(const std::string& key) override {
        return convertList<std::int64_t>(key, "[]int", toInt);
    }
    ConfigValue<std::vector<double>> GetFloatSlice(const std::string& key) override {
        return convertList<double>(key, "[]float", toFloat);
    }

    // The elements are passed on unconverted, so a null inside the object is kept.
    ConfigValue<std::map<std::string, json>> GetStringMap(const std::string& key) override {
        json v = Get(key);
        if (v.is_null()) return {};
        if (!v.is_object()) return {{}, invalid(key, "map[string]any", v)};
        std::map<std::string, json> out;
        for (auto& [k, e] : v.items()) out.emplace(k, e);
        return {std::move(out), std::nullopt};
    }

    ConfigValue<std::map<std::string, std::string>> GetStringMapString(const std::string& key) override {
        json v = Get(key);
        if (v.is_null()) return {};
        std::map<std::string, std::string> out;
        if (v.is_object()) {
            for (auto& [k, e] : v.items()) {
                auto text = toText(e);
                // One element without a text form, null included, rejects the whole map, and the
                // error carries the whole map as its value.
                if (!text) return {{}, invalid(key, "map[string]string", v)};
                out.emplace(k, std::move(*text));
            }
            return {std::move(out), std::nullopt};
        }
        return {{}, invalid(key, "map[string]string", v)};
    }

    types::Status Set(const std::string& key, const json& value) override {
        std::unique_lock lock(mu_);
        // Loading comes before the change, so that the save writes the keys already in the file
        // along with the new one.
        ensureLoaded();
        (*data_.map)[key] = value;
        return save();
    }

    types::Status Erase(const std::string& key) override {
        std::unique_lock lock(mu_);
        ensureLoaded();
        // Erasing an absent key changes nothing, but the file is still saved.
        data_.map->erase(key);
        return save();
    }

private:
    template <class T, class F>
    ConfigValue<T> convert(const std::string& key, const T& def, const char* expected, F conv) {
        json v = Get(key);
        if (v.is_null()) return {def, std::nullopt};
        auto out = conv(v);
        // This tests the optional and not its content, so a converted false, 0 or empty string
        // counts as success.
        if (!out) return {def, invalid(key, expected, v)};
        return {std::move(*out), std::nullopt};
    }

    template <class T, class F>
    ConfigValue<std::vector<T>> convertList(const std::string& key, const char* expected, F conv) {
        json v = Get(key);
        // An absent or null key is an empty list without an error.
        if (v.is_null()) return {};
        if (!v.is_array()) return {{}, invalid(key, expected, v)};
        std::vector<T> out;
        for (const auto& e : v) {
            auto item = conv(e);
            // No partial list is returned: ["a", 1, {"x": 1}] read as strings yields an empty
            // vector and the error.
            if (!item) return {{}, invalid(key, expected, v)};
            out.push_back(std::move(*item));
        }
        return {std::move(out), std::nullopt};
    }

    // Call with mu_ held, shared or exclusive. Several readers can arrive together under the
    // shared lock, so call_once is what keeps the filling of data_ to one thread while the others
    // wait.
    void ensureLoaded() {
        std::optional<types::Error> failed;
        std::call_once(loaded_, [&] {
            auto st = persistor_->Load(data_);
            if (st) return;
            // Text that does not decode leaves the settings readable as far as data_ was filled,
            // and the error is kept for save.
            if (st.error().Is(configuration::kDecodeError)) {
                undecodable_ = st.error();
            } else {
                failed = st.error();
            }
        });
        if (failed) throw types::Abort(failed->message);
    }

    // Call with mu_ held exclusively and after ensureLoaded, which sets undecodable_.
    types::Status save() {
        auto fail = [this](const std::string& why) {
            // The translator is fetched when the failure happens, and a default one stands in if
            // no source was given.
            i18n::Translator t = texts_ ? texts_() : i18n::Translator();
            return types::Fail(t("Unable to save plugin config: ") + why);
        };
        // Never replace a file that could not be read with the little that was.
        if (undecodable_) return fail(undecodable_->message + "; the file was left unchanged");
        if (auto st = persistor_->Save(data_); !st) return fail(st.error().message);
        return {};
    }

    std::unique_ptr<configuration::Persistor> persistor_;
    i18n::TranslatorSource texts_;
    configuration::JSONMap data_;
    std::once_flag loaded_;
    // Held shared by Get and exclusively by Set and Erase.
    std::shared_mutex mu_;
    std::optional<types::Error> undecodable_;
};

}  // namespace

namespace {
// The kind of a value as the error names it, read off the first character of its JSON text.
std::string_view kindOfText(std::string_view text) {
    // Works because compact JSON text begins with a character that tells its kind: "-2500" matches
    // no case and is a number. Empty text counts as null.
    switch (text.empty() ? 'n' : text.front()) {
        case 'n': return "null";
        case 't':
        case 'f': return "bool";
        case '"': return "string";
        case '[': return "list";
        case '{': return "object";
        default: return "number";
    }
}
}  // namespace

std::string PluginConfigInvalidTypeError::Error() const {
    return fmt::format("plugin config: invalid type of value for key '{}', expected type {}, but got {}", Key,
                       ExpectedType, kindOfText(Value));
}

// Takes ownership of the persistor. Nothing is loaded until the first access.
std::unique_ptr<PluginConfig> NewPluginConfigFromPersistor(std::unique_ptr<configuration::Persistor> persistor,
                                                           i18n::TranslatorSource texts) {
    return std::make_unique<pluginConfig>(std::move(persistor), std::move(texts));
}

std::unique_ptr<PluginConfig> NewPluginConfig(const std::string& pluginPath, i18n::TranslatorSource texts) {
    return NewPluginConfigFromPersistor(configuration::NewDiskPersistor(file_helpers::Join(pluginPath, "config.json")),
                                        std::move(texts));
}

}  // namespace plugin
