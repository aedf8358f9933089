#pragma once

#include <cstdint>
#include <string>

#include "audio/buffers/SampleSpan.h"

// Copies frames frames from frame firstFrame of a span taken as a ring (read across its end back
// to its start) into destination, converting to stereo (the one channel twice) or to mono (the
// left channel); nothing for a first frame outside the span or no frames.
void copyFramesOut(SampleSpan samples, int64_t firstFrame, int16_t* destination, bool stereoOutput, int frames);

// The left channel (or the one channel) as signed 8-bit samples (each sample / 256), in Base64;
// empty for an empty span.
std::string signedCharBase64Mono(SampleSpan samples);
