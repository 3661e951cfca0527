// The machine's segment on Linux: a POSIX shared-memory object mapped by
// every attached process, the lock file beside it, the registry of attached
// processes, and the shared-memory, sub-allocation-heap and mutex roles that
// live inside the segment.
//
// Divided into: segment layout; the lock file (attach lock and liveness
// locks); opening, creating and removing the segment; the loader
// (LibraryLoad / LibraryUnload); the roles over the segment.
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/machine.h"

namespace host {

SegmentView segmentView{};

namespace {

// ---- Segment layout ----

constexpr uint64_t SEGMENT_MAGIC = 0x314745534444524bULL;  // "KRDDSEG1" in little-endian bytes
constexpr uint32_t LAYOUT_VERSION = 1;
constexpr uint32_t REGISTRY_SLOTS = 256;
constexpr uint32_t MUTEX_SLOTS = 4;
constexpr uint32_t HEAP_SLOTS = 4;
constexpr uint32_t PAGE = 4096;
constexpr uint32_t ARENA_SIZE = 16u << 20;  // sparse: pages exist only once touched
constexpr uint32_t BLOCK_ALIGN = 64;

enum SlotState : uint32_t { SLOT_FREE = 0, SLOT_ATTACHING = 1, SLOT_ATTACHED = 2 };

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

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// FNV-1a over the facts a process must share to read the segment: the
// header's and data area's layouts and the C library whose mutex lives here.
uint64_t LayoutStamp(uint64_t dataAreaStamp) {
    uint64_t hash = 1469598103934665603ULL;
    auto mix = [&hash](const void* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const uint8_t*>(bytes)[i];
            hash *= 1099511628211ULL;
        }
    };
    const uint64_t facts[] = {LAYOUT_VERSION,    sizeof(SegmentHeader), sizeof(pthread_mutex_t),
                              sizeof(MutexSlot), REGISTRY_SLOTS,        ARENA_SIZE,
                              dataAreaStamp};
    mix(facts, sizeof facts);
    const char* libc = gnu_get_libc_version();
    mix(libc, std::strlen(libc));
    return hash;
}

// ---- Process-local view of the machine ----

struct Attachment {
    std::mutex lock;          // one load or unload at a time in this process
    std::string machine;      // name while attached
    int lockFd = -1;          // the lock file; kept open while attached (liveness lock)
    int slot = -1;            // registry slot of this process
    uint8_t* base = nullptr;  // the mapping
    uint32_t mappedSize = 0;
    int32_t attachedPid = 0;  // a child made by fork inherits all this but is not attached
    LibraryImage image{};
};
Attachment& Here() {
    // Never destroyed: detach runs while the process exits.
    static Attachment& attachment = *new Attachment;
    return attachment;
}
SegmentHeader* Header() { return reinterpret_cast<SegmentHeader*>(Here().base); }

// Recursion depth of each mutex slot held by this thread, and how many
// mutexes any thread of this process holds (the mapping must outlive them).
thread_local uint32_t heldDepth[MUTEX_SLOTS] = {};
std::atomic<uint32_t> processHeld{0};

// ---- Names ----

bool ValidMachineName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return false;
    }
    return name[0] != '.';
}
std::string SegmentName(const std::string& machine) { return "/koralind-" + machine; }
std::string LockFilePath(const std::string& machine) { return "/dev/shm/koralind-" + machine + ".lock"; }

// ---- The lock file ----
// Byte 0 is the attach lock, held while a process attaches or detaches.
// Byte 1 + i is the liveness lock of registry slot i, held by the slot's
// process for as long as it is attached. They are OFD locks: the kernel drops
// them when the process dies, and no stray close() elsewhere can drop them.

// The byte range [start, start + length) of the lock file, for one request.
struct flock ByteRange(short type, uint32_t start, uint32_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

bool LockByte(int fd, uint32_t byte, bool wait) {
    struct flock request = ByteRange(F_WRLCK, byte, 1);
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0) return true;
        if (errno != EINTR) return false;
    }
}
void UnlockByte(int fd, uint32_t byte) {
    struct flock request = ByteRange(F_UNLCK, byte, 1);
    (void)fcntl(fd, F_OFD_SETLK, &request);
}
// True when another open file description holds a lock in the range; when
// the kernel cannot tell, the holder is taken to be alive.
bool RangeLockedByOther(int fd, uint32_t start, uint32_t length) {
    struct flock probe = ByteRange(F_WRLCK, start, length);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
    return probe.l_type != F_UNLCK;
}
bool ByteLockedByOther(int fd, uint32_t byte) { return RangeLockedByOther(fd, byte, 1); }
bool AnySlotLockedByOther(int fd) { return RangeLockedByOther(fd, 1, REGISTRY_SLOTS); }

// Opens the lock file and takes the attach lock. The lock file may be removed
// by a last detach while we wait; then the lock we got is on a removed file,
// so check that the path still names our file and start again if not.
Status OpenAndLock(const std::string& machine, int* fdOut, std::string* message) {
    const std::string path = LockFilePath(machine);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            *message = "cannot open the lock file " + path + ": " + std::strerror(errno);
            return StatusFromErrno(errno);
        }
        if (!LockByte(fd, 0, true)) {
            int error = errno;
            close(fd);
            *message = "cannot take the attach lock on " + path + ": " + std::strerror(error);
            return StatusFromErrno(error);
        }
        struct stat byPath {
        }, byFd{};
        if (stat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 && byPath.st_ino == byFd.st_ino &&
            byPath.st_dev == byFd.st_dev) {
            *fdOut = fd;
            return NO_ERROR;
        }
        close(fd);
    }
    *message = "the lock file " + path + " keeps being replaced";
    return ERROR_SHARING_VIOLATION;
}

// ---- Opening and creating the segment ----

enum class Found { None, Usable, Stale, Foreign };

Found InspectSegment(const std::string& machine, uint64_t stamp, int lockFd) {
    int fd = shm_open(SegmentName(machine).c_str(), O_RDWR, 0600);
    if (fd < 0) return Found::None;
    // A segment whose processes have all died is stale, whatever made it.
    if (!AnySlotLockedByOther(lockFd)) {
        close(fd);
        return Found::Stale;
    }
    Found verdict = Found::Foreign;
    struct stat info {};
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(SegmentHeader)) {
        void* map = mmap(nullptr, sizeof(SegmentHeader), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            auto* header = static_cast<SegmentHeader*>(map);
            if (header->magic == SEGMENT_MAGIC && header->initialised.load() == 1 && header->layoutStamp == stamp)
                verdict = Found::Usable;
            munmap(map, sizeof(SegmentHeader));
        }
    }
    close(fd);
    return verdict;
}

Status MapSegment(const std::string& machine, bool create, uint32_t size, std::string* message) {
    int flags = O_RDWR | (create ? O_CREAT | O_EXCL : 0);
    int fd = shm_open(SegmentName(machine).c_str(), flags, 0600);
    if (fd < 0) {
        *message = "cannot open the shared segment " + SegmentName(machine) + ": " + std::strerror(errno);
        return StatusFromErrno(errno);
    }
    if (create && ftruncate(fd, size) != 0) {
        int error = errno;
        close(fd);
        shm_unlink(SegmentName(machine).c_str());
        *message = "cannot size the shared segment: " + std::string(std::strerror(error));
        return StatusFromErrno(error);
    }
    if (!create) {
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            close(fd);
            return StatusFromErrno(errno);
        }
        size = static_cast<uint32_t>(info.st_size);
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);
    if (map == MAP_FAILED) {
        if (create) shm_unlink(SegmentName(machine).c_str());
        *message = "cannot map the shared segment: " + std::string(std::strerror(error));
        return StatusFromErrno(error);
    }
    Here().base = static_cast<uint8_t*>(map);
    Here().mappedSize = size;
    return NO_ERROR;
}

void UnmapSegment() {
    Attachment& here = Here();
    segmentView = SegmentView{};
    if (here.base) munmap(here.base, here.mappedSize);
    here.base = nullptr;
    here.mappedSize = 0;
}

Status CreateSegment(const std::string& machine, const LibraryImage& image, std::string* message) {
    const uint32_t headerSize = RoundUp(sizeof(SegmentHeader), PAGE);
    const uint32_t dataSize = RoundUp(image.dataAreaSize, PAGE);
    const uint32_t total = headerSize + dataSize + ARENA_SIZE;
    if (Status status = MapSegment(machine, true, total, message)) return status;
    auto* header = new (Here().base) SegmentHeader{};
    header->magic = SEGMENT_MAGIC;
    header->layoutStamp = LayoutStamp(image.dataAreaStamp);
    header->segmentSize = total;
    header->dataAreaOffset = headerSize;
    header->dataAreaSize = dataSize;
    header->arenaOffset = headerSize + dataSize;
    header->arenaSize = ARENA_SIZE;
    auto* first = reinterpret_cast<BlockHeader*>(Here().base + header->arenaOffset);
    first->size = ARENA_SIZE;
    first->inUse = 0;
    if (image.initialiseDataArea) image.initialiseDataArea(Here().base + header->dataAreaOffset);
    header->initialised.store(1, std::memory_order_release);
    return NO_ERROR;
}

void RemoveSegmentAndLockFile(const std::string& machine) {
    shm_unlink(SegmentName(machine).c_str());
    unlink(LockFilePath(machine).c_str());
}

// ---- Registry ----

int FindFreeSlot(int lockFd) {
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        if (Header()->registry[i].state == SLOT_FREE && !ByteLockedByOther(lockFd, 1 + i)) return static_cast<int>(i);
    }
    return -1;
}

uint32_t LiveOtherSlots() {
    uint32_t live = 0;
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        if (static_cast<int>(i) == Here().slot) continue;
        if (Header()->registry[i].state != SLOT_FREE && ByteLockedByOther(Here().lockFd, 1 + i)) ++live;
    }
    return live;
}

// A process that died attached is detached on its behalf, as the loader of a
// real host would when it tears the process down; one that died while
// attaching never counted, so its slot is only freed.
void DropDeadProcesses() {
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        RegistrySlot& slot = Header()->registry[i];
        if (slot.state == SLOT_FREE || static_cast<int>(i) == Here().slot) continue;
        if (ByteLockedByOther(Here().lockFd, 1 + i)) continue;
        if (slot.state == SLOT_ATTACHED && Here().image.initTerm) Here().image.initTerm(0, 1);
        slot.state = SLOT_FREE;
        slot.pid = 0;
    }
}

void ForgetAttachment() {
    Attachment& here = Here();
    if (here.lockFd >= 0) close(here.lockFd);
    here.lockFd = -1;
    here.slot = -1;
    here.attachedPid = 0;
    here.machine.clear();
    here.image = LibraryImage{};
}

bool ProcessHoldsAnyMutex() { return processHeld.load() != 0; }

// ---- Arena ----

BlockHeader* BlockAt(uint32_t offset) { return reinterpret_cast<BlockHeader*>(Here().base + offset); }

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

// ---- The loader ----

std::string MachineName() {
    const char* name = std::getenv("KORALIND_MACHINE");
    if (name && *name) return name;
    return "user-" + std::to_string(getuid());
}

bool Attached() { return Here().base != nullptr && Here().slot >= 0 && Here().attachedPid == getpid(); }

LoadResult LibraryLoad(const LibraryImage& image) {
    Attachment& here = Here();
    std::lock_guard<std::mutex> guard(here.lock);
    LoadResult result;
    if (here.slot >= 0) {
        result.status = ERROR_INVALID_PARAMETER;
        result.message = "this process is already attached to machine '" + here.machine + "'";
        return result;
    }
    const std::string machine = MachineName();
    if (!ValidMachineName(machine)) {
        result.status = ERROR_INVALID_NAME;
        result.message = "the machine name '" + machine +
                         "' is not valid: use up to 64 letters, digits, '-', '_' or '.' (KORALIND_MACHINE)";
        return result;
    }
    int lockFd = -1;
    if ((result.status = OpenAndLock(machine, &lockFd, &result.message))) return result;
    here.lockFd = lockFd;
    here.machine = machine;
    here.image = image;

    const uint64_t stamp = LayoutStamp(image.dataAreaStamp);
    Found found = InspectSegment(machine, stamp, lockFd);
    if (found == Found::Foreign) {
        result.status = ERROR_BAD_FORMAT;
        result.message = "machine '" + machine +
                         "' is in use by processes of a build with another shared layout; end them, or choose "
                         "another machine with KORALIND_MACHINE";
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    if (found == Found::Stale) shm_unlink(SegmentName(machine).c_str());
    if (found == Found::Usable)
        result.status = MapSegment(machine, false, 0, &result.message);
    else
        result.status = CreateSegment(machine, image, &result.message);
    if (result.status) {
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    segmentView = SegmentView{here.base, here.mappedSize, here.base + Header()->dataAreaOffset};
    if (found == Found::Usable) DropDeadProcesses();

    int slot = FindFreeSlot(lockFd);
    if (slot < 0 || !LockByte(lockFd, 1 + static_cast<uint32_t>(slot), false)) {
        result.status = ERROR_TOO_MANY_OPEN_FILES;
        result.message = "machine '" + machine + "' has no free registry slot (" + std::to_string(REGISTRY_SLOTS) +
                         " processes attached)";
        bool alone = LiveOtherSlots() == 0;
        UnmapSegment();
        if (alone) RemoveSegmentAndLockFile(machine);
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    here.slot = slot;
    here.attachedPid = getpid();
    Header()->registry[slot].pid = getpid();
    Header()->registry[slot].state = SLOT_ATTACHING;

    if (image.initTerm(0, 0) != 1) {
        Status why = image.lastError ? image.lastError() : ERROR_GEN_FAILURE;
        result.status = why ? why : ERROR_GEN_FAILURE;
        result.message = "the library refused to attach to machine '" + machine + "' (" + StatusName(result.status) +
                         ", error " + std::to_string(result.status) + ")";
        Header()->registry[slot].state = SLOT_FREE;
        Header()->registry[slot].pid = 0;
        UnlockByte(lockFd, 1 + static_cast<uint32_t>(slot));
        bool alone = LiveOtherSlots() == 0;
        if (!ProcessHoldsAnyMutex()) UnmapSegment();
        if (alone) RemoveSegmentAndLockFile(machine);
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    Header()->registry[slot].state = SLOT_ATTACHED;
    UnlockByte(lockFd, 0);
    return result;
}

LoadResult LibraryUnload() {
    Attachment& here = Here();
    std::lock_guard<std::mutex> guard(here.lock);
    LoadResult result;
    if (here.slot >= 0 && here.attachedPid != getpid()) {
        // A child made by fork shares its parent's slot, lock file
        // description and mapping; detaching would detach the parent. The
        // child only lets go of its copies.
        close(here.lockFd);
        here.lockFd = -1;
        here.slot = -1;
        here.base = nullptr;
        here.mappedSize = 0;
        segmentView = SegmentView{};
        here.machine.clear();
        return result;
    }
    if (here.slot < 0) {
        result.status = ERROR_INVALID_PARAMETER;
        result.message = "this process is not attached";
        return result;
    }
    if (!LockByte(here.lockFd, 0, true)) {
        result.status = StatusFromErrno(errno);
        result.message = "cannot take the attach lock";
        return result;
    }
    DropDeadProcesses();
    (void)here.image.initTerm(0, 1);
    const int slot = here.slot;
    Header()->registry[slot].state = SLOT_FREE;
    Header()->registry[slot].pid = 0;
    UnlockByte(here.lockFd, 1 + static_cast<uint32_t>(slot));
    here.slot = -1;
    const bool last = LiveOtherSlots() == 0;
    const std::string machine = here.machine;
    // Unmapping while this thread holds a mutex of the segment would leave
    // its waiters hanging; keep the mapping for the life of the process then.
    if (!ProcessHoldsAnyMutex()) UnmapSegment();
    if (last) RemoveSegmentAndLockFile(machine);
    UnlockByte(here.lockFd, 0);
    ForgetAttachment();
    return result;
}

uint32_t RegisteredProcessCount() {
    if (!Here().base || Here().lockFd < 0) return 0;
    return LiveOtherSlots() + (Here().slot >= 0 ? 1 : 0);
}

Status MachineRemove(const std::string& name) {
    if (!ValidMachineName(name)) return ERROR_INVALID_NAME;
    bool any = MachineExists(name);
    RemoveSegmentAndLockFile(name);
    return any ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

bool MachineExists(const std::string& name) {
    if (!ValidMachineName(name)) return false;
    int fd = shm_open(SegmentName(name).c_str(), O_RDONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// ---- Shared memory role ----

Status SharedAlloc(uint32_t size, Commit commit, ShmOffset* out) {
    if (Status fault = FaultCheck(Role::SharedMemory)) return fault;
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = 0;
    if (!Here().base) return ERROR_INVALID_HANDLE;
    if (size == 0 || size > ARENA_SIZE) return size == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t need = RoundUp(size, BLOCK_ALIGN) + sizeof(BlockHeader);
    const uint32_t start = Header()->arenaOffset, end = start + Header()->arenaSize;
    for (uint32_t at = start; at < end; at += BlockAt(at)->size) {
        BlockHeader* block = BlockAt(at);
        if (block->inUse || block->size < need) continue;
        if (block->size - need >= 2 * sizeof(BlockHeader)) {
            BlockHeader* rest = BlockAt(at + need);
            rest->size = block->size - need;
            rest->inUse = 0;
            block->size = need;
        }
        block->inUse = 1;
        uint8_t* payload = reinterpret_cast<uint8_t*>(block) + sizeof(BlockHeader);
        ZeroBlock(payload, block->size - sizeof(BlockHeader), commit);
        *out = at + sizeof(BlockHeader);
        return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
}

Status SharedGainAccess(ShmOffset block) {
    if (Status fault = FaultCheck(Role::SharedMemory)) return fault;
    // Every process maps the whole segment, so every block is reachable;
    // only check that the offset names a block in use.
    if (!Here().base || block < Header()->arenaOffset + sizeof(BlockHeader) ||
        block >= Header()->arenaOffset + Header()->arenaSize)
        return ERROR_INVALID_PARAMETER;
    return BlockAt(block - sizeof(BlockHeader))->inUse ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Freeing cannot be made to fail: no caller can act on a failed release.
Status SharedFree(ShmOffset block) {
    if (!Here().base || block < Header()->arenaOffset + sizeof(BlockHeader)) return ERROR_INVALID_PARAMETER;
    BlockHeader* header = BlockAt(block - sizeof(BlockHeader));
    if (!header->inUse) return ERROR_INVALID_PARAMETER;
    header->inUse = 0;
    for (HeapRecord& heap : Header()->heaps) {
        if (heap.region == block) heap = HeapRecord{};
    }
    // Merge runs of free blocks so the arena does not fragment.
    const uint32_t start = Header()->arenaOffset, end = start + Header()->arenaSize;
    for (uint32_t at = start; at < end; at += BlockAt(at)->size) {
        BlockHeader* current = BlockAt(at);
        while (!current->inUse && at + current->size < end && !BlockAt(at + current->size)->inUse)
            current->size += BlockAt(at + current->size)->size;
    }
    return NO_ERROR;
}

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
        const uint32_t aligned = RoundUp(size, 4);
        if (aligned == 0 || aligned > heap.size - heap.used) return ERROR_NOT_ENOUGH_MEMORY;
        *out = region + heap.used;
        heap.used += aligned;
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

// ---- Shared mutex role ----
// One routine takes every mutex: a dead previous owner leaves it in
// EOWNERDEAD, and the new owner must mark it consistent before it unlocks, or
// the mutex becomes unusable for everyone.

namespace {
MutexSlot* SlotOf(MutexHandle handle) {
    if (!Here().base || handle == 0 || handle > MUTEX_SLOTS) return nullptr;
    MutexSlot* slot = &Header()->mutexes[handle - 1];
    return slot->inUse ? slot : nullptr;
}
}  // namespace

Status MutexCreate(MutexHandle* out) {
    if (Status fault = FaultCheck(Role::SharedMutex)) return fault;
    if (!out || !Here().base) return ERROR_INVALID_PARAMETER;
    for (uint32_t i = 0; i < MUTEX_SLOTS; ++i) {
        MutexSlot& slot = Header()->mutexes[i];
        if (slot.inUse) continue;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        int error = pthread_mutex_init(&slot.mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        if (error) return StatusFromErrno(error);
        slot.inUse = 1;
        *out = i + 1;
        return NO_ERROR;
    }
    return ERROR_TOO_MANY_SEM_REQUESTS;
}

Status MutexOpen(MutexHandle handle) {
    if (Status fault = FaultCheck(Role::SharedMutex)) return fault;
    return SlotOf(handle) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

Status MutexRequest(MutexHandle handle) {
    if (Status fault = FaultCheck(Role::SharedMutex)) return fault;
    MutexSlot* slot = SlotOf(handle);
    if (!slot) return ERROR_INVALID_HANDLE;
    int error;
    do {
        error = pthread_mutex_lock(&slot->mutex);
    } while (error == EINTR);
    if (error == EOWNERDEAD) {
        // The owner died holding it; the shared records may be half-changed
        // but are plain data, so carry on with them as they are.
        pthread_mutex_consistent(&slot->mutex);
        error = 0;
    }
    if (error == ENOTRECOVERABLE) return ERROR_SEM_OWNER_DIED;
    if (error) return StatusFromErrno(error);
    ++heldDepth[handle - 1];
    ++processHeld;
    return NO_ERROR;
}

// Releasing cannot be made to fail: a fault here would only model a host that
// leaks the lock, to which the system has no answer.
Status MutexRelease(MutexHandle handle) {
    MutexSlot* slot = SlotOf(handle);
    if (!slot) return ERROR_INVALID_HANDLE;
    if (heldDepth[handle - 1] == 0) return ERROR_NOT_OWNER;
    int error = pthread_mutex_unlock(&slot->mutex);
    if (error) return error == EPERM ? ERROR_NOT_OWNER : StatusFromErrno(error);
    --heldDepth[handle - 1];
    --processHeld;
    return NO_ERROR;
}

Status MutexClose(MutexHandle handle) {
    MutexSlot* slot = SlotOf(handle);
    if (!slot) return ERROR_INVALID_HANDLE;
    pthread_mutex_destroy(&slot->mutex);
    slot->inUse = 0;
    return NO_ERROR;
}

bool MutexHeldByCaller(MutexHandle handle) { return handle != 0 && handle <= MUTEX_SLOTS && heldDepth[handle - 1] > 0; }

}  // namespace host
