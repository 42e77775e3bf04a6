/*
 * Checks base64_encode and base64_decode as a pair: known vectors in both directions, texts that
 * decoding must refuse, and a round trip over growing byte strings. The decoder reports success by
 * its return value and hands the bytes out through its second argument, so they are compared only
 * after a true result.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/base64.h"

namespace orvanta {
namespace {

TEST(Base64Test, MatchesTheStandardVectorsBothWays)
{
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        std::string decoded;
        ASSERT_TRUE(base64_decode(encoded, decoded)) << encoded;
        EXPECT_EQ(decoded, plain);
    }
}

TEST(Base64Test, RefusesWhatIsNotPaddedBase64)
{
    for (const char* text : {"Zg=", "Zm9", "Z===", "Zm=v", "Zm9v!A==", "Zg==Zg==", "Zm 9v"}) {
        std::string decoded;
        EXPECT_FALSE(base64_decode(text, decoded)) << text;
    }
}

// "Zh==" and "Zm9=" would read as "f" and "fo" if the bits that padding
// leaves out were ignored: a value has one text only.
TEST(Base64Test, RefusesStrayBitsBeforeThePadding)
{
    // In "Zh==" the h is 33, binary 100001: its top two bits finish the byte and the last four
    // must be zero. In "Zm9=" the 9 is 61, binary 111101, whose last two bits must be zero.
    for (const char* text : {"Zh==", "Zv==", "Zm9=", "Zm8/Zm9=", "Zm9vYh=="}) {
        std::string decoded;
        EXPECT_FALSE(base64_decode(text, decoded)) << text;
    }
}

TEST(Base64Test, EveryByteAndEveryLengthTurnsBack)
{
    std::string bytes;
    for (int i = 0; i < 256 + 2; ++i) {
        const std::string text = base64_encode(bytes);
        std::string decoded;
        ASSERT_TRUE(base64_decode(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes);
        // Appending after the check makes pass i test length i, so byte 255, added in pass 255, is
        // first tested in pass 256.
        bytes += static_cast<char>(i & 0xFF);
    }
}

}  // namespace
}  // namespace orvanta
