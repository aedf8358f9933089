#pragma once

#include <atomic>
#include <memory>

// The life of one object as others may follow it without owning it. The object holds a
// Lifetime (a member, made with it) and ends it when its destruction begins (end(), at the
// latest the member's own destructor). Whoever must notice the deletion keeps the slot (a
// WeakRef, or a Lua handle): the slot outlives the object and reads false once it has ended,
// so a follower never reaches the deleted object, nor another object made later at its
// address. Ending and asking are atomic: the object may die on any thread.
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
// while it exists and null once its lifetime has ended. Any thread may ask; the object given is
// used under its own thread rules.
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
