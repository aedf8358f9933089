#pragma once

#include <atomic>
#include <memory>

// The life of one object as others may follow it without owning it. The object holds a
// Lifetime (a member, made with it) and ends it as its destruction begins: end() is the first
// statement of the destructor of its most derived class, before any part of the object is torn
// down (a class that others derive from ends it first in its own destructor too, for objects of
// that class itself; the member's own destructor is only the last resort). Whoever must notice
// the deletion keeps the slot (a WeakRef, or a Lua handle): the slot outlives the object and
// reads false once it has ended, so a follower never reaches the deleted object, nor another
// object made later at its address.
//
// Threads: ending and asking are atomic, so the object may die on any thread and any thread may
// ask. But an answer is a check at one moment, not a hold: nothing keeps the object from being
// deleted right after it. A follower may use the object it was given only on a thread whose use
// its deletion cannot overlap: the thread that deletes objects of that kind (the main thread for
// the sound objects, the signals, the mixers, the rings and everything scripts hold handles to),
// or a thread the deleting one waits for before the object goes. On any other thread a follower
// only compares what get() gives or lets the handle go (the mixer's passes do so with the
// handles of its request queues).
class Lifetime {
public:
    using Slot = std::shared_ptr<const std::atomic<bool>>;

    Lifetime() : poAlive(std::make_shared<std::atomic<bool>>(true)) {}
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // The object is going: every follower reads it as gone from now on.
    void end() { poAlive->store(false, std::memory_order_release); }
    Slot slot() const { return poAlive; }

private:
    std::shared_ptr<std::atomic<bool>> poAlive;
};

// Follows an object of a class with `const Lifetime& lifetime() const`: get() gives the object
// while it exists and null once its lifetime has ended. Any thread may ask; only the threads
// named above may use the object given.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* object) : poObject(object), poSlot(object ? object->lifetime().slot() : nullptr) {}
    T* get() const { return poSlot && poSlot->load(std::memory_order_acquire) ? poObject : nullptr; }
    void reset() {
        poObject = nullptr;
        poSlot.reset();
    }

private:
    T* poObject = nullptr;
    Lifetime::Slot poSlot;
};
