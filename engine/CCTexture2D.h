#pragma once

#include <map>
#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class Image;

// A GL texture made from an image. Without a GL context the texture keeps only its size.
class Texture2D : public Ref {
public:
    Texture2D() = default;
    ~Texture2D() override;

    // Uploads the image's RGBA pixels when GL is available (the director's view has a context).
    bool initWithImage(Image* image);

    unsigned int getName() const { return _name; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Size getContentSize() const { return Size(static_cast<float>(_width), static_cast<float>(_height)); }
    // Deletes the GL texture now (its context is current); the object keeps its size.
    void releaseGLTexture();

private:
    unsigned int _name = 0;
    int _width = 0;
    int _height = 0;
};

// Textures by key. Adding an image under a key that is already present replaces the entry.
class TextureCache : public Ref {
public:
    TextureCache() = default;
    ~TextureCache() override;

    // Makes a texture from the image and stores it under key; returns it (owned by the cache).
    Texture2D* addImage(Image* image, const std::string& key);
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    // Releases every texture; their GL names are deleted first (call with the context current).
    void removeAllTextures();
    size_t size() const { return _textures.size(); }

private:
    std::map<std::string, Texture2D*> _textures;
};

}  // namespace cocos2d
