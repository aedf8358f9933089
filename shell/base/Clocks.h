#pragma once

#include <cstdint>

// Milliseconds since system start, as an unsigned 32-bit number that wraps.
uint32_t msClock();

// Microseconds since the first call (which returns 0), as a signed 64-bit number.
// When a clock source is installed (the virtual sound device in manual mode) it answers instead.
int64_t usClock();

// The processor's time-stamp counter.
uint64_t readTimestampCounter();

// Reads the counter frequencies once; called at start-up on the main thread before any other
// thread exists. Safe to call again.
void initClocks();

// Clock source for the sound system's clock. Null restores the real clock.
using UsClockSource = int64_t (*)();
void setUsClockSource(UsClockSource source);

// Short sleeps of the sound system go through here so that a virtual clock can drive them.
using SleepHook = void (*)(int milliseconds);
void setSoundSleepHook(SleepHook hook);
void soundSleepMs(int milliseconds);
