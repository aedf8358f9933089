/*
 * Reads 16-bit PCM WAV files and writes PCM ones; one object holds either a RIFF reader or an
 * output stream, and opening a file closes what was open before. Reading checks the format and
 * finds the data first, then hands out bytes counted against the data size. Writing needs the
 * format set before the open, which puts down a header with a data size of zero. Each write adds
 * to iDataBytes, and close() rewrites the header before it commits. A failed write sets
 * yWriteFailed, which makes close() abandon the output instead.
 */
#include "audio/files/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/files/RiffReader.h"
#include "shell/base/Logging.h"
#include "shell/base/NUV_FileUtils.h"

namespace {

// Built byte by byte, so neither the host's byte order nor alignment matters: 0x44, 0xAC gives
// 0xAC44, or 44100.
uint16_t readU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t readU32(const unsigned char* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putU16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71.
const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

constexpr uint32_t kMaxFormatBytes = 64;
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;

}  // namespace

WavFile::WavFile() = default;

WavFile::~WavFile() { close(); }

bool WavFile::failReading(const char* message) {
    logMessage(2, "%s", message);
    closeReader();
    return false;
}

// Can be called repeatedly, since the pointer is cleared; readBytes then returns 0.
void WavFile::closeReader() {
    if (poRiffReader) {
        poRiffReader->close();
        delete poRiffReader;
        poRiffReader = nullptr;
    }
}

bool WavFile::openForReading(const char* path) {
    if (poRiffReader || pOutFile) close();
    iDataBytes = iDataBytesRead = 0;
    if (!path || !NUV_FileUtils::getInstance()->yFileExistsAtThisPrecisePath(path)) {
        logMessage(2, "File does not exist: %s", path ? path : "");
        return false;
    }
    poRiffReader = new RiffReader(path);
    if (!poRiffReader->pFile) {
        logMessage(2, "Couldn't open file: %s", path);
        closeReader();
        return false;
    }
    RiffReader& reader = *poRiffReader;
    const char* formType = reader.currentFormType();
    if (std::strcmp(reader.currentChunkId(), "RIFF") != 0 || !formType || std::strcmp(formType, "WAVE") != 0 ||
        !reader.findChunk("fmt ")) {
        if (reader.sMalformed) logMessage(2, "Malformed WAV file %s: %s", path, reader.sMalformed);
        return failReading("Couldn't find RIFF, WAVE, or fmt");
    }
    // Only the fields are needed: at most the extensible format's 40 bytes are read.
    uint32_t formatBytes = reader.currentChunkSize();
    unsigned char format[kMaxFormatBytes] = {};
    // A longer chunk is cut to the buffer's size; one under 16 bytes lacks the basic fields and is
    // refused.
    uint32_t toRead = formatBytes < kMaxFormatBytes ? formatBytes : kMaxFormatBytes;
    if (formatBytes < 16 || fread(format, 1, toRead, reader.pFile) != toRead)
        return failReading("Error reading format chunk");
    // Leaves "fmt " so that the next search runs among its siblings inside the RIFF chunk, not
    // inside "fmt " itself.
    reader.ascend();
    iFormatTag = readU16(format);
    iChannels = readU16(format + 2);
    iSampleRate = readU32(format + 4);
    iByteRate = readU32(format + 8);
    iBlockAlign = readU16(format + 12);
    iBitsPerSample = readU16(format + 14);

    // The search starts again from the first sub-chunk: "data" may come before "fmt ".
    if (!reader.findChunk("data")) {
        if (reader.sMalformed) logMessage(2, "Malformed WAV file %s: %s", path, reader.sMalformed);
        return failReading("Couldn't find data chunk");
    }

    // The system plays 16-bit PCM only.
    bool pcm = iFormatTag == kFormatPcm;
    if (iFormatTag == kFormatExtensible) {
        // toRead tells which fields the chunk really held; the rest of the buffer is zero and must
        // not be taken for file content. The sub-format at offset 24 takes 16 bytes, hence the 40.
        uint16_t extraBytes = toRead >= 18 ? readU16(format + 16) : 0;
        uint16_t validBits = toRead >= 20 ? readU16(format + 18) : 0;
        pcm = toRead >= 40 && extraBytes >= 22 && std::memcmp(format + 24, kPcmSubFormat, 16) == 0 &&
              (validBits == 16 || validBits == 0);
    }
    // The block align must match the channels, so it is 2 or 4 from here on and can be used as a
    // divisor below.
    if (!pcm || iBitsPerSample != 16 || (iChannels != 1 && iChannels != 2) || iBlockAlign != 2 * iChannels ||
        iSampleRate < kMinRate || iSampleRate > kMaxRate) {
        logMessage(2,
                   "Unsupported WAV format in %s: format tag 0x%04X, %u bits, %u channels, %u Hz, block align %u "
                   "(16-bit PCM, 1 or 2 channels needed)",
                   path, unsigned(iFormatTag), unsigned(iBitsPerSample), unsigned(iChannels), unsigned(iSampleRate),
                   unsigned(iBlockAlign));
        closeReader();
        return false;
    }

    uint64_t declared = reader.currentChunkSize();
    uint64_t present = reader.bytesPresentInCurrentChunk();
    // With stereo frames of 4 bytes, 10 bytes present become 8. A file cut short still opens, with
    // the frames it has.
    present -= present % iBlockAlign;  // whole frames only
    if (present < declared)
        logMessage(2, "WAV data of %s is cut short: %llu of %llu bytes present", path,
                   static_cast<unsigned long long>(present), static_cast<unsigned long long>(declared));
    iDataBytes = uint32_t(present);
    iDataBytesRead = 0;
    return true;
}

int WavFile::readBytes(void* buffer, int n) {
    if (!buffer || n <= 0) return 0;
    if (poRiffReader && poRiffReader->pFile) {
        // Stops at the end of the data, so chunks stored after it are not read as samples: with
        // 100 bytes of data and 90 read, a request for 32 gets 10 and the next gets 0.
        uint32_t left = iDataBytes - iDataBytesRead;
        size_t want = uint32_t(n) < left ? size_t(n) : size_t(left);
        size_t got = fread(buffer, 1, want, poRiffReader->pFile);
        iDataBytesRead += uint32_t(got);
        return int(got);
    }
    return 0;
}

void WavFile::setPcmFormat(int sampleRate, uint16_t bits, uint16_t channels) {
    iFormatTag = kFormatPcm;
    iChannels = channels;
    iBitsPerSample = bits;
    // For 16-bit stereo at 44100 Hz the block align is 4 and the byte rate 176400.
    iBlockAlign = uint16_t((bits / 8) * channels);
    iSampleRate = uint32_t(sampleRate);
    iByteRate = uint32_t(sampleRate) * iBlockAlign;
    iDataBytes = 0;
    yHeaderDirty = true;
}

bool WavFile::openForWritingSpan(const char* path, SampleSpan samples) {
    setPcmFormat(samples.rate, 16, samples.channels == 2 ? 2 : 1);
    return openForWriting(path);
}

bool WavFile::openForWriting(const char* path) {
    if (poRiffReader || pOutFile) close();
    yWriteFailed = false;
    // Exports and recordings killed part way left their temporary files (a full-size file each).
    if (path && *path) nuvos::removeDeadWritersTemporaryFiles(path, nuvos::LeftoversOf::SameExtension);
    // A device or pipe as the target is written in place (the writer has nothing to rename).
    pOutFile = path && *path && oWriter.open(path) ? oWriter.stream() : nullptr;
    if (!pOutFile) {
        oWriter.abandon();
        sErrorText = "Couldn't open output file";
        return false;
    }
    iDataBytes = 0;
    if (!writeHeader(pOutFile)) {
        // The stream stays set after this failure; the flag makes the later close() abandon it.
        yWriteFailed = true;
        return false;
    }
    return true;
}

bool WavFile::writeBytes(const void* data, int n) {
    if (!pOutFile || yWriteFailed || n < 0 || (n > 0 && !data)) {
        if (!pOutFile) sErrorText = "Couldn't write samples";
        return false;
    }
    // The RIFF size field holds the data size plus 36 in 32 bits, so the data can reach 4294967259
    // bytes at most. The sum is made in 64 bits because a 32-bit one would wrap and pass.
    if (uint64_t(iDataBytes) + uint64_t(n) + 36 > UINT32_MAX) {
        sErrorText = "WAV data too large";
        yWriteFailed = true;
        return false;
    }
    // After a short write the stream holds a part that iDataBytes does not count, so the flag
    // blocks further writes and the commit.
    if (n > 0 && fwrite(data, 1, size_t(n), pOutFile) != size_t(n)) {
        sErrorText = "Couldn't write samples";
        yWriteFailed = true;
        return false;
    }
    iDataBytes += uint32_t(n);
    yHeaderDirty = true;
    return true;
}

bool WavFile::writeFrames(const int16_t* samples, int frames) {
    if (iBitsPerSample != 16) {
        sErrorText = "Sample size mismatch";
        return false;
    }
    // Computed in 64 bits so that the int product below cannot overflow: stereo allows 536870911
    // frames, and one more would make 2147483648 bytes.
    if (frames < 0 || int64_t(frames) * iChannels * 2 > INT32_MAX) {
        sErrorText = "Couldn't write samples";
        return false;
    }
    return writeBytes(samples, frames * iChannels * 2);
}

bool WavFile::writeHeader(FILE* file) {
    if (!file || fseeko(file, 0, SEEK_SET) != 0) return false;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    // The 36 is what follows the size field besides the samples: 4 bytes of "WAVE", 24 of the "fmt
    // " chunk and 8 of the "data" header.
    putU32(h + 4, iDataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putU32(h + 16, 16);
    putU16(h + 20, iFormatTag);
    putU16(h + 22, iChannels);
    putU32(h + 24, iSampleRate);
    putU32(h + 28, iByteRate);
    putU16(h + 32, iBlockAlign);
    putU16(h + 34, iBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, iDataBytes);
    if (fwrite(h, 1, sizeof h, file) != sizeof h) {
        sErrorText = "Error writing header";
        return false;
    }
    // The stream is left just after the 44 header bytes: where the samples begin in a new file,
    // but not where a rewrite found it.
    if (file == pOutFile) yHeaderDirty = false;
    return true;
}

bool WavFile::close() {
    if (poRiffReader) {
        closeReader();
        return true;
    }
    if (!pOutFile) return true;
    bool ok = !yWriteFailed;
    if (ok && yHeaderDirty) {
        // Taken before the rewrite, which moves to the start, so that the stream can be put back
        // where writing ended. A failure in any of these steps turns the commit into an abandon.
        off_t position = ftello(pOutFile);
        ok = writeHeader(pOutFile) && position >= 0 && fseeko(pOutFile, position, SEEK_SET) == 0;
        if (!ok && sErrorText.empty()) sErrorText = "Error writing header";
    }
    // The stream belongs to oWriter, so the pointer is dropped before the writer commits or
    // abandons it.
    pOutFile = nullptr;
    if (!ok) {
        oWriter.abandon();
        return false;
    }
    if (!oWriter.commit()) {
        sErrorText = std::string("Couldn't write samples: ") + oWriter.errorText();
        return false;
    }
    return true;
}

// Unlike close(), this abandons the output even when all writes succeeded.
void WavFile::discard() {
    pOutFile = nullptr;
    oWriter.abandon();
    closeReader();
}

bool writeWavFile(const char* path, SampleSpan samples) {
    WavFile wav;
    const bool hasSamples = samples.data != nullptr;
    // Without samples the path is not opened at all, so an existing file there is left as it is.
    bool ok = hasSamples && wav.openForWritingSpan(path, samples);
    if (ok) ok = wav.writeFrames(samples.data, int(samples.frames));
    // Success is known only after close(), because the final header and the commit happen there.
    // It also runs after a failed write, and the error text is logged before discard().
    if (!wav.close()) ok = false;
    if (!ok) {
        const char* reason = !hasSamples ? "no samples" : wav.sErrorText.c_str();
        logMessage(2, "Couldn't write WAV file %s: %s", path ? path : "", reason);
        wav.discard();
    }
    return ok;
}
