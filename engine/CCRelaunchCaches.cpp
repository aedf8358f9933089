/*
 * Provides the reset calls made between runs; only the initialize counter and the lazily created
 * audio object hold any state here.
 */
#include "engine/CCRelaunchCaches.h"

namespace cocos2d {
namespace {
int renderStateInits = 0;
SimpleAudioEngine* audioEngine = nullptr;
}  // namespace

void RenderState::initialize() { ++renderStateInits; }
int RenderState::initializeCount() { return renderStateInits; }
void Sprite3DCache::destroyInstance() {}
void Sprite3DMaterial::releaseBuiltInMaterial() {}
void Sprite3DMaterial::releaseCachedMaterial() {}
void GLProgramStateCache::destroyInstance() {}

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    if (!audioEngine) audioEngine = new SimpleAudioEngine();
    return audioEngine;
}

void SimpleAudioEngine::end() {
    delete audioEngine;
    // Lets the next getInstance create a new, unpaused object; pointers obtained earlier are
    // invalid.
    audioEngine = nullptr;
}

}  // namespace cocos2d
