#pragma once

#include <cstddef>
#include <vector>

namespace mm {

// A first-in first-out queue over one ring allocated when it is made: pushing and popping never
// allocate while it holds no more than its capacity (a push that finds it full doubles it). The
// block queues of a handle live on the callback threads, which must not allocate: a handle has
// at most a few tens of blocks and messages in flight, well below the capacity.
template <class T>
class BlockQueue {
public:
    explicit BlockQueue(size_t capacity = 128) : slots_(capacity > 0 ? capacity : 1) {}

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T& front() { return slots_[head_]; }
    const T& front() const { return slots_[head_]; }
    T& operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
    const T& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }

    void push_back(const T& value) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) % slots_.size()] = value;
        ++size_;
    }
    void pop_front() {
        if (size_ == 0) return;
        head_ = (head_ + 1) % slots_.size();
        --size_;
    }
    void clear() { head_ = size_ = 0; }

private:
    void grow() {
        std::vector<T> bigger(slots_.size() * 2);
        for (size_t i = 0; i < size_; ++i) bigger[i] = (*this)[i];
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace mm
