#pragma once

// Process-wide values built before the entry point runs.

extern const float semitoneRatio;     // 2^(1/12)
extern const float logSemitoneRatio;  // natural logarithm of the float semitoneRatio
extern const float fPi;               // 4 atan(1)

// 1: the scripts are Lua (initial); 0: JavaScript. Written by the browser broker only.
extern unsigned char scriptType;
