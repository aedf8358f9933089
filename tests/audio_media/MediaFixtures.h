#pragma once

// Media fixtures made at test time with the ffmpeg command's own encoders: a known tone and a
// white bar on black whose left edge lies at x = frame number (25 pictures a second).

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace mediatest {

// The folder for this process's fixtures (made once).
inline const std::string& fixtureDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/nuv_media_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Runs ffmpeg with the arguments (no shell); true when it succeeded.
inline bool runFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Fixture {
    int rate = 44100;
    int channels = 2;
    double seconds = 2.0;
    bool audio = true;
    bool video = true;
    bool subtitles = false;
    const char* audioCodec = "aac";  // "pcm_s16le" needs the ".mov" container
    const char* container = "mp4";
};

// Left: 0.5 cos(2 pi 441 t); right: 0.25 sin(2 pi 882 t). Mono is the left channel.
inline double toneLeft(double t) { return 0.5 * std::cos(2 * M_PI * 441.0 * t); }
inline double toneRight(double t) { return 0.25 * std::sin(2 * M_PI * 882.0 * t); }

inline std::string fixtureName(const Fixture& f) {
    char name[160];
    std::snprintf(name, sizeof name, "/f_%d_%d_%g_%d%d%d_%s.%s", f.rate, f.channels, f.seconds, int(f.audio),
                  int(f.video), int(f.subtitles), f.audioCodec, f.container);
    return fixtureDir() + name;
}

// Makes the fixture (once per process); its path, or "" when ffmpeg failed.
inline std::string makeFixture(const Fixture& f) {
    const std::string path = fixtureName(f);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    char dur[32];
    std::snprintf(dur, sizeof dur, "%g", f.seconds);
    std::vector<std::string> a;
    if (f.video) {
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           std::string("color=c=black:s=320x32:r=25:d=") + dur + "[b];color=c=white:s=8x32:r=25:d=" +
                               dur + "[w];[b][w]overlay=x='floor(t*25+0.5)':y=0:shortest=1:format=rgb,format=yuv420p"});
    }
    if (f.audio) {
        const std::string expr = f.channels == 2 ? "0.5*cos(2*PI*441*t)|0.25*sin(2*PI*882*t)" : "0.5*cos(2*PI*441*t)";
        a.insert(a.end(), {"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=" + std::to_string(f.rate) + ":d=" + dur});
    }
    std::string srt;
    if (f.subtitles) {
        srt = fixtureDir() + "/subs.srt";
        if (FILE* fp = std::fopen(srt.c_str(), "w")) {
            std::fputs("1\n00:00:00,000 --> 00:00:01,000\nhello\n\n2\n00:00:01,000 --> 00:00:02,000\nagain\n", fp);
            std::fclose(fp);
        }
        a.insert(a.end(), {"-i", srt});
    }
    if (f.video) a.insert(a.end(), {"-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-g", "25"});
    if (f.audio) a.insert(a.end(), {"-c:a", f.audioCodec, "-b:a", "256k"});
    if (f.subtitles) a.insert(a.end(), {"-c:s", "mov_text"});
    int inputs = int(f.video) + int(f.audio) + int(f.subtitles);
    for (int i = 0; i < inputs; ++i) a.insert(a.end(), {"-map", std::to_string(i)});
    a.insert(a.end(), {"-t", dur, path});
    return runFfmpeg(a) ? path : std::string();
}

// Writes bytes to a file of the fixture folder; its path.
inline std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = fixtureDir() + "/" + name;
    if (FILE* fp = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
    }
    return path;
}

inline std::vector<unsigned char> readFile(const std::string& path) {
    std::vector<unsigned char> v;
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) v.insert(v.end(), buf, buf + n);
        std::fclose(fp);
    }
    return v;
}

// The left edge of the white bar in one RGBA row (first column brighter than mid grey); -1.
inline int barColumn(const unsigned char* row, int width) {
    for (int x = 0; x < width; ++x)
        if (row[x * 4] > 128 && row[x * 4 + 1] > 128 && row[x * 4 + 2] > 128) return x;
    return -1;
}

}  // namespace mediatest
