/*
 * Answers the scripts' questions about the application and passes their requests on. Foreground
 * changes are recorded in two atomics, then posted to the message queue and handed to the sound
 * hooks, so scripts can either poll or react to the message. Relaunch calls go to LuaPlayer, media
 * queries to Subsystems, and the folder and dialog calls to the platform helpers.
 */
#include <atomic>
#include <string>

#include "engine/CCLog.h"
#include "platform/os/FileDialog.h"
#include "platform/os/KnownFolders.h"
#include "shell/CcGlobal.h"
#include "shell/LuaPlayer.h"
#include "shell/base/Clocks.h"
#include "shell/base/PostedMessage.h"
#include "shell/base/Subsystems.h"

namespace {
// Written on the main thread; atomic so that other threads may read them.
std::atomic<bool> inForeground{true};
std::atomic<bool> groundChanged{false};
std::string sScriptError;
}  // namespace

void CcGlobal::applicationDidEnterBackground() {
    // Only a real change sets the flag. A second call while already in the background leaves both
    // atomics alone, yet still posts the message and calls the hook.
    if (inForeground) {
        groundChanged = true;
        inForeground = false;
    }
    postMessage(eDidEnterBackground, 0);
    Subsystems::get().waveInDidEnterBackground();
}

// Unlike the background case there is no check of the old state, so the change flag is raised even
// if the application was already in the foreground.
void CcGlobal::applicationWillEnterForeground() {
    groundChanged = true;
    inForeground = true;
    postMessage(eWillEnterForeground, 0);
    Subsystems::get().waveInWillEnterForeground();
}

bool CcGlobal::getInForeground() { return inForeground; }

// Reads and clears in one atomic step, so a change arriving from another thread in between is not
// lost. Several changes between two calls count as one: background then foreground gives true
// once, then false.
bool CcGlobal::getAndResetGroundChanged() { return groundChanged.exchange(false); }

void CcGlobal::relaunch() { LuaPlayer::relaunch(true, "asked for by the scripts"); }

void CcGlobal::cleanUpForRelaunch() { LuaPlayer::purgeRelaunchCaches(); }

std::string CcGlobal::getAndResetScriptError() {
    std::string s;
    s.swap(sScriptError);
    return s;
}

// ---- Instance, folders, dialog, constants, media ----

namespace {
// Stays 0 until the entry point records a value, so isAnotherInstanceRunning answers false before
// that.
std::atomic<uint32_t> singleInstanceMutexError{0};
constexpr uint32_t kErrorAlreadyExists = 183;
}  // namespace

void CcGlobal::setSingleInstanceMutexError(uint32_t error) { singleInstanceMutexError.store(error); }

bool CcGlobal::isAnotherInstanceRunning() { return singleInstanceMutexError.load() == kErrorAlreadyExists; }

std::string CcGlobal::getKnownFolderPath(const std::string& name) {
    if (name == "ProgramFiles") return nuvos::KnownFolders::programFiles();
    if (name == "Downloads") return nuvos::KnownFolders::downloads();
    return "";
}

std::string CcGlobal::chooseFileFromDisk() {
    nuvos::FileDialog::Result r = nuvos::FileDialog::chooseExistingFile("Select a movie file!", "Movie file", "*");
    switch (r.outcome) {
        case nuvos::FileDialog::Outcome::Chosen:
            return r.path;
        case nuvos::FileDialog::Outcome::Cancelled:
            cocos2d::log("You cancelled.\n");
            break;
        case nuvos::FileDialog::Outcome::Unavailable:
        case nuvos::FileDialog::Outcome::Failed:
            cocos2d::log("CDERR_DIALOGFAILURE\n");
            break;
    }
    // Reached by every outcome except Chosen; callers can tell a cancel from a failure only by the
    // log.
    return "";
}

uint32_t CcGlobal::getMsTime() { return msClock(); }

std::string CcGlobal::getPlatformName() { return "linux"; }

int CcGlobal::getCversionNo() { return 2; }

bool CcGlobal::isRelease() { return true; }

bool CcGlobal::isSimulator() { return false; }

double CcGlobal::getFfmpegVideoSecondsDuration(const std::string& path) {
    return Subsystems::get().mediaFileSecondsDuration(path);
}

cocos2d::Size CcGlobal::getFfmpegVideoSize(const std::string& path) {
    return Subsystems::get().mediaFileVideoSize(path);
}

void CcGlobal::setId(int) {}

void CcGlobal::setYliOmena(bool) {}

void CcGlobal::initMyHttpClient() {}
