/*
 * Fixes the exact JSON text of encoded metadata, the names reported for commands and namespaces,
 * and the exit status and printing that ClassifyAbort derives from an abort's text.
 */
#include "sdk/plugin/metadata.h"

#include <gtest/gtest.h>

#include "sdk/plugin/plugin.h"

namespace {

TEST(Metadata, EncodingKeepsFieldOrderNullListsAndEscapes) {
    plugin::PluginMetadata m;
    m.Name = "p<&>";
    m.Version = {1, 2, 3};
    plugin::Command c;
    c.Namespace_ = "ns";
    c.Name = "cmd";
    c.Usage = "tool cmd <ARG>";
    c.Flags = std::vector<plugin::Flag>{{"f", "a flag", true, false}};
    c.Stage_ = plugin::StageDeprecated;
    // Sets little beyond a name, to show that unset text is written as "" and that keys are not
    // left out.
    plugin::Command bare;
    bare.Name = "bare";
    bare.Flags = std::vector<plugin::Flag>{};  // given but empty: [] rather than null
    m.Commands = std::vector<plugin::Command>{c, bare};
    m.DelegateBashCompletion = true;

    auto out = plugin::EncodeMetadata(m);
    ASSERT_TRUE(out.has_value());
    // Compared as text and not as parsed JSON, since parsing would hide key order, escapes and
    // spacing.
    EXPECT_EQ(*out,
              R"({"Name":"p\u003c\u0026\u003e","Aliases":null,"Version":{"Major":1,"Minor":2,"Build":3},)"
              R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,"Commands":[)"
              R"({"Namespace":"ns","Name":"cmd","Alias":"","Aliases":null,"Description":"","Usage":"tool cmd \u003cARG\u003e",)"
              R"("Flags":[{"Name":"f","Description":"a flag","HasValue":true,"Hidden":false}],"Hidden":false,"Stage":"deprecated"},)"
              R"({"Namespace":"","Name":"bare","Alias":"","Aliases":null,"Description":"","Usage":"","Flags":[],"Hidden":false,"Stage":""}],)"
              R"("SDKVersion":{"Major":0,"Minor":0,"Build":0},"DelegateBashCompletion":true})");
}

TEST(Metadata, NameAndAliases) {
    plugin::Command c;
    c.Name = "show";
    c.Alias = "s";
    EXPECT_EQ(c.NameAndAliases(), (std::vector<std::string>{"show", "s"}));
    // Once the list has entries the single alias "s" drops out of the result.
    c.Aliases = std::vector<std::string>{"sh", "display"};
    EXPECT_EQ(c.NameAndAliases(), (std::vector<std::string>{"show", "sh", "display"}));

    plugin::Namespace ns;
    ns.Name = "as";
    EXPECT_EQ(ns.NameAndAliases(), (std::vector<std::string>{"as"}));
    EXPECT_EQ((plugin::VersionType{0, 2, 8}).String(), "0.2.8");
}

TEST(LastResort, IntegerTextsBecomeTheStatus) {
    struct Case {
        std::string text;
        int status;
        bool print;
    } cases[] = {
        {"3", 3, false},     {"-1", -1, false}, {"+7", 7, false}, {"0", 0, false},
        {"3 apples", 1, true}, {"", 1, true},   {"-", 1, true},  {"configuration error: x", 1, true},
        {"99999999999999999999999", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto o = plugin::ClassifyAbort(c.text);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.print, c.print);
    }
}

}  // namespace
