/*
 * Holds a malloc'd byte block with a single owner: copying duplicates the bytes, moving hands over
 * the pointer, and destruction frees it. An empty object has a null pointer and size 0, and the
 * setters go through clear() to release the former block first.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace cocos2d {

// A block of bytes that owns its copy.
class Data {
public:
    static const Data Null;

    Data() = default;
    Data(const Data& other) { copy(other._bytes, other._size); }
    Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size) {
        other._bytes = nullptr;
        other._size = 0;
    }
    ~Data() { clear(); }
    Data& operator=(const Data& other) {
        if (this != &other) copy(other._bytes, other._size);
        return *this;
    }
    Data& operator=(Data&& other) noexcept {
        if (this != &other) {
            clear();
            // After clear() this object is empty, so the swap leaves other empty.
            std::swap(_bytes, other._bytes);
            std::swap(_size, other._size);
        }
        return *this;
    }

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return static_cast<ssize_t>(_size); }
    bool isNull() const { return _bytes == nullptr || _size == 0; }

    // Copies size bytes.
    void copy(const unsigned char* bytes, size_t size) {
        // The old block is freed first, so bytes must not point into it. If malloc fails, the
        // object stays empty.
        clear();
        if (size == 0 || bytes == nullptr) return;
        _bytes = static_cast<unsigned char*>(malloc(size));
        if (!_bytes) return;
        memcpy(_bytes, bytes, size);
        _size = size;
    }
    // Takes ownership of a malloc'd buffer.
    void fastSet(unsigned char* bytes, size_t size) {
        // The buffer is later released with free(), and it must not be the one already held.
        clear();
        _bytes = bytes;
        _size = bytes ? size : 0;
    }
    void clear() {
        free(_bytes);
        _bytes = nullptr;
        _size = 0;
    }

private:
    unsigned char* _bytes = nullptr;
    size_t _size = 0;
};

}  // namespace cocos2d
