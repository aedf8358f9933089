/*
 * Narrows wide text by keeping the low byte of each unit: 0x0141 becomes 0x41, 'A'. Both functions
 * share one string, so either call overwrites the other's result.
 */
#include "shell/base/NarrowText.h"

#include <string>

namespace {
std::string result;
}

const char* narrowText(const wchar_t* text) {
    std::wstring wide(text ? text : L"");
    result.resize(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) result[i] = static_cast<char>(wide[i] & 0xff);
    return result.c_str();
}

const char* narrowText16(const char16_t* text) {
    std::u16string wide(text ? text : u"");
    result.resize(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) result[i] = static_cast<char>(wide[i] & 0xff);
    return result.c_str();
}
