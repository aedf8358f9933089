/*
 * Reports a dying object's address through an optional hook, loaded once so that the null test and
 * the call use the same pointer.
 */
#include "shell/base/MyBaseObject.h"

std::atomic<void (*)(void* object)> MyBaseObject::objectDeletedHook{nullptr};

MyBaseObject::~MyBaseObject() { nuvObjectDeleted(this); }

void nuvObjectDeleted(void* object) {
    auto hook = MyBaseObject::objectDeletedHook.load(std::memory_order_acquire);
    if (hook && object) hook(object);
}
