#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace nuvos {

// Writes a file whole or not at all. The bytes go to a temporary file beside the target,
// "<target>.tmp<pid>-<n>" (n counts the writers of this process), which replaces the target by
// rename only once every byte is written and synced; a failed or abandoned write leaves the
// target as it was and removes the temporary file. A target that exists and is not a regular
// file (a device, a pipe) is written in place: there is nothing to rename.
//
// The bytes are written with write() or, for many small pieces, through stream() (buffered);
// not both. One writer belongs to one thread at a time.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons a write that was not committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts writing target (a write in progress is abandoned first); false when the temporary
    // file cannot be made (error() tells why).
    bool open(const std::string& target, mode_t mode = 0644);
    bool isOpen() const { return iFd >= 0; }
    // All bytes or false (short writes and interruptions are continued).
    bool write(const void* data, size_t bytes);
    // A stdio stream over the file, made at the first call and owned by the writer (null when
    // not open).
    FILE* stream();
    // Flushes, syncs and closes the file, then renames it over the target. False (the target
    // untouched, the temporary file removed) when any step fails or an earlier write did.
    bool commit();
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();

    // The errno of the first failure since open (0: none), and its text.
    int error() const { return iError; }
    std::string errorText() const;
    const std::string& targetPath() const { return sTarget; }
    // The file the bytes go to: the temporary file, or the target when written in place.
    const std::string& writtenPath() const { return yInPlace ? sTarget : sTemporary; }

private:
    void fail(int error);
    void closeFile();

    std::string sTarget;
    std::string sTemporary;
    int iFd = -1;
    FILE* pStream = nullptr;
    bool yInPlace = false;
    int iError = 0;
};

// Writes size bytes at data to path through an AtomicFileWriter; false on failure, with the
// errno in *error when error is not null.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, int* error = nullptr,
                         mode_t mode = 0644);

// Removes the temporary files that writers of target left behind when their process died
// (killed while writing): "<target>.tmp<pid>" and "<target>.tmp<pid>-<n>" whose process no
// longer exists. Files of live processes (another copy of the program writing) and of this
// process stay. Returns the files removed.
int removeDeadWritersTemporaryFiles(const std::string& target);

}  // namespace nuvos
