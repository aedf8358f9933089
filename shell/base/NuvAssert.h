#pragma once

// Assertions never stop the program: the engine's assertion hook is asked first (inside a Lua
// call on the main thread it raises a Lua error), otherwise the text is logged as
// "Assert failed: %s" and execution continues. An empty text logs nothing.
void nuvAssertFailed(const char* text);

#define NUV_ASSERT(cond, text)              \
    do {                                    \
        if (!(cond)) nuvAssertFailed(text); \
    } while (0)
