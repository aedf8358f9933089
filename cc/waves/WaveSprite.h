#pragma once

// A draw node that shows one line graph of live audio data, recomputed every time it is drawn:
// the microphone input, the loudspeaker output, the echo-cancelled input, the echo canceller's
// taps, the echo-offset search's two result curves, the energy envelope or a float array. The
// x coordinate of point i is i, the y coordinate the scaled value plus the y offset.
//
// Every wave sprite shares one position in the captured audio (a frame index into the source
// ring): a microphone graph of an active input moves it to the newest audio, and graphs drawn
// after it in the same frame show the same moment.
//
// Sources are looked up through the sound facade at every draw, never kept: without a started
// sound system, or without the device, ring, filter or detector of the wave type, the sprite
// draws nothing. The point buffer has the size given to create; no fill or draw goes past it.
// Main thread only; the audio threads fill the rings while the sprite reads them, unlocked: of a
// live ring the sprite reads only frames its writer has published (SamplesBuffer::readableFrames;
// the energy graph the entries of those frames), so every read
// is ordered after the writes it shows, and it publishes how far it read (the ring's viewed
// frame), which orders the writes that later come round to those frames after the reads.

#include <cstdint>
#include <vector>

#include "audio/signals/SignalBase.h"
#include "engine/CCDrawNode.h"

class SamplesBuffer;

enum WaveSpriteType : int {
    eMicInputWave = 0,
    eWaveOutWave = 1,
    eCleanedInputWave = 2,
    eFirTapsWave = 3,
    eCorrelationPairWave = 4,
    eEnergyWave = 5,
    eFloatArrayWave = 6,
};

class WaveSprite : public cocos2d::DrawNode {
public:
    // Largest point buffer a sprite accepts (far more than any window's pixel columns).
    static constexpr int kMaxPoints = 65536;

    WaveSprite();
    ~WaveSprite() override;

    // Null (with a log line) when points is negative or above kMaxPoints.
    static WaveSprite* create(int waveType, int points, int yOffset, int height, const cocos2d::Color4F& color);
    // The window's width in points, the y offset half its height, the height its height.
    static WaveSprite* create(int waveType, const cocos2d::Color4F& color);

    // Looks up the source of the wave type again (the filter's taps may appear later).
    void initForWaveType();
    // The shared position as frameTime modulo the source ring's frames; the position.
    int displayFromFrameTime(int64_t frameTime);
    int scrollRight(int frames);
    int setMicInputWaveFrameWithinBuffer(int frame);
    void setAmplitudeMultiplier(double multiplier) { ffAmplitudeMultiplier = multiplier; }
    // The search results of this signal (eCorrelationPairWave); refused for other types.
    void setSignal(SignalBase* signal);
    // The values of eFloatArrayWave (copied; the sprite draws at most this many).
    void setFloatArray(const float* values, int count);
    // Refused (a log line, count unchanged) below 0 or above the point buffer's size.
    void setNoOfPoints(int points);
    void copyIntoVec2Buffer(const int16_t* samples);
    void copyIntoVec2Buffer(const float* values);

    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override;

    int getWaveType() const { return eWaveType; }
    int getNoOfPoints() const { return iNoOfPoints; }
    int getPointCapacity() const { return static_cast<int>(poPoints.size()); }
    const cocos2d::Vec2* getPoints() const { return poPoints.data(); }
    double getAmplitudeMultiplier() const { return ffAmplitudeMultiplier; }
    float getValueOffset() const { return fValueOffset; }
    int getStartIndex() const { return iStartIndex; }

    // The position shared by every wave sprite, and the search count the correlation graph
    // drew last.
    static int sharedFrameWithinBuffer() { return iMicInputWaveFrameWithinBuffer; }
    static int lastEchoOffsetSearchCount() { return iLastEchoOffsetSearchCount; }

private:
    // The ring of the wave type in the sound system as it is now; null when there is none.
    SamplesBuffer* currentSourceRing() const;
    // Fills from frame index frame of ring; the points filled: 0 when the ring is unusable,
    // fewer than count when the window runs into frames of a live ring not yet published.
    int fillFromRing(const SamplesBuffer* ring, int frame, int count);
    // The shared position of an active microphone graph of points points: the newest finished
    // frames, aligned to a rising zero crossing; the position as it was for an inactive input.
    int alignMicWindow(const SamplesBuffer* ring, int points);
    int fillFromFloats(const float* values, int count);
    // The correlation graph; false when nothing at all is to be drawn this frame.
    bool drawCorrelationPair(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags);
    int clampedPoints(int count) const;
    void finishWith(int points, cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags);

    std::vector<cocos2d::Vec2> poPoints;
    cocos2d::Color4F oColor;
    int iStartIndex = 0;
    float fValueOffset = 0;
    cocos2d::Size oWinSize;
    int eWaveType = eMicInputWave;
    SamplesBuffer* poSourceRing = nullptr;  // as last looked up; only compared, never read
    void* poData = nullptr;                 // the FIR filter as last looked up; only compared, never read
    SignalHandle oSignal;                   // the correlation graph's signal
    std::vector<float> oFloatArray;
    double ffSampleScale = 0;
    double ffAmplitudeMultiplier = 1.0;
    int iNoOfPoints = 0;
    int iYOffset = 0;
    int iHeight = 0;
    bool yAlignToZeroCrossing = true;
    int iFilledPoints = 0;  // points of the buffer that hold values

    static int iMicInputWaveFrameWithinBuffer;
    static int iLastEchoOffsetSearchCount;
};
