// The arena on Linux: the part of the segment from which shared blocks are
// carved (the shared-memory role), its blocks lying end to end, split on
// allocation and merged on release, and the bounded walk over them.
#include <sys/mman.h>

#include <cstring>

#include "core/host/faults.h"
#include "core/host/linux_segment_layout.h"

namespace host {

namespace segment {

namespace {

// Blocks lie end to end from the arena's start. A damaged segment (a size
// written over, a block running past the arena) must never make a walk loop
// for ever or leave the arena, so every walk checks each block before it
// steps over it; each step advances by at least one header, so every walk
// ends. Block sizes are read and written with acquire and release, so a
// process that walks while another splits or merges a block sees either the
// old chain or the new one.

uint32_t LoadSize(const BlockHeader* block) { return __atomic_load_n(&block->size, __ATOMIC_ACQUIRE); }
void StoreSize(BlockHeader* block, uint32_t size) { __atomic_store_n(&block->size, size, __ATOMIC_RELEASE); }

// A block is sound when it holds at least its header, keeps the alignment
// and ends inside the arena.
bool BlockSound(uint32_t at, uint32_t size, uint32_t end) {
    return size >= sizeof(BlockHeader) && size % BLOCK_ALIGN == 0 && size <= end - at;
}

// Calls visit(at, size) for each block of the arena of the segment at base
// until it returns true. The offset of the first damaged block, or 0 when
// the walk ended soundly (the arena never starts at offset 0).
template <typename Visit>
uint32_t WalkArena(const uint8_t* base, const SegmentHeader& header, Visit visit) {
    const uint32_t end = header.arenaOffset + header.arenaSize;
    for (uint32_t at = header.arenaOffset; at < end;) {
        const auto* block = reinterpret_cast<const BlockHeader*>(base + at);
        uint32_t size = LoadSize(block);
        if (!BlockSound(at, size, end)) return at;
        if (visit(at, size)) return 0;
        size = LoadSize(block);  // visit may have merged the blocks after it
        if (!BlockSound(at, size, end)) return at;
        at += size;
    }
    return 0;
}

BlockHeader* BlockAt(uint8_t* base, uint32_t offset) { return reinterpret_cast<BlockHeader*>(base + offset); }

// The offset of the block whose payload starts at payload, or 0 when no
// block of the arena does (or the arena is damaged before it).
uint32_t FindBlock(const uint8_t* base, const SegmentHeader& header, ShmOffset payload) {
    if (!base || payload < sizeof(BlockHeader)) return 0;
    const uint32_t wanted = payload - sizeof(BlockHeader);
    uint32_t found = 0;
    (void)WalkArena(base, header, [&](uint32_t at, uint32_t) {
        if (at == wanted) found = at;
        return at >= wanted;
    });
    return found;
}

// A new block reads as zeros, also when it reuses a freed one. A block
// committed now is written; one committed on first touch has its whole pages
// given back to the system instead, so they cost nothing until touched.
void ZeroBlock(uint8_t* payload, uint32_t size, Commit commit) {
    if (commit == Commit::Now) {
        std::memset(payload, 0, size);
        return;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(payload);
    const uintptr_t firstPage = (start + PAGE - 1) / PAGE * PAGE;
    const uintptr_t endPage = (start + size) / PAGE * PAGE;
    if (endPage <= firstPage || madvise(reinterpret_cast<void*>(firstPage), endPage - firstPage, MADV_REMOVE) != 0) {
        std::memset(payload, 0, size);
        return;
    }
    std::memset(payload, 0, firstPage - start);
    std::memset(reinterpret_cast<void*>(endPage), 0, start + size - endPage);
}

}  // namespace

void FormatArena(uint8_t* base, const SegmentHeader& header) {
    BlockHeader* first = BlockAt(base, header.arenaOffset);
    first->size = header.arenaSize;
    first->inUse = 0;
}

uint32_t FirstDamagedBlock(const uint8_t* base, const SegmentHeader& header) {
    return WalkArena(base, header, [](uint32_t, uint32_t) { return false; });
}

uint32_t BlockSizeAt(const uint8_t* base, uint32_t at) {
    return LoadSize(reinterpret_cast<const BlockHeader*>(base + at));
}

Status ArenaAlloc(uint8_t* base, const SegmentHeader& header, uint32_t size, Commit commit, ShmOffset* out) {
    if (size == 0 || size > ARENA_SIZE) return size == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t need = RoundUp(size, BLOCK_ALIGN) + sizeof(BlockHeader);
    ShmOffset found = 0;
    const uint32_t damaged = WalkArena(base, header, [&](uint32_t at, uint32_t blockSize) {
        BlockHeader* block = BlockAt(base, at);
        if (block->inUse || blockSize < need) return false;
        if (blockSize - need >= 2 * sizeof(BlockHeader)) {
            // The rest's header first, then the new size: a walker sees the
            // old chain or the new one.
            BlockHeader* rest = BlockAt(base, at + need);
            rest->inUse = 0;
            StoreSize(rest, blockSize - need);
            StoreSize(block, need);
        }
        block->inUse = 1;
        uint8_t* payload = reinterpret_cast<uint8_t*>(block) + sizeof(BlockHeader);
        ZeroBlock(payload, LoadSize(block) - sizeof(BlockHeader), commit);
        found = at + sizeof(BlockHeader);
        return true;
    });
    if (found) {
        *out = found;
        return NO_ERROR;
    }
    return damaged ? ERROR_INVALID_DATA : ERROR_NOT_ENOUGH_MEMORY;
}

Status ArenaFree(uint8_t* base, SegmentHeader& header, ShmOffset block) {
    const uint32_t at = FindBlock(base, header, block);
    if (!at || !BlockAt(base, at)->inUse) return ERROR_INVALID_PARAMETER;
    BlockAt(base, at)->inUse = 0;
    for (HeapRecord& heap : header.heaps) {
        if (heap.region == block) heap = HeapRecord{};
    }
    // Merge runs of free blocks so the arena does not fragment; a damaged
    // block ends the run (and the walk).
    const uint32_t end = header.arenaOffset + header.arenaSize;
    (void)WalkArena(base, header, [&](uint32_t start, uint32_t size) {
        BlockHeader* current = BlockAt(base, start);
        if (current->inUse) return false;
        uint32_t merged = size;
        while (start + merged < end) {
            const BlockHeader* next = BlockAt(base, start + merged);
            const uint32_t nextSize = LoadSize(next);
            if (next->inUse || !BlockSound(start + merged, nextSize, end)) break;
            merged += nextSize;
        }
        if (merged != size) StoreSize(current, merged);
        return false;
    });
    return NO_ERROR;
}

}  // namespace segment

using namespace segment;

// ---- Shared memory role ----

Status SharedAlloc(uint32_t size, Commit commit, ShmOffset* out) {
    if (Status fault = FaultCheck(Role::SharedMemory)) return fault;
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = 0;
    if (!Here().base) return ERROR_INVALID_HANDLE;
    return ArenaAlloc(Here().base, *Header(), size, commit, out);
}

Status SharedGainAccess(ShmOffset block) {
    if (Status fault = FaultCheck(Role::SharedMemory)) return fault;
    // Every process maps the whole segment, so every block is reachable;
    // only check that the offset names a block in use.
    if (!Here().base) return ERROR_INVALID_PARAMETER;
    const uint32_t at = FindBlock(Here().base, *Header(), block);
    return at && BlockAt(Here().base, at)->inUse ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Freeing cannot be made to fail: no caller can act on a failed release.
Status SharedFree(ShmOffset block) {
    if (!Here().base) return ERROR_INVALID_PARAMETER;
    return ArenaFree(Here().base, *Header(), block);
}

}  // namespace host
