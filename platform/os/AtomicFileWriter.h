#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace nuvos {

// Writes a file whole or not at all. The bytes go to a temporary file beside the target,
// "<target>.tmp<pid>-<n>" (n counts the writers of this process), created afresh (never a file
// that is already there, never through a link), which replaces the target by rename only once
// every byte is written (and, unless told otherwise, synced); a failed or abandoned write leaves
// the target as it was and removes the temporary file. rename() replaces whatever name is at the
// target and never writes through it, so a link at the target is replaced, not followed.
//
// By default a target that exists and is not a regular file (a device, a pipe) is written in
// place: there is nothing to rename. Writers that must not block or write through a link (a
// pipe with no reader blocks in open(); a link may lead anywhere) refuse such targets instead
// (Options::otherFiles) and, with openAt(), name the target inside a folder they opened
// themselves, so no folder above it is looked up again by path.
//
// The bytes are written with write() or, for many small pieces, through stream() (buffered);
// not both. One writer belongs to one thread at a time.
class AtomicFileWriter {
public:
    // What to do with a target that exists and is not a regular file.
    enum class OtherFiles {
        WriteInPlace,  // open it and write into it (a device, a pipe)
        Refuse,        // fail at open with ELOOP (a link), EISDIR (a folder) or EEXIST
    };
    struct Options {
        mode_t mode = 0644;  // of the new file (less the umask)
        // False: the target's name is examined as it is, and a link there counts as a file that
        // is not regular (refused, or opened with O_NOFOLLOW and so failing with ELOOP).
        bool followLinks = true;
        OtherFiles otherFiles = OtherFiles::WriteInPlace;
        // Sync the bytes to the disk in commit() before the rename. Without it readers still see
        // the old file or the whole new one, but a power cut soon after may lose the new bytes.
        bool sync = true;
    };

    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons a write that was not committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts writing target (a write in progress is abandoned first); false when the temporary
    // file cannot be made or the target is refused (error() tells why).
    bool open(const std::string& target, mode_t mode = 0644);
    bool open(const std::string& target, const Options& options);
    // The same for the file `name` (one path component: no '/', not "." or "..") in the folder
    // open at folderFd. The writer keeps its own duplicate of folderFd until the write ends;
    // targetPath() and writtenPath() are then names inside that folder.
    bool openAt(int folderFd, const std::string& name, const Options& options);
    bool isOpen() const { return iFd >= 0; }
    // All bytes or false (short writes and interruptions are continued).
    bool write(const void* data, size_t bytes);
    // A stdio stream over the file, made at the first call and owned by the writer (null when
    // not open).
    FILE* stream();
    // Flushes, syncs (see Options::sync) and closes the file, then renames it over the target.
    // False (the target untouched, the temporary file removed) when any step fails or an
    // earlier write did.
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
    bool openIn(int folderFd, const std::string& target, const Options& options);
    void fail(int error);
    void closeFile();
    void closeFolder();

    std::string sTarget;
    std::string sTemporary;
    int iFolderFd = -1;  // owned; -1: names are paths (relative to the working folder)
    int iFd = -1;
    FILE* pStream = nullptr;
    bool yInPlace = false;
    bool ySync = true;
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

// Which dead writers' temporary files a removal takes.
enum class LeftoversOf {
    Target,         // of the target alone
    SameExtension,  // of every file in its folder whose name ends with the target's extension
                    // (".wav", compared without case); of the target alone when it has none
};
int removeDeadWritersTemporaryFiles(const std::string& target, LeftoversOf which);
// The same for the file `name` (one path component) in the folder open at folderFd, which is
// neither left nor looked up again by path, so no link above it is followed.
int removeDeadWritersTemporaryFilesAt(int folderFd, const std::string& name, LeftoversOf which = LeftoversOf::Target);

}  // namespace nuvos
