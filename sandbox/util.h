#pragma once
// Small helpers shared by the sandbox units: clocks, random identifiers, Base64,
// form decoding, JSON output and atomic file replacement.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sdk/common/types/error.h"

namespace sandbox {

std::int64_t NowSeconds();
std::int64_t NowMillis();

// Cryptographically random bytes as lower-case hex (2 characters per byte).
std::string RandomHex(std::size_t bytes);
// A random (version 4) GUID in its usual 8-4-4-4-12 form.
std::string NewGuid();

std::string Base64Encode(std::string_view data);  // standard alphabet, padded
std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64UrlEncode(std::string_view data);  // URL-safe alphabet, no padding
std::optional<std::string> Base64UrlDecode(std::string_view text);  // refuses padding

// Percent-decoding of one application/x-www-form-urlencoded component ("+" is a
// blank); nullopt for a malformed escape.
std::optional<std::string> FormDecode(std::string_view text);
// name=value pairs separated by "&"; a repeated name keeps its first value.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body);

// Compact JSON through the project's one writer.
std::string CompactJSON(const nlohmann::ordered_json& j);
std::string CompactJSON(const nlohmann::json& j);

// Replaces `path` with `data` so that a reader (or a restart after a kill at any
// moment) finds either the old contents or the new ones, never a mix: a temporary
// file beside it is written and flushed to disk, renamed over the target, and the
// directory entry flushed too.
types::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);

// Text of errno for messages.
std::string ErrnoText(int err);

// Whether every address `host` resolves to is a loopback address.
types::Result<bool> IsLoopbackHost(const std::string& host);

}  // namespace sandbox
