/*
 * Finds assets by name in a table of gzip data and inflates them in memory. A lookup normalises
 * the separators, scans the table and passes the compressed bytes to the decompressor, whose
 * failure text is wrapped with the asset name. The free functions do the same over one shared
 * store for the host layer.
 */
#include "sdk/resources/resources.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace resources {

namespace {

// Owns an inflate stream.
class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }  // +16: gzip framing only
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    // A copy would call inflateEnd on the same zlib state twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

// zlib's own message comes first; the switch covers codes for which it may leave none.
std::string zlibReason(int rc, const z_stream& z) {
    if (z.msg != nullptr) return z.msg;
    switch (rc) {
        case Z_BUF_ERROR: return "unexpected EOF";
        case Z_MEM_ERROR: return "out of memory";
        default: return "invalid gzip data";
    }
}

// Go-style %q of an asset name: double quotes, with quote and backslash escaped.
std::string quotedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

types::Result<std::string> Gunzip(std::span<const unsigned char> data) {
    // zlib counts input in a uInt, so a larger size would be cut by the cast below.
    if (data.size() > std::numeric_limits<uInt>::max()) return types::Fail("input too large");
    Inflater inf;
    if (!inf.ok()) return types::Fail("cannot start decompression");
    z_stream& z = inf.stream();
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());

    std::string out;
    // The gzip trailer holds the original size (mod 2^32): a good first guess.
    size_t guess = 4096;
    // A gzip header takes at least 10 bytes and the trailer 8, so shorter input has no size to
    // read and keeps the 4096 guess.
    if (data.size() >= 18) {
        const unsigned char* t = data.data() + data.size() - 4;
        // The size is little-endian: bytes A3 86 01 00 give 0x186A3, or 100003.
        guess = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
        // At least 1, because doubling an empty buffer would never grow it; at most 64 MiB, so a
        // false size cannot force a huge first allocation.
        guess = std::clamp<size_t>(guess, 1, size_t(64) << 20);
    }
    out.resize(guess);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, std::numeric_limits<uInt>::max()));
        size_t before = z.avail_out;
        int rc = inflate(&z, Z_NO_FLUSH);
        used += before - z.avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR means no progress was possible. With output room left, the input has run
        // out, as it does at once for empty data; with none left, the loop goes round and doubles
        // the buffer.
        if (rc == Z_BUF_ERROR && z.avail_out != 0) return types::Fail("unexpected EOF");
        if (rc != Z_OK && rc != Z_BUF_ERROR) return types::Fail(zlibReason(rc, z));
    }
    out.resize(used);
    return out;
}

types::Result<std::string> AssetStore::Asset(std::string_view name) const {
    std::string canonical(name);
    std::replace(canonical.begin(), canonical.end(), '\\', '/');
    // The match is exact and case-sensitive, so table names have to be written with '/'.
    auto it = std::find_if(table_.begin(), table_.end(), [&](const EmbeddedAsset& a) { return a.name == canonical; });
    if (it == table_.end()) return types::Fail("Asset " + canonical + " not found");
    auto bytes = Gunzip(it->gzipped);
    if (!bytes) {
        return types::Fail("Asset " + canonical + " can't read by error: Read " + quotedText(canonical) + ": " +
                           bytes.error().message);
    }
    return bytes;
}

std::vector<std::string> AssetStore::AssetNames() const {
    std::vector<std::string> names;
    names.reserve(table_.size());
    for (const auto& a : table_) names.emplace_back(a.name);
    return names;
}

namespace {
const AssetStore& hostStore() {
    // Built on first use; the store keeps only a view of the table, which must stay alive.
    static const AssetStore store(embeddedAssets());
    return store;
}
}  // namespace

types::Result<std::string> Asset(std::string_view name) { return hostStore().Asset(name); }
std::vector<std::string> AssetNames() { return hostStore().AssetNames(); }

}  // namespace resources
