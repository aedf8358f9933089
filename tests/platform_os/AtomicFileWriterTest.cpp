// Writing a file whole or not at all: through a temporary file beside the target and a rename,
// on real files in a fresh folder; a full disk is stood in for by the process's file-size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
