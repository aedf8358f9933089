#pragma once

// Single-byte copy of a UTF-16 text: the low byte of each unit. The result stays valid until the
// next call; main thread only.
const char* narrowText(const wchar_t* text);
const char* narrowText16(const char16_t* text);
