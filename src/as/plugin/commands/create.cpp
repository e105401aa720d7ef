/*
 * Builds an autoscaling policy from answers typed at the terminal and delivers it as JSON, to a
 * file or to the screen. The dialogue collects the answers in a policy map, encodes the map once,
 * and then asks where the text should go. Later questions use earlier answers, such as the minimum
 * count that bounds the maximum, so their order matters. If the chosen path cannot take the file,
 * the dialogue keeps the encoded text; Run copies it into the command, and AfterFailure prints it
 * once Run has failed. Refused answers are asked again inside the question loops, while other
 * errors end the dialogue through the returned status.
 */
#include "as/plugin/commands/create.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "as/plugin/commands/create_dialogue.h"
#include "as/plugin/commands/create_support.h"
#include "as/plugin/i18n/i18n.h"
#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/json/json_writer.h"
#include "sdk/common/text/text.h"

namespace as::commands {

using create_support::parseInt;
using create_support::trim;

types::Status CreateCommand::Run() {
    api::AutoscalingRepository& autoscaling = services_.autoscaling;
    // The default values are handed over as a callable, so building the dialogue sends no request.
    // The lambda holds a reference to the repository, which must outlive the dialogue.
    createDialogue dialogue(services_.ui, services_.T, [&autoscaling] { return autoscaling.GetDefaultValues(); });
    auto st = dialogue.Run();
    // Copied whatever the status is, and before the dialogue goes out of scope, because
    // AfterFailure runs when this function has already returned.
    unsaved = dialogue.UnsavedPolicy();
    return st;
}

void CreateCommand::AfterFailure() {
    if (unsaved) printPolicy(services_.ui, *unsaved);
}

void printPolicy(terminal::UI& ui, std::string_view json) {
    // Say ends its text with a line feed of its own, so this puts out two before the JSON.
    ui.Say("\n");
    ui.Say(json);
}

namespace {

const std::string& positiveCountMessage() {
    static const std::string id = "Incorrect input. The count must be a positive integer. Please try again.";
    return id;
}

// An unset variable and an empty one look the same to the caller, which lets expandHome move on to
// the next candidate in both cases.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// The files interface reports errno values on every system (Windows' own codes mapped
// to them), so their text is the C library's, not the system's message for its codes.
std::string systemErrorText(int err) { return std::generic_category().message(err); }

// Labels shown for the service's application type names; other names show as they are.
std::string applicationTypeLabel(const i18n::Translator& T, const std::string& type) {
    if (type == "Java") return "TRELLIS FOR JAVA";
    if (type == "NodeJS") return "SDK FOR NODE.JS ";
    if (type == "default") return T("Other Application");
    // The name comes from the service, so its control characters are escaped before it reaches the
    // terminal.
    return types::EscapeControls(type);
}

}  // namespace

types::Status createDialogue::Run() {
    ui.Say(T("Creating a policy file from a series of Q&A..."));
    policyMap policy;

    auto minimum = getInstanceMinCount();
    if (!minimum) return std::unexpected(minimum.error());
    policy["instanceMinCount"] = *minimum;

    auto maximum = getInstanceMaxCount(*minimum);
    if (!maximum) return std::unexpected(maximum.error());
    policy["instanceMaxCount"] = *maximum;

    if (auto st = setPolicyTriggers(policy, *minimum, *maximum); !st) return st;
    if (auto st = setSchedules(policy); !st) return st;

    // Encoded before the save question, so that the text is the same whether it is printed, saved
    // or kept after a failure.
    const std::string json = encodePolicy(policy);
    ui.Say(T("Policy is created successfully."));

    auto answer = ui.Ask(T("Save the policy file (or empty to print to console)"));
    if (!answer) return std::unexpected(answer.error());
    auto path = expandHome(trim(*answer));
    // An answer of blanks trims to an empty path and prints, just like a bare Enter. A path that
    // failed to expand skips this branch and counts below as a failed save.
    if (path && path->empty()) {
        printPolicy(ui, json);
        return {};
    }
    types::Status saved = path ? writePolicyFile(*path, json) : types::Status(std::unexpected(path.error()));
    // The user answered every question; a path that cannot take the file must not
    // throw those answers away.
    if (!saved) unsaved = json;
    return saved;
}

types::Result<int> createDialogue::getInstanceMinCount() {
    for (;;) {
        auto answer = ui.Ask(T("Default minimum instance count(>=1)"));
        if (!answer) return std::unexpected(answer.error());
        auto value = parseInt(*answer);
        if (value && *value > 0) return *value;
        ui.Say(T(positiveCountMessage()));
    }
}

types::Result<int> createDialogue::getInstanceMaxCount(int minimum) {
    for (;;) {
        auto answer = ui.Ask(T("Allowable maximum instance count(>=1)"));
        if (!answer) return std::unexpected(answer.error());
        auto value = parseInt(*answer);
        if (!value || *value < 1) {
            ui.Say(T(positiveCountMessage()));
            continue;
        }
        // Equal counts pass: with a minimum of 2, an answer of 1 is refused and 2 is accepted.
        if (*value < minimum) {
            ui.Say(T("Incorrect input. Maximum instance count should be larger than or equal to minimum instance "
                     "count. Please try again."));
            continue;
        }
        return *value;
    }
}

// Returns the value of the chosen entry, not its label, so the caller gets the service's own name
// even where the shown text was translated or escaped. The heading and the list are printed again
// after a refused index.
types::Result<std::string> createDialogue::chooseOne(std::string_view headingId,
                                                     const std::vector<choiceEntry>& entries,
                                                     std::string_view questionId) {
    // With nothing to choose no answer could ever be accepted; the callers name
    // what the service sent before it gets here.
    if (entries.empty()) return types::Fail("Invalid default values from server side: nothing to choose from.");
    for (;;) {
        ui.Say(T(headingId));
        for (std::size_t i = 0; i < entries.size(); ++i) ui.Sayf("[%d] %s", static_cast<int>(i), entries[i].label);
        auto answer = ui.Ask(T(questionId));
        if (!answer) return std::unexpected(answer.error());
        auto index = parseInt(*answer);
        if (index && *index >= 0 && static_cast<std::size_t>(*index) < entries.size()) {
            return entries[static_cast<std::size_t>(*index)].value;
        }
        ui.Say(T("Incorrect input. The index must be between 0 and {{.MetricCount}}. Please try again.",
                 {{"MetricCount", std::to_string(static_cast<int>(entries.size()) - 1)}}));
    }
}

types::Result<std::string> createDialogue::getApplicationType(
    const std::map<std::string, models::List<std::string>>& mapping) {
    if (mapping.empty()) {
        return types::Fail("Invalid default values from server side: \"AppType-Metric-Mapping\" names no application type.");
    }
    std::vector<choiceEntry> entries;
    // The map yields its keys in byte order, which fixes the numbers the user types: capitals sort
    // before small letters, so Java is 0, NodeJS 1 and default 2.
    for (const auto& [type, metrics] : mapping) entries.push_back({type, applicationTypeLabel(T, type)});
    return chooseOne("\nPlease specify your application runtime:", entries,
                     "Choose one of the application types above:");
}

types::Result<std::string> createDialogue::getInstanceMetricType(
    const std::string& appType, const std::map<std::string, models::List<std::string>>& mapping) {
    const models::List<std::string>* metrics = nullptr;
    // A missing or null list falls back to "default". A list that is present but empty does not:
    // it ends in the error below.
    if (auto it = mapping.find(appType); it != mapping.end() && it->second) metrics = &it->second;
    std::string source = appType;
    if (metrics == nullptr) {
        source = "default";
        if (auto it = mapping.find("default"); it != mapping.end() && it->second) metrics = &it->second;
    }
    if (metrics == nullptr || (*metrics)->empty()) {
        std::string sent = metrics == nullptr ? "no metric list" : "an empty metric list";
        const std::string shownType = types::EscapeControls(appType);
        std::string where = source == appType ? "application type \"" + shownType + "\""
                                              : "application type \"" + shownType + "\" or \"default\"";
        return types::Fail("Invalid default values from server side: \"AppType-Metric-Mapping\" has " + sent +
                           " for " + where + ".");
    }
    std::vector<choiceEntry> entries;
    for (const auto& m : **metrics) entries.push_back({m, types::EscapeControls(m)});
    return chooseOne("\nPlease select a metric type:", entries, "Choose one of the metric types above:");
}

std::string encodePolicy(const policyMap& policy) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the top-level keys follow the iteration order of the
    // map and nested objects keep the order they were built in.
    for (const auto& [name, value] : policy) doc[name] = value;
    return types::WriteJSON(doc, {"\t"});
}

// Expands a leading "~" that stands alone or is followed by a slash of either kind. "~name/x" is
// an error, and a path without a leading "~" comes back unchanged.
types::Result<std::string> expandHome(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    if (path.size() > 1 && path[1] != '/' && path[1] != '\\') return types::Fail("cannot expand user-specific home dir");

    std::string home = envValue("HOME");
    if (home.empty()) {
        std::string drive = envValue("HOMEDRIVE");
        std::string homePath = envValue("HOMEPATH");
        // Drive and path count only as a pair; if either is blank, USERPROFILE is the last
        // candidate.
        home = !drive.empty() && !homePath.empty() ? drive + homePath : envValue("USERPROFILE");
    }
    if (home.empty()) return types::Fail("HOMEDRIVE, HOMEPATH, and USERPROFILE are blank");

    std::string_view rest = path.substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    if (rest.empty()) return home;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + "/" + std::string(rest);
}

types::Status writePolicyFile(const std::string& path, std::string_view contents) {
    // Know whether the file is ours, so that a failed write can take it away again
    // instead of leaving a partial policy where the user asked for one.
    // A link another user planted (in /tmp, say) is not written through.
    bool created = true;
    auto opened = file_helpers::OpenUserFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    // The exclusive create settles who made the file: success means this call did, EEXIST means it
    // was there before. In the second case it is opened again and emptied, without O_CREAT, so the
    // mode of 0 has no effect.
    if (!opened && opened.error().err == EEXIST) {
        created = false;
        opened = file_helpers::OpenUserFile(path, O_WRONLY | O_TRUNC, 0);
    }
    if (!opened) {
        const auto& why = opened.error();
        return types::Fail(why.refusal.empty() ? "open " + path + ": " + systemErrorText(why.err) : why.refusal);
    }
    file_helpers::Fd fd = std::move(*opened);

    // The error number is passed in by the caller, so the clean-up calls cannot change which
    // failure is reported.
    auto fail = [&](const char* op, int err) -> types::Status {
        if (created) {
            fd.reset();
            (void)file_helpers::RemoveFile(path);
        } else {
            // The old contents are gone already; an empty file is not mistaken for a policy.
            fd.reset();
            (void)file_helpers::OpenUserFile(path, O_WRONLY | O_TRUNC, 0);
        }
        return types::Fail(std::string(op) + " " + path + ": " + systemErrorText(err));
    };

    if (int err = file_helpers::WriteAll(fd.get(), contents); err != 0) return fail("write", err);
    // Closed by hand because a file system may report a delayed write error only here; leaving it
    // to the destructor would lose that error.
    if (int err = fd.Close(); err != 0) return fail("close", err);
    return {};
}

}  // namespace as::commands
