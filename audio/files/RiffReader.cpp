/*
 * Walks the chunks of a RIFF file with a stack of headers and one shared file position. Opening
 * pushes the RIFF chunk and leaves the file at its first sub-chunk; findChunk scans headers inside
 * the top of the stack and pushes the match, and ascend pops it and seeks past its end. A caller
 * therefore ascends out of one chunk before it searches for a sibling. A failed open leaves pFile
 * null and the stack empty.
 */
#include "audio/files/RiffReader.h"

#include <sys/stat.h>

#include <cstring>

namespace {

uint32_t readU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool seekTo(FILE* file, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
}

}  // namespace

bool RiffChunk::readHeader(FILE* file) {
    sId[0] = sFormType[0] = 0;
    iSize = 0;
    off_t here = ftello(file);
    if (here < 0) return false;
    iHeaderStart = uint64_t(here);
    unsigned char header[8];
    if (fread(header, 1, 8, file) != 8) return false;
    std::memcpy(sId, header, 4);
    sId[4] = 0;
    iSize = readU32(header + 4);
    iDataStart = iHeaderStart + 8;
    if (std::strcmp(sId, "RIFF") == 0 || std::strcmp(sId, "LIST") == 0) {
        unsigned char form[4];
        // A declared size below 4 cannot hold the form type; refusing it also keeps the
        // subtraction below from wrapping to almost 4 GiB.
        if (iSize < 4 || fread(form, 1, 4, file) != 4) return false;
        std::memcpy(sFormType, form, 4);
        sFormType[4] = 0;
        iSize -= 4;
        iDataStart += 4;
    }
    // With data at 44 and a size of 5, the end is 50: 49 plus the pad byte.
    iEnd = iDataStart + iSize + (iSize & 1u);
    return true;
}

RiffReader::RiffReader(const char* path) {
    if (!path) return;
    pFile = fopen(path, "rb");
    if (!pFile) return;
    struct stat st;
    if (fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode) || !readRiffHeader()) {
        close();
        return;
    }
}

RiffReader::~RiffReader() { close(); }

bool RiffReader::readRiffHeader() {
    vChunkStack.clear();
    if (!pFile) return false;
    struct stat st;
    if (fstat(fileno(pFile), &st) != 0) return false;
    iFileSize = uint64_t(st.st_size);
    if (!seekTo(pFile, 0)) return false;
    RiffChunk chunk;
    if (!chunk.readHeader(pFile) || std::strcmp(chunk.sId, "RIFF") != 0) return false;
    iRiffSize = chunk.iSize;
    vChunkStack.push_back(chunk);
    return true;
}

// The pointer leads into the stack's top entry, so it may go stale once a chunk is pushed or
// popped.
const char* RiffReader::currentChunkId() const { return vChunkStack.empty() ? nullptr : vChunkStack.back().sId; }

uint32_t RiffReader::currentChunkSize() const { return vChunkStack.empty() ? 0 : vChunkStack.back().iSize; }

const char* RiffReader::currentFormType() const {
    if (vChunkStack.empty() || !vChunkStack.back().sFormType[0]) return nullptr;
    return vChunkStack.back().sFormType;
}

uint64_t RiffReader::parentEnd(const RiffChunk& parent) const {
    // Writers that stream often leave the top chunk's size too large (or 0xFFFFFFFF): the
    // file's end bounds the walk instead.
    uint64_t end = parent.iEnd;
    if (end > iFileSize) end = iFileSize;
    return end;
}

uint64_t RiffReader::bytesPresentInCurrentChunk() const {
    if (vChunkStack.empty()) return 0;
    const RiffChunk& c = vChunkStack.back();
    if (c.iDataStart >= iFileSize) return 0;
    uint64_t present = iFileSize - c.iDataStart;
    return present < c.iSize ? present : c.iSize;
}

bool RiffReader::findChunk(const char* id) {
    sMalformed = nullptr;
    if (vChunkStack.empty() || !pFile) return false;
    const RiffChunk parent = vChunkStack.back();
    const uint64_t end = parentEnd(parent);
    if (id && !seekTo(pFile, parent.iDataStart)) return false;
    while (true) {
        off_t here = ftello(pFile);
        if (here < 0 || uint64_t(here) >= end) break;
        // A header that does not fit before the parent's end is trailing junk.
        if (uint64_t(here) + 8 > end) break;
        RiffChunk chunk;
        if (!chunk.readHeader(pFile)) break;
        // Only the data chunk may be cut short by the file's end (a file still being written,
        // or one whose writer never fixed the size); any other chunk must fit its parent.
        bool isData = std::strcmp(chunk.sId, "data") == 0;
        // The test uses the unpadded size, so a last chunk of odd size whose pad byte is missing
        // still passes. The seek to iEnd then lands past the end, and the loop's first test stops
        // the walk.
        if (!isData && chunk.iDataStart + chunk.iSize > end) {
            sMalformed = "chunk size past the end of the file";
            break;
        }
        if (!id || std::strcmp(chunk.sId, id) == 0) {
            vChunkStack.push_back(chunk);
            return true;
        }
        if (isData && chunk.iDataStart + chunk.iSize > end) break;  // nothing can follow it
        if (!seekTo(pFile, chunk.iEnd)) return false;
    }
    // A search that runs out rewinds to the first sub-chunk, so a following null-id search starts
    // from there.
    seekTo(pFile, parent.iDataStart);
    return false;
}

// The RIFF chunk itself stays on the stack: with fewer than two entries this returns false. The
// entry is popped even if the seek fails.
bool RiffReader::ascend() {
    if (vChunkStack.size() < 2 || !pFile) return false;
    bool ok = seekTo(pFile, vChunkStack.back().iEnd);
    vChunkStack.pop_back();
    return ok;
}

void RiffReader::close() {
    if (pFile) fclose(pFile);
    pFile = nullptr;
    vChunkStack.clear();
}
