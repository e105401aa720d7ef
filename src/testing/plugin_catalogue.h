#pragma once
// Test support: a plugin catalogue's translation of one id, read from the source
// files, so that a test compares with what the catalogue says rather than a copy.
#include <string>

#include "sdk/common/json/json_record.h"  // the JSON library

#include "testing/helpers.h"

namespace testsupport {

inline std::string PluginTranslation(const std::string& locale, const std::string& id) {
    auto doc = nlohmann::json::parse(ReadFile(std::string(AS_SOURCE_DIR) + "/resources/i18n/plugin/" + locale + ".all.json"));
    for (const auto& e : doc) {
        if (e["id"] == id) return e["translation"];
    }
    return "(no such id)";
}

}  // namespace testsupport
