/*
 * Implements reference counting and the pool that delays a release: autorelease adds no reference,
 * it only queues one release for the next clear.
 */
#include "engine/CCRef.h"

#include <algorithm>

#include "engine/CCData.h"

namespace cocos2d {

const Data Data::Null;

void (*Ref::scriptObjectDestroyedHook)(Ref*) = nullptr;

namespace {
unsigned int nextRefId = 0;
}

Ref::Ref() : _ID(++nextRefId) {}

Ref::~Ref() {
    // Objects without a script identity skip the hook. By now the derived destructors have run, so
    // the hook gets only the Ref part.
    if (_luaID != 0 && scriptObjectDestroyedHook) scriptObjectDestroyedHook(this);
}

void Ref::retain() { ++_referenceCount; }

void Ref::release() {
    if (_referenceCount == 0) return;  // already gone: never delete twice
    if (--_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    PoolManager::getInstance()->addObject(this);
    return this;
}

PoolManager* PoolManager::getInstance() {
    static PoolManager instance;
    return &instance;
}

void PoolManager::addObject(Ref* object) { _objects.push_back(object); }

void PoolManager::clear() {
    std::vector<Ref*> objects;
    // Destructors run below may autorelease more objects; these go into the emptied list and do
    // not disturb the loop.
    objects.swap(_objects);
    for (Ref* o : objects) o->release();
}

bool PoolManager::contains(Ref* object) const {
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

}  // namespace cocos2d
