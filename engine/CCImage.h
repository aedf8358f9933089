#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {

// Decoded pixels in memory: RGBA, 8 bits per component, rows as given (the first row is the top).
class Image : public Ref {
public:
    Image() = default;
    ~Image() override = default;

    // Copies width x height RGBA pixels from data (dataLen bytes, at least width*height*4).
    // Only 8 bits per component are supported. False (and the image unchanged) on bad input.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                         bool preMulti = false);
    // Decodes a PNG file (found through the file lookup) or PNG bytes into RGBA, rows top
    // first, straight alpha. False with a log line when it cannot be read.
    bool initWithImageFile(const std::string& path);
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Writes the pixels as a PNG file (rows top first).
    bool saveToFile(const std::string& path) const;

    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    const unsigned char* getData() const { return _data.empty() ? nullptr : _data.data(); }
    ssize_t getDataLen() const { return static_cast<ssize_t>(_data.size()); }
    bool hasPremultipliedAlpha() const { return _preMulti; }

private:
    std::vector<unsigned char> _data;
    int _width = 0;
    int _height = 0;
    bool _preMulti = false;
};

}  // namespace cocos2d
