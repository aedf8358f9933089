// The guide's example app (resources/examples/first-app) run as a user runs it: the real
// nuvplayer with the app folder as its resource root, on the virtual loopback device, in a
// window under Xvfb. What it hears is what it logs (the level, each note of its scale); what it
// shows is read from a frame captured while the scale plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CCImage.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

namespace {

const std::vector<int> kScale = {60, 62, 64, 65, 67, 69, 71, 72};
constexpr int kWidth = 800, kHeight = 450;
// The capture frame: 1.5 s into the run at 60 frames a second, inside the first pass of the
// scale (from about 0.6 s to 3.8 s).
constexpr int kCaptureFrame = 90;

struct Rgb {
    int r, g, b;
};

class FirstApp : public ::testing::Test {
protected:
    nuvtest::TempDir wr;
    cocos2d::Image* image = nullptr;

    void TearDown() override {
        if (image) image->release();
    }
    nuvtest::PlayerResult run() {
        auto r =
            nuvtest::runPlayer({{"NUV_RESOURCE_ROOT", std::string(NUV_SOURCE_DIR) + "/resources/examples/first-app"},
                                {"NUV_WRITABLE_PATH", wr.path()},
                                {"NUV_AUDIO", "virtual"},
                                {"NUV_DEMO_SECONDS", "9"},
                                {"NUV_CAPTURE_PNG", wr / "frame.png"},
                                {"NUV_CAPTURE_FRAME", std::to_string(kCaptureFrame)}},
                               60);
        const std::string png = nuvtest::readFile(wr / "frame.png");
        image = new cocos2d::Image();
        loaded = !png.empty() && image->initWithImageData(reinterpret_cast<const unsigned char*>(png.data()),
                                                          static_cast<ssize_t>(png.size()));
        return r;
    }
    // (x, y) with y counted from the bottom, as the scene counts.
    Rgb at(int x, int y) const {
        const unsigned char* p =
            image->getData() + (static_cast<size_t>(image->getHeight() - 1 - y) * image->getWidth() + x) * 4;
        return {p[0], p[1], p[2]};
    }
    bool loaded = false;
};

// The numbers of the log lines "first-app: <what> <number>" in order.
std::vector<double> logged(const std::string& output, const std::string& what) {
    std::vector<double> values;
    const std::regex line("first-app: " + what + " ([0-9.]+)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        values.push_back(std::atof((*it)[1].str().c_str()));
    return values;
}

bool isWave(Rgb p) { return p.g > 150 && p.r < 150 && p.b < 170; }
bool isBar(Rgb p) { return p.r > 200 && p.g > 90 && p.g < 190 && p.b < 80; }
bool isNoteText(Rgb p) { return p.r > 180 && p.g > 150 && p.b < 120; }

TEST_F(FirstApp, HearsItsScaleAndShowsTheLevelTheNoteAndTheWaveform) {
    if (!getenv("DISPLAY")) NUV_SKIP_WITHOUT_DISPLAY("no display");
    const nuvtest::PlayerResult r = run();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("first-app: finished after 9 s"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("scriptError"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("first-app: no"), std::string::npos) << r.output;  // no window, sound or font
    EXPECT_NE(r.output.find("scheduled at frame"), std::string::npos) << r.output;

    // Heard: both passes of the scale, note by note in order, and no note outside it.
    const std::vector<double> heard = logged(r.output, "heard note");
    std::vector<int> twice = kScale;
    twice.insert(twice.end(), kScale.begin(), kScale.end());
    size_t matched = 0;
    for (double n : heard) {
        EXPECT_NE(std::find(kScale.begin(), kScale.end(), int(n)), kScale.end()) << n;
        if (matched < twice.size() && int(n) == twice[matched]) ++matched;
    }
    EXPECT_EQ(matched, twice.size()) << r.output;

    // The level: silence before the scale, the tone while it plays (the virtual microphone hears
    // the output at half its level: 0.5 x 100 / 127), silence in the pause, the tone again.
    const std::vector<double> levels = logged(r.output, "level");
    ASSERT_GT(levels.size(), 20u) << r.output;
    EXPECT_LT(levels.front(), 0.01);
    EXPECT_LT(*std::max_element(levels.begin(), levels.end()), 0.45);
    auto loud = [](double v) { return v > 0.3; };
    const auto firstPass = std::find_if(levels.begin(), levels.end(), loud);
    const auto pause = std::find_if(firstPass, levels.end(), [](double v) { return v < 0.02; });
    EXPECT_TRUE(std::find_if(pause, levels.end(), loud) != levels.end()) << "no second pass after a pause\n"
                                                                         << r.output;

    // Shown: the frame was captured while the first pass played (the log puts it between the
    // first note heard and the last).
    const size_t captured = r.output.find("Frame " + std::to_string(kCaptureFrame) + " captured to");
    ASSERT_NE(captured, std::string::npos) << r.output;
    EXPECT_LT(r.output.find("heard note 60"), captured) << r.output;
    EXPECT_GT(r.output.find("heard note 72"), captured) << r.output;
    ASSERT_TRUE(loaded) << r.output;
    ASSERT_EQ(image->getWidth(), kWidth);
    ASSERT_EQ(image->getHeight(), kHeight);

    // The waveform: a green line across the upper panel that swings around its centre line (310)
    // within its full-scale band (310 +- 110).
    int wavePixels = 0, top = -1, bottom = kHeight, columns = 0;
    for (int x = 20; x < kWidth - 20; ++x) {
        bool inColumn = false;
        for (int y = 0; y < kHeight; ++y)
            if (isWave(at(x, y))) {
                ++wavePixels;
                inColumn = true;
                top = std::max(top, y);
                bottom = std::min(bottom, y);
            }
        columns += inColumn;
    }
    EXPECT_GT(columns, (kWidth - 40) * 9 / 10);
    EXPECT_GT(top - 310, 20) << "the waveform does not swing";
    EXPECT_GT(310 - bottom, 20) << "the waveform does not swing";
    EXPECT_LE(top, 310 + 111);
    EXPECT_GE(bottom, 310 - 111);

    // The level bar: orange from its left end (152) to twice the level of the full bar
    // (152 to 778), about 0.35 x 2 of it.
    int barEnd = 0;
    for (int x = 152; x < kWidth; ++x)
        if (isBar(at(x, 130))) barEnd = x;
    EXPECT_TRUE(isBar(at(160, 130)));
    const double shownLevel = (barEnd - 152) / 626.0 / 2;
    EXPECT_GT(shownLevel, 0.25) << barEnd;
    EXPECT_LT(shownLevel, 0.45) << barEnd;
    EXPECT_FALSE(isBar(at(160, 100)));

    // The note heard: yellow glyphs right of "NOTE".
    int notePixels = 0;
    for (int x = 150; x < 300; ++x)
        for (int y = 30; y < 100; ++y) notePixels += isNoteText(at(x, y));
    EXPECT_GT(notePixels, 200);
    EXPECT_EQ(r.output.find("OpenGL error"), std::string::npos) << r.output;
}

// The last run's script error, kept in the user default "scriptError", is reported at the next
// start and cleared, so the start after that reports nothing.
TEST(FirstAppScriptError, IsReportedOnceAndCleared) {
    nuvtest::TempDir wr;
    nuvtest::writeFile(wr / "UserDefault.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n"
                       "  <entry key=\"scriptError\" value=\"premain.lua:8: attempt to call a nil value\"/>\n"
                       "</userDefaultRoot>\n");
    const std::string report = "first-app: the last run ended with a script error: premain.lua:8: attempt to call";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the start after the error" : "the start after that");
        const nuvtest::PlayerResult r =
            nuvtest::runPlayer({{"NUV_RESOURCE_ROOT", std::string(NUV_SOURCE_DIR) + "/resources/examples/first-app"},
                                {"NUV_WRITABLE_PATH", wr.path()},
                                {"NUV_AUDIO", "virtual"},
                                {"NUV_NULL_GLVIEW", "1"},
                                {"NUV_DEMO_SECONDS", "1"}},
                               30);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(report) != std::string::npos, run == 0) << r.output;
        EXPECT_EQ(r.output.find(report, r.output.find(report) + 1), std::string::npos) << r.output;
        EXPECT_EQ(nuvtest::readFile(wr / "UserDefault.xml").find("attempt to call"), std::string::npos);
    }
}

// Lines without their indentation, blank lines left out.
std::vector<std::string> codeLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(line.substr(first));
    }
    return out;
}

bool containsRun(const std::vector<std::string>& file, const std::vector<std::string>& run) {
    return !run.empty() && std::search(file.begin(), file.end(), run.begin(), run.end()) != file.end();
}

// Every Lua and JavaScript sample of the guide is a piece of the code that the tests run: the
// example apps, the sample page, the script the page's test answers it with, the script of the
// scenario test of what the microphone hears.
TEST(FirstAppGuide, QuotesOnlyCodeThatRuns) {
    const std::string src = NUV_SOURCE_DIR;
    const std::string app = src + "/resources/examples/first-app/src/";
    std::vector<std::vector<std::string>> lua, js;
    for (const char* f : {"premain.lua", "firstapp/text.lua", "firstapp/listen.lua", "firstapp/scale.lua"})
        lua.push_back(codeLines(nuvtest::readFile(app + f)));
    lua.push_back(codeLines(nuvtest::readFile(src + "/resources/examples/browser-app/src/premain.lua")));
    lua.push_back(codeLines(nuvtest::readFile(src + "/tests/browser/ChromiumPageTest.cpp")));
    lua.push_back(codeLines(nuvtest::readFile(src + "/tests/scenario_media/HeardScenarioTest.cpp")));
    js.push_back(codeLines(nuvtest::readFile(src + "/resources/browser/linktest.html")));

    const std::string guide = nuvtest::readFile(src + "/docs/guide.md");
    const std::regex fence("```(lua|js)\n([\\s\\S]*?)```");
    int samples = 0;
    for (std::sregex_iterator it(guide.begin(), guide.end(), fence), end; it != end; ++it, ++samples) {
        const auto sample = codeLines((*it)[2].str());
        const auto& files = (*it)[1].str() == "lua" ? lua : js;
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return containsRun(f, sample); }))
            << "not in the code that runs:\n"
            << (*it)[2].str();
    }
    EXPECT_GT(samples, 0) << "no samples found in docs/guide.md";
}

}  // namespace
