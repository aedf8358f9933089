#pragma once

// Root of the program's own classes that have no engine base: only a virtual destructor,
// so that every subclass can be deleted through a MyBaseObject pointer.
class MyBaseObject {
public:
    MyBaseObject() = default;
    virtual ~MyBaseObject() = default;
};
