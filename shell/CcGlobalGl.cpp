/*
 * Sets a file-local light position to fixed coordinates on init.
 */
#include "engine/CCGeometry.h"
#include "shell/base/CcGlobal.h"

namespace {
cocos2d::Vec3 lightPosition;
}

void CcGlobal::init() { lightPosition = cocos2d::Vec3(512, 1000, -5000); }
