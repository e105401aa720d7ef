#pragma once
// The table form of assets carried inside the executable. The build step writes one
// table per asset store (gzip-compressed bytes under their asset names).
#include <span>
#include <string_view>

namespace resources {

struct EmbeddedAsset {
    std::string_view name;
    std::span<const unsigned char> gzipped;
};

// The host layer's catalogues, generated at build time.
std::span<const EmbeddedAsset> embeddedAssets();

}  // namespace resources
