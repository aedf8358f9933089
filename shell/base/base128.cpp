/*
 * Packs bytes into 7-bit digits written as characters of a 128-character alphabet, and unpacks
 * them again. Each digit is shifted by an offset that both directions regenerate from the key, so
 * encoding and decoding need the same key. The object owns one buffer per direction; a returned
 * pointer lasts until the next call that replaces that buffer, or until the object is destroyed.
 */
#include "shell/base/base128.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The archive format of this program's builds: printable ASCII '!'..'~' followed by
// 0xA1..0xC2. Changing it makes existing script archives unreadable.
struct Alphabet {
    char chars[129];
    int16_t index[256];
    Alphabet() {
        int n = 0;
        for (int c = 0x21; c <= 0x7e; ++c) chars[n++] = static_cast<char>(c);
        for (int c = 0xa1; n < 128; ++c) chars[n++] = static_cast<char>(c);
        chars[128] = 0;
        // -1 marks bytes outside the alphabet; decodeBytes tests for it.
        for (int i = 0; i < 256; ++i) index[i] = -1;
        for (int i = 0; i < 128; ++i) index[static_cast<unsigned char>(chars[i])] = static_cast<int16_t>(i);
    }
};

const Alphabet& table() {
    static const Alphabet a;
    return a;
}

// o(0) = 0, o(t+1) = (o(t) + K[t mod (L+1)] + 1) mod 128 over the key bytes and one zero byte.
class OffsetSequence {
public:
    // Holds a reference, so the key must outlive the sequence and stay unchanged while it runs.
    explicit OffsetSequence(const std::string& key) : _key(key) {}
    unsigned next() {
        unsigned o = _offset;
        unsigned char k = _pos < _key.size() ? static_cast<unsigned char>(_key[_pos]) : 0;
        // With key "n" (110) the offsets run 0, 111, 112, 95, 96: the key byte adds 111, the
        // closing zero adds 1, modulo 128. An empty key simply counts up by 1.
        _offset = (_offset + k + 1) & 127u;
        _pos = (_pos + 1) % (_key.size() + 1);
        return o;
    }

private:
    const std::string& _key;
    unsigned _offset = 0;
    size_t _pos = 0;
};

}  // namespace

const char* base128::alphabetTable() { return table().chars; }

base128::base128() : key("n"), alphabet(table().chars) {}

base128::~base128() {
    free(encodedText);
    free(decodedBytes);
}

void base128::setFilePath(const char* k) { key = k ? k : ""; }

const char* base128::encodeBytes(const char* bytes, unsigned count) {
    if (count == 0 || !bytes) return nullptr;
    const uint64_t full = count / 7, rest = count % 7;
    // Seven bytes fill eight characters, and a rest of r bytes takes r + 1. Ten bytes give 8 + 4 =
    // 12. The limit below keeps the length within an int.
    const uint64_t m = 8 * full + (rest ? rest + 1 : 0);
    if (m > 0x7ffffffeULL) return nullptr;
    char* out = static_cast<char*>(malloc(m + 1));
    if (!out) return nullptr;
    // The old text is freed only once the new buffer exists, so a failed allocation leaves the
    // previous result intact.
    free(encodedText);
    encodedText = out;
    encodedLength = static_cast<int>(m);
    OffsetSequence offsets(key);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    uint64_t t = 0;
    for (uint64_t g = 0; g * 7 < count; ++g) {
        unsigned q = static_cast<unsigned>(count - g * 7 >= 7 ? 7 : count - g * 7);
        uint64_t v = 0;
        // The first byte takes the lowest bits, and digits are cut from the low end: a lone 0x80
        // becomes digits 0 and 1.
        for (unsigned i = 0; i < q; ++i) v |= static_cast<uint64_t>(b[g * 7 + i]) << (8 * i);
        unsigned chars = q == 7 ? 8 : q + 1;
        for (unsigned k = 0; k < chars; ++k) {
            unsigned c = static_cast<unsigned>((v >> (7 * k)) & 127u);
            out[t++] = alphabet[(c + offsets.next()) & 127u];
        }
    }
    out[m] = 0;
    return encodedText;
}

const char* base128::encode(const char* text) {
    if (!text) return nullptr;
    return encodeBytes(text, static_cast<unsigned>(strlen(text)));
}

char* base128::decode(const char* text) {
    if (!text) return nullptr;
    return decodeBytes(text, strlen(text));
}

char* base128::decodeBytes(const char* text, size_t length) {
    if (!text) return nullptr;
    const void* zero = memchr(text, 0, length);
    size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length;
    if (n == 0 || n > 0x7ffffff0ULL) return nullptr;
    // The reverse of the encoder's size: 12 characters give 7 + 3 = 10 bytes. A single left-over
    // character yields no byte.
    const size_t m = 7 * (n / 8) + (n % 8 ? n % 8 - 1 : 0);
    char* out = static_cast<char*>(malloc(m + 1));
    if (!out) return nullptr;
    free(decodedBytes);
    decodedBytes = out;
    decodedLength = static_cast<int>(m);
    const Alphabet& a = table();
    OffsetSequence offsets(key);
    unsigned current = 0, carry = 0, j = 0;
    size_t w = 0;
    for (size_t t = 0; t < n; ++t) {
        int i = a.index[static_cast<unsigned char>(text[t])];
        // Drawn even for a character outside the alphabet, so that the characters after it stay in
        // step with the key.
        unsigned o = offsets.next();
        if (i >= 0) current = (static_cast<unsigned>(i) - o) & 127u;
        if (j == 0) {
            carry = current;
        } else {
            // carry holds the low 8 - j bits of this byte, and the low j bits of current fill the
            // top. Digits 0 and 1 give 0x80 at j = 1. The eighth character leaves nothing over, so
            // the next group starts fresh.
            unsigned byte = ((current << (8 - j)) & 0xffu) | carry;
            if (w < m) out[w++] = static_cast<char>(byte);
            carry = current >> j;
            current = byte;
        }
        j = (j + 1) & 7u;
    }
    out[m] = 0;
    return decodedBytes;
}
