/*
 * Encrypts and decrypts byte strings with XXTEA, working in place on arrays of 32-bit words. Both
 * directions pack bytes into words with toWords and the key with keyWords, run the block cipher
 * over the whole array, then unpack the bytes again. The byte length travels as an extra last word
 * inside the encrypted block, which lets decrypt drop the padding and notice most wrong keys or
 * damaged data.
 */
#include "engine/lua/xxtea.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace xxtea {
namespace {

constexpr uint32_t kDelta = 0x9e3779b9u;

inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Each word is mixed with both neighbours, and the ends wrap around: z starts as the last word,
// and the last word uses v[0]. This order must mirror decryptWords exactly.
void encryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    uint32_t z = v[n - 1], y, sum = 0, e;
    // Short blocks get more rounds: 2 words give 6 + 26 = 32, and 53 or more give 6.
    uint32_t rounds = 6 + 52 / n;
    while (rounds-- > 0) {
        sum += kDelta;
        e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(sum, y, z, p, e, k);
        }
        y = v[0];
        z = v[n - 1] += mx(sum, y, z, p, e, k);
    }
}

void decryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    uint32_t z, y = v[0], e;
    uint32_t rounds = 6 + 52 / n;
    // Starts at the sum encryptWords ended with and counts down; the loop ends when it is back to
    // zero, after the same number of rounds.
    uint32_t sum = rounds * kDelta;
    while (sum != 0) {
        e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

std::vector<uint32_t> toWords(const unsigned char* data, size_t length, bool includeLength) {
    size_t n = (length + 3) / 4;
    std::vector<uint32_t> w(includeLength ? n + 1 : n, 0);
    // Little-endian whatever the host: bytes 01 02 03 04 05 become 0x04030201 and 0x00000005, with
    // zeros as padding.
    for (size_t i = 0; i < length; ++i) w[i >> 2] |= static_cast<uint32_t>(data[i]) << ((i & 3) << 3);
    if (includeLength) w[n] = static_cast<uint32_t>(length);
    return w;
}

void keyWords(const unsigned char* key, size_t keyLength, uint32_t out[4]) {
    unsigned char k[16] = {0};
    // Key bytes after the sixteenth are ignored.
    memcpy(k, key, keyLength < 16 ? keyLength : 16);
    for (int i = 0; i < 4; ++i)
        out[i] = uint32_t(k[i * 4]) | uint32_t(k[i * 4 + 1]) << 8 | uint32_t(k[i * 4 + 2]) << 16 |
                 uint32_t(k[i * 4 + 3]) << 24;
}

}  // namespace

std::string encrypt(const unsigned char* data, size_t length, const unsigned char* key, size_t keyLength) {
    if (!data || length == 0 || length > 0x7fffffffu) return std::string();
    std::vector<uint32_t> v = toWords(data, length, true);
    uint32_t k[4];
    keyWords(key, keyLength, k);
    encryptWords(v.data(), static_cast<uint32_t>(v.size()), k);
    std::string out(v.size() * 4, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((v[i >> 2] >> ((i & 3) << 3)) & 0xff);
    return out;
}

bool decrypt(const unsigned char* data, size_t length, const unsigned char* key, size_t keyLength, std::string& out) {
    out.clear();
    // The smallest valid input is 8 bytes: one data word and the length word.
    if (!data || length < 8 || (length & 3) != 0) return false;
    std::vector<uint32_t> v = toWords(data, length, false);
    uint32_t k[4];
    keyWords(key, keyLength, k);
    decryptWords(v.data(), static_cast<uint32_t>(v.size()), k);
    uint32_t n = v.back();
    size_t maxLen = (v.size() - 1) * 4;
    // The length must fall within the last data word. For 12 encrypted bytes maxLen is 8, so only
    // 5 to 8 pass.
    if (n > maxLen || static_cast<size_t>(n) + 3 < maxLen) return false;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((v[i >> 2] >> ((i & 3) << 3)) & 0xff);
    return true;
}

}  // namespace xxtea
