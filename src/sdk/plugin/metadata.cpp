/*
 * Turns plugin metadata into the JSON text for the host and lists the names a plugin, namespace or
 * command answers to. EncodeMetadata builds one tree from the toJSON overloads and listJSON, then
 * has it written as text. The tree type keeps keys in the order they are added, so the order of
 * the assignments is the order of the output.
 */
#include "sdk/plugin/metadata.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sdk/common/json/json_writer.h"

namespace plugin {

using ojson = nlohmann::ordered_json;

std::string VersionType::String() const { return fmt::format("{}.{}.{}", Major, Minor, Build); }

namespace {
// The name comes first, then the aliases as given; duplicates are not removed.
std::vector<std::string> nameAnd(const std::string& name, const StringList& aliases) {
    std::vector<std::string> out{name};
    if (aliases) out.insert(out.end(), aliases->begin(), aliases->end());
    return out;
}

ojson toJSON(const StringList& l) { return l ? ojson(*l) : ojson(nullptr); }

ojson toJSON(const VersionType& v) {
    ojson j = ojson::object();
    j["Major"] = v.Major;
    j["Minor"] = v.Minor;
    j["Build"] = v.Build;
    return j;
}

ojson toJSON(const Namespace& n) {
    ojson j = ojson::object();
    j["ParentName"] = n.ParentName;
    j["Name"] = n.Name;
    j["Aliases"] = toJSON(n.Aliases);
    j["Description"] = n.Description;
    j["Stage"] = n.Stage_;
    return j;
}

ojson toJSON(const Flag& f) {
    ojson j = ojson::object();
    j["Name"] = f.Name;
    j["Description"] = f.Description;
    j["HasValue"] = f.HasValue;
    j["Hidden"] = f.Hidden;
    return j;
}

ojson toJSON(const Command& c) {
    ojson j = ojson::object();
    j["Namespace"] = c.Namespace_;
    j["Name"] = c.Name;
    j["Alias"] = c.Alias;
    j["Aliases"] = toJSON(c.Aliases);
    j["Description"] = c.Description;
    j["Usage"] = c.Usage;
    // Written out by hand with the same rule as listJSON: no list gives null, an empty list gives
    // [].
    if (c.Flags) {
        ojson a = ojson::array();
        for (const auto& f : *c.Flags) a.push_back(toJSON(f));
        j["Flags"] = std::move(a);
    } else {
        j["Flags"] = nullptr;
    }
    j["Hidden"] = c.Hidden;
    j["Stage"] = c.Stage_;
    return j;
}

// Each element type needs its toJSON overload declared above this template, where name lookup can
// find it.
template <class T>
ojson listJSON(const std::optional<std::vector<T>>& l) {
    if (!l) return nullptr;
    ojson a = ojson::array();
    for (const auto& e : *l) a.push_back(toJSON(e));
    return a;
}
}  // namespace

std::vector<std::string> Namespace::NameAndAliases() const { return nameAnd(Name, Aliases); }
std::vector<std::string> PluginMetadata::NameAndAliases() const { return nameAnd(Name, Aliases); }
std::vector<std::string> Command::NameAndAliases() const {
    // The single Alias counts only when the list is missing or empty. With Alias "s" and Aliases
    // "sh" and "display", "s" is left out.
    if ((!Aliases || Aliases->empty()) && !Alias.empty()) return {Name, Alias};
    return nameAnd(Name, Aliases);
}

types::Result<std::string> EncodeMetadata(const PluginMetadata& m) {
    ojson j = ojson::object();
    j["Name"] = m.Name;
    j["Aliases"] = toJSON(m.Aliases);
    j["Version"] = toJSON(m.Version);
    j["MinCliVersion"] = toJSON(m.MinCliVersion);
    j["Namespaces"] = listJSON(m.Namespaces);
    j["Commands"] = listJSON(m.Commands);
    j["SDKVersion"] = toJSON(m.SDKVersion);
    j["DelegateBashCompletion"] = m.DelegateBashCompletion;
    return types::WriteJSON(j);
}

}  // namespace plugin
