/*
 * Checks asset lookup and decompression against a small table compressed at run time. The fixture
 * holds two sound streams and three damaged ones, and the tests read them through the store,
 * comparing contents, error texts and the list of names.
 */
#include "sdk/resources/resources.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Compresses in one deflate call, which works because deflateBound gives room for the whole
// result; Z_STREAM_END confirms it. The 15 + 16 selects the gzip framing that the decompressor
// insists on.
std::vector<unsigned char> gzipped(std::string_view text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&z, text.size()) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Member order matters: the streams are made from `big`, the table holds views into the vectors,
// and the store views the table. Each must be declared after what it refers to.
class AssetStoreTest : public ::testing::Test {
protected:
    // Larger than the first output guess would be without the size trailer, so the
    // read has to grow its buffer when the trailer lies.
    std::string big = std::string(100000, 'x') + "end";
    std::vector<unsigned char> good = gzipped(R"([{"id":"a","translation":"b"}])");
    std::vector<unsigned char> large = gzipped(big);
    std::vector<unsigned char> truncated = [this] {
        auto t = gzipped(big);
        // Half the stream has no trailer, so its last four bytes are compressed data that get read
        // as a size.
        t.resize(t.size() / 2);
        return t;
    }();
    std::vector<unsigned char> wrongTrailer = [this] {
        auto t = gzipped(big);
        // Sets the little-endian size to 1 and leaves the checksum intact, so only the length
        // check can fail. The buffer doubles from 1 to 131072 before it holds all 100003 bytes.
        t[t.size() - 4] = 1, t[t.size() - 3] = 0, t[t.size() - 2] = 0, t[t.size() - 1] = 0;
        return t;
    }();
    // Twenty bytes, enough for the trailer to be read: its size of 0 is raised to 1, and inflate
    // then rejects the header.
    std::vector<unsigned char> notGzip{'{', '}', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<resources::EmbeddedAsset> table{
        {"dir/good.json", good}, {"dir/large", large}, {"dir/truncated", truncated},
        {"dir/trailer", wrongTrailer}, {"dir/plain", notGzip}};
    resources::AssetStore store{table};
};

TEST_F(AssetStoreTest, ReadsByNameWithEitherSeparator) {
    for (const char* name : {"dir/good.json", "dir\\good.json"}) {
        auto a = store.Asset(name);
        ASSERT_TRUE(a.has_value()) << name << ": " << a.error().message;
        EXPECT_EQ(*a, R"([{"id":"a","translation":"b"}])");
    }
    auto l = store.Asset("dir/large");
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(*l, big);
}

TEST_F(AssetStoreTest, ReportsUnknownAndUnreadableAssets) {
    // Asked for with a backslash, but reported with the slash form that was searched for.
    auto missing = store.Asset("dir\\nope.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Asset dir/nope.json not found");

    for (const char* name : {"dir/truncated", "dir/plain"}) {
        auto bad = store.Asset(name);
        ASSERT_FALSE(bad.has_value()) << name;
        std::string prefix = std::string("Asset ") + name + " can't read by error: Read \"" + name + "\": ";
        EXPECT_TRUE(bad.error().message.starts_with(prefix)) << bad.error().message;
        // The cause differs between the two assets, so only its presence is checked.
        EXPECT_GT(bad.error().message.size(), prefix.size()) << "no cause given";
    }
}

// The size in the trailer only sizes the first buffer: a trailer claiming one byte
// makes the read grow its buffer to the end, where zlib's length check rejects it.
TEST_F(AssetStoreTest, WrongSizeTrailerIsCaught) {
    auto a = store.Asset("dir/trailer");
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message, "Asset dir/trailer can't read by error: Read \"dir/trailer\": incorrect length check");
}

// Names come back in table order, unsorted, and unreadable assets are listed too because nothing
// is decompressed.
TEST_F(AssetStoreTest, NamesListEveryAsset) {
    EXPECT_EQ(store.AssetNames(), (std::vector<std::string>{"dir/good.json", "dir/large", "dir/truncated",
                                                            "dir/trailer", "dir/plain"}));
}

}  // namespace
