/*
 * Passes the text of a failed assertion to the engine's handler.
 */
#include "shell/base/NuvAssert.h"

#include "engine/CCScriptSupport.h"

void nuvAssertFailed(const char* text) { cocos2d::assertFailed(text); }
