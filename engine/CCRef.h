#pragma once

#include <cstddef>
#include <vector>

namespace cocos2d {

// Reference-counted engine object. A new Ref has a count of 1; autorelease() hands that
// reference to the pool that the frame loop drains after each frame.
class Ref {
public:
    virtual ~Ref();

    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

    // Script-side identity: a non-zero _luaID means a Lua userdata refers to this object.
    unsigned int _ID;
    int _luaID = 0;
    // The references scripts took with retain(): the most they may release, so that a script
    // never frees an object that other owners (the autorelease pool, a parent) still hold.
    unsigned int _scriptRetainCount = 0;

    // Called from every Ref destructor whose _luaID is set, so the script layer can
    // invalidate the userdata before the memory goes.
    static void (*scriptObjectDestroyedHook)(Ref* object);

protected:
    Ref();

private:
    unsigned int _referenceCount = 1;
};

// The pool of objects autoreleased since the last drain. One process-wide pool, main thread.
class PoolManager {
public:
    static PoolManager* getInstance();
    void addObject(Ref* object);
    // Releases every object added since the last drain (objects added while draining wait for
    // the next one).
    void clear();
    bool contains(Ref* object) const;
    size_t size() const { return _objects.size(); }

private:
    std::vector<Ref*> _objects;
};

template <class T>
inline void safeRelease(T*& p) {
    if (p) {
        p->release();
        p = nullptr;
    }
}

}  // namespace cocos2d
