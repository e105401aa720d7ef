// The plugin settings file: read through an in-memory file, every typed getter
// asked about every key, then one value set and the file read back.
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "check.h"
#include "sdk/i18n/i18n.h"
#include "sdk/plugin/context.h"
#include "sdk/plugin/plugin_config.h"
#include "sdk/skyloom/configuration/persistor.h"

namespace {

// Keeps the settings bytes in memory, so the entry point below can feed the config arbitrary input
// and then look at what it saved. The same input is also decoded directly into a JSONMap, which
// serves as the reference: it supplies the keys to ask about, decides whether Set must succeed,
// and gives the content expected after the save.
class memoryFile : public configuration::Persistor {
public:
    explicit memoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
    bool Exists() override { return true; }
    types::Status Load(configuration::DataInterface& data) override { return data.Unmarshal(bytes_); }
    types::Status Read(configuration::DataInterface& data) override { return data.Unmarshal(bytes_); }
    types::Status Save(const configuration::DataInterface& data) override {
        auto out = data.Marshal();
        // A failed Marshal leaves both the bytes and the saved flag as they were.
        if (!out) return std::unexpected(out.error());
        bytes_ = *out;
        saved_ = true;
        return {};
    }
    const std::string& bytes() const { return bytes_; }
    bool saved() const { return saved_; }

private:
    std::string bytes_;
    bool saved_ = false;
};

void askEverything(plugin::PluginConfig& cfg, const std::string& key) {
    (void)cfg.Exists(key);
    (void)cfg.GetWithDefault(key, 1);
    // A getter may refuse a value, but its error must then carry a text.
    for (const auto& v : {cfg.GetString(key).error, cfg.GetBool(key).error, cfg.GetInt(key).error,
                          cfg.GetFloat(key).error, cfg.GetStringSlice(key).error, cfg.GetIntSlice(key).error,
                          cfg.GetFloatSlice(key).error, cfg.GetStringMap(key).error,
                          cfg.GetStringMapString(key).error}) {
        if (v) FUZZ_CHECK(!v->Error().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::Text(data, size);
    auto owned = std::make_unique<memoryFile>(std::string(text));
    // Taken before the move, which leaves owned empty; used below to inspect the file while cfg is
    // still alive.
    memoryFile* file = owned.get();
    auto cfg = plugin::NewPluginConfigFromPersistor(std::move(owned), [] { return i18n::HostTranslator("en_US"); });

    configuration::JSONMap read;
    const bool decodes = read.Unmarshal(text).has_value();
    for (const auto& [key, value] : read.map->items()) askEverything(*cfg, key);
    // Reaches the getters even when the input yields no keys.
    askEverything(*cfg, "absent key");

    auto st = cfg->Set("fuzz", nlohmann::json::array({1, "two", 3.5}));
    // A file that could not be read is never replaced by the little that was.
    FUZZ_CHECK(st.has_value() == decodes);
    FUZZ_CHECK(file->saved() == decodes);
    if (!decodes) return 0;

    configuration::JSONMap back;
    FUZZ_CHECK(back.Unmarshal(file->bytes()).has_value());
    // Set may change only its own key: {"a":1} must become {"a":1,"fuzz":[1,"two",3.5]}, and an
    // earlier "fuzz" is replaced.
    auto expected = *read.map;
    expected["fuzz"] = nlohmann::json::array({1, "two", 3.5});
    FUZZ_CHECK(*back.map == expected);
    return 0;
}
