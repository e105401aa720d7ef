#pragma once
// Assets carried inside the executable, stored gzip-compressed and decompressed on
// every read. Only the catalogues a run selects are ever decompressed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/types/error.h"
#include "sdk/resources/embedded.h"

namespace resources {

// Lookup and decompression over one asset table.
class AssetStore {
public:
    explicit AssetStore(std::span<const EmbeddedAsset> table) : table_(table) {}

    // The decompressed bytes of the asset. Backslashes in `name` count as '/', so a
    // name built with a Windows path separator finds the same asset.
    types::Result<std::string> Asset(std::string_view name) const;
    std::vector<std::string> AssetNames() const;

private:
    std::span<const EmbeddedAsset> table_;
};

// Decompresses one gzip stream; the error text is zlib's reason.
types::Result<std::string> Gunzip(std::span<const unsigned char> data);

// The host layer's asset store: "i18n/resources/<locale>.all.json".
types::Result<std::string> Asset(std::string_view name);
std::vector<std::string> AssetNames();

}  // namespace resources
