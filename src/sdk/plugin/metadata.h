#pragma once
// The records the host receives in the handshake, and their exact JSON encoding.
#include <optional>
#include <string>
#include <vector>

#include "sdk/common/types/error.h"

namespace plugin {

struct VersionType {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    std::string String() const;
};

using Stage = std::string;
inline const Stage StageDeprecated = "deprecated";

// Lists are optional: a list that was never given is sent as null, not [].
using StringList = std::optional<std::vector<std::string>>;

struct Namespace {
    std::string ParentName;
    std::string Name;
    StringList Aliases;
    std::string Description;
    Stage Stage_;
    std::vector<std::string> NameAndAliases() const;
};

struct Flag {
    std::string Name;
    std::string Description;
    bool HasValue = false;
    bool Hidden = false;
};

struct Command {
    std::string Namespace_;
    std::string Name;
    std::string Alias;
    StringList Aliases;
    std::string Description;
    std::string Usage;
    std::optional<std::vector<Flag>> Flags;
    bool Hidden = false;
    Stage Stage_;
    std::vector<std::string> NameAndAliases() const;
};

struct PluginMetadata {
    std::string Name;
    StringList Aliases;
    VersionType Version;
    VersionType MinCliVersion;
    std::optional<std::vector<Namespace>> Namespaces;
    std::optional<std::vector<Command>> Commands;
    VersionType SDKVersion;
    bool DelegateBashCompletion = false;
    std::vector<std::string> NameAndAliases() const;
};

// Compact JSON, keys in field order, <>& escaped, no trailing newline.
types::Result<std::string> EncodeMetadata(const PluginMetadata& m);

}  // namespace plugin
