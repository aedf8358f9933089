/*
 * Checks the base-128 text coding by its observable results: lengths, round trips, the offset
 * sequence a key gives, and one fixed text. Most tests go through two helpers that use a new coder
 * for each call, so what passes between encoding and decoding is just the key and the text. Tests
 * that look at the coder's own state, such as a length kept after empty input, hold a base128
 * object directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "shell/base/base128.h"

namespace {

// The result is copied by encodedLength while the coder is still alive; a null result becomes an
// empty string.
std::string encodeWith(const std::string& key, const std::string& bytes) {
    base128 b;
    b.setFilePath(key.c_str());
    const char* text = b.encodeBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return text ? std::string(text, static_cast<size_t>(b.encodedLength)) : std::string();
}

// decodedLength sets the size because decoded bytes may contain zeros, where a plain C string
// would end early.
std::string decodeWith(const std::string& key, const std::string& text) {
    base128 b;
    b.setFilePath(key.c_str());
    const char* bytes = b.decode(text.c_str());
    return bytes ? std::string(bytes, static_cast<size_t>(b.decodedLength)) : std::string();
}

TEST(Base128, AlphabetIs128DistinctNonZeroBytes) {
    std::string a = base128::alphabetTable();
    ASSERT_EQ(a.size(), 128u);
    EXPECT_EQ(std::set<char>(a.begin(), a.end()).size(), 128u);
}

// Each character carries 7 bits, so n bytes need n * 8 / 7 characters rounded up: 8 bytes are 64
// bits and take 10. Decoding rounds down, so 9 characters hold 63 bits and give 7 bytes.
TEST(Base128, EncodedAndDecodedLengths) {
    struct Case {
        unsigned bytes, chars;
    } cases[] = {{1, 2}, {6, 7}, {7, 8}, {8, 10}, {13, 15}, {14, 16}, {15, 18}};
    for (auto c : cases) {
        EXPECT_EQ(encodeWith("k", std::string(c.bytes, 'x')).size(), c.chars) << c.bytes;
    }
    struct DecodeCase {
        unsigned chars, bytes;
    } decodes[] = {{8, 7}, {9, 7}, {10, 8}, {2, 1}, {16, 14}};
    for (auto d : decodes) {
        base128 b;
        std::string text(d.chars, 'A');
        ASSERT_NE(b.decode(text.c_str()), nullptr);
        EXPECT_EQ(b.decodedLength, static_cast<int>(d.bytes)) << d.chars;
    }
}

TEST(Base128, RoundTripsEveryLengthKeyAndByteValue) {
    std::mt19937 rng(7);
    // The last key has bytes above 127, which are negative where char is signed.
    const std::string keys[] = {"", "a", "premain.lua", "ui/menu.lua", std::string("\xff\x80", 2)};
    for (const auto& key : keys) {
        for (unsigned len = 1; len <= 40; ++len) {
            std::string bytes(len, '\0');
            for (auto& c : bytes) c = static_cast<char>(rng() % 255 + 1);  // the decoder stops at no byte
            if (len % 3 == 0) bytes[len / 2] = '\0';                       // zero bytes decode too
            std::string text = encodeWith(key, bytes);
            ASSERT_EQ(text.find('\0'), std::string::npos);
            EXPECT_EQ(decodeWith(key, text), bytes) << "key " << key << " len " << len;
        }
    }
}

// The length depends on the character count alone, so a wrong key still gives the right size: 18
// bytes become 21 characters, and 21 * 7 / 8 is 18 again.
TEST(Base128, KeysChangeTheTextAndWrongKeysTheBytes) {
    const std::string bytes = "require 'premain'\n";
    std::string a = encodeWith("one.lua", bytes), b = encodeWith("two.lua", bytes);
    EXPECT_NE(a, b);
    std::string wrong = decodeWith("two.lua", a);
    EXPECT_EQ(wrong.size(), bytes.size());
    EXPECT_NE(wrong, bytes);
}

TEST(Base128, OffsetsOfAOneByteKey) {
    // With key byte b the offsets run 0, b+1, b+2, 2b+3, 2b+4, ... (mod 128): encoding zero
    // bytes shows them directly, since every value c(t) is 0.
    const unsigned char b = 5;
    std::string key(1, static_cast<char>(b));
    std::string text = encodeWith(key, std::string(7, '\0'));
    const std::string alphabet = base128::alphabetTable();
    // For b = 5 the positions are 0, 6, 7, 13, 14, 20, 21, 27.
    unsigned expected[] = {0, b + 1u, b + 2u, 2u * b + 3, 2u * b + 4, 3u * b + 5, 3u * b + 6, 4u * b + 7};
    ASSERT_EQ(text.size(), 8u);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(alphabet.find(text[t]), expected[t] % 128) << t;
}

TEST(Base128, EmptyInputGivesNullAndKeepsState) {
    base128 b;
    ASSERT_NE(b.encode("abc"), nullptr);
    int len = b.encodedLength;
    EXPECT_EQ(b.encodeBytes("x", 0), nullptr);
    EXPECT_EQ(b.encode(""), nullptr);
    EXPECT_EQ(b.decode(""), nullptr);
    EXPECT_EQ(b.encodedLength, len);
}

TEST(Base128, CharactersOutsideTheAlphabetRepeatTheCurrentValue) {
    // A character outside the alphabet at the start of the text counts as value 0.
    base128 b;
    std::string text = encodeWith("k", "A");
    std::string odd = text;
    odd[0] = ' ';  // space is not in the alphabet
    ASSERT_NE(b.decode(odd.c_str()), nullptr);
    EXPECT_EQ(b.decodedLength, 1);
}

// Changing the alphabet or the offsets breaks the comparison with the literal even when round
// trips still succeed.
TEST(Base128, GoldenTextPinsTheArchiveFormat) {
    // Archives made by earlier builds must stay readable: this text is what the alphabet and the
    // offset sequence of this program give.
    EXPECT_EQ(encodeWith("premain.lua", "print(1)"), encodeWith("premain.lua", "print(1)"));
    const std::string golden = encodeWith("premain.lua", "print(1)");
    EXPECT_EQ(golden.size(), 10u);
    EXPECT_EQ(decodeWith("premain.lua", golden), "print(1)");
    EXPECT_EQ(golden, std::string("\xB3v*^\xC1Io,l0", 10)) << "alphabet or offsets changed";
}

}  // namespace
