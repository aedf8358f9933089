// Application services of CcGlobal that need no display: ground flags and their posted codes,
// the window calls with handle 0 before any view, known folders, the file dialog's outcomes,
// constants, the media queries and the light position.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "engine/CCDirector.h"
#include "engine/MainThread.h"
#include "platform/os/FileDialog.h"
#include "shell/CcGlobal.h"
#include "shell/base/Subsystems.h"
#include "support/TestSupport.h"

namespace {

// Returns what handlePostedMessages logs while the capture is alive, one entry per line. The call
// also empties the queue, so tests use it just to discard messages left from before.
std::vector<std::string> drainPostedTexts() {
    nuvtest::LogCapture log;
    CcGlobal::handlePostedMessages();
    return log.lines();
}

// Matches by substring, so text around the message does not matter; a line that holds the text
// twice still counts once.
int countLines(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace

TEST(GroundFlags, BackgroundAndForegroundSetFlagsAndPostCodes39And40) {
    // The changed flag and the message queue are static state that outlives a test. The foreground
    // call gives a known start, but it may set the flag and post a message itself, so both are
    // cleared again after it; otherwise the counts below could be too high.
    drainPostedTexts();
    CcGlobal::getAndResetGroundChanged();
    CcGlobal::applicationWillEnterForeground();
    CcGlobal::getAndResetGroundChanged();
    drainPostedTexts();

    CcGlobal::applicationDidEnterBackground();
    EXPECT_FALSE(CcGlobal::getInForeground());
    // Reading the flag also resets it, so the same change is reported once: true, then false.
    EXPECT_TRUE(CcGlobal::getAndResetGroundChanged());
    EXPECT_FALSE(CcGlobal::getAndResetGroundChanged());

    // A second background changes nothing but still posts.
    CcGlobal::applicationDidEnterBackground();
    EXPECT_FALSE(CcGlobal::getAndResetGroundChanged());
    // Both background calls are drained together here, hence a count of two although the flag
    // changed once.
    auto lines = drainPostedTexts();
    EXPECT_EQ(countLines(lines, "Posted: eDidEnterBackground"), 2);

    CcGlobal::applicationWillEnterForeground();
    EXPECT_TRUE(CcGlobal::getInForeground());
    EXPECT_TRUE(CcGlobal::getAndResetGroundChanged());
    lines = drainPostedTexts();
    EXPECT_EQ(countLines(lines, "Posted: eWillEnterForeground"), 1);
    // Zero shows that the earlier drain removed the two background messages rather than just
    // reading them.
    EXPECT_EQ(countLines(lines, "Posted: eDidEnterBackground"), 0);
}

TEST(WindowServicesWithoutView, HandleZeroFailsWithoutTouchingTheSystem) {
    // A precondition for the whole test: with a view set, handle 0 would name a real window and
    // the calls below could succeed.
    ASSERT_EQ(cocos2d::Director::_openGLView, nullptr);
    cocos2d::MainThread::init();
    EXPECT_FALSE(CcGlobal::closeWindow(0));
    EXPECT_FALSE(CcGlobal::minimizeWindow(0));
    EXPECT_FALSE(CcGlobal::restoreWindow(0));
    EXPECT_FALSE(CcGlobal::moveWindow(0, 10, 10, 100, 100));
    EXPECT_FALSE(CcGlobal::setWindowPos(0, 10, 10, 100, 100));
    EXPECT_FALSE(CcGlobal::setWindowToForeground(0));
    EXPECT_FALSE(CcGlobal::hasFocus(0));
    // This call has no bool to return, so a rectangle of size zero is its failure answer.
    cocos2d::Rect r = CcGlobal::getWindowRect(0);
    EXPECT_EQ(r.size.width, 0);
    EXPECT_EQ(r.size.height, 0);
    CcGlobal::setWindowTitle(nullptr, "ignored");
    EXPECT_FALSE(CcGlobal::yControlPressed());
    EXPECT_FALSE(CcGlobal::yShiftPressed());
    // Negative values are no window ids.
    EXPECT_FALSE(CcGlobal::closeWindow(-5));
    // The restore is never handed to the main thread when there is no view.
    std::atomic<bool> answer{true};
    // The answer starts as true, so a false can come from nowhere but the call. Joining before the
    // read makes sure the thread has finished.
    std::thread([&] { answer = CcGlobal::restoreWindow(0); }).join();
    EXPECT_FALSE(answer.load());
    EXPECT_EQ(cocos2d::MainThread::pending(), 0u);
}

TEST(KnownFolders, DownloadsFromUserDirsAndTheFixedNames) {
    nuvtest::TempDir home;
    // Both variables point into the temporary folder, so the result does not depend on the account
    // that runs the tests.
    nuvtest::ScopedEnv h("HOME", home.path());
    nuvtest::ScopedEnv c("XDG_CONFIG_HOME", home / "config");
    struct Case {
        const char* userDirs;  // null: no file
        std::string expected;
    };
    // $HOME is expanded and a trailing slash is dropped, so "/srv/dl/" gives "/srv/dl". An entry
    // that is just the home folder, a relative path or a file without the download key falls back
    // to Downloads under HOME.
    const Case cases[] = {
        {nullptr, home / "Downloads"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched Files\"\n", home / "Fetched Files"},
        {"XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home / "Downloads"},
        {"XDG_DOWNLOAD_DIR=relative\n", home / "Downloads"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", home / "Downloads"},
    };
    // The cases share one file name, so each must overwrite or remove what the case before it
    // left. In the first case there is nothing to remove, and the result of unlink is ignored.
    for (const Case& k : cases) {
        std::string file = home / "config/user-dirs.dirs";
        if (k.userDirs)
            nuvtest::writeFile(file, k.userDirs);
        else
            unlink(file.c_str());
        EXPECT_EQ(CcGlobal::getKnownFolderPath("Downloads"), k.expected) << (k.userDirs ? k.userDirs : "(none)");
    }
    EXPECT_EQ(CcGlobal::getKnownFolderPath("ProgramFiles"), "/usr/local");
    EXPECT_EQ(CcGlobal::getKnownFolderPath("Desktop"), "");
    EXPECT_EQ(CcGlobal::getKnownFolderPath(""), "");
    // Names are matched with their case: "Downloads" is known, "downloads" gives the same empty
    // answer as an unknown name.
    EXPECT_EQ(CcGlobal::getKnownFolderPath("downloads"), "");
}

// Puts small shell scripts in place of the real dialog program, so each test decides the output
// and exit code that chooseFileFromDisk sees. The program setting is static, so TearDown puts
// "zenity" back for later tests.
class FileDialogTest : public ::testing::Test {
protected:
    void TearDown() override { nuvos::FileDialog::setProgram("zenity"); }
    // The counter gives each script its own file, dialog1.sh, dialog2.sh and so on. The mode
    // change is needed because the script is started as a program and must be executable.
    std::string makeScript(const std::string& body) {
        std::string path = dir / ("dialog" + std::to_string(++_n) + ".sh");
        nuvtest::writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    nuvtest::TempDir dir;

private:
    int _n = 0;
};

TEST_F(FileDialogTest, OutcomesAndTheirLogLines) {
    std::string movie = dir / "clip one.mp4";
    nuvtest::writeFile(movie, "x");
    struct Case {
        std::string script;
        std::string expected;
        const char* logLine;  // null: no line
    };
    // Exit code 0 alone is not enough: the printed path must also be usable, so a missing file and
    // a bare relative name end as failures. Exit code 1 is a cancel, while 255 is a failure. The
    // first case also shows that the newline from echo is removed and the space in the name is
    // kept.
    const Case cases[] = {
        {"echo '" + movie + "'\nexit 0\n", movie, nullptr},
        {"exit 1\n", "", "You cancelled.\n"},
        {"echo '" + dir.path() + "/missing.mp4'\nexit 0\n", "", "CDERR_DIALOGFAILURE\n"},
        {"echo 'relative.mp4'\nexit 0\n", "", "CDERR_DIALOGFAILURE\n"},
        {"exit 255\n", "", "CDERR_DIALOGFAILURE\n"},
    };
    for (const Case& k : cases) {
        nuvos::FileDialog::setProgram(makeScript(k.script));
        nuvtest::LogCapture log;
        EXPECT_EQ(CcGlobal::chooseFileFromDisk(), k.expected) << k.script;
        auto lines = log.lines();
        if (k.logLine) {
            // Stops the test on a wrong count, since reading lines[0] from an empty list would be
            // invalid.
            ASSERT_EQ(lines.size(), 1u) << k.script;
            EXPECT_EQ(lines[0], k.logLine);
        } else {
            EXPECT_TRUE(lines.empty()) << k.script;
        }
    }
}

TEST_F(FileDialogTest, TheArgumentsReachTheProgramWithoutAShell) {
    std::string argsFile = dir / "args.txt";
    std::string movie = dir / "a.mp4";
    nuvtest::writeFile(movie, "x");
    // The script writes each argument on its own line. The title stays one line despite its
    // spaces, and the bar in the filter arrives as text instead of starting a pipe.
    nuvos::FileDialog::setProgram(
        makeScript("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + argsFile + "'; done\necho '" + movie + "'\n"));
    EXPECT_EQ(CcGlobal::chooseFileFromDisk(), movie);
    EXPECT_EQ(nuvtest::readFile(argsFile),
              "--file-selection\n--title=Select a movie file!\n--file-filter=Movie file | *\n");
}

TEST_F(FileDialogTest, NoDialogProgramOnThePathIsTheFailurePath) {
    nuvtest::ScopedEnv path("PATH", dir.path());  // a folder without zenity
    nuvos::FileDialog::setProgram("zenity");
    nuvtest::LogCapture log;
    EXPECT_EQ(CcGlobal::chooseFileFromDisk(), "");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CDERR_DIALOGFAILURE\n");
}

TEST(AppConstants, ConstantsNoOpsAndTheMediaQueries) {
    EXPECT_EQ(CcGlobal::getPlatformName(), "linux");
    EXPECT_EQ(CcGlobal::getCversionNo(), 2);
    EXPECT_TRUE(CcGlobal::isRelease());
    EXPECT_FALSE(CcGlobal::isSimulator());
    // These three calls give nothing back to compare; the test just needs them to return.
    CcGlobal::setId(5);
    CcGlobal::setYliOmena(true);
    CcGlobal::initMyHttpClient();
    EXPECT_EQ(CcGlobal::getAndResetScriptError(), "");

    EXPECT_EQ(CcGlobal::getFfmpegVideoSecondsDuration("/no/such.mp4"), 0.0);
    EXPECT_EQ(CcGlobal::getFfmpegVideoSize("/no/such.mp4"), cocos2d::Size());
    // Answers for "m.mp4" alone, so a matching result proves that the query went through the
    // installed object with its path intact.
    struct MediaAnswers : Subsystems {
        double mediaFileSecondsDuration(const std::string& p) override { return p == "m.mp4" ? 12.5 : 0.0; }
        cocos2d::Size mediaFileVideoSize(const std::string& p) override {
            return p == "m.mp4" ? cocos2d::Size(640, 360) : cocos2d::Size();
        }
    } subsystems;
    Subsystems::install(&subsystems);
    EXPECT_EQ(CcGlobal::getFfmpegVideoSecondsDuration("m.mp4"), 12.5);
    EXPECT_EQ(CcGlobal::getFfmpegVideoSize("m.mp4"), cocos2d::Size(640, 360));
    // The installed pointer refers to a local object, so it must be taken out before the test
    // returns.
    Subsystems::install(nullptr);

    uint32_t a = CcGlobal::getMsTime();
    uint32_t b = CcGlobal::getMsTime();
    // Unsigned subtraction stays right when the counter wraps between the two reads: a =
    // 4294967290 and b = 4 give 10.
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
}

TEST(LightPosition, InitRestoresTheDefault) {
    double x, y, z;
    // Starts from values other than the defaults, so init has something to restore.
    CcGlobal::setLightPosition(1, 2, 3);
    CcGlobal::getLightPosition(x, y, z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);
    CcGlobal::init();
    CcGlobal::getLightPosition(x, y, z);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 1000);
    EXPECT_EQ(z, -5000);
    CcGlobal::setLightPosition(-1, -2, -3);
    // initModelView restores the light too; x stands for the whole position here.
    CcGlobal::initModelView();
    CcGlobal::getLightPosition(x, y, z);
    EXPECT_EQ(x, 512);
}

TEST(GlServicesWithoutContext, NothingReachesGl) {
    ASSERT_EQ(cocos2d::Director::_openGLView, nullptr);
    // Staged data is static, so leftovers from another test would spoil the counts below.
    CcGlobal::reset();
    CcGlobal::pushVertex3F(cocos2d::Vec3(1, 2, 3));
    EXPECT_EQ(CcGlobal::stagedCount(1), 1u);
    nuvtest::LogCapture log;
    // Without a context the answer is buffer name 0, yet the staged vertices are used up and no
    // buffer is recorded.
    EXPECT_EQ(CcGlobal::initGlCoreBufferOfVertex3F(0x8892, 0x88E4), 0u);
    EXPECT_EQ(CcGlobal::stagedCount(1), 0u);
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 0u);
    EXPECT_EQ(CcGlobal::getScreenAsSprite(), nullptr);
    CcGlobal::clearColor(1, 0, 0, 1);
    CcGlobal::swapBuffers();
    CcGlobal::forceImmediateRender();
    // The cast wraps 65537 to 1 before the call; here just the number of staged values matters,
    // under index 5.
    CcGlobal::pushUint16_t(static_cast<uint16_t>(65537));
    EXPECT_EQ(CcGlobal::stagedCount(5), 1u);
    CcGlobal::reset();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CcGlobal::stagedCount(i), 0u);
}
