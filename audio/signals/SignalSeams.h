#pragma once

// Installs the signals' entries of SoundSeams (a signal's next frame, its schedule, its
// deletion, a buffer signal's samples). Idempotent; called once at start-up (the script
// bindings call it when they register the signal classes).
void installSignalSeams();
