#pragma once
// Small helpers shared by the sandbox units: clocks, random identifiers, Base64
// decoding, form decoding. Base64 encoding, JSON output and atomic file replacement
// are the plugin's neutral helpers (sdk/common), linked from as_common.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/types/error.h"

namespace sandbox {

std::int64_t NowSeconds();
std::int64_t NowMillis();

// Cryptographically random bytes as lower-case hex (2 characters per byte).
std::string RandomHex(std::size_t bytes);
// A random (version 4) GUID in its usual 8-4-4-4-12 form.
std::string NewGuid();

// Decoding only: the plugin sends Base64 but never reads it, so it has no decoder to share.
std::optional<std::string> Base64Decode(std::string_view text);     // standard alphabet, padded
std::optional<std::string> Base64UrlDecode(std::string_view text);  // URL-safe alphabet, refuses padding

// Percent-decoding of one application/x-www-form-urlencoded component ("+" is a
// blank); nullopt for a malformed escape.
std::optional<std::string> FormDecode(std::string_view text);
// name=value pairs separated by "&"; a repeated name keeps its first value.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body);

// Text of errno for messages.
std::string ErrnoText(int err);

// Whether every address `host` resolves to is a loopback address.
types::Result<bool> IsLoopbackHost(const std::string& host);

}  // namespace sandbox
