#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// One chunk header of a RIFF file. For "RIFF" and "LIST" the 4-character form type follows the
// header and the chunk's data is taken to start after it (its size counted 4 less). Offsets are
// 64-bit so that no size in the file can make them wrap.
struct RiffChunk {
    char sId[5] = {};
    uint32_t iSize = 0;
    char sFormType[5] = {};
    uint64_t iHeaderStart = 0;  // file offset of the chunk's id
    uint64_t iDataStart = 0;    // file offset of the data
    uint64_t iEnd = 0;          // iDataStart + iSize, rounded up to even (the pad byte)

    // Reads the header at the current position; false on a short read.
    bool readHeader(FILE* file);
};

// Walks the chunks of a RIFF file. Every chunk entered is checked against its parent and the
// file: a chunk that claims to reach past them ends the search.
class RiffReader {
public:
    explicit RiffReader(const char* path);
    ~RiffReader();
    RiffReader(const RiffReader&) = delete;
    RiffReader& operator=(const RiffReader&) = delete;

    bool readRiffHeader();
    const char* currentChunkId() const;
    uint32_t currentChunkSize() const;
    const char* currentFormType() const;
    const RiffChunk* currentChunk() const { return vChunkStack.empty() ? nullptr : &vChunkStack.back(); }
    // Finds the chunk with this id (exact) among the top chunk's sub-chunks, from the first one;
    // with a null id the next chunk from the current position. On success it is entered (pushed)
    // and the file is left at its data.
    bool findChunk(const char* id);
    bool ascend();
    void close();
    // Bytes from the current chunk's data start to its declared end that the file really holds.
    uint64_t bytesPresentInCurrentChunk() const;

    FILE* pFile = nullptr;
    uint32_t iRiffSize = 0;
    uint64_t iFileSize = 0;
    std::vector<RiffChunk> vChunkStack;
    // Why the last findChunk failed by a malformed chunk (null when it just found nothing).
    const char* sMalformed = nullptr;

private:
    uint64_t parentEnd(const RiffChunk& parent) const;
};
