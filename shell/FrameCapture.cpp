/*
 * Saves one chosen frame as an image when the environment asks for it. The installer leaves a hook
 * with the director that counts frames, and at the matching count the viewport is read back from
 * GL, flipped and written through the engine's image class.
 */
#include "shell/FrameCapture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCLog.h"

namespace {

void capture(const std::string& path, unsigned int frame) {
    cocos2d::GLView* view = cocos2d::Director::_openGLView;
    if (!view || !view->hasGL()) return;
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    // The limit keeps each of the two pixel buffers at 1 GiB at most.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    std::vector<unsigned char> rows(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(vp[0], vp[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's first row is the bottom; the file's is the top.
    std::vector<unsigned char> flipped(rows.size());
    const size_t stride = static_cast<size_t>(w) * 4;
    // With h = 3, output row 0 takes GL row 2, row 1 stays and row 2 takes row 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(&rows[static_cast<size_t>(h - 1 - y) * stride], stride, &flipped[static_cast<size_t>(y) * stride]);
    auto* image = new cocos2d::Image();
    if (image->initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), w, h, 8, false) &&
        image->saveToFile(path))
        cocos2d::log("Frame %u captured to %s", frame, path.c_str());
    image->release();
}

}  // namespace

void installFrameCaptureFromEnvironment() {
    const char* path = getenv("NUV_CAPTURE_PNG");
    if (!path || !path[0]) return;
    const char* at = getenv("NUV_CAPTURE_FRAME");
    long frame = at ? strtol(at, nullptr, 10) : 10;
    // Text that is not a number parses to 0 and so becomes frame 1.
    if (frame < 1) frame = 1;
    const std::string file = path;
    // Shared, so that copies of the hook advance the same count.
    auto count = std::make_shared<unsigned long>(0);
    cocos2d::Director::getInstance()->setBeforeSwapHook([file, frame, count] {
        if (++*count == static_cast<unsigned long>(frame)) capture(file, static_cast<unsigned int>(frame));
    });
}
