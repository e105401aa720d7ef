#include "as/plugin/commands/attach.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_writer.h"

namespace as::commands {
namespace {

TEST(AttachDecodeTest, SendsTheDecodedObjectCompactAndSorted) {
    struct Case {
        const char* name;
        const char* file;
        const char* body;
    } cases[] = {
        {"members sorted, numbers shortest",
         "{\n  \"instance_min_count\": 1e0,\n  \"instance_max_count\": 5.0,\n  \"scaling_rules\": [{\"threshold\": "
         "1e2, \"adjustment\": \"+1\"}]\n}\n",
         R"({"instance_max_count":5,"instance_min_count":1,"scaling_rules":[{"adjustment":"+1","threshold":100}]})"},
        {"empty object", " {} ", "{}"},
        {"null alone", "\nnull\n", "null"},
        {"last duplicate wins", R"({"a":1,"a":{"b":2}})", R"({"a":{"b":2}})"},
        {"html characters escaped", R"({"n":"<a&b>"})", R"({"n":"\u003ca\u0026b\u003e"})"},
        {"big integers lose precision as doubles", R"({"n":9007199254740993})", R"({"n":9007199254740992})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto policy = decodePolicyFile(c.file);
        ASSERT_TRUE(policy.has_value());
        EXPECT_EQ(types::WriteJSON(*policy), c.body);
    }
}

TEST(AttachDecodeTest, RefusesEverythingButOneObject) {
    const char* refused[] = {"[]", "[{}]", "\"policy\"", "1", "true", "", " ", "{", "{} {}", "{}x", "null null",
                             "\xEF\xBB\xBF{}", "{\"a\":1}}", "{\"a\":NaN}", "{\"a\":1e999}"};
    for (const char* content : refused) {
        SCOPED_TRACE(content);
        EXPECT_FALSE(decodePolicyFile(content).has_value());
    }
}

}  // namespace
}  // namespace as::commands
