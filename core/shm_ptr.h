// A link stored in shared memory: the offset of its target from the
// segment's base, because the segment is mapped at a different address in
// each process. Offset 0 is null.
#pragma once

#include <cstdint>

#include "core/host/host.h"

template <typename T>
struct ShmPtr {
    uint32_t offset = 0;

    T* get() const { return static_cast<T*>(host::SharedAddress(offset)); }
    T* operator->() const { return get(); }
    T& operator[](uint32_t index) const { return get()[index]; }
    explicit operator bool() const { return offset != 0; }
    bool IsNull() const { return offset == 0; }
    void Set(const T* address) { offset = host::SharedOffsetOf(address); }
    void Clear() { offset = 0; }
    static ShmPtr FromOffset(uint32_t value) {
        ShmPtr p;
        p.offset = value;
        return p;
    }
};
