/*
 * Fills an Image with RGBA pixels, copied from raw memory or decoded from PNG by libpng, and
 * writes them back out as PNG. A file is read into memory first and then takes the same path as
 * PNG bytes. The members are set only after the checks and the decoding have succeeded, so a
 * failed call keeps the previous picture.
 */
#include "engine/CCImage.h"

#include <png.h>

#include <cstring>

#include "engine/CCData.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"

namespace cocos2d {

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                            bool preMulti) {
    if (!data || width <= 0 || height <= 0 || bitsPerComponent != 8) {
        log("Image::initWithRawData: invalid arguments");
        return false;
    }
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Dividing back detects a product that wrapped around: 2 x 3 pixels need 24 bytes, and 24 / 4
    // / 2 is 3 again. The sign test comes before the cast, which would turn -1 into a huge length.
    if (need / 4 / static_cast<size_t>(width) != static_cast<size_t>(height) || dataLen < 0 ||
        static_cast<size_t>(dataLen) < need) {
        log("Image::initWithRawData: %lld bytes do not hold %d x %d pixels", static_cast<long long>(dataLen), width,
            height);
        return false;
    }
    _data.assign(data, data + need);
    _width = width;
    _height = height;
    _preMulti = preMulti;
    return true;
}

bool Image::initWithImageFile(const std::string& path) {
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull()) {
        log("Image: cannot read \"%s\"", path.c_str());
        return false;
    }
    if (!initWithImageData(data.getBytes(), data.getSize())) {
        log("Image: \"%s\" is not a readable PNG file", path.c_str());
        return false;
    }
    return true;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen) {
    if (!data || dataLen <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, static_cast<size_t>(dataLen))) return false;
    // Set after the header is read, because reading it stores the file's own format here; the
    // buffer size and the conversion both follow from this value.
    image.format = PNG_FORMAT_RGBA;
    // At the limit the buffer takes 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return false;
    }
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    _data.swap(pixels);
    _width = static_cast<int>(image.width);
    _height = static_cast<int>(image.height);
    _preMulti = false;
    return true;
}

bool Image::saveToFile(const std::string& path) const {
    if (_data.empty() || _width <= 0 || _height <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(_width);
    image.height = static_cast<png_uint_32>(_height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, _data.data(), 0, nullptr) != 0;
    if (!ok) log("Image: cannot write \"%s\"", path.c_str());
    return ok;
}

}  // namespace cocos2d
