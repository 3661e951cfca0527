// What the pieces of the machine's segment on Linux share among themselves
// and nobody else: the segment's layout, this process's attachment, the
// lock file's bytes, and the calls one piece makes into another.
//
// The pieces: linux_segment.cpp (layout stamp, names, the attachment),
// linux_lock_file.cpp, linux_loader.cpp (LibraryLoad / LibraryUnload and
// inspecting, mapping, creating, removing the segment), linux_registry.cpp,
// linux_arena.cpp, linux_heap.cpp, linux_mutex.cpp.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/host/host.h"
#include "core/host/machine.h"

namespace host::segment {

// ---- Segment layout ----

constexpr uint64_t SEGMENT_MAGIC = 0x314745534444524bULL;  // "KRDDSEG1" in little-endian bytes
constexpr uint32_t LAYOUT_VERSION = 2;                     // 2: slots have the state DETACHING
constexpr uint32_t REGISTRY_SLOTS = 256;
constexpr uint32_t MUTEX_SLOTS = 4;
constexpr uint32_t HEAP_SLOTS = 4;
constexpr uint32_t PAGE = 4096;
constexpr uint32_t ARENA_SIZE = 16u << 20;  // sparse: pages exist only once touched
constexpr uint32_t BLOCK_ALIGN = 64;

// A slot's detach runs while it is DETACHING, and the attach count is derived
// from the ATTACHED slots, so a detach cut short by a kill is simply run again
// by whoever finds the slot, and never counts twice.
enum SlotState : uint32_t { SLOT_FREE = 0, SLOT_ATTACHING = 1, SLOT_ATTACHED = 2, SLOT_DETACHING = 3 };

struct RegistrySlot {
    int32_t pid;     // for people and diagnostics only: liveness is the slot's lock
    uint32_t state;  // SlotState; written under the attach lock
};

struct MutexSlot {
    uint32_t inUse;
    pthread_mutex_t mutex;
};

struct HeapRecord {
    uint32_t region;  // offset of the heap's block; 0 = slot unused
    uint32_t size;
    uint32_t used;
};

// An arena block starts with this header; blocks lie end to end.
struct BlockHeader {
    uint32_t size;  // bytes of the block, header included
    uint32_t inUse;
    uint32_t reserved[14];  // keeps the payload BLOCK_ALIGN-aligned
};
static_assert(sizeof(BlockHeader) == BLOCK_ALIGN);

struct SegmentHeader {
    uint64_t magic;
    uint64_t layoutStamp;
    std::atomic<uint32_t> initialised;  // published last, once the data area is complete
    uint32_t segmentSize;
    uint32_t dataAreaOffset;
    uint32_t dataAreaSize;
    uint32_t arenaOffset;
    uint32_t arenaSize;
    RegistrySlot registry[REGISTRY_SLOTS];
    HeapRecord heaps[HEAP_SLOTS];    // written under ConfigMutex or the attach lock
    MutexSlot mutexes[MUTEX_SLOTS];  // created and closed by the attach routine
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
// The header's first fields sit where docs/machine.md says, for people (and
// tests) who examine a segment from outside.
static_assert(offsetof(SegmentHeader, segmentSize) == 20 && offsetof(SegmentHeader, arenaOffset) == 32 &&
              offsetof(SegmentHeader, arenaSize) == 36);

inline uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// What a process must share with the others to read the segment.
uint64_t LayoutStamp(uint64_t dataAreaStamp);

// ---- Process-local view of the machine ----

struct Attachment {
    std::mutex lock;          // one load or unload at a time in this process
    std::string machine;      // name while attached
    int lockFd = -1;          // the lock file; kept open while attached (liveness lock)
    int segmentFd = -1;       // the segment; kept open to know it (device, inode) and its size
    int slot = -1;            // registry slot of this process
    uint8_t* base = nullptr;  // the mapping
    uint32_t mappedSize = 0;
    int32_t attachedPid = 0;  // a child made by fork inherits all this but is not attached
    LibraryImage image{};
};
Attachment& Here();
inline SegmentHeader* Header() { return reinterpret_cast<SegmentHeader*>(Here().base); }

// ---- Names ----

bool ValidMachineName(const std::string& name);
std::string SegmentName(const std::string& machine);
std::string LockFilePath(const std::string& machine);

// ---- The lock file (linux_lock_file.cpp) ----
// Byte 0 is the attach lock, held while a process attaches or detaches.
// Byte 1 + i is the liveness lock of registry slot i, held by the slot's
// process for as long as it is attached.

bool LockByte(int fd, uint32_t byte, bool wait);
void UnlockByte(int fd, uint32_t byte);
// True when another open file description holds the lock; when the kernel
// cannot tell, the holder is taken to be alive.
bool ByteLockedByOther(int fd, uint32_t byte);
bool AnySlotLockedByOther(int fd);
// Opens the lock file and takes the attach lock.
Status OpenAndLock(const std::string& machine, int* fdOut, std::string* message);

// ---- The arena (linux_arena.cpp) ----
// The arena of the segment at base, as its header places it. The routines
// behind the shared-memory role take the segment as arguments, so they can
// also be run over a buffer of a test's own.

// Lays one free block over the whole arena.
void FormatArena(uint8_t* base, const SegmentHeader& header);
// The offset of the first damaged block, or 0 when the arena is sound.
uint32_t FirstDamagedBlock(const uint8_t* base, const SegmentHeader& header);
// The size a block's header gives, read as a walker does.
uint32_t BlockSizeAt(const uint8_t* base, uint32_t at);
// SharedAlloc and SharedFree over the segment at base.
Status ArenaAlloc(uint8_t* base, const SegmentHeader& header, uint32_t size, Commit commit, ShmOffset* out);
Status ArenaFree(uint8_t* base, SegmentHeader& header, ShmOffset block);

// ---- The registry (linux_registry.cpp) ----

// A free slot nobody holds the liveness lock of, or -1.
int FindFreeSlot(int lockFd);
// Slots of other processes that are alive.
uint32_t LiveOtherSlots();
// Detaches, on their behalf, the processes that died attached.
void DropDeadProcesses();
// Whether the machine's names still lead to this process's objects.
MachineNames NamesNow(const std::string& machine);
// The last process of a machine removes the names that are still its own.
void RemoveOwnNames(const std::string& machine, bool segmentToo);
// The sentence a detach gives when its names were removed ("" otherwise).
std::string NamesNotice(const std::string& machine, const MachineNames& names);

// ---- The mutex role (linux_mutex.cpp) ----

// Whether any thread of this process holds a mutex of the segment (the
// mapping must outlive them).
bool ProcessHoldsAnyMutex();

}  // namespace host::segment
