/*
 * Exercises the plugin settings through their public interface, mostly against a real config.json
 * in a temporary directory. The fixture writes the starting text and opens the settings on it;
 * tests then read through the getters, or change values and compare the file's bytes. Failures are
 * produced in three ways: a persistor that refuses to save, a file cut off in the middle, and a
 * directory standing where the file belongs. Together they fix which errors are returned, which
 * abort, and when the file must stay untouched.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_writer.h"
#include "sdk/plugin/context.h"
#include "sdk/plugin/plugin.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;

// The mask drops the file type bits that st_mode also carries, so the result compares directly
// with 0700 or 0600.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class PluginConfigTest : public ::testing::Test {
protected:
    // The text must be on disk before the first getter runs, since loading waits for that. A
    // second call in the same test overwrites the same file.
    std::unique_ptr<plugin::PluginConfig> open(const std::string& contents) {
        WriteFile(tmp.file("plugin/config.json"), contents);
        return plugin::NewPluginConfig(tmp.file("plugin"), testsupport::HostEnglishSource());
    }
    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files.
    ScopedTempDir tmp;
};

TEST_F(PluginConfigTest, FirstUseCreatesTheDirectoryAndAnEmptyObject) {
    auto cfg = plugin::NewPluginConfig(tmp.file("plugins/p"), testsupport::HostEnglishSource());
    // Creating the object has not written any content yet; the Get on the next line triggers the
    // load that does.
    EXPECT_FALSE(testsupport::ReadFile(tmp.file("plugins/p/config.json")).size());
    EXPECT_TRUE(cfg->Get("anything").is_null());
    EXPECT_EQ(ReadFile(tmp.file("plugins/p/config.json")), "{}");
    EXPECT_EQ(fileMode(tmp.file("plugins/p")), 0700u);
    EXPECT_EQ(fileMode(tmp.file("plugins/p/config.json")), 0600u);

    // An existing file is never replaced at load: a zero-length one reads as empty.
    auto zeroLength = open("");
    // Reading must neither fail on the empty file nor fill it with "{}", which the next check
    // confirms.
    EXPECT_FALSE(zeroLength->Exists("x"));
    EXPECT_EQ(ReadFile(tmp.file("plugin/config.json")), "");
}

// Compares exact bytes: keys come out sorted although "zeta" was set before "alpha" and "b" stood
// before "a", the indent is two spaces, and "<" is written as an escape.
TEST_F(PluginConfigTest, SetAndEraseSaveTheWholeMap) {
    auto cfg = open(R"({"keep": {"b": 2, "a": 1}})");
    ASSERT_TRUE(cfg->Set("zeta", "x<y"));
    ASSERT_TRUE(cfg->Set("alpha", json{1, 2.5, true}));
    EXPECT_EQ(ReadFile(tmp.file("plugin/config.json")), R"({
  "alpha": [
    1,
    2.5,
    true
  ],
  "keep": {
    "a": 1,
    "b": 2
  },
  "zeta": "x\u003cy"
})");
    ASSERT_TRUE(cfg->Erase("zeta"));
    // Erasing a key that is not there is a success, not an error.
    ASSERT_TRUE(cfg->Erase("never-there"));
    // "keep" and "alpha" are the two that remain.
    EXPECT_EQ(json::parse(ReadFile(tmp.file("plugin/config.json"))).size(), 2u);
    // A second object has no share in the first one's memory, so this value can only have come
    // from the file.
    EXPECT_EQ(plugin::NewPluginConfig(tmp.file("plugin"), testsupport::HostEnglishSource())->Get("alpha"),
              json({1, 2.5, true}));
}

// Separates absent from merely empty: a stored null behaves like a missing key, while 0 and ""
// count as present and win over the default.
TEST_F(PluginConfigTest, PresenceAndDefaults) {
    auto cfg = open(R"({"null": null, "zero": 0, "empty": ""})");
    EXPECT_FALSE(cfg->Exists("null"));
    EXPECT_FALSE(cfg->Exists("missing"));
    EXPECT_TRUE(cfg->Exists("zero"));
    EXPECT_TRUE(cfg->Exists("empty"));
    EXPECT_EQ(cfg->GetWithDefault("missing", "d"), "d");
    EXPECT_EQ(cfg->GetWithDefault("zero", "d"), 0);
    EXPECT_EQ(cfg->GetStringWithDefault("missing", "dflt").value, "dflt");
    EXPECT_EQ(cfg->GetIntWithDefault("null", 7).value, 7);
    EXPECT_TRUE(cfg->GetStringSlice("missing").value.empty());
    // A missing map is an empty one without an error, like the missing list above.
    EXPECT_TRUE(cfg->GetStringMap("missing").ok());
}

TEST_F(PluginConfigTest, ScalarConversions) {
    // The numbers sit at the edges of the conversions: "huge" is one above the int64 maximum,
    // "min" is exactly the minimum, and "ubig" is the uint64 maximum, which JSON holds as an
    // unsigned number.
    auto cfg = open(R"({"int": 3, "frac": 2.9, "neg": -2.9, "big": 1e21, "tiny": 1e-7, "million": 1000000.0,
        "hex": "0x10", "HEX": "-0X1f", "oct": "017", "dec": "-42", "bad8": "08", "huge": "9223372036854775808",
        "min": "-9223372036854775808", "t": true, "T": "T", "f": "False", "yes": "yes", "fl": "1.5e3",
        "inf": "inf", "list": [1], "obj": {"a": 1}, "ubig": 18446744073709551615})");
    struct Case {
        const char* key;
        const char* getter;
        json want;  // null: conversion fails
    };
    // Each row reads one key through one getter. Strings follow their base prefix, so "0x10" is
    // 16, "017" is 15 and "08" fails; floats are cut toward zero, so -2.9 is -2; 1e21 prints in
    // full as text but is too large for an int.
    const Case cases[] = {
        {"int", "string", "3"},       {"frac", "string", "2.9"},     {"big", "string", "1000000000000000000000"},
        {"tiny", "string", "0.0000001"}, {"million", "string", "1000000"}, {"t", "string", "true"},
        {"list", "string", nullptr},  {"obj", "string", nullptr},
        {"frac", "int", 2},           {"neg", "int", -2},            {"hex", "int", 16},
        {"HEX", "int", -31},          {"oct", "int", 15},            {"dec", "int", -42},
        {"bad8", "int", nullptr},     {"huge", "int", nullptr},      {"min", "int", INT64_MIN},
        {"t", "int", nullptr},        {"big", "int", nullptr},       {"ubig", "int", nullptr},
        {"t", "bool", true},          {"T", "bool", true},           {"f", "bool", false},
        {"yes", "bool", nullptr},     {"int", "bool", nullptr},
        {"fl", "float", 1500.0},      {"int", "float", 3.0},         {"inf", "float", nullptr},
        {"t", "float", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " as " + c.getter);
        // A std::string makes the comparisons below compare text; on the const char* they would
        // compare pointers.
        std::string getter = c.getter;
        json got;
        std::optional<plugin::PluginConfigInvalidTypeError> err;
        if (getter == "string") {
            auto v = cfg->GetStringWithDefault(c.key, "default");
            got = v.value, err = v.error;
        } else if (getter == "int") {
            // 99 appears in no wanted result, so a fallback to the default cannot pass for a
            // conversion.
            auto v = cfg->GetIntWithDefault(c.key, 99);
            got = v.value, err = v.error;
        } else if (getter == "bool") {
            // With true as the default, the "False" row proves that the stored value was read.
            auto v = cfg->GetBoolWithDefault(c.key, true);
            got = v.value, err = v.error;
        } else {
            auto v = cfg->GetFloatWithDefault(c.key, -1.0);
            got = v.value, err = v.error;
        }
        // On failure the error must name the key, the getter's type and the stored value, and the
        // default must still arrive.
        if (c.want.is_null()) {
            ASSERT_TRUE(err.has_value()) << got;
            EXPECT_EQ(err->Key, c.key);
            EXPECT_EQ(err->ExpectedType, getter);
            EXPECT_EQ(err->Value, types::WriteJSON(cfg->Get(c.key)));
            json def = getter == "string" ? json("default") : getter == "int" ? json(99) : getter == "bool" ? json(true) : json(-1.0);
            EXPECT_EQ(got, def) << "the default comes with the error";
        } else {
            EXPECT_FALSE(err.has_value()) << err->Error();
            // JSON numbers compare by value across integer and float types, so 3 and 3.0 would be
            // equal here.
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST_F(PluginConfigTest, InvalidTypeErrorText) {
    // "list" mixes three elements that convert to text with an object that does not, and "ratio"
    // is written with an exponent to show that the error holds the re-serialised number.
    auto cfg = open(R"({"flag": true, "list": ["a", 1, false, {"x": 1}], "word": "x<y", "ratio": -2.5e3,
        "obj": {"x": [1]}})");
    auto v = cfg->GetInt("flag");
    ASSERT_TRUE(v.error.has_value());
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(v.error->Error(), "plugin config: invalid type of value for key 'flag', expected type int, but got bool");
    auto list = cfg->GetStringSlice("list");
    ASSERT_TRUE(list.error.has_value());
    // The three elements converted before the object are discarded.
    EXPECT_TRUE(list.value.empty());
    EXPECT_EQ(list.error->Error(),
              "plugin config: invalid type of value for key 'list', expected type []string, but got list");

    // The error keeps the offending value as its JSON text; the kind is read from it.
    struct Case {
        std::optional<plugin::PluginConfigInvalidTypeError> error;
        std::string value, kind;
    } cases[] = {
        {cfg->GetBool("word").error, R"("x\u003cy")", "string"},
        {cfg->GetBool("ratio").error, "-2500", "number"},
        {cfg->GetStringSlice("obj").error, R"({"x":[1]})", "object"},
        {cfg->GetStringMap("list").error, R"(["a",1,false,{"x":1}])", "list"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error.has_value()) << c.value;
        EXPECT_EQ(c.error->Value, c.value);
        // Only the end is compared, because the kind is the last part of the message.
        EXPECT_TRUE(c.error->Error().ends_with(", but got " + c.kind)) << c.error->Error();
    }
}

// Elements convert one by one under the scalar rules, so [1, "0x2", 3.7] read as ints is 1, 2, 3.
TEST_F(PluginConfigTest, ListAndMapGetters) {
    auto cfg = open(R"({"names": ["a", 1, true], "ints": [1, "0x2", 3.7], "floats": [1, "2.5"],
        "map": {"a": 1, "b": "two", "c": false}, "nested": {"a": {"b": 1}}, "text": "a b"})");
    EXPECT_EQ(cfg->GetStringSlice("names").value, (std::vector<std::string>{"a", "1", "true"}));
    EXPECT_EQ(cfg->GetIntSlice("ints").value, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(cfg->GetFloatSlice("floats").value, (std::vector<double>{1, 2.5}));
    // "a" is not a number, and that single element fails the list.
    EXPECT_FALSE(cfg->GetIntSlice("names").ok());
    EXPECT_FALSE(cfg->GetStringSlice("text").ok()) << "a text is not a list";
    EXPECT_EQ(cfg->GetStringMap("map").value.at("b"), "two");
    EXPECT_EQ(cfg->GetStringMapString("map").value,
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}, {"c", "false"}}));
    // The inner object has no text form, so the whole map is refused, although GetStringMap would
    // accept it.
    auto nested = cfg->GetStringMapString("nested");
    EXPECT_FALSE(nested.ok());
    EXPECT_EQ(nested.error->ExpectedType, "map[string]string");
    EXPECT_FALSE(cfg->GetStringMap("names").ok());
}

// A persistor whose saves fail, to see the error text and that the change stays.
class failingSaves : public configuration::Persistor {
public:
    bool Exists() override { return true; }
    // Loads one known key, so the test can tell that loaded data survives the failed save too.
    types::Status Load(configuration::DataInterface& d) override { return d.Unmarshal(R"({"a": 1})"); }
    types::Status Read(configuration::DataInterface& d) override { return Load(d); }
    types::Status Save(const configuration::DataInterface&) override { return types::Fail("disk full"); }
};

TEST_F(PluginConfigTest, FailedSaveKeepsTheChangeInMemory) {
    auto cfg = plugin::NewPluginConfigFromPersistor(std::make_unique<failingSaves>(), testsupport::HostEnglishSource());
    // This is the first access, so "a" is loaded before "b" is added and the save fails.
    auto st = cfg->Set("b", 2);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Unable to save plugin config: disk full");
    EXPECT_EQ(cfg->Get("b"), 2);
    EXPECT_EQ(cfg->Get("a"), 1);
}

TEST_F(PluginConfigTest, UndecodableFileIsNeverOverwritten) {
    // The text stops after a comma, so it cannot be parsed as JSON.
    const std::string broken = R"({"token": "keep me", )";
    auto cfg = open(broken);
    // A decoding error does not abort: the key simply reads as absent.
    EXPECT_FALSE(cfg->Exists("token"));
    auto st = cfg->Set("new", 1);
    ASSERT_FALSE(st);
    // rfind with position 0 is a prefix test; the wording after "decode " is left open.
    EXPECT_EQ(st.error().message.rfind("Unable to save plugin config: decode ", 0), 0u) << st.error().message;
    EXPECT_EQ(ReadFile(tmp.file("plugin/config.json")), broken);
}

TEST_F(PluginConfigTest, UnreadableFileAbortsTheRun) {
    // create_directory makes one level at a time, so the parent comes first.
    std::filesystem::create_directory(tmp.file("plugin"));
    // A directory in the file's place makes the read itself fail, which is not a decoding error
    // and therefore throws from the first getter.
    std::filesystem::create_directory(tmp.file("plugin/config.json"));
    auto cfg = plugin::NewPluginConfig(tmp.file("plugin"), testsupport::HostEnglishSource());
    try {
        (void)cfg->Get("x");
        FAIL() << "expected an abort";
    } catch (const types::Abort& e) {
        EXPECT_EQ(std::string(e.what()), "read " + tmp.file("plugin/config.json") + ": is a directory");
    }
}

}  // namespace
