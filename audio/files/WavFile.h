#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/buffers/SampleSpan.h"
#include "platform/os/AtomicFileWriter.h"

class RiffReader;

// Reads the format and data of a WAV file through a RiffReader, or writes a 16-bit PCM WAV file
// with the canonical 44-byte header whose sizes are fixed up on close.
//
// Reading accepts what the sound system can play: PCM (format tag 1, or WAVE_FORMAT_EXTENSIBLE
// with the PCM sub-format), 16 bits, 1 or 2 channels; anything else is refused with a log line.
// Writing goes through an AtomicFileWriter: a temporary file beside the target, renamed into
// place when close succeeds, so a failed write never leaves a partial file under the target's
// name. Before each write the temporary files that killed writers left beside the target (of any
// file there with the target's extension) are removed; a live writer's stay.
class WavFile {
public:
    WavFile();
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    bool openForReading(const char* path);
    // Reads up to n bytes of sample data (never past the data chunk); returns the bytes read.
    int readBytes(void* buffer, int n);
    void setPcmFormat(int sampleRate, uint16_t bits, uint16_t channels);
    // Opens path for 16-bit PCM in the span's rate and channels (1 or 2).
    bool openForWritingSpan(const char* path, SampleSpan samples);
    bool openForWriting(const char* path);
    bool writeBytes(const void* data, int n);
    bool writeFrames(const int16_t* samples, int frames);
    bool writeHeader(FILE* file);
    // Reading: closes the reader. Writing: fixes the header, flushes, closes and renames the
    // file into place; false (and no file under the target's name) when any step failed.
    bool close();
    // Abandons a file being written: closes and removes the temporary file.
    void discard();

    bool isReading() const { return poRiffReader != nullptr; }
    bool isWriting() const { return pOutFile != nullptr; }

    RiffReader* poRiffReader = nullptr;
    FILE* pOutFile = nullptr;
    uint16_t iFormatTag = 0;
    uint16_t iChannels = 0;
    uint32_t iSampleRate = 0;
    uint32_t iByteRate = 0;
    uint16_t iBlockAlign = 0;
    uint16_t iBitsPerSample = 0;
    uint32_t iDataBytes = 0;
    std::string sErrorText;
    bool yHeaderDirty = true;

    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatExtensible = 0xFFFE;

private:
    bool failReading(const char* message);
    void closeReader();

    uint32_t iDataBytesRead = 0;
    bool yWriteFailed = false;
    nuvos::AtomicFileWriter oWriter;
};

// Writes every frame of the span as a 16-bit PCM WAV file; false (with a log line) when it could
// not be written completely. A failed write leaves no file behind.
bool writeWavFile(const char* path, SampleSpan samples);
