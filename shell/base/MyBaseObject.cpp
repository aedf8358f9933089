/*
 * Defines the virtual destructor out of line, in one place.
 */
#include "shell/base/MyBaseObject.h"

MyBaseObject::~MyBaseObject() = default;
