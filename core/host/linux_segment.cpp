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
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/machine.h"
#include "core/host/stop_points.h"

namespace host {

SegmentView segmentView{};

namespace {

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
    int segmentFd = -1;       // the segment; kept open to know it (device, inode) and its size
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

// ---- The arena ----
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

BlockHeader* BlockAt(uint32_t offset) { return reinterpret_cast<BlockHeader*>(Here().base + offset); }

// The offset of the block whose payload starts at payload, or 0 when no
// block of the arena does (or the arena is damaged before it).
uint32_t FindBlock(ShmOffset payload) {
    if (!Here().base || payload < sizeof(BlockHeader)) return 0;
    const uint32_t wanted = payload - sizeof(BlockHeader);
    uint32_t found = 0;
    (void)WalkArena(Here().base, *Header(), [&](uint32_t at, uint32_t) {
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

// ---- Opening and creating the segment ----

enum class Found { None, Usable, Stale, Foreign, Damaged };

struct Inspection {
    Found found = Found::None;
    int fd = -1;          // the segment, still open, when Usable
    uint32_t size = 0;    // its size, when Usable
    std::string damage;   // what is wrong with it, when Damaged
    std::string holders;  // the processes attached to it, for the message
};

// Whether the header's offsets and sizes are the ones this build makes and
// fit the object's size; "" when they do, else what is wrong.
std::string LayoutDamage(const SegmentHeader& header, size_t fileSize, uint32_t dataAreaSize) {
    const uint32_t headerSize = RoundUp(sizeof(SegmentHeader), PAGE);
    const uint32_t dataSize = RoundUp(dataAreaSize, PAGE);
    if (header.segmentSize != fileSize)
        return "it is " + std::to_string(fileSize) + " bytes long where its header says " +
               std::to_string(header.segmentSize);
    if (header.dataAreaOffset != headerSize || header.dataAreaSize != dataSize ||
        header.arenaOffset != headerSize + dataSize || header.arenaSize != ARENA_SIZE ||
        header.segmentSize != header.arenaOffset + header.arenaSize)
        return "the offsets and sizes of its data area and arena do not fit together";
    const uint32_t arenaEnd = header.arenaOffset + header.arenaSize;
    for (const HeapRecord& heap : header.heaps) {
        if (heap.region == 0) continue;
        if (heap.region < header.arenaOffset + sizeof(BlockHeader) || heap.region >= arenaEnd ||
            heap.size > arenaEnd - heap.region || heap.used > heap.size)
            return "a sub-allocation heap's record lies outside the arena";
    }
    return "";
}

// The processes whose liveness lock is held, for people: their pids from the
// registry when the header can be read (header null otherwise), else how many.
std::string Holders(const SegmentHeader* header, int lockFd) {
    std::string pids;
    uint32_t count = 0;
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        if (!ByteLockedByOther(lockFd, 1 + i)) continue;
        ++count;
        if (header) pids += (pids.empty() ? "" : ", ") + std::to_string(header->registry[i].pid);
    }
    if (header) return " (pids " + pids + ")";
    return " (" + std::to_string(count) + (count == 1 ? " process)" : " processes)");
}

// Examines the machine's segment before this process trusts anything in it:
// absent, stale (nobody alive holds it), of another build, damaged, or
// usable. Only a segment that live processes hold is examined further; a
// stale one is rebuilt whatever state it is in.
Inspection InspectSegment(const std::string& machine, const LibraryImage& image, int lockFd) {
    Inspection result;
    int fd = shm_open(SegmentName(machine).c_str(), O_RDWR, 0600);
    if (fd < 0) return result;
    if (!AnySlotLockedByOther(lockFd)) {
        close(fd);
        result.found = Found::Stale;
        return result;
    }
    result.found = Found::Damaged;
    result.holders = Holders(nullptr, lockFd);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.damage = std::string("it cannot be examined: ") + std::strerror(errno);
    } else if (static_cast<size_t>(info.st_size) < sizeof(SegmentHeader)) {
        result.damage = "it is " + std::to_string(info.st_size) + " bytes long, shorter than its header (" +
                        std::to_string(sizeof(SegmentHeader)) + " bytes)";
    } else {
        const size_t size = static_cast<size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            result.damage = std::string("it cannot be mapped: ") + std::strerror(errno);
        } else {
            const auto* base = static_cast<const uint8_t*>(map);
            const auto* header = reinterpret_cast<const SegmentHeader*>(base);
            result.holders = Holders(header, lockFd);
            if (header->magic != SEGMENT_MAGIC || header->layoutStamp != LayoutStamp(image.dataAreaStamp)) {
                result.found = Found::Foreign;
            } else if (header->initialised.load() != 1) {
                result.damage = "its creator never finished it";
            } else if (!(result.damage = LayoutDamage(*header, size, image.dataAreaSize)).empty()) {
                // told below
            } else if (uint32_t at = WalkArena(base, *header, [](uint32_t, uint32_t) { return false; })) {
                result.damage = "the arena block at offset " + std::to_string(at) + " has the impossible size " +
                                std::to_string(LoadSize(reinterpret_cast<const BlockHeader*>(base + at)));
            } else {
                result.found = Found::Usable;
                result.size = header->segmentSize;
            }
            munmap(map, size);
        }
    }
    if (result.found == Found::Usable) {
        result.fd = fd;
    } else {
        close(fd);
    }
    return result;
}

// Maps the segment open on fd as this process's view; the descriptor is
// kept, to know the object (device and inode) and notice if it shrinks.
Status AdoptSegment(int fd, uint32_t size, std::string* message) {
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        int error = errno;
        close(fd);
        *message = "cannot map the shared segment: " + std::string(std::strerror(error));
        return StatusFromErrno(error);
    }
    Here().base = static_cast<uint8_t*>(map);
    Here().mappedSize = size;
    Here().segmentFd = fd;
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
    int fd = shm_open(SegmentName(machine).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *message = "cannot create the shared segment " + SegmentName(machine) + ": " + std::strerror(errno);
        return StatusFromErrno(errno);
    }
    if (ftruncate(fd, total) != 0) {
        int error = errno;
        close(fd);
        shm_unlink(SegmentName(machine).c_str());
        *message = "cannot size the shared segment: " + std::string(std::strerror(error));
        return StatusFromErrno(error);
    }
    if (Status status = AdoptSegment(fd, total, message)) {
        shm_unlink(SegmentName(machine).c_str());
        return status;
    }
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

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the machine's names still lead to this process's segment and lock
// file. Someone may have removed either while processes ran; the processes
// that attached since then made new ones under the same names.
MachineNames NamesNow(const std::string& machine) {
    Attachment& here = Here();
    MachineNames names;
    struct stat mine {
    }, named{};
    if (here.segmentFd >= 0 && fstat(here.segmentFd, &mine) == 0) {
        int fd = shm_open(SegmentName(machine).c_str(), O_RDONLY, 0600);
        if (fd >= 0) {
            names.segment = fstat(fd, &named) == 0 && SameObject(mine, named);
            close(fd);
        }
    }
    if (here.lockFd >= 0 && fstat(here.lockFd, &mine) == 0)
        names.lockFile = stat(LockFilePath(machine).c_str(), &named) == 0 && SameObject(mine, named);
    return names;
}

// The last process of a machine removes its names, each only while it still
// names this process's object: a name made anew by processes that attached
// after it was removed is theirs. The lock file also goes only while no one
// else holds a liveness lock in it (a group whose segment name was removed
// shares its lock file with the group that made a new segment). A name
// replaced between the check and the removal is not caught; nothing shared
// by both groups could serialise that.
void RemoveOwnNames(const std::string& machine, bool segmentToo) {
    MachineNames names = NamesNow(machine);
    if (segmentToo && names.segment) shm_unlink(SegmentName(machine).c_str());
    if (names.lockFile && !AnySlotLockedByOther(Here().lockFd)) unlink(LockFilePath(machine).c_str());
}

// The sentence an attached process gives at its detach when its names were
// removed while it ran ("" when they were not).
std::string NamesNotice(const std::string& machine, const MachineNames& names) {
    if (names.segment && names.lockFile) return "";
    std::string what;
    if (!names.segment) what = "its shared segment /dev/shm" + SegmentName(machine);
    if (!names.lockFile) what += (what.empty() ? "its lock file " : " and its lock file ") + LockFilePath(machine);
    return "machine '" + machine + "': " + what + (names.segment || names.lockFile ? " was" : " were") +
           " removed while this process was attached; processes that attached after that used another copy of "
           "the machine, and neither saw the other's changes";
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
// attaching never counted, so its slot is only freed. Every dead attached
// slot is marked DETACHING first, so each detach already counts none of the
// dead; a slot found DETACHING (its detach was cut short, in its own unload
// or in an earlier clean-up) is detached again, which the attach routine
// makes harmless by deriving the count from the registry.
void DropDeadProcesses() {
    bool dead[REGISTRY_SLOTS] = {};
    bool marked = false;
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        RegistrySlot& slot = Header()->registry[i];
        if (slot.state == SLOT_FREE || static_cast<int>(i) == Here().slot) continue;
        if (ByteLockedByOther(Here().lockFd, 1 + i)) continue;
        dead[i] = true;
        if (slot.state == SLOT_ATTACHED) {
            slot.state = SLOT_DETACHING;
            marked = true;
        }
    }
    if (marked) StopPoint("drop-dead.marked");
    for (uint32_t i = 0; i < REGISTRY_SLOTS; ++i) {
        if (!dead[i]) continue;
        RegistrySlot& slot = Header()->registry[i];
        if (slot.state == SLOT_DETACHING && Here().image.initTerm) {
            (void)Here().image.initTerm(0, 1);
            StopPoint("drop-dead.after-detach");
        }
        slot.state = SLOT_FREE;
        slot.pid = 0;
        StopPoint("drop-dead.slot-freed");
    }
}

void ForgetAttachment() {
    Attachment& here = Here();
    if (here.lockFd >= 0) close(here.lockFd);
    if (here.segmentFd >= 0) close(here.segmentFd);
    here.lockFd = -1;
    here.segmentFd = -1;
    here.slot = -1;
    here.attachedPid = 0;
    here.machine.clear();
    here.image = LibraryImage{};
}

bool ProcessHoldsAnyMutex() { return processHeld.load() != 0; }

// True, with the object's size now, when the segment is shorter than this
// process's mapping: someone cut it short, and touching the part beyond its
// end would raise SIGBUS.
bool SegmentShrunk(int64_t* sizeNow) {
    struct stat info {};
    if (Here().segmentFd < 0 || fstat(Here().segmentFd, &info) != 0) return false;
    *sizeNow = info.st_size;
    return info.st_size < static_cast<off_t>(Here().mappedSize);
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
    StopPoint("load.locked");
    here.lockFd = lockFd;
    here.machine = machine;
    here.image = image;

    Inspection found = InspectSegment(machine, image, lockFd);
    if (found.found == Found::Foreign || found.found == Found::Damaged) {
        if (found.found == Found::Foreign) {
            result.status = ERROR_BAD_FORMAT;
            result.message = "machine '" + machine +
                             "' is in use by processes of a build with another shared layout; end them, or choose "
                             "another machine with KORALIND_MACHINE";
        } else {
            result.status = ERROR_INVALID_DATA;
            result.message = "the shared segment /dev/shm" + SegmentName(machine) + " of machine '" + machine +
                             "' is damaged: " + found.damage + "; end the processes attached to it" + found.holders +
                             ", and the next attach builds the machine afresh";
        }
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    if (found.found == Found::Stale) shm_unlink(SegmentName(machine).c_str());
    if (found.found == Found::Usable)
        result.status = AdoptSegment(found.fd, found.size, &result.message);
    else
        result.status = CreateSegment(machine, image, &result.message);
    if (result.status) {
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    segmentView = SegmentView{here.base, here.mappedSize, here.base + Header()->dataAreaOffset};
    if (found.found == Found::Usable) DropDeadProcesses();
    StopPoint("load.dropped-dead");

    int slot = FindFreeSlot(lockFd);
    if (slot < 0 || !LockByte(lockFd, 1 + static_cast<uint32_t>(slot), false)) {
        result.status = ERROR_TOO_MANY_OPEN_FILES;
        result.message = "machine '" + machine + "' has no free registry slot (" + std::to_string(REGISTRY_SLOTS) +
                         " processes attached)";
        bool alone = LiveOtherSlots() == 0;
        UnmapSegment();
        if (alone) RemoveOwnNames(machine, true);
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    here.slot = slot;
    here.attachedPid = getpid();
    Header()->registry[slot].pid = getpid();
    Header()->registry[slot].state = SLOT_ATTACHING;
    StopPoint("load.slot-taken");

    if (image.initTerm(0, 0) != 1) {
        Status why = image.lastError ? image.lastError() : ERROR_GEN_FAILURE;
        result.status = why ? why : ERROR_GEN_FAILURE;
        result.message = "the library refused to attach to machine '" + machine + "' (" + StatusName(result.status) +
                         ", error " + std::to_string(result.status) + ")";
        Header()->registry[slot].state = SLOT_FREE;
        Header()->registry[slot].pid = 0;
        UnlockByte(lockFd, 1 + static_cast<uint32_t>(slot));
        here.slot = -1;
        bool alone = LiveOtherSlots() == 0;
        if (!ProcessHoldsAnyMutex()) UnmapSegment();
        if (alone) RemoveOwnNames(machine, true);
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    Header()->registry[slot].state = SLOT_ATTACHED;
    StopPoint("load.attached");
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
        if (here.segmentFd >= 0) close(here.segmentFd);
        here.lockFd = -1;
        here.segmentFd = -1;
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
    StopPoint("unload.locked");
    const std::string machine = here.machine;
    const int slot = here.slot;
    int64_t sizeNow = 0;
    if (SegmentShrunk(&sizeNow)) {
        // Nothing in the segment can be touched; let go of it as it is.
        UnlockByte(here.lockFd, 1 + static_cast<uint32_t>(slot));
        here.slot = -1;
        const bool alone = !AnySlotLockedByOther(here.lockFd);
        const uint32_t mappedSize = here.mappedSize;
        if (!ProcessHoldsAnyMutex()) UnmapSegment();
        if (alone) RemoveOwnNames(machine, true);
        result.notice = "machine '" + machine + "': its shared segment /dev/shm" + SegmentName(machine) +
                        " was cut short to " + std::to_string(sizeNow) + " of " + std::to_string(mappedSize) +
                        " bytes while this process was attached; this process let go of it without releasing the "
                        "shared state";
        UnlockByte(here.lockFd, 0);
        ForgetAttachment();
        return result;
    }
    DropDeadProcesses();
    StopPoint("unload.dropped-dead");
    Header()->registry[slot].state = SLOT_DETACHING;
    StopPoint("unload.detaching");
    (void)here.image.initTerm(0, 1);
    StopPoint("unload.after-detach");
    Header()->registry[slot].state = SLOT_FREE;
    Header()->registry[slot].pid = 0;
    StopPoint("unload.slot-freed");
    UnlockByte(here.lockFd, 1 + static_cast<uint32_t>(slot));
    here.slot = -1;
    const bool last = LiveOtherSlots() == 0;
    result.notice = NamesNotice(machine, NamesNow(machine));
    // Unmapping while this thread holds a mutex of the segment would leave
    // its waiters hanging; keep the mapping for the life of the process then.
    if (!ProcessHoldsAnyMutex()) UnmapSegment();
    if (last) RemoveOwnNames(machine, true);
    StopPoint("unload.names-removed");
    UnlockByte(here.lockFd, 0);
    ForgetAttachment();
    return result;
}

uint32_t RegisteredProcessCount() {
    if (!Here().base || Here().lockFd < 0) return 0;
    return LiveOtherSlots() + (Here().slot >= 0 ? 1 : 0);
}

uint32_t AttachedProcessCount() {
    if (!Here().base) return 0;
    uint32_t attached = 0;
    for (const RegistrySlot& slot : Header()->registry) {
        if (slot.state == SLOT_ATTACHED) ++attached;
    }
    return attached;
}

MachineNames CheckMachineNames() {
    Attachment& here = Here();
    std::lock_guard<std::mutex> guard(here.lock);
    if (here.slot < 0) return MachineNames{};
    return NamesNow(here.machine);
}

Status MachineRemove(const std::string& name) {
    if (!ValidMachineName(name)) return ERROR_INVALID_NAME;
    bool any = MachineExists(name);
    shm_unlink(SegmentName(name).c_str());
    unlink(LockFilePath(name).c_str());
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
    ShmOffset found = 0;
    const uint32_t damaged = WalkArena(Here().base, *Header(), [&](uint32_t at, uint32_t blockSize) {
        BlockHeader* block = BlockAt(at);
        if (block->inUse || blockSize < need) return false;
        if (blockSize - need >= 2 * sizeof(BlockHeader)) {
            // The rest's header first, then the new size: a walker sees the
            // old chain or the new one.
            BlockHeader* rest = BlockAt(at + need);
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

Status SharedGainAccess(ShmOffset block) {
    if (Status fault = FaultCheck(Role::SharedMemory)) return fault;
    // Every process maps the whole segment, so every block is reachable;
    // only check that the offset names a block in use.
    const uint32_t at = FindBlock(block);
    return at && BlockAt(at)->inUse ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Freeing cannot be made to fail: no caller can act on a failed release.
Status SharedFree(ShmOffset block) {
    const uint32_t at = FindBlock(block);
    if (!at || !BlockAt(at)->inUse) return ERROR_INVALID_PARAMETER;
    BlockAt(at)->inUse = 0;
    for (HeapRecord& heap : Header()->heaps) {
        if (heap.region == block) heap = HeapRecord{};
    }
    // Merge runs of free blocks so the arena does not fragment; a damaged
    // block ends the run (and the walk).
    const uint32_t end = Header()->arenaOffset + Header()->arenaSize;
    (void)WalkArena(Here().base, *Header(), [&](uint32_t start, uint32_t size) {
        BlockHeader* current = BlockAt(start);
        if (current->inUse) return false;
        uint32_t merged = size;
        while (start + merged < end) {
            const BlockHeader* next = BlockAt(start + merged);
            const uint32_t nextSize = LoadSize(next);
            if (next->inUse || !BlockSound(start + merged, nextSize, end)) break;
            merged += nextSize;
        }
        if (merged != size) StoreSize(current, merged);
        return false;
    });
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
        if (heap.used > heap.size) return ERROR_INVALID_DATA;  // a damaged record: never hand out past the heap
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
