#include "engine/CCTexture2D.h"

#include <GL/glew.h>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"

namespace cocos2d {
namespace {
bool glAvailable() { return Director::_openGLView && Director::_openGLView->hasGL(); }
}  // namespace

Texture2D::~Texture2D() { releaseGLTexture(); }

void Texture2D::releaseGLTexture() {
    if (_name != 0) {
        GLuint n = _name;
        glDeleteTextures(1, &n);
        _name = 0;
    }
}

bool Texture2D::initWithImage(Image* image) {
    if (!image || image->getWidth() <= 0 || image->getHeight() <= 0 || !image->getData()) return false;
    releaseGLTexture();
    _width = image->getWidth();
    _height = image->getHeight();
    if (!glAvailable()) return true;
    GLuint n = 0;
    glGenTextures(1, &n);
    glBindTexture(GL_TEXTURE_2D, n);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _width, _height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image->getData());
    glBindTexture(GL_TEXTURE_2D, 0);
    _name = n;
    return true;
}

TextureCache::~TextureCache() { removeAllTextures(); }

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (!image) return nullptr;
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        it->second->release();
        it->second = texture;
    } else {
        _textures.emplace(key, texture);
    }
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) return;
    it->second->release();
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    std::map<std::string, Texture2D*> textures;
    textures.swap(_textures);
    for (auto& e : textures) {
        // A sprite may keep the object alive past the context; it must not keep the GL name.
        e.second->releaseGLTexture();
        e.second->release();
    }
}

}  // namespace cocos2d
