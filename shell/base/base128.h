#pragma once

#include <string>

// Turns bytes into text over a 128-character alphabet and back, mixing in a running offset
// derived from a key. The script archive's members are scrambled with their own names as key.
class base128 {
public:
    base128();
    ~base128();
    base128(const base128&) = delete;
    base128& operator=(const base128&) = delete;

    void setFilePath(const char* key);
    // Scrambles count bytes; null when count is 0 or no memory could be had.
    const char* encodeBytes(const char* bytes, unsigned count);
    const char* encode(const char* text);
    // Unscrambles a zero-terminated text; null when it is empty or no memory could be had.
    char* decode(const char* text);
    // Unscrambles the first length characters (stopping early at a zero byte).
    char* decodeBytes(const char* text, size_t length);

    int decodedLength = 0;
    int encodedLength = 0;

    // The alphabet of this build: 128 distinct non-zero bytes.
    static const char* alphabetTable();

private:
    std::string key;
    const char* alphabet;
    char* encodedText = nullptr;
    char* decodedBytes = nullptr;
};
