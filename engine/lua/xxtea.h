#pragma once

#include <cstddef>
#include <string>

// XXTEA (corrected block TEA) over whole byte strings, with the data length stored in the last
// word as the usual byte-array form does. A key shorter than 16 bytes is zero-padded.
namespace xxtea {

// Returns the encrypted bytes; empty for empty input.
std::string encrypt(const unsigned char* data, size_t length, const unsigned char* key, size_t keyLength);
// Returns false when the data is not a valid encryption (bad length or trailer).
bool decrypt(const unsigned char* data, size_t length, const unsigned char* key, size_t keyLength, std::string& out);

}  // namespace xxtea
