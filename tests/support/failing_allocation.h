// Want of memory on demand: a program linked with this support replaces
// operator new, so that one chosen allocation of one thread throws
// std::bad_alloc. Sweeps fail each allocation of a call in turn to show that
// no exception crosses a C interface and that nothing is left behind.
#pragma once

#include <cstdint>

namespace krldtest {

// Arms allocation number nth of the calling thread (1: the next one) to
// throw; 0 disarms. Other threads allocate as usual.
void FailAllocation(uint32_t nth);
// Disarms, and tells whether the armed allocation was reached (it threw).
bool AllocationFailureReached();

}  // namespace krldtest
