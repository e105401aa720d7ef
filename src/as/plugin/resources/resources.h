#pragma once
// The plugin's asset store: "as/plugin/i18n/resources/<locale>.all.json".
#include <span>
#include <string>
#include <string_view>

#include "sdk/common/types/error.h"
#include "sdk/resources/embedded.h"

namespace as::resources {

// The decompressed bytes of the asset, or "Asset <name> not found" and the like.
types::Result<std::string> Asset(std::string_view name);

// The plugin's catalogues, generated at build time.
std::span<const ::resources::EmbeddedAsset> embeddedAssets();

}  // namespace as::resources
