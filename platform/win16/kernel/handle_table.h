// A table of objects named by 16-bit handles.
//
// Handles are never 0 and never 0xFFFF (both have meanings of their own on the platform). A
// freed handle is not given out again until every other handle value has been tried once, so a
// stale handle kept by a caller names nothing for a long time instead of naming a new object.
// Objects keep their address for as long as they live, so a pointer found before a call into a
// window procedure stays valid unless that object itself was removed; callers that may have lost
// it look the handle up again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace win16 {

template <typename T>
class HandleTable {
public:
    // `firstHandle` is where counting starts, so that handles of different tables tend to differ
    // and a handle of one kind passed as another is caught.
    explicit HandleTable(uint16_t firstHandle = 1) : first_(Valid(firstHandle) ? firstHandle : 1) {
        next_ = first_;
    }

    // Stores `value` under a fresh handle; returns 0 when every handle is in use.
    uint16_t Add(std::unique_ptr<T> value) {
        if (count_ >= kCapacity)
            return 0;
        for (;;) {
            uint16_t h = next_;
            next_ = static_cast<uint16_t>(next_ + 1);
            if (!Valid(next_))
                next_ = 1;
            if (!Valid(h))
                continue;
            if (h >= slots_.size())
                slots_.resize(static_cast<size_t>(h) + 1);
            if (slots_[h])
                continue;
            slots_[h] = std::move(value);
            ++count_;
            return h;
        }
    }

    T* Find(uint16_t h) const {
        if (h >= slots_.size())
            return nullptr;
        return slots_[h].get();
    }

    bool Remove(uint16_t h) {
        if (h >= slots_.size() || !slots_[h])
            return false;
        slots_[h].reset();
        --count_;
        return true;
    }

    void Clear() {
        slots_.clear();
        count_ = 0;
        next_ = first_;
    }

    size_t Count() const { return count_; }

    // Calls `f(handle, object)` for every live object in handle order. `f` must not add or
    // remove objects.
    template <typename F>
    void ForEach(F&& f) const {
        for (size_t h = 0; h < slots_.size(); ++h) {
            if (slots_[h])
                f(static_cast<uint16_t>(h), *slots_[h]);
        }
    }

private:
    static constexpr size_t kCapacity = 0xFFFE;  // handles 1 to 0xFFFE
    static constexpr bool Valid(uint16_t h) { return h != 0 && h != 0xFFFF; }

    std::vector<std::unique_ptr<T>> slots_;
    size_t count_ = 0;
    uint16_t first_;
    uint16_t next_;
};

}  // namespace win16
