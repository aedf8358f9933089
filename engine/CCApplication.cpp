/*
 * Drives one run of the program from launch to teardown. run() calls the subclass's launch hook,
 * then repeats frames of events, queued main-thread work, drawing and waiting until the director's
 * end flag is set. Both a failed launch and a normal end go through purgeRun(), whose order of
 * steps matters. URL opening stands apart: it starts a child process and does not wait for it.
 */
#include "engine/CCApplication.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCRef.h"
#include "engine/CCScriptSupport.h"
#include "engine/MainThread.h"

extern char** environ;

namespace cocos2d {
namespace {
Application* instance = nullptr;
// A function-local static is built on first use, so hooks can be registered from static
// initialisers in any order.
std::vector<std::function<void()>>& runEndHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
}  // namespace

bool Application::yDestroyGlViewOnRelaunch = false;

Application::Application() { instance = this; }

Application::~Application() {
    // A newer Application may have replaced this one, and its pointer must survive.
    if (instance == this) instance = nullptr;
}

Application* Application::getInstance() { return instance; }

void Application::addRunEndHook(std::function<void()> hook) { runEndHooks().push_back(std::move(hook)); }

void Application::runRunEndHooks() {
    for (auto& h : runEndHooks()) h();
}

int Application::run() {
    initGLContextAttrs();
    if (!applicationDidFinishLaunching()) {
        purgeRun();
        return 1;
    }
    Director* d = Director::getInstance();
    if (!d->isEndRequested() && !d->getOpenGLView()) {
        log("The scripts created no GL view: the run ends");
        d->end();
    }
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    while (!d->isEndRequested()) {
        GLView* view = d->getOpenGLView();
        if (view) view->pollEvents();
        MainThread::drain();
        if (!view || view->windowShouldClose()) d->end();
        // Events or drained work may have requested the end, so no further frame is drawn.
        if (d->isEndRequested()) break;
        auto now = clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        if (!d->isAnimationStopped()) d->drawScene(dt);
        // Fetched again because drawing may have changed the view.
        view = d->getOpenGLView();
        if (!view || d->isEndRequested()) continue;
        // At a 1/60 s interval, 5 ms of work leaves about 11.7 ms; an overrun goes negative and
        // skips the wait.
        double wait = d->getAnimationInterval() - std::chrono::duration<double>(clock::now() - now).count();
        if (d->isAnimationStopped()) wait = 0.05;
        if (wait > 0) view->waitEvents(wait);
    }
    purgeRun();
    return 0;
}

void Application::purgeRun() {
    Director* d = Director::getInstance();
    d->releaseSceneAndSchedules();
    ScriptEngineManager::getInstance()->removeScriptEngine();
    // Frees what was autoreleased during the script engine's removal, before the hooks run.
    PoolManager::getInstance()->clear();
    runRunEndHooks();
    // The process always destroys the window between runs: a new run builds its own view.
    d->finish(true);
    yDestroyGlViewOnRelaunch = false;
}

bool Application::openURL(const std::string& url) { return openURL(url.c_str()); }

bool Application::openURL(const char* url) {
    if (!url) return false;
    std::string u(url);
    if (u.compare(0, 7, "http://") != 0 && u.compare(0, 8, "https://") != 0) {
        log("openURL: only http and https URLs are opened");
        return false;
    }
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(u.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        log("openURL: xdg-open could not be started");
        return false;
    }
    // Reap it in the background so no zombie is left.
    std::thread([pid] {
        pthread_setname_np(pthread_self(), "nuv-url-reaper");
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace cocos2d
