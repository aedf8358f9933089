#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class Image;

// A GL texture. Its first row in memory is the top of the picture (texture coordinate v = 0),
// so texture rectangles count from the top-left. Without a GL context the texture keeps only
// its size. Linear filtering and clamped edges by default.
class Texture2D : public Ref {
public:
    enum class PixelFormat { AUTO, RGBA8888, RGB888, AI88, A8, I8 };

    Texture2D() = default;
    ~Texture2D() override;

    // Uploads the image's RGBA pixels when GL is available (the director's view has a context).
    bool initWithImage(Image* image);
    // Uploads w x h pixels of the format from data (dataLen bytes, at least w*h*bytesPerPixel);
    // the caller keeps the data. The content size is the size the texture stands for in points.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    // Replaces a w x h region at (x, y) with pixels of the texture's format.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    unsigned int getName() const { return _name; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Size getContentSize() const { return _contentSize; }
    Size getContentSizeInPixels() const { return Size(static_cast<float>(_width), static_cast<float>(_height)); }
    PixelFormat getPixelFormat() const { return _format; }
    bool hasPremultipliedAlpha() const { return _premultiplied; }
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    // Deletes the GL texture now (its context is current); the object keeps its size.
    void releaseGLTexture();

private:
    bool upload(const void* data, PixelFormat format, int w, int h);

    unsigned int _name = 0;
    int _width = 0;
    int _height = 0;
    Size _contentSize;
    PixelFormat _format = PixelFormat::RGBA8888;
    bool _premultiplied = false;
};

// Textures by key. Adding an image under a key that is already present replaces the entry.
class TextureCache : public Ref {
public:
    TextureCache() = default;
    ~TextureCache() override;

    // Makes a texture from the image and stores it under key; returns it (owned by the cache).
    Texture2D* addImage(Image* image, const std::string& key);
    // The texture of an image file (PNG), loaded through the file lookup on first use; null with
    // a log line when the file is missing or cannot be decoded.
    Texture2D* addImage(const std::string& path);
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    // Releases every texture; their GL names are deleted first (call with the context current).
    void removeAllTextures();
    size_t size() const { return _textures.size(); }

private:
    std::map<std::string, Texture2D*> _textures;
};

}  // namespace cocos2d
