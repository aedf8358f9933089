/*
 * Converts bytes to padded Base64 text and back through a 32-bit accumulator. Encoding turns three
 * bytes into four 6-bit digits at a time and pads the tail; decoding feeds digits in one by one
 * and emits a byte as soon as eight bits are waiting. Both hand the result over in a malloc'd
 * buffer that the caller frees.
 */
#include "engine/CCBase64.h"

#include <cstdint>
#include <cstdlib>

namespace cocos2d {
namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

int base64Encode(const unsigned char* in, unsigned int inLength, char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!in && inLength) return 0;
    // 64-bit arithmetic keeps the + 2 from wrapping for huge lengths. 4 bytes give (4 + 2) / 3 * 4
    // = 8 characters.
    const uint64_t outLen = (static_cast<uint64_t>(inLength) + 2) / 3 * 4;
    if (outLen > 0x7fffffffULL) return 0;
    char* text = static_cast<char*>(malloc(outLen + 1));
    if (!text) return 0;
    uint64_t o = 0;
    unsigned int i = 0;
    for (; i + 3 <= inLength; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = kAlphabet[(v >> 6) & 63];
        text[o++] = kAlphabet[v & 63];
    }
    const unsigned int rest = inLength - i;
    if (rest) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        text[o++] = '=';
    }
    text[o] = 0;
    *out = text;
    return static_cast<int>(o);
}

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!in || inLength == 0) return 0;
    // A tail of up to 3 digits yields at most 2 bytes, so the extra 3 always suffice: 7 digits
    // reserve 6 bytes and write 5.
    unsigned char* bytes = static_cast<unsigned char*>(malloc(inLength / 4 * 3 + 3));
    if (!bytes) return 0;
    uint32_t acc = 0;
    int bits = 0;
    unsigned int o = 0;
    for (unsigned int i = 0; i < inLength; ++i) {
        if (in[i] == '=') break;
        int d = decodeChar(in[i]);
        if (d < 0) {
            if (in[i] == '\n' || in[i] == '\r' || in[i] == ' ') continue;
            free(bytes);
            return 0;
        }
        // Old bits fall off the top of acc; only the lowest bits are still needed. "TWE=" gathers
        // 18 bits, writes 2 bytes and drops the last 2 bits.
        acc = (acc << 6) | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes[o++] = static_cast<unsigned char>((acc >> bits) & 0xff);
        }
    }
    *out = bytes;
    return static_cast<int>(o);
}

}  // namespace cocos2d
