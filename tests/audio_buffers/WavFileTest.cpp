// WAV and RIFF reading and writing through real files in a temporary folder: round trips, files
// written by sox, a table of malformed and unsupported inputs, a bounded seeded fuzz loop over
// the reader and write failures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/files/RiffReader.h"
#include "audio/files/WavFile.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Scratch folder for one test. The constructor creates it, file() builds paths inside it without
// touching the disk, and the destructor deletes it with everything left in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // local array. The returned pointer refers to that same array, and path copies it before
        // the array goes out of scope.
        char tmpl[] = "/tmp/nuv_wav_test_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir() {
        // The result goes into a variable first because some compilers still warn about an ignored
        // std::system result when the call is only cast to void.
        int ignored = std::system(("rm -rf '" + path + "'").c_str());
        (void)ignored;
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Names come without the folder, include subfolders, and follow the order of readdir, which is
    // not fixed, so a caller that compares whole lists has to sort them. A folder that cannot be
    // opened gives an empty list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string path;
};

// Little-endian, as RIFF requires, whatever the host's byte order; bits above the sixteenth are
// dropped. For example 0xFFFE is stored as FE FF.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so shorter ids must be padded by the caller,
// as in "fmt " with its trailing space.
void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The size field holds the length without the pad byte. Three bytes of data give a 12-byte chunk:
// 4 for the id, 4 for the size (which says 3), 3 of data and 1 of padding.
Bytes chunk(const char* id, const Bytes& data, bool pad = true) {
    Bytes b;
    putId(b, id);
    put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (pad && (data.size() & 1)) b.push_back(0);
    return b;
}

// Builds the 16-byte format body, plus extra zero bytes for the longer variants: extra 2 gives 18
// bytes and extra 24 gives 40. For 16-bit stereo at 44100 the block align comes out as 4 and the
// byte rate as 176400.
Bytes fmtData(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, unsigned blockAlign = 0,
              size_t extra = 0) {
    Bytes f;
    // Zero means "work it out", so a block align of 0 cannot be asked for here. The integer
    // division also gives 0 for fewer than 8 bits, which is why the 4-bit case passes its own
    // value.
    if (!blockAlign) blockAlign = bits / 8 * channels;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * blockAlign);
    put16(f, blockAlign);
    put16(f, bits);
    for (size_t i = 0; i < extra; ++i) f.push_back(0);
    return f;
}

Bytes extensibleFmt(unsigned channels, unsigned bits, bool pcm) {
    Bytes f = fmtData(0xFFFE, channels, 44100, bits);
    // Counts the bytes that follow this field: 2 for the valid bits, 4 for the channel mask and 16
    // for the GUID. With the 18 bytes up to here the body is 40 bytes long.
    put16(f, 22);
    put16(f, bits);
    put32(f, channels == 2 ? 3 : 4);
    const unsigned char pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    Bytes guid(pcmGuid, pcmGuid + 16);
    if (!pcm) guid[0] = 3;  // IEEE float
    f.insert(f.end(), guid.begin(), guid.end());
    return f;
}

// Each value depends only on the sample's index, starting -500, -463, so ten mono frames and five
// stereo frames give the same 20 bytes. The crafted table relies on this when it compares
// contents.
Bytes samplesData(int frames, int channels) {
    Bytes d;
    for (int i = 0; i < frames * channels; ++i) put16(d, unsigned(int16_t(i * 37 - 500)));
    return d;
}

// The RIFF size counts the form type and the chunks but not the 8 bytes before them. A 24-byte fmt
// chunk and a 28-byte data chunk give a 64-byte file that declares 56. sizeAdjust changes only the
// declared number, so a test can make it disagree with the real length.
Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", int64_t sizeAdjust = 0) {
    Bytes body;
    putId(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    putId(b, "RIFF");
    put32(b, uint32_t(int64_t(body.size()) + sizeAdjust));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The stream is closed on return, so the bytes have been handed to the system before a reader
// opens the path. Truncation keeps the tail of a longer earlier file from surviving when a path is
// reused.
void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened reads as empty, the same as one with no bytes, so tests check the
// size or the contents and not just that the call returned.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// There is no bounds check: callers assert the file size before they look at header fields.
uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct ReadResult {
    bool ok = false;
    Bytes data;
    unsigned channels = 0, rate = 0;
    std::string log;
};

// Runs one complete read and keeps what was printed, so a test can check the outcome and the
// reason together. The inner block destroys the WavFile before the capture ends, which puts
// anything printed during its destruction into the log too. A refused file leaves data empty.
ReadResult readWav(const std::string& path) {
    ReadResult r;
    testing::internal::CaptureStdout();
    {
        WavFile w;
        r.ok = w.openForReading(path.c_str());
        if (r.ok) {
            r.channels = w.iChannels;
            r.rate = w.iSampleRate;
            // Asks for 100 bytes more than the reader reported. A read that ran on past the data
            // chunk would then return too many bytes and fail the callers' size checks; the second
            // resize trims the buffer to what was delivered.
            r.data.resize(w.iDataBytes + 100);
            int n = w.readBytes(r.data.data(), int(r.data.size()));
            r.data.resize(size_t(n));
        }
    }
    r.log = testing::internal::GetCapturedStdout();
    return r;
}

bool haveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

}  // namespace

// The expected numbers follow from 1000 stereo 16-bit frames: 4000 data bytes after a 44-byte
// header make 4044, and the RIFF size leaves out the first 8, giving 4036.
TEST(WavFileWrite, RoundTripAndCanonicalHeader) {
    TempDir dir;
    SamplesBuffer b(1000, true, 48000, 0);
    // The ramp runs from -30000 to 31969, so it fits int16_t without wrapping and no value
    // repeats. A lost, swapped or shifted sample therefore shows in the byte comparison.
    for (int i = 0; i < 2000; ++i) b.samplesStart()[i] = int16_t(i * 31 - 30000);
    std::string path = dir.file("round.wav");
    ASSERT_TRUE(writeWavFile(path.c_str(), b.span()));
    Bytes f = readFile(path);
    ASSERT_EQ(f.size(), 4044u);
    EXPECT_EQ(u32At(f, 4), 4036u);
    EXPECT_EQ(u32At(f, 40), 4000u);
    EXPECT_EQ(0, std::memcmp(f.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(f.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(u32At(f, 24), 48000u);
    EXPECT_EQ(u32At(f, 28), 48000u * 4);
    ReadResult r = readWav(path);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(r.rate, 48000u);
    ASSERT_EQ(r.data.size(), 4000u);
    EXPECT_EQ(0, std::memcmp(r.data.data(), b.samplesStart(), 4000));
    EXPECT_EQ(dir.entries().size(), 1u);  // no temporary file left behind

    // A writer closed without any frames still leaves a valid file: the bare 44-byte header, with
    // a RIFF size of 36 and a data size of 0.
    WavFile empty;
    empty.setPcmFormat(44100, 16, 1);
    ASSERT_TRUE(empty.openForWriting(dir.file("empty.wav").c_str()));
    EXPECT_TRUE(empty.close());
    Bytes e = readFile(dir.file("empty.wav"));
    ASSERT_EQ(e.size(), 44u);
    EXPECT_EQ(u32At(e, 4), 36u);
    EXPECT_EQ(u32At(e, 40), 0u);
}

// An export or recording killed mid-write leaves only its temporary file beside the target; the
// next WAV written to that folder removes the killed writers' files (of every WAV file there)
// and keeps a live writer's, the finished files and other files' leftovers.
TEST(WavFileWrite, KilledWritersTemporaryFilesGoBeforeTheNextWrite) {
    TempDir dir;
    const std::vector<int16_t> frames(20000, 1234);
    // Returns the code a forked child runs. The name is captured by value because the parameter is
    // gone once writerOf returns, while dir and frames are locals of the test and outlive every
    // writer.
    auto writerOf = [&](const std::string& name) {
        return [&dir, &frames, name] {
            WavFile* w = new WavFile();  // left open: the child is killed while writing
            w->setPcmFormat(44100, 16, 1);
            // Without the flush, part of the samples could still sit in the child's stdio buffer
            // and be lost when it is killed, or be missing when the parent measures the live file.
            // _exit ends a failed child without running exit handlers inherited from the parent.
            if (!w->openForWriting(dir.file(name).c_str()) || !w->writeFrames(frames.data(), int(frames.size())) ||
                std::fflush(w->pOutFile) != 0)
                _exit(1);
        };
    };
    // The target of one of the killed writers exists beforehand, so the test can show that neither
    // the kill nor the later cleanup touches the finished file.
    writeFile(dir.file("done.wav"), Bytes{'o', 'l', 'd'});
    // Shaped like a dead writer's temporary file, with the process id of a process that is gone,
    // but its base name is not a WAV file's. Only that difference should save it.
    const std::string otherLeftover = "notes.txt.tmp" + std::to_string(nuvtest::deadProcessId()) + "-0";
    writeFile(dir.file(otherLeftover), Bytes{'n'});
    nuvtest::ForkedWriter live(writerOf("live.wav"));
    ASSERT_TRUE(live.started());
    std::vector<std::unique_ptr<nuvtest::ForkedWriter>> killed;
    // "take.WAV" checks that the cleanup also recognises an upper-case extension, and "done.wav"
    // that it works when the target already exists.
    for (const char* name : {"export.wav", "take.WAV", "done.wav"}) {
        killed.push_back(std::make_unique<nuvtest::ForkedWriter>(writerOf(name)));
        ASSERT_TRUE(killed.back()->started()) << name;
    }
    // The writers are killed only after all of them have started. Killing each one inside the loop
    // above could let the next writer clean up its file, and the count of six below would not
    // hold.
    for (auto& writer : killed) writer->kill();
    std::string liveTemporary;
    // The dash after the process id is part of the match, so process 123 is not confused with
    // 1234.
    for (const std::string& name : dir.entries())
        if (name.rfind("live.wav.tmp" + std::to_string(live.pid()) + "-", 0) == 0) liveTemporary = name;
    ASSERT_NE(liveTemporary, "");
    // Two files written by the test itself, one live temporary file and three from the killed
    // writers.
    EXPECT_EQ(dir.entries().size(), 6u);
    EXPECT_EQ(readFile(dir.file(liveTemporary)).size(), 44u + 2 * frames.size());

    SamplesBuffer b(100, false, 44100, 0);
    // This write triggers the cleanup: of the six entries the three killed ones go and next.wav is
    // added, which leaves the four expected names.
    ASSERT_TRUE(writeWavFile(dir.file("next.wav").c_str(), b.span()));
    std::vector<std::string> names = dir.entries(), expected{"done.wav", liveTemporary, "next.wav", otherLeftover};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "a killed writer's file stayed, or another one went";
    EXPECT_EQ(readFile(dir.file("done.wav")), (Bytes{'o', 'l', 'd'}));
}

TEST(WavFileWrite, Failures) {
    TempDir dir;
    SamplesBuffer b(100, false, 44100, 0);
    b.clear();

    WavFile w;
    EXPECT_FALSE(w.openForWriting(dir.file("missing/x.wav").c_str()));
    EXPECT_EQ(w.sErrorText, "Couldn't open output file");

    // An 8-bit format passes when the file is opened and is refused only once 16-bit frames
    // arrive. Nothing is written by the refused call, so closing still succeeds and leaves just
    // the 44-byte header.
    w.setPcmFormat(44100, 8, 1);
    ASSERT_TRUE(w.openForWriting(dir.file("eight.wav").c_str()));
    int16_t s[4] = {};
    EXPECT_FALSE(w.writeFrames(s, 4));
    EXPECT_EQ(w.sErrorText, "Sample size mismatch");
    EXPECT_TRUE(w.close());
    EXPECT_EQ(readFile(dir.file("eight.wav")).size(), 44u);

    struct Case {
        std::string path;
        bool asUser;  // root writes into read-only folders: as root the write runs as "nobody"
    };
    writeFile(dir.file("plainfile"), Bytes{1});
    mkdir(dir.file("readonly").c_str(), 0555);
    const Case cases[] = {
        {"/dev/full", false},                  // full disk: the flush fails
        {dir.file("missing/x.wav"), false},    // no folder
        {dir.file("plainfile/x.wav"), false},  // a file where the folder should be
        {dir.file("readonly/x.wav"), true},    // read-only folder
        {"", false},
    };
    for (const Case& c : cases) {
        // Each case has its own capture, so a message from one failure cannot satisfy the check of
        // the next.
        testing::internal::CaptureStdout();
        bool ok = true;
        if (c.asUser) {
            nuvtest::AsUnprivilegedUser user({dir.path, dir.file("readonly")});
            EXPECT_TRUE(user.ok());
            ok = writeWavFile(c.path.c_str(), b.span());
        } else {
            ok = writeWavFile(c.path.c_str(), b.span());
        }
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.path;
        EXPECT_NE(log.find("Couldn't write WAV file"), std::string::npos) << c.path << ": " << log;
    }
    // Temporary names continue after the extension, as in "x.wav.tmp...", so ".wav." matches
    // leftovers but not finished files.
    for (const std::string& name : dir.entries())
        EXPECT_EQ(name.find(".wav."), std::string::npos) << name;  // no leftovers
    struct stat st;
    // entries() does not look into subfolders, so the read-only folder needs its own check.
    EXPECT_NE(stat(dir.file("readonly/x.wav").c_str(), &st), 0);

    // A failed write never replaces the previous file.
    std::string keep = dir.file("keep.wav");
    writeFile(keep, Bytes{'o', 'l', 'd'});
    WavFile big;
    big.setPcmFormat(44100, 16, 1);
    // Opening for an existing target must leave it alone, because the samples go to a temporary
    // file first. The negative frame count forces a failed write, and discard() gives up that
    // temporary file instead of moving it over the old one.
    ASSERT_TRUE(big.openForWriting(keep.c_str()));
    EXPECT_FALSE(big.writeFrames(s, -1));
    big.discard();
    EXPECT_EQ(readFile(keep), (Bytes{'o', 'l', 'd'}));
}

TEST(WavFileRead, FilesWrittenBySox) {
    if (!haveSox()) NUV_SKIP("sox is not installed");
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
        unsigned channels, rate;
    } cases[] = {
        {"mono44.wav", "-r 44100 -c 1 -b 16 -e signed-integer", 1, 44100},
        {"stereo48.wav", "-r 48000 -c 2 -b 16 -e signed-integer", 2, 48000},
        {"mono22odd.wav", "-r 22050 -c 1 -b 16 -e signed-integer", 1, 22050},
        {"stereo8k.wav", "-r 8000 -c 2 -b 16 -e signed-integer", 2, 8000},
    };
    for (const Case& c : cases) {
        std::string wav = dir.file(c.name), raw = wav + ".raw";
        // The duration is not a whole number of frames at these rates: 0.3071 s at 22050 Hz is
        // 6771.555. The data length is therefore not a convenient round block size.
        std::string make =
            std::string("sox -n ") + c.args + " '" + wav + "' synth 0.3071 sine 300-3000 gain -3 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // sox's own headerless conversion of the same file is the reference, so the reader's bytes
        // are compared with an independent decoder and not with this project's writer.
        std::string toRaw = "sox '" + wav + "' -t raw -e signed-integer -b 16 '" + raw + "' 2>/dev/null";
        ASSERT_EQ(std::system(toRaw.c_str()), 0);
        ReadResult r = readWav(wav);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.log;
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.data, readFile(raw)) << c.name;
    }
    // Formats the system cannot play are refused with a line that says why.
    const char* refused[] = {"-b 8 -e unsigned-integer",
                             "-b 24 -e signed-integer",
                             "-b 32 -e floating-point",
                             "-b 8 -e u-law",
                             "-e ima-adpcm",
                             "-c 4 -b 16 -e signed-integer"};
    for (const char* args : refused) {
        std::string wav = dir.file("refused.wav");
        std::string make = std::string("sox -n -r 44100 ") + args + " '" + wav + "' synth 0.1 sine 440 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ReadResult r = readWav(wav);
        EXPECT_FALSE(r.ok) << args;
        EXPECT_NE(r.log.find("Unsupported WAV format"), std::string::npos) << args << ": " << r.log;
    }
}

// Crafted files: accepted variants and every kind of bad input, each with its log line.
TEST(WavFileRead, CraftedInputTable) {
    TempDir dir;
    const Bytes pcmMono = fmtData(1, 1, 44100, 16);
    const Bytes pcmStereo = fmtData(1, 2, 44100, 16);
    const Bytes data = chunk("data", samplesData(10, 1));
    Bytes listInfo;
    putId(listInfo, "INFO");
    Bytes isft = chunk("ISFT", Bytes{'L', 'a', 'v', 'f', '5', '9', 0});  // odd: 7 bytes and a pad byte
    listInfo.insert(listInfo.end(), isft.begin(), isft.end());

    // A header with no body. Its size plus the 8 header bytes is exactly 2^32, which wraps to 0 in
    // 32-bit arithmetic, so a walk that added them that way would never move forward.
    Bytes hugeChunk;
    putId(hugeChunk, "junk");
    put32(hugeChunk, 0xFFFFFFF8u);
    Bytes fmtSize8 = chunk("fmt ", Bytes(8, 0));
    Bytes fmtHuge;
    putId(fmtHuge, "fmt ");
    put32(fmtHuge, 0x7FFFFFFFu);
    fmtHuge.insert(fmtHuge.end(), pcmMono.begin(), pcmMono.end());
    // Declares 1000000 bytes but carries 21. The reader is expected to cut this to the end of the
    // file and then down to whole 2-byte frames, giving 20. Placed before the fmt chunk, it
    // swallows that chunk and the file is refused.
    Bytes dataPastEnd;
    putId(dataPastEnd, "data");
    put32(dataPastEnd, 1000000);
    Bytes tail = samplesData(10, 1);
    dataPastEnd.insert(dataPastEnd.end(), tail.begin(), tail.end());
    dataPastEnd.push_back(0x55);  // an odd byte: not a whole frame
    Bytes dataFFFF;
    putId(dataFFFF, "data");
    put32(dataFFFF, 0xFFFFFFFFu);
    dataFFFF.insert(dataFFFF.end(), tail.begin(), tail.end());

    Bytes valid = riff({chunk("fmt ", pcmMono), data});
    // Keeps the 12-byte RIFF header, the 8-byte fmt header and 10 of the 16 format bytes, so the
    // fmt chunk claims more than the file holds.
    Bytes truncatedHeader(valid.begin(), valid.begin() + 30);

    // dataBytes is compared only for accepted files, while log must occur somewhere in the
    // captured output in both cases.
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
        size_t dataBytes;
        const char* log;
    };
    // A row that expects exactly 20 bytes must hold ten samples from samplesData, because the loop
    // then compares the contents as well. In the odd mono row 5 data bytes hold two whole frames,
    // hence 4.
    const std::vector<Case> cases = {
        {"plain", valid, true, 20, ""},
        {"list between fmt and data", riff({chunk("fmt ", pcmMono), chunk("LIST", listInfo), data}), true, 20, ""},
        {"odd chunk and pad byte", riff({chunk("fmt ", pcmMono), chunk("odd ", Bytes(3, 7)), data}), true, 20, ""},
        {"unknown chunks around",
         riff({chunk("bext", Bytes(10, 1)), chunk("fmt ", pcmMono), chunk("fact", Bytes(4, 0)), data,
               chunk("id3 ", Bytes(5, 2))}),
         true, 20, ""},
        {"fmt of 18 bytes", riff({chunk("fmt ", fmtData(1, 1, 44100, 16, 0, 2)), data}), true, 20, ""},
        {"fmt of 40 bytes", riff({chunk("fmt ", fmtData(1, 1, 44100, 16, 0, 24)), data}), true, 20, ""},
        {"extensible 16-bit pcm", riff({chunk("fmt ", extensibleFmt(2, 16, true)), chunk("data", samplesData(5, 2))}),
         true, 20, ""},
        {"riff size too large", riff({chunk("fmt ", pcmStereo), chunk("data", samplesData(5, 2))}, "WAVE", 1000), true,
         20, ""},
        {"data past the end", riff({chunk("fmt ", pcmMono), dataPastEnd}), true, 20, "cut short"},
        {"data size 0xFFFFFFFF", riff({chunk("fmt ", pcmMono), dataFFFF}), true, 20, "cut short"},
        {"odd data length mono", riff({chunk("fmt ", pcmMono), chunk("data", Bytes(5, 1))}), true, 4, ""},
        {"empty data", riff({chunk("fmt ", pcmMono), chunk("data", Bytes())}), true, 0, ""},
        {"not riff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, "Couldn't open file"},
        {"empty file", Bytes(), false, 0, "Couldn't open file"},
        {"truncated header", truncatedHeader, false, 0, "past the end of the file"},
        {"riff only", Bytes{'R', 'I', 'F', 'F'}, false, 0, "Couldn't open file"},
        {"avi form", riff({chunk("fmt ", pcmMono), data}, "AVI "), false, 0, "Couldn't find RIFF, WAVE, or fmt"},
        {"no data chunk", riff({chunk("fmt ", pcmMono)}), false, 0, "Couldn't find data chunk"},
        {"no fmt chunk", riff({data}), false, 0, "Couldn't find RIFF, WAVE, or fmt"},
        {"data before fmt", riff({data, chunk("fmt ", pcmMono)}), true, 20, ""},
        {"data before fmt, a list between",
         riff({chunk("data", samplesData(5, 2)), chunk("LIST", listInfo), chunk("fmt ", pcmStereo)}), true, 20, ""},
        {"odd chunk, data, then fmt",
         riff({chunk("odd ", Bytes(3, 7)), data, chunk("fmt ", fmtData(1, 1, 44100, 16, 0, 2))}), true, 20, ""},
        {"data past the end before fmt", riff({dataPastEnd, chunk("fmt ", pcmMono)}), false, 0,
         "Couldn't find RIFF, WAVE, or fmt"},
        {"chunk size near 2^32", riff({chunk("fmt ", pcmMono), hugeChunk, data}), false, 0, "Couldn't find data chunk"},
        {"huge chunk before fmt", riff({hugeChunk, chunk("fmt ", pcmMono), data}), false, 0,
         "past the end of the file"},
        {"fmt size 8", riff({fmtSize8, data}), false, 0, "Error reading format chunk"},
        {"fmt size 0x7FFFFFFF", riff({fmtHuge}), false, 0, "Couldn't find RIFF, WAVE, or fmt"},
        {"block align 0", riff({chunk("fmt ", fmtData(1, 1, 44100, 16, 0xFFFF) /* replaced below */), data}), false, 0,
         "Unsupported WAV format"},
        {"sample rate 0", riff({chunk("fmt ", fmtData(1, 1, 0, 16)), data}), false, 0, "Unsupported WAV format"},
        {"8-bit", riff({chunk("fmt ", fmtData(1, 1, 44100, 8)), data}), false, 0, "8 bits"},
        {"24-bit", riff({chunk("fmt ", fmtData(1, 2, 44100, 24)), data}), false, 0, "24 bits"},
        {"float", riff({chunk("fmt ", fmtData(3, 1, 44100, 32)), data}), false, 0, "format tag 0x0003"},
        {"extensible float", riff({chunk("fmt ", extensibleFmt(2, 32, false)), data}), false, 0, "format tag 0xFFFE"},
        {"extensible 16-bit non-pcm", riff({chunk("fmt ", extensibleFmt(2, 16, false)), data}), false, 0,
         "format tag 0xFFFE"},
        {"zero channels", riff({chunk("fmt ", fmtData(1, 0, 44100, 16, 2)), data}), false, 0, "0 channels"},
        {"adpcm", riff({chunk("fmt ", fmtData(0x11, 1, 44100, 4, 256)), data}), false, 0, "format tag 0x0011"},
    };
    for (const Case& c0 : cases) {
        Case c = c0;
        if (std::string(c.name) == "block align 0") {
            // fmtData would replace a zero block align by a computed one, so the field is cleared
            // directly. It sits at offset 12, after the tag (2), channels (2), rate (4) and byte
            // rate (4).
            Bytes f = fmtData(1, 1, 44100, 16);
            f[12] = f[13] = 0;
            c.file = riff({chunk("fmt ", f), data});
        }
        std::string path = dir.file("case.wav");
        writeFile(path, c.file);
        ReadResult r = readWav(path);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.log;
        if (c.ok) {
            EXPECT_EQ(r.data.size(), c.dataBytes) << c.name;
        }
        if (c.ok && c.dataBytes == 20 && r.data.size() == 20) {
            EXPECT_EQ(r.data, samplesData(int(c.dataBytes / 2), 1)) << c.name;
        }
        EXPECT_NE(r.log.find(c.log), std::string::npos) << c.name << ": " << r.log;
    }
    ReadResult missing = readWav(dir.file("nothing.wav"));
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.log.find("File does not exist: " + dir.file("nothing.wav")), std::string::npos);
}

// Walks the chunk tree by hand. A successful findChunk enters the chunk and one ascend() leaves it
// again, so the calls have to stay paired for the position to be right.
TEST(RiffReaderWalk, NestedListsAndNextChunk) {
    TempDir dir;
    Bytes inner;
    putId(inner, "INFO");
    Bytes a = chunk("INAM", Bytes(3, 'x'));
    Bytes b = chunk("IART", Bytes(4, 'y'));
    inner.insert(inner.end(), a.begin(), a.end());
    inner.insert(inner.end(), b.begin(), b.end());
    std::string path = dir.file("list.wav");
    writeFile(path, riff({chunk("LIST", inner), chunk("fmt ", fmtData(1, 1, 8000, 16))}));
    RiffReader r(path.c_str());
    ASSERT_NE(r.pFile, nullptr);
    EXPECT_STREQ(r.currentFormType(), "WAVE");
    ASSERT_TRUE(r.findChunk("LIST"));
    EXPECT_STREQ(r.currentFormType(), "INFO");
    // INAM takes 8 + 3 + 1 pad byte and IART 8 + 4, so 24 bytes follow the form type.
    EXPECT_EQ(r.currentChunkSize(), 12u + 12u);  // the form type is not counted
    // A null id accepts whatever chunk comes next at the current level.
    ASSERT_TRUE(r.findChunk(nullptr));
    EXPECT_STREQ(r.currentChunkId(), "INAM");
    // Leaving INAM has to skip its pad byte as well, or the IART header would be read one byte too
    // early.
    EXPECT_TRUE(r.ascend());
    ASSERT_TRUE(r.findChunk(nullptr));
    EXPECT_STREQ(r.currentChunkId(), "IART");
    EXPECT_TRUE(r.ascend());
    EXPECT_FALSE(r.findChunk(nullptr));  // the end of the LIST
    // The failed search did not leave the LIST, so this call is still needed before the fmt chunk
    // beside it can be found.
    EXPECT_TRUE(r.ascend());
    EXPECT_TRUE(r.findChunk("fmt "));
    EXPECT_TRUE(r.ascend());
    EXPECT_FALSE(r.ascend());
}

// Seeded mutations of valid files, bounded in count and time: the reader must answer, never
// crash or hang, and never report more data than the file holds.
TEST(WavFileRead, FuzzBounded) {
    TempDir dir;
    // The fixed seed makes a failing input repeatable. The time limit only decides how far the
    // sequence gets on a slow machine, not which inputs it contains.
    std::mt19937 rng(20240611u);
    Bytes list;
    putId(list, "INFO");
    Bytes isft = chunk("ISFT", Bytes(5, 'z'));
    list.insert(list.end(), isft.begin(), isft.end());
    const std::vector<Bytes> seeds = {
        riff({chunk("fmt ", fmtData(1, 1, 44100, 16)), chunk("data", samplesData(40, 1))}),
        riff({chunk("fmt ", fmtData(1, 2, 48000, 16)), chunk("LIST", list), chunk("data", samplesData(20, 2))}),
        riff({chunk("fmt ", extensibleFmt(2, 16, true)), chunk("odd ", Bytes(3, 1)), chunk("data", samplesData(9, 2))}),
    };
    const std::string path = dir.file("fuzz.wav");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int accepted = 0;
    for (int iteration = 0; iteration < 4000 && std::chrono::steady_clock::now() < deadline; ++iteration) {
        Bytes f = seeds[rng() % seeds.size()];
        int mutations = 1 + int(rng() % 4);
        // A truncation can leave the file empty, and the following mutations would then take a
        // remainder by zero.
        for (int m = 0; m < mutations && !f.empty(); ++m) {
            switch (rng() % 5) {
                case 0:  // one random byte
                    f[rng() % f.size()] = uint8_t(rng());
                    break;
                case 1: {  // a size field near a boundary
                    // The position is any byte of the file, not only a real size field; bytes that
                    // would fall past the end are dropped.
                    size_t at = rng() % f.size();
                    const uint32_t sizes[] = {0, 1, 3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF7u, 0xFFFFFFF8u, 0xFFFFFFFFu};
                    uint32_t v = sizes[rng() % 8];
                    for (int i = 0; i < 4 && at + size_t(i) < f.size(); ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
                    break;
                }
                case 2:  // truncation
                    // The added 1 makes both extremes possible: an empty file and one left at its
                    // full length.
                    f.resize(rng() % (f.size() + 1));
                    break;
                case 3: {  // a chunk id swapped for another
                    const char* ids[] = {"fmt ", "data", "LIST", "RIFF", "WAVE"};
                    size_t at = rng() % f.size();
                    for (int i = 0; i < 4 && at + size_t(i) < f.size(); ++i)
                        f[at + size_t(i)] = uint8_t(ids[rng() % 5][i]);
                    break;
                }
                default:  // junk appended
                    for (int i = int(rng() % 20); i > 0; --i) f.push_back(uint8_t(rng()));
            }
        }
        writeFile(path, f);
        testing::internal::CaptureStdout();
        WavFile w;
        bool ok = w.openForReading(path.c_str());
        if (ok) {
            ++accepted;
            ASSERT_LE(w.iDataBytes, f.size());
            // The remainder needs a nonzero block align, which holds because a format with block
            // align 0 is refused at opening.
            ASSERT_EQ(w.iDataBytes % w.iBlockAlign, 0u);
            // The spare 16 bytes let a read that goes beyond the declared data show up as a wrong
            // count.
            std::vector<unsigned char> buf(f.size() + 16);
            int n = w.readBytes(buf.data(), int(buf.size()));
            ASSERT_EQ(uint32_t(n), w.iDataBytes);
        }
        w.close();
        testing::internal::GetCapturedStdout();
    }
    // If every mutated file were refused, the checks inside the loop would never run and the test
    // would prove little.
    EXPECT_GT(accepted, 0);
}
