#pragma once
// Test support: a plugin translator over the en_US catalogue source (an id the
// catalogue lacks comes back as it is, unfilled) that records every id asked for,
// so a test sees that a text went through it.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/common/json/json_record.h"  // the JSON library

#include "as/plugin/i18n/i18n.h"
#include "testing/helpers.h"

namespace testsupport {

class EnglishCatalogue {
public:
    EnglishCatalogue() {
        auto entries = nlohmann::json::parse(
            testsupport::ReadFile(std::string(AS_SOURCE_DIR) + "/resources/i18n/plugin/en_US.all.json"));
        for (const auto& e : entries) catalogue_[e.at("id").get<std::string>()] = e.at("translation").get<std::string>();
        if (catalogue_.size() != 172) throw std::runtime_error("unexpected en_US catalogue size");
    }
    EnglishCatalogue(const EnglishCatalogue&) = delete;
    EnglishCatalogue& operator=(const EnglishCatalogue&) = delete;

    std::vector<std::string> asked;

private:
    std::map<std::string, std::string, std::less<>> catalogue_;

public:
    // The translator to hand to the code under test; lives as long as this object.
    const as::i18n::Translator T{[this](std::string_view id, const as::i18n::Values& values) {
        asked.emplace_back(id);
        auto it = catalogue_.find(id);
        return it == catalogue_.end() ? std::string(id) : ::i18n::Expand(it->second, values);
    }};
};

}  // namespace testsupport
