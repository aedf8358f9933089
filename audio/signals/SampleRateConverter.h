#pragma once

#include <cstdint>

// Linear interpolation from 16-bit mono or stereo source frames to packed stereo frames at the
// device rate, either a whole block at a time into a destination buffer or one destination
// frame at a time. Source blocks arrive one after another (setSource, then appendPacket);
// nothing past the end of a block is ever read: the interval after a block's last frame is
// produced once the next block is known.
//
// Destination frame k lies at source position start + k x (sourceRate / destRate), source frame
// j at destination position (j - start) x (destRate / sourceRate), where start is the source
// frame given to setSource. A destination frame takes the source frame at or before its
// position plus the slope to the next one times the fraction in between.
class SampleRateConverter {
public:
    SampleRateConverter();

    void init(bool stereoSource, int sourceRate, int destRate);
    void reset();
    void setSource(const int16_t* samples, int frames, int startFrame);
    void appendPacket(const int16_t* samples, int frames);
    int setMaxDestFrames(int sourceFrames);
    int setMaxDestFramesFromBytes(int bytes);
    // Converts the whole current block to psDest (never beyond iMaxDestFrames); returns the
    // destination frames written.
    int convertPacket();
    // One packed destination frame (left low, right high); false when the block is used up.
    bool yGetNextDestFrame(uint32_t* out);
    // When the source needs no conversion: up to n destination frames of the current block at
    // once, as n calls of yGetNextDestFrame would give them (*frames points at them); 0 when a
    // conversion is needed or the block is used up.
    int takeUnconvertedFrames(const int16_t** frames, int n);

    bool yStereoSource = false;
    int32_t iSourceChannels = 1;
    int32_t iSourceBytesPerFrame = 2;
    int32_t iSourceRate = 44100;
    int32_t iDestRate = 44100;
    int32_t iDestChannels = 2;
    bool yConvert = true;
    double ffSourcePerDest = 1.0;
    double ffDestPerSource = 1.0;
    int32_t iSourceFrame = 0;
    int32_t iPacketFrames = 0;
    int32_t iSourceEnd = 0;
    int32_t iDestFrame = -1;
    int32_t iMaxDestFrames = 0;
    const int16_t* psSource = nullptr;
    int16_t* psDest = nullptr;
    int16_t iCurrentLeft = 0;
    int16_t iCurrentRight = 0;
    double ffSlopeLeft = 0.0;
    double ffSlopeRight = 0.0;
    double ffNextSourcePosInDest = 0.0;

private:
    // Takes the frame at psSource as the current one.
    void takeSourceFrame();
    // The slope from the current frame to the one at psSource.
    void formSlope();
    // The next destination frame of the current interval, packed.
    uint32_t produceFrame();
    // True when a destination frame is due before the next source frame.
    bool destFrameDue() const { return ffNextSourcePosInDest - iDestFrame > 1.0; }

    int32_t iSourceBase = 0;    // the start frame of setSource: destination frame 0 lies there
    bool yHaveCurrent = false;  // a current frame has been taken since the reset
    bool yCutLogged = false;
};
