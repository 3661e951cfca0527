// SharedHeap: a shared block whose first 196,608 bytes are a sub-allocation
// heap, from which SharedHeapAlloc hands out the database's memory in chunks
// of at least 3968 bytes; the configuration reserve after them is carved
// here, a cursor that every read resets.
#include "core/shared_heap.h"

#include "core/shared_data.h"

namespace {

void* ConfigReserveAlloc(uint32_t size) {
    SharedData& shared = Shared();
    // The first test also keeps the rounding below from wrapping.
    if (size > SHARED_HEAP_CONFIG_RESERVE || !shared.SharedHeap) {
        shared.ConfigReserveRanOut = 1;
        return nullptr;
    }
    size = (size + 3) & ~3u;
    if (size > SHARED_HEAP_CONFIG_RESERVE - shared.ConfigReserveUsed) {
        shared.ConfigReserveRanOut = 1;
        return nullptr;
    }
    const host::ShmOffset block = shared.SharedHeap.offset + SHARED_HEAP_SIZE + shared.ConfigReserveUsed;
    shared.ConfigReserveUsed += size;
    return host::SharedAddress(block);
}

}  // namespace

host::Status SharedHeapCreate() {
    host::ShmOffset block = 0;
    if (host::Status status = host::SharedAlloc(SHARED_HEAP_BLOCK_SIZE, host::Commit::OnFirstTouch, &block)) return status;
    // The sub-allocation heap covers the heap's 196,608 bytes only: the
    // reserve after them can never be handed out as a chunk.
    if (host::Status status = host::SubAllocCreate(block, SHARED_HEAP_SIZE)) {
        (void)host::SharedFree(block);
        return status;
    }
    SharedData& shared = Shared();
    shared.SharedHeap = ShmPtr<uint8_t>::FromOffset(block);
    shared.SharedHeapCursor.Clear();
    shared.SharedHeapLeft = 0;
    shared.ConfigReserveUsed = 0;
    shared.ConfigReserveRanOut = 0;
    shared.DatabaseHeapRanOut = 0;
    return host::NO_ERROR;
}

host::Status SharedHeapRelease() {
    SharedData& shared = Shared();
    host::Status status = host::NO_ERROR;
    if (shared.SharedHeap) status = host::SharedFree(shared.SharedHeap.offset);
    shared.SharedHeap.Clear();
    return status;
}

void* SharedHeapAlloc(uint32_t size) {
    if (Process().HeapFromConfigReserve) return ConfigReserveAlloc(size);
    SharedData& shared = Shared();
    if (size > SHARED_HEAP_SIZE) return nullptr;  // also keeps the rounding below from wrapping
    size = (size + 3) & ~3u;
    if (size > shared.SharedHeapLeft) {
        const uint32_t chunkSize = size > SHARED_HEAP_MIN_CHUNK ? size : SHARED_HEAP_MIN_CHUNK;
        host::ShmOffset chunk = 0;
        if (host::SubAlloc(shared.SharedHeap.offset, chunkSize, &chunk)) {
            shared.DatabaseHeapRanOut = 1;
            return nullptr;
        }
        // The rest of the previous chunk is abandoned.
        shared.SharedHeapCursor = ShmPtr<uint8_t>::FromOffset(chunk);
        shared.SharedHeapLeft = chunkSize;
    }
    uint8_t* block = shared.SharedHeapCursor.get();
    shared.SharedHeapCursor = ShmPtr<uint8_t>::FromOffset(shared.SharedHeapCursor.offset + size);
    shared.SharedHeapLeft -= size;
    return block;
}

void ConfigReserveBegin() {
    SharedData& shared = Shared();
    shared.ConfigReserveUsed = 0;
    shared.ConfigReserveRanOut = 0;
    Process().HeapFromConfigReserve = true;
}

void ConfigReserveEnd() { Process().HeapFromConfigReserve = false; }

bool ConfigReserveRanOut() { return Shared().ConfigReserveRanOut != 0; }

void SharedHeapReset() {
    SharedData& shared = Shared();
    if (!shared.SharedHeap || host::SubAllocCreate(shared.SharedHeap.offset, SHARED_HEAP_SIZE)) return;
    shared.SharedHeapCursor.Clear();
    shared.SharedHeapLeft = 0;
    shared.ConfigReserveUsed = 0;
    shared.ConfigReserveRanOut = 0;
    shared.DatabaseHeapRanOut = 0;
}
