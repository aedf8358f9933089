#pragma once

#include "shell/base/Subsystems.h"

class LocalHttpServer;

// The program's parts joined together: the shell's start-up, per-run clean-up and exit reach the
// sound facade, the browser link and module nuv; the posted-message queue reaches the note
// detector; the browser link reaches the shell's relaunch and window restore. app/ is the one
// place that knows every part; main installs one of these before the first run.
class PlayerSubsystems final : public Subsystems {
public:
    PlayerSubsystems();
    ~PlayerSubsystems() override;
    PlayerSubsystems(const PlayerSubsystems&) = delete;
    PlayerSubsystems& operator=(const PlayerSubsystems&) = delete;

    // The browser link's local server: made and listening before the first run (on
    // NUV_BROWSER_PORT when it names a port), stopped and joined at exit.
    void startHttpServer();
    void stopHttpServer() override;

    void registerScriptModules(lua_State* L) override;
    void createHttpObject() override;
    void destroyHttpObject() override;
    void setScriptTypeFromBrowserString() override;
    void soundCleanUpForRelaunch() override;
    void soundDestroyInstance() override;
    void waveInDidEnterBackground() override;
    void waveInWillEnterForeground() override;
    void webViewDestroyInstance() override;
    void restartNoteDetection() override;
    void requestRelaunch(bool destroyGlView) override;
    void restoreMinimisedWindow() override;
    double mediaFileSecondsDuration(const std::string& path) override;
    cocos2d::Size mediaFileVideoSize(const std::string& path) override;

private:
    LocalHttpServer* poHttpServer = nullptr;
};
