/*
 * Checks both Base64 encoders against one table of inputs, with and without padding, and then
 * against reference texts for the whole byte range.
 */
#include "sdk/common/base64/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base64::EncodeStd;
using base64::EncodeURL;
using base64::Padding;

// Both expected texts are written with their padding; the test without padding derives its own
// from them. The input is a std::string because it may hold zero bytes, which need the constructor
// with a length.
struct Base64Case {
    const char* name;
    std::string in;
    const char* std;
    const char* url;
};

// RFC 4648 section 10 vectors for every length modulo 3, then bytes whose
// encoding holds the values 62 and 63, where the two alphabets differ, and bytes
// above 0x7F, which a signed char would turn into wrong indices.
const Base64Case kCases[] = {
    {"empty", "", "", ""},
    {"f", "f", "Zg==", "Zg=="},
    {"fo", "fo", "Zm8=", "Zm8="},
    {"foo", "foo", "Zm9v", "Zm9v"},
    {"foob", "foob", "Zm9vYg==", "Zm9vYg=="},
    {"fooba", "fooba", "Zm9vYmE=", "Zm9vYmE="},
    {"foobar", "foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"62 and 63", "\xfb\xff", "+/8=", "-_8="},
    {"all ones", "\xff\xff\xff", "////", "____"},
    {"zero bytes", std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA=="},
    {"high bytes", "\x80\xfe\x7f", "gP5/", "gP5_"},
    {"client pair", "a?>:~", "YT8+On4=", "YT8-On4="},
};

// For example, the bytes FB FF split into the indices 62, 63 and 60, which gives "+/8=" in one
// alphabet and "-_8=" in the other.
TEST(Base64, EncodesBothAlphabetsWithPadding) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeStd(c.in), c.std);
        EXPECT_EQ(EncodeURL(c.in), c.url);
    }
}

TEST(Base64, WithoutPaddingDropsOnlyTheEqualsSigns) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string std = c.std, url = c.url;
        // "Zg==" has its last other character at index 1, so the text is cut from index 2. For the
        // empty text the search gives npos, and npos + 1 wraps to 0, which is still a valid
        // position.
        std.erase(std.find_last_not_of('=') + 1);
        url.erase(url.find_last_not_of('=') + 1);
        EXPECT_EQ(EncodeStd(c.in, Padding::Without), std);
        EXPECT_EQ(EncodeURL(c.in, Padding::Without), url);
    }
}

TEST(Base64, EveryByteValueAgreesWithAnIndependentEncoder) {
    // The 256 byte values in order; expected texts from coreutils base64 and
    // basenc --base64url.
    std::string all;
    // The counter is an int because a char could not reach 256. The 256 bytes make 85 full groups
    // and one byte over, hence the "==" at the end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(EncodeStd(all),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
              "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
              "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
              "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");
    EXPECT_EQ(EncodeURL(all),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-P0BBQkNERUZH"
              "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn-AgYKDhIWGh4iJiouMjY6P"
              "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq-wsbKztLW2t7i5uru8vb6_wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
              "2Nna29zd3t_g4eLj5OXm5-jp6uvs7e7v8PHy8_T19vf4-fr7_P3-_w==");
}

}  // namespace
