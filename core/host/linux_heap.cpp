// The sub-allocation heap on Linux: heaps laid over arena blocks and recorded
// in the segment's header (HEAP_SLOTS of them), each handing out its block in
// order, in multiples of four bytes, and never giving any back.
#include "core/host/faults.h"
#include "core/host/linux_segment_layout.h"

namespace host {

using namespace segment;

// ---- Sub-allocation heap role ----

Status SubAllocCreate(ShmOffset region, uint32_t size) {
    if (Status fault = FaultCheck(Role::SubAllocHeap)) return fault;
    if (!Here().base || region == 0 || size == 0) return ERROR_INVALID_PARAMETER;
    for (HeapRecord& heap : Header()->heaps) {
        if (heap.region == region || heap.region == 0) {
            heap = HeapRecord{region, size, 0};
            return NO_ERROR;
        }
    }
    return ERROR_NOT_ENOUGH_MEMORY;
}

Status SubAlloc(ShmOffset region, uint32_t size, ShmOffset* out) {
    if (Status fault = FaultCheck(Role::SubAllocHeap)) return fault;
    if (!out || !Here().base) return ERROR_INVALID_PARAMETER;
    *out = 0;
    for (HeapRecord& heap : Header()->heaps) {
        if (heap.region != region || region == 0) continue;
        if (heap.used > heap.size) return ERROR_INVALID_DATA;  // a damaged record: never hand out past the heap
        const uint32_t aligned = RoundUp(size, 4);
        if (aligned == 0 || aligned > heap.size - heap.used) return ERROR_NOT_ENOUGH_MEMORY;
        *out = region + heap.used;
        heap.used += aligned;
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

}  // namespace host
