/*
 * Turns pixel data into GL textures and caches them by key. Both init methods check their input
 * and then go through upload, which records size and format before it touches GL, so a texture
 * still reports its dimensions without a context. updateWithData and the filter setters work on
 * the GL name that upload leaves behind. TextureCache holds one counted reference for each entry.
 */
#include "engine/CCTexture2D.h"

#include <GL/glew.h>

#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCLog.h"

namespace cocos2d {
namespace {
bool glAvailable() { return Director::_openGLView && Director::_openGLView->hasGL(); }

// RGBA8888 takes the default branch. These sizes must agree with the component layouts in
// glFormat, because upload sends one unsigned byte for each component.
int bytesPerPixel(Texture2D::PixelFormat f) {
    switch (f) {
        case Texture2D::PixelFormat::RGB888:
            return 3;
        case Texture2D::PixelFormat::AI88:
            return 2;
        case Texture2D::PixelFormat::A8:
        case Texture2D::PixelFormat::I8:
            return 1;
        default:
            return 4;
    }
}

void glFormat(Texture2D::PixelFormat f, GLint* internal, GLenum* format) {
    switch (f) {
        case Texture2D::PixelFormat::RGB888:
            *internal = GL_RGB;
            *format = GL_RGB;
            break;
        case Texture2D::PixelFormat::AI88:
            *internal = GL_LUMINANCE_ALPHA;
            *format = GL_LUMINANCE_ALPHA;
            break;
        case Texture2D::PixelFormat::A8:
            *internal = GL_ALPHA;
            *format = GL_ALPHA;
            break;
        case Texture2D::PixelFormat::I8:
            *internal = GL_LUMINANCE;
            *format = GL_LUMINANCE;
            break;
        default:
            *internal = GL_RGBA;
            *format = GL_RGBA;
            break;
    }
}

// The largest unpack alignment that divides the row length.
GLint unpackAlignment(int width, int bpp) {
    // GL rounds every source row up to the alignment, but the rows here are tightly packed. Three
    // RGB888 pixels make 9 bytes, which gives 1; with GL's default of 4 it would step 12 bytes a
    // row and skew the picture. Six such pixels make 18 bytes, which gives 2.
    const int row = width * bpp;
    if (row % 8 == 0) return 8;
    if (row % 4 == 0) return 4;
    if (row % 2 == 0) return 2;
    return 1;
}

constexpr int kMaxSide = 16384;
}  // namespace

Texture2D::~Texture2D() { releaseGLTexture(); }

void Texture2D::releaseGLTexture() {
    // Zero means there is no GL texture, so the destructor deletes nothing after an earlier
    // explicit release.
    if (_name != 0) {
        GLuint n = _name;
        glDeleteTextures(1, &n);
        _name = 0;
    }
}

bool Texture2D::upload(const void* data, PixelFormat format, int w, int h) {
    // Deletes the previous GL texture first, so initialising the same object again does not leak
    // its name.
    releaseGLTexture();
    _width = w;
    _height = h;
    _format = format == PixelFormat::AUTO ? PixelFormat::RGBA8888 : format;
    if (!glAvailable()) return true;
    GLint internal = GL_RGBA;
    GLenum fmt = GL_RGBA;
    glFormat(_format, &internal, &fmt);
    GLuint n = 0;
    glGenTextures(1, &n);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, n);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(w, bytesPerPixel(_format)));
    // GL's default minifying filter needs mipmaps. Only level 0 is uploaded, so without this
    // setting the texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, fmt, GL_UNSIGNED_BYTE, data);
    // Restores GL's default alignment, since this is global state that other uploads would
    // inherit.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    _name = n;
    return true;
}

bool Texture2D::initWithImage(Image* image) {
    if (!image || image->getWidth() <= 0 || image->getHeight() <= 0 || !image->getData()) return false;
    _premultiplied = image->hasPremultipliedAlpha();
    _contentSize = Size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
    return upload(image->getData(), PixelFormat::RGBA8888, image->getWidth(), image->getHeight());
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat format, int w, int h,
                             const Size& contentSize) {
    if (!data || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        log("Texture2D::initWithData: invalid size %d x %d", w, h);
        return false;
    }
    const PixelFormat f = format == PixelFormat::AUTO ? PixelFormat::RGBA8888 : format;
    // A 2 x 2 AI88 texture needs 2 * 2 * 2 = 8 bytes. A longer buffer is accepted and its tail
    // ignored.
    const long long need = static_cast<long long>(w) * h * bytesPerPixel(f);
    if (dataLen < need) {
        log("Texture2D::initWithData: %lld bytes do not hold %d x %d pixels", static_cast<long long>(dataLen), w, h);
        return false;
    }
    _premultiplied = false;
    _contentSize = contentSize;
    return upload(data, f, w, h);
}

bool Texture2D::updateWithData(const void* data, int x, int y, int w, int h) {
    // The region may touch the far edge: in a texture 64 pixels wide, x = 32 with w = 32 passes
    // and w = 33 fails.
    if (!data || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > _width || y + h > _height) return false;
    // Without GL there is nothing to update and the call succeeds. With GL available, a zero name
    // means nothing was uploaded, which is a failure.
    if (!_name) return glAvailable() ? false : true;
    GLint internal = GL_RGBA;
    GLenum fmt = GL_RGBA;
    glFormat(_format, &internal, &fmt);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(w, bytesPerPixel(_format)));
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, fmt, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void Texture2D::setAntiAliasTexParameters() {
    if (!_name) return;
    glBindTexture(GL_TEXTURE_2D, _name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Nearest filtering keeps pixel edges hard when the texture is scaled. The choice belongs to the
// GL texture, so a new upload goes back to linear.
void Texture2D::setAliasTexParameters() {
    if (!_name) return;
    glBindTexture(GL_TEXTURE_2D, _name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TextureCache::~TextureCache() { removeAllTextures(); }

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (!image) return nullptr;
    // The reference from new becomes the cache's own, so storing the texture needs no retain. On
    // failure the release below frees it.
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        // Drops just the cache's reference; a holder that retained the old texture goes on using
        // it.
        it->second->release();
        it->second = texture;
    } else {
        _textures.emplace(key, texture);
    }
    return texture;
}

Texture2D* TextureCache::addImage(const std::string& path) {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    // The resolved path is the key, so names that resolve to the same file share one texture. A
    // name that does not resolve is its own key.
    const std::string key = full.empty() ? path : full;
    if (Texture2D* t = getTextureForKey(key)) return t;
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithImageFile(path)) texture = addImage(image, key);
    // The decoded pixels are needed just for the upload.
    image->release();
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) return;
    // Unlike removeAllTextures, this leaves the GL name alone, so the texture stays drawable for
    // anyone who still holds it.
    it->second->release();
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    std::map<std::string, Texture2D*> textures;
    // Empties the member map before the first release, so the cache no longer lists textures that
    // are being torn down.
    textures.swap(_textures);
    for (auto& e : textures) {
        // A sprite may keep the object alive past the context; it must not keep the GL name.
        e.second->releaseGLTexture();
        e.second->release();
    }
}

}  // namespace cocos2d
