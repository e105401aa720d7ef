/*
 * Looks up embedded assets by name in a store built on first use.
 */
#include "as/plugin/resources/resources.h"

#include "sdk/resources/resources.h"

namespace as::resources {

types::Result<std::string> Asset(std::string_view name) {
    static const ::resources::AssetStore store(embeddedAssets());
    return store.Asset(name);
}

}  // namespace as::resources
