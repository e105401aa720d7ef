// The executable as the host starts it: handshake, refusals and exit statuses.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "testing/helpers.h"

namespace {


using testsupport::RunOptions;

// An environment without any configuration, in English.
RunOptions noConfig(const testsupport::ScopedTempDir& home) {
    RunOptions o;
    // A folder the tests do not create, so a login of whoever runs them cannot leak in.
    o.env["NUVRACLOUD_CONFIG_HOME"] = home.file("missing-config-dir");
    o.env["LANG"] = "en_US.UTF-8";
    // An empty optional unsets the variable for the run. LC_ALL and LC_MESSAGES take precedence
    // over LANG and would otherwise undo the English set above.
    o.env["LC_ALL"] = std::nullopt;
    o.env["LC_MESSAGES"] = std::nullopt;
    o.env["LANGUAGE"] = std::nullopt;
    // Colour variables from the calling shell would change the expected bytes; tests that need one
    // set it on the returned options.
    o.env["NUVRACLOUD_COLOR"] = std::nullopt;
    o.env["SKYLOOM_COLOR"] = std::nullopt;
    return o;
}

TEST(Entry, HandshakePrintsTheMetadataByteForByte) {
    testsupport::ScopedTempDir home;
    auto r = testsupport::Run({"SendMetadata"}, noConfig(home));
    EXPECT_EQ(r.status, 0);
    // The expected bytes live in the source tree, so a deliberate change to the metadata has to
    // update that file as well.
    EXPECT_EQ(r.out, testsupport::ReadFile(std::string(AS_SOURCE_DIR) + "/src/as/plugin/testdata/metadata.json"));
    EXPECT_EQ(r.err, "");
}

TEST(Entry, OnlyTheExactSingleWordIsTheHandshake) {
    testsupport::ScopedTempDir home;
    // Without a login, everything that is not the handshake ends in this same text, whether or not
    // the command exists. That makes it the sign that the arguments were not taken for the
    // handshake.
    const std::string refusal = "FAILED\nPlease log in before operating auto-scaling policy.\n\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"sendmetadata"}, {"SendMetadata", "x"}, {}, {"help"}, {"--version"}, {"policy-show", "x"}}) {
        // The empty argument list is one of the cases, and args[0] on it would be undefined
        // behaviour.
        SCOPED_TRACE(args.empty() ? "<none>" : args[0]);
        auto r = testsupport::Run(args, noConfig(home));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, refusal);
    }
}

TEST(Entry, ColourBytesFollowTheEnvironmentEvenIntoAPipe) {
    testsupport::ScopedTempDir home;
    auto o = noConfig(home);
    o.env["NUVRACLOUD_COLOR"] = "true";
    auto r = testsupport::Run({"policy-show", "x"}, o);
    // Standard error is captured here, not shown on a terminal, so only the variable can have
    // turned colour on. The codes are bold red before the word and a reset after it; the message
    // itself stays plain.
    EXPECT_EQ(r.err, "\x1b[31;1mFAILED\x1b[0m\nPlease log in before operating auto-scaling policy.\n\n");
    // The options are reused from the first run, so this variable must be overwritten or it would
    // still force colour.
    o.env["NUVRACLOUD_COLOR"] = "";
    o.env["SKYLOOM_COLOR"] = "false";
    r = testsupport::Run({"policy-show", "x"}, o);
    EXPECT_EQ(r.err, "FAILED\nPlease log in before operating auto-scaling policy.\n\n");
}

// On a terminal colour is on unless NO_COLOR (non-empty) or TERM=dumb asks otherwise;
// the plugin's own variables, when set, decide over both.
TEST(Entry, NoColorAndDumbTerminalTurnColourOffOnATerminal) {
    testsupport::ScopedTempDir home;
    const std::string coloured = "\x1b[31;1mFAILED\x1b[0m\nPlease log in before operating auto-scaling policy.\n\n";
    const std::string plain = "FAILED\nPlease log in before operating auto-scaling policy.\n\n";
    using Env = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* name;
        // Laid over the cleaned environment; variables not named here stay as noConfig and the
        // loop leave them.
        Env env;
        bool colour;
    } cases[] = {
        {"terminal alone", {}, true},
        {"TERM xterm", {{"TERM", "xterm-256color"}}, true},
        {"NO_COLOR", {{"NO_COLOR", "1"}}, false},
        {"NO_COLOR empty", {{"NO_COLOR", ""}}, true},
        {"TERM dumb", {{"TERM", "dumb"}}, false},
        {"NO_COLOR, NUVRACLOUD_COLOR true", {{"NO_COLOR", "1"}, {"NUVRACLOUD_COLOR", "true"}}, true},
        {"TERM dumb, NUVRACLOUD_COLOR true", {{"TERM", "dumb"}, {"NUVRACLOUD_COLOR", "true"}}, true},
        {"TERM dumb, SKYLOOM_COLOR true", {{"TERM", "dumb"}, {"SKYLOOM_COLOR", "true"}}, true},
        {"NUVRACLOUD_COLOR false", {{"TERM", "xterm"}, {"NUVRACLOUD_COLOR", "false"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so no variable carries over from the one before.
        auto o = noConfig(home);
        o.stdoutTerminal = true;
        // TERM and NO_COLOR are cleared before the case's own values go in. In the other order the
        // clearing would wipe out the very settings under test, and without it the caller's
        // terminal would decide "terminal alone".
        o.env["TERM"] = std::nullopt;
        o.env["NO_COLOR"] = std::nullopt;
        // For "TERM dumb, SKYLOOM_COLOR true" the run ends up with those two set and
        // NUVRACLOUD_COLOR and NO_COLOR unset, and must still be coloured.
        for (const auto& [k, v] : c.env) o.env[k] = v;
        auto r = testsupport::Run({"policy-show", "x"}, o);
        // Colour must not affect the exit status.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.colour ? coloured : plain);
    }
}

}  // namespace
