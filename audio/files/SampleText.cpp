/*
 * Reads a sample span as a ring, either into plain frames of the wanted channel layout or into
 * Base64 text. The text path runs through the frame copy first, to get one channel, then cuts each
 * sample to 8 bits and encodes the bytes. An empty span gives no frames and an empty string.
 */
#include "audio/files/SampleText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/CCBase64.h"

void copyFramesOut(SampleSpan samples, int64_t firstFrame, int16_t* destination, bool stereoOutput, int frames) {
    if (samples.empty() || !destination || frames <= 0) return;
    if (firstFrame < 0 || firstFrame >= samples.frames) return;
    const int16_t* start = samples.data;
    const int16_t* end = samples.data + samples.samples();
    const int16_t* p = start + firstFrame * samples.channels;
    const bool stereo = samples.channels == 2;
    if (stereo && !stereoOutput) {
        for (int i = 0; i < frames; ++i) {
            destination[i] = p[0];
            p += 2;
            // The wrap follows the advance, so p is on a real frame at each read, even when frames
            // exceeds the ring's length.
            if (p >= end) p = start;
        }
    } else if (!stereo && stereoOutput) {
        for (int i = 0; i < frames; ++i) {
            destination[2 * i] = *p;
            destination[2 * i + 1] = *p;
            if (++p >= end) p = start;
        }
    } else {
        // Straight copy, taken with wrap when it would run past the ring's end.
        int64_t count = int64_t(frames) * samples.channels;
        // In a mono ring of 5 samples, 9 frames from frame 3 are copied as runs of 2, 5 and 2.
        while (count > 0) {
            int64_t run = end - p;
            if (run > count) run = count;
            std::memcpy(destination, p, size_t(run) * 2);
            destination += run;
            count -= run;
            p = start;
        }
    }
}

std::string signedCharBase64Mono(SampleSpan samples) {
    if (samples.empty()) return std::string();
    const size_t frames = size_t(samples.frames);
    std::vector<int16_t> scratch(frames);
    copyFramesOut(samples, 0, scratch.data(), false, int(samples.frames));
    std::vector<unsigned char> bytes(frames);
    // Division truncates toward zero: 32767 gives 127, -32768 gives -128 and -255 gives 0.
    for (size_t i = 0; i < frames; ++i) bytes[i] = static_cast<unsigned char>(int8_t(scratch[i] / 256));
    char* encoded = nullptr;
    int length = cocos2d::base64Encode(bytes.data(), unsigned(bytes.size()), &encoded);
    std::string text;
    if (encoded && length > 0) text.assign(encoded, size_t(length));
    std::free(encoded);
    return text;
}
