// Writing a file whole or not at all: through a temporary file beside the target and a rename,
// on real files in a fresh folder; a full disk is stood in for by the process's file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/AtomicFileWriter.h"
#include "support/TestSupport.h"

namespace {

using nuvos::AtomicFileWriter;
using Names = std::vector<std::string>;

TEST(AtomicFileWriter, ReplacesTheTargetOnlyWhenCommitted) {
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "through the stream" : "through write");
        nuvtest::TempDir dir;
        const std::string target = dir / "settings.xml";
        nuvtest::writeFile(target, "old contents");
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.open(target));
        const std::string temporary = writer.writtenPath();
        EXPECT_EQ(temporary,
                  target + ".tmp" + std::to_string(getpid()) + "-" + temporary.substr(temporary.rfind('-') + 1));
        if (buffered) {
            ASSERT_NE(writer.stream(), nullptr);
            fputs("new contents", writer.stream());
        } else {
            ASSERT_TRUE(writer.write("new contents", 12));
        }
        EXPECT_EQ(nuvtest::readFile(target), "old contents");  // nothing seen before the commit
        ASSERT_TRUE(writer.commit()) << writer.errorText();
        EXPECT_EQ(nuvtest::readFile(target), "new contents");
        EXPECT_EQ(nuvtest::folderEntries(dir.path()), Names{"settings.xml"});
    }
}

TEST(AtomicFileWriter, EveryWriterOfTheProcessHasItsOwnTemporaryFile) {
    nuvtest::TempDir dir;
    AtomicFileWriter first, second;
    ASSERT_TRUE(first.open(dir / "f"));
    ASSERT_TRUE(second.open(dir / "f"));
    EXPECT_NE(first.writtenPath(), second.writtenPath());
    ASSERT_TRUE(first.write("1", 1));
    ASSERT_TRUE(second.write("22", 2));
    ASSERT_TRUE(first.commit());
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(nuvtest::readFile(dir / "f"), "22");  // the last commit wins, whole
    EXPECT_EQ(nuvtest::folderEntries(dir.path()), Names{"f"});
}

// Each way a write can end without its bytes reaching the target: the target keeps its old
// contents and no temporary file is left beside it.
TEST(AtomicFileWriter, AFailedOrAbandonedWriteLeavesTheTargetAsItWas) {
    const std::string big(4096, 'x');
    struct Case {
        const char* name;
        std::function<bool(AtomicFileWriter&)> write;  // the outcome commit() must give
    };
    const Case cases[] = {
        {"disk full on write",
         [&](AtomicFileWriter& w) {
             nuvtest::FileSizeLimit full(100);
             EXPECT_FALSE(w.write(big.data(), big.size()));
             EXPECT_EQ(w.error(), EFBIG);
             EXPECT_FALSE(w.write("more", 4));  // refused after a failure as well
             return false;
         }},
        {"disk full when the stream is flushed",
         [&](AtomicFileWriter& w) {
             nuvtest::FileSizeLimit full(100);
             fputs(big.c_str(), w.stream());
             EXPECT_FALSE(w.commit());
             EXPECT_EQ(w.error(), EFBIG);
             return false;
         }},
        {"abandoned",
         [&](AtomicFileWriter& w) {
             EXPECT_TRUE(w.write("half", 4));
             w.abandon();
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nuvtest::TempDir dir;
        const std::string target = dir / "UserDefault.xml";
        nuvtest::writeFile(target, "old contents");
        {
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.open(target));
            EXPECT_FALSE(c.write(writer));
            EXPECT_FALSE(writer.commit());
        }
        EXPECT_EQ(nuvtest::readFile(target), "old contents");
        EXPECT_EQ(nuvtest::folderEntries(dir.path()), Names{"UserDefault.xml"});
    }
    {
        // A writer that goes without a commit abandons its file.
        nuvtest::TempDir dir;
        {
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.open(dir / "f"));
            ASSERT_TRUE(writer.write("x", 1));
        }
        EXPECT_EQ(nuvtest::folderEntries(dir.path()), Names{});
    }
}

TEST(AtomicFileWriter, TargetsThatCannotBeWrittenAndDevices) {
    nuvtest::TempDir dir;
    AtomicFileWriter writer;
    EXPECT_FALSE(writer.open(dir / "no/such/folder/f"));
    EXPECT_EQ(writer.error(), ENOENT);
    EXPECT_FALSE(writer.open(""));
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_FALSE(writer.commit());

    int error = 0;
    EXPECT_FALSE(nuvos::writeFileAtomically(dir / "no/f", "x", 1, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(nuvos::writeFileAtomically(dir / "f", "abc", 3, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nuvtest::readFile(dir / "f"), "abc");

    // A device is written in place: nothing is renamed over it.
    ASSERT_TRUE(writer.open("/dev/null"));
    EXPECT_EQ(writer.writtenPath(), "/dev/null");
    EXPECT_TRUE(writer.write("abc", 3));
    EXPECT_TRUE(writer.commit()) << writer.errorText();
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The form for writers that must not block or follow links: the target named inside a folder
// the caller opened, links not followed, anything but a regular file refused without being
// opened. Each row starts from a folder holding "f" (as the row makes it) and "outside", a file
// a link may point to, which no row may change.
TEST(AtomicFileWriter, InAFolderWithoutFollowingLinksOrWritingInPlace) {
    AtomicFileWriter::Options options;
    options.mode = 0600;
    options.followLinks = false;
    options.otherFiles = AtomicFileWriter::OtherFiles::Refuse;
    options.sync = false;
    const std::string big(4096, 'x');
    struct Case {
        const char* name;
        std::function<void(const nuvtest::TempDir&)> makeTarget;
        int openError;  // 0: the open succeeds
        // After a good open: writes, and gives the outcome commit() must have.
        std::function<bool(AtomicFileWriter&, const nuvtest::TempDir&)> write;
        std::function<void(const nuvtest::TempDir&)> check;  // what "f" is afterwards
    };
    const auto writeNew = [](AtomicFileWriter& w, const nuvtest::TempDir&) { return w.write("new", 3); };
    const auto isNewFile = [](const nuvtest::TempDir& dir) {
        struct stat st;
        ASSERT_EQ(lstat((dir / "f").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(nuvtest::readFile(dir / "f"), "new");
    };
    const auto isOldFile = [](const nuvtest::TempDir& dir) { EXPECT_EQ(nuvtest::readFile(dir / "f"), "old"); };
    const auto makeOld = [](const nuvtest::TempDir& dir) {
        nuvtest::writeFile(dir / "f", "old");
        chmod((dir / "f").c_str(), 0644);
    };
    const Case cases[] = {
        {"missing target", [](const nuvtest::TempDir&) {}, 0, writeNew, isNewFile},
        {"existing regular file replaced", makeOld, 0, writeNew, isNewFile},
        {"symlinked target",
         [](const nuvtest::TempDir& dir) { ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "f").c_str()), 0); },
         ELOOP, nullptr,
         [](const nuvtest::TempDir& dir) {
             char link[512] = {};
             EXPECT_GT(readlink((dir / "f").c_str(), link, sizeof link - 1), 0);
             EXPECT_EQ(std::string(link), dir / "outside");
         }},
        {"dangling link",
         [](const nuvtest::TempDir& dir) { ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "f").c_str()), 0); },
         ELOOP, nullptr, [](const nuvtest::TempDir& dir) { EXPECT_FALSE(nuvtest::fileExists(dir / "nowhere")); }},
        // Opening a pipe with no reader for writing would block here for good.
        {"FIFO target", [](const nuvtest::TempDir& dir) { ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0); }, EEXIST,
         nullptr,
         [](const nuvtest::TempDir& dir) {
             struct stat st;
             ASSERT_EQ(lstat((dir / "f").c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"folder target", [](const nuvtest::TempDir& dir) { ASSERT_EQ(mkdir((dir / "f").c_str(), 0700), 0); }, EISDIR,
         nullptr, [](const nuvtest::TempDir& dir) { EXPECT_EQ(nuvtest::folderEntries(dir / "f"), Names{}); }},
        {"disk full: the old file stays", makeOld, 0,
         [&](AtomicFileWriter& w, const nuvtest::TempDir&) {
             nuvtest::FileSizeLimit full(100);
             EXPECT_FALSE(w.write(big.data(), big.size()));
             EXPECT_EQ(w.error(), EFBIG);
             return false;
         },
         isOldFile},
        {"the rename fails: what took the name stays", makeOld, 0,
         [](AtomicFileWriter& w, const nuvtest::TempDir& dir) {
             EXPECT_TRUE(w.write("new", 3));
             // A folder takes the target's name between open and commit.
             EXPECT_EQ(unlink((dir / "f").c_str()), 0);
             EXPECT_EQ(mkdir((dir / "f").c_str(), 0700), 0);
             return false;
         },
         [](const nuvtest::TempDir& dir) { EXPECT_EQ(nuvtest::folderEntries(dir / "f"), Names{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nuvtest::TempDir dir;
        nuvtest::writeFile(dir / "outside", "outside");
        c.makeTarget(dir);
        Names before = nuvtest::folderEntries(dir.path());
        if (std::find(before.begin(), before.end(), "f") == before.end()) {
            before.push_back("f");
            std::sort(before.begin(), before.end());
        }
        {
            AtomicFileWriter writer;
            const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            const bool opened = writer.openAt(folder, "f", options);
            ::close(folder);  // the writer holds its own descriptor of the folder
            if (c.openError != 0) {
                EXPECT_FALSE(opened);
                EXPECT_EQ(writer.error(), c.openError) << writer.errorText();
                EXPECT_FALSE(writer.write("x", 1));
                EXPECT_FALSE(writer.commit());
            } else {
                ASSERT_TRUE(opened) << writer.errorText();
                EXPECT_EQ(writer.targetPath(), "f");
                EXPECT_EQ(writer.writtenPath().rfind("f.tmp" + std::to_string(getpid()) + "-", 0), 0u);
                const bool expected = c.write(writer, dir);
                EXPECT_EQ(writer.commit(), expected) << writer.errorText();
            }
        }
        if (c.check) c.check(dir);
        EXPECT_EQ(nuvtest::readFile(dir / "outside"), "outside");
        EXPECT_EQ(nuvtest::folderEntries(dir.path()), before);  // no temporary file left
    }
    {
        // Names that are not one component of the folder, and a folder that is not open.
        nuvtest::TempDir dir;
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        AtomicFileWriter writer;
        for (const char* name : {"", ".", "..", "a/f", "/tmp/f"}) {
            EXPECT_FALSE(writer.openAt(folder, name, options)) << name;
            EXPECT_EQ(writer.error(), EINVAL) << name;
        }
        EXPECT_FALSE(writer.openAt(-1, "f", options));
        EXPECT_EQ(writer.error(), EBADF);
        ::close(folder);
        EXPECT_EQ(nuvtest::folderEntries(dir.path()), Names{});
    }
}

TEST(AtomicFileWriter, TemporaryFilesOfDeadWritersAreRemoved) {
    nuvtest::TempDir dir;
    const std::string target = dir / "UserDefault.xml";
    const std::string dead = std::to_string(nuvtest::deadProcessId());
    const std::string live = std::to_string(getppid());
    const std::string self = std::to_string(getpid());
    for (const std::string& name :
         Names{"UserDefault.xml", "UserDefault.xml.tmp" + dead, "UserDefault.xml.tmp" + dead + "-7",
               "UserDefault.xml.tmp" + live, "UserDefault.xml.tmp" + self + "-0", "UserDefault.xml.tmpnotes",
               "UserDefault.xml.tmp" + dead + "-", "UserDefault.xml.tmp" + dead + "x", "Other.xml.tmp" + dead})
        nuvtest::writeFile(dir / name, "x");
    EXPECT_EQ(nuvos::removeDeadWritersTemporaryFiles(target), 2);
    Names expected{"Other.xml.tmp" + dead,
                   "UserDefault.xml",
                   "UserDefault.xml.tmp" + dead + "-",
                   "UserDefault.xml.tmp" + dead + "x",
                   "UserDefault.xml.tmp" + live,
                   "UserDefault.xml.tmp" + self + "-0",
                   "UserDefault.xml.tmpnotes"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(nuvtest::folderEntries(dir.path()), expected);
    EXPECT_EQ(nuvtest::readFile(target), "x");
    EXPECT_EQ(nuvos::removeDeadWritersTemporaryFiles(dir / "no/such/f"), 0);
}

}  // namespace
