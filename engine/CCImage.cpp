#include "engine/CCImage.h"

#include <cstring>

#include "engine/CCLog.h"

namespace cocos2d {

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int bitsPerComponent, bool preMulti) {
    if (!data || width <= 0 || height <= 0 || bitsPerComponent != 8) {
        log("Image::initWithRawData: invalid arguments");
        return false;
    }
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (need / 4 / static_cast<size_t>(width) != static_cast<size_t>(height) || dataLen < 0 ||
        static_cast<size_t>(dataLen) < need) {
        log("Image::initWithRawData: %lld bytes do not hold %d x %d pixels", static_cast<long long>(dataLen),
            width, height);
        return false;
    }
    _data.assign(data, data + need);
    _width = width;
    _height = height;
    _preMulti = preMulti;
    return true;
}

}  // namespace cocos2d
