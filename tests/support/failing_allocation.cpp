// The replaced operator new behind FailAllocation.
#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// The allocation of the arming thread that throws: 1 the next one; 0 none.
thread_local uint32_t failAllocation = 0;

}  // namespace

namespace krldtest {

void FailAllocation(uint32_t nth) { failAllocation = nth; }

bool AllocationFailureReached() {
    const bool reached = failAllocation == 0;
    failAllocation = 0;
    return reached;
}

}  // namespace krldtest

void* operator new(std::size_t size) {
    if (failAllocation != 0 && --failAllocation == 0) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Nothrow allocations (the window system's) come here too, so every block is
// the same allocator's.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
// Not inlined: the compiler would pair the free with the allocator's new.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
