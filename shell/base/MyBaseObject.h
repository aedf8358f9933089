#pragma once

// Root of the program's own classes that have no engine base: only a virtual destructor,
// so that every subclass can be deleted through a MyBaseObject pointer. The classes that
// scripts hold handles to carry a Lifetime of their own (engine/Lifetime.h), which their
// handles follow.
class MyBaseObject {
public:
    MyBaseObject() = default;
    MyBaseObject(const MyBaseObject&) = default;
    MyBaseObject& operator=(const MyBaseObject&) = default;
    virtual ~MyBaseObject();
};
