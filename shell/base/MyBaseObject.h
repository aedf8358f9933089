#pragma once

#include <atomic>

// Root of the program's own classes that have no engine base: only a virtual destructor,
// so that every subclass can be deleted through a MyBaseObject pointer.
//
// The destructor tells the script layer that the object is going away, so that a handle a
// script still holds stops reaching it. That covers classes whose MyBaseObject part starts
// the object (single inheritance); others call nuvObjectDeleted with the pointer they hand to
// scripts.
class MyBaseObject {
public:
    MyBaseObject() = default;
    MyBaseObject(const MyBaseObject&) = default;
    MyBaseObject& operator=(const MyBaseObject&) = default;
    virtual ~MyBaseObject();

    // Installed by the script bindings; null while there are none. Called from any thread.
    static std::atomic<void (*)(void* object)> objectDeletedHook;
};

// A bound plain object at this address is being deleted (any thread).
void nuvObjectDeleted(void* object);
