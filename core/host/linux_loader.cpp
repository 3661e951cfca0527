// The loader on Linux: LibraryLoad and LibraryUnload, and what they do to the
// segment itself: inspect it before trusting it, map it, create it, let go of
// it, and remove a machine outright.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/host/linux_segment_layout.h"
#include "core/host/stop_points.h"

namespace host {

namespace segment {

namespace {

// Attaches the process to a machine's shared segment and detaches it again, under a mutex within
// the process and byte 0 of the machine's lock file between processes. A load inspects the segment
// it finds, then adopts it, replaces a stale one or refuses, and after that claims a registry slot
// and runs the library's attach routine. Byte 1 + slot of the lock file stands for one attached
// process, and the inspection judges who is alive by those locks, not by the registry. An unload
// runs the detach routine, gives the slot back and, when no other process is left, removes the
// machine's names. Both work on the one Attachment that Here() returns.
enum class Found { None, Usable, Stale, Foreign, Damaged };

// The descriptor passes to the caller only with Usable, and AdoptSegment then keeps or closes it.
// In the other cases it stays -1, already closed if it was ever opened.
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
    // CreateSegment rounds the same two sizes in the same way, so the two must change together.
    // With pages of 4096 bytes, a data area of 5000 bytes takes 8192.
    const uint32_t headerSize = RoundUp(sizeof(SegmentHeader), PAGE);
    const uint32_t dataSize = RoundUp(dataAreaSize, PAGE);
    if (header.segmentSize != fileSize)
        return "it is " + std::to_string(fileSize) + " bytes long where its header says " +
               std::to_string(header.segmentSize);
    // Once these hold, the arena ends exactly at the end of the object, which is what lets the
    // block walk take its bounds from the header.
    if (header.dataAreaOffset != headerSize || header.dataAreaSize != dataSize ||
        header.arenaOffset != headerSize + dataSize || header.arenaSize != ARENA_SIZE ||
        header.segmentSize != header.arenaOffset + header.arenaSize)
        return "the offsets and sizes of its data area and arena do not fit together";
    const uint32_t arenaEnd = header.arenaOffset + header.arenaSize;
    for (const HeapRecord& heap : header.heaps) {
        // Region 0 marks a free record; the rest of its fields are not looked at.
        if (heap.region == 0) continue;
        // A region is a payload offset, so the lowest one lies a block header past the arena's
        // start. The size is held against what is left after the region, because region + size
        // could wrap in 32 bits: with the arena ending at 1000 and a region at 900, a size of 100
        // passes and 101 does not.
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
        // Byte 0 is the attach lock, so slot 0 has byte 1, slot 1 byte 2, and so on.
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
    // Any failure to open counts as no segment. CreateSegment then insists on making a new object,
    // so one that exists after all is refused there and not adopted without inspection.
    if (fd < 0) return result;
    // The caller holds the attach lock but no slot yet, so nobody can attach between this answer
    // and its use.
    if (!AnySlotLockedByOther(lockFd)) {
        close(fd);
        result.found = Found::Stale;
        return result;
    }
    // Damaged is the verdict until a check says otherwise, so a failing check only has to fill in
    // the text.
    result.found = Found::Damaged;
    result.holders = Holders(nullptr, lockFd);
    struct stat info {};
    // The length is checked before mapping, because reading a header beyond the end of a short
    // object would raise SIGBUS.
    if (fstat(fd, &info) != 0) {
        result.damage = std::string("it cannot be examined: ") + std::strerror(errno);
    } else if (static_cast<size_t>(info.st_size) < sizeof(SegmentHeader)) {
        result.damage = "it is " + std::to_string(info.st_size) + " bytes long, shorter than its header (" +
                        std::to_string(sizeof(SegmentHeader)) + " bytes)";
    } else {
        const size_t size = static_cast<size_t>(info.st_size);
        // Mapped for reading only: the inspection cannot change a segment that other processes are
        // using.
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            result.damage = std::string("it cannot be mapped: ") + std::strerror(errno);
        } else {
            const auto* base = static_cast<const uint8_t*>(map);
            const auto* header = reinterpret_cast<const SegmentHeader*>(base);
            result.holders = Holders(header, lockFd);
            // Asked before the layout checks, since under another layout the remaining fields
            // would not mean what this build takes them to mean.
            if (header->magic != SEGMENT_MAGIC || header->layoutStamp != LayoutStamp(image.dataAreaStamp)) {
                result.found = Found::Foreign;
            } else if (header->initialised.load() != 1) {
                // The flag is the last thing CreateSegment stores, and it does so under the attach
                // lock, so a creator still at work is never met here.
                result.damage = "its creator never finished it";
            } else if (!(result.damage = LayoutDamage(*header, size, image.dataAreaSize)).empty()) {
                // told below
            } else if (uint32_t at = FirstDamagedBlock(base, *header)) {
                // The walk runs only after LayoutDamage found nothing, because it trusts the
                // header's arena offset and size.
                result.damage = "the arena block at offset " + std::to_string(at) + " has the impossible size " +
                                std::to_string(BlockSizeAt(base, at));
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
        // Saved first, since close may overwrite errno. The descriptor is closed here on failure,
        // so callers must not close it again.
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

// Clears the view before the mapping goes, so that it never points at unmapped memory. A second
// call finds base null and unmaps nothing. The segment's descriptor stays open until
// ForgetAttachment.
void UnmapSegment() {
    Attachment& here = Here();
    segmentView = SegmentView{};
    if (here.base) munmap(here.base, here.mappedSize);
    here.base = nullptr;
    here.mappedSize = 0;
}

// Needs the attach lock held and a stale name already removed, or O_EXCL makes the creation fail.
// When sizing or mapping fails, the name is removed again, so the next attach does not find a
// half-made object.
Status CreateSegment(const std::string& machine, const LibraryImage& image, std::string* message) {
    const uint32_t headerSize = RoundUp(sizeof(SegmentHeader), PAGE);
    const uint32_t dataSize = RoundUp(image.dataAreaSize, PAGE);
    const uint32_t total = headerSize + dataSize + ARENA_SIZE;
    int fd = shm_open(SegmentName(machine).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *message = "cannot create the shared segment " + SegmentName(machine) + ": " + std::strerror(errno);
        return StatusFromErrno(errno);
    }
    // A new object has length 0; growing it makes all of it read as zeros.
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
    // Reads the arena's offset and size from the header, so it must follow the lines that set
    // them.
    FormatArena(Here().base, *header);
    if (image.initialiseDataArea) image.initialiseDataArea(Here().base + header->dataAreaOffset);
    // Stored last and with release: whoever reads 1 also sees the header, arena and data area
    // written before it. A creator that dies earlier leaves the flag unset, and InspectSegment
    // reports that.
    header->initialised.store(1, std::memory_order_release);
    return NO_ERROR;
}

// Must come last on a way out, as UnlockByte still needs lockFd. It does not unmap; callers do
// that first, or leave the mapping on purpose while a mutex is held.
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

// True, with the object's size now, when the segment is shorter than this
// process's mapping: someone cut it short, and touching the part beyond its
// end would raise SIGBUS.
bool SegmentShrunk(int64_t* sizeNow) {
    struct stat info {};
    // With no descriptor, or when fstat fails, the segment counts as whole.
    if (Here().segmentFd < 0 || fstat(Here().segmentFd, &info) != 0) return false;
    *sizeNow = info.st_size;
    return info.st_size < static_cast<off_t>(Here().mappedSize);
}

}  // namespace
}  // namespace segment

using namespace segment;

// ---- The loader ----

std::string MachineName() {
    // An empty variable counts as unset. User id 1000 then gets "user-1000".
    const char* name = std::getenv("KORALIND_MACHINE");
    if (name && *name) return name;
    return "user-" + std::to_string(getuid());
}

// A child made by fork inherits base and slot but has another pid, so it does not count as
// attached. The answer is already true while the attach routine runs, since slot and pid are set
// before it.
bool Attached() { return Here().base != nullptr && Here().slot >= 0 && Here().attachedPid == getpid(); }

// Holds the attach lock from OpenAndLock to each later return, so other processes see inspection,
// creation and the claim of a slot as one step.
LoadResult LibraryLoad(const LibraryImage& image) {
    Attachment& here = Here();
    std::lock_guard<std::mutex> guard(here.lock);
    LoadResult result;
    // Tests the slot and not Attached(), so a forked child that still carries its parent's slot
    // must call LibraryUnload first.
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
    // Recorded before anything below can fail, so that ForgetAttachment closes the lock file on
    // those paths.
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
    // Nothing is mapped when either call fails, so there is nothing to unmap here.
    if (result.status) {
        UnlockByte(lockFd, 0);
        ForgetAttachment();
        return result;
    }
    segmentView = SegmentView{here.base, here.mappedSize, here.base + Header()->dataAreaOffset};
    // A segment made just now has no earlier processes to clear away.
    if (found.found == Found::Usable) DropDeadProcesses();
    StopPoint("load.dropped-dead");

    int slot = FindFreeSlot(lockFd);
    // Slot 4 locks byte 5. Holding that byte is what marks this process as alive to others, so it
    // is taken before the registry entry is written.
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

    if (image.initTerm(0, ATTACH_REASON_ATTACH) != 1) {
        // The library may offer no lastError, or report 0; both become ERROR_GEN_FAILURE, because
        // a status of 0 would read as a successful load.
        Status why = image.lastError ? image.lastError() : ERROR_GEN_FAILURE;
        result.status = why ? why : ERROR_GEN_FAILURE;
        result.message = "the library refused to attach to machine '" + machine + "' (" + StatusName(result.status) +
                         ", error " + std::to_string(result.status) + ")";
        // The entry is cleared while the slot's byte is still locked; the other way round, a new
        // owner's entry could be wiped.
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
    // Only the attach lock is released. The slot's byte stays locked for as long as the process is
    // attached.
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
        // The child's record of the mapping is dropped without munmap, and no byte is unlocked,
        // since the locks are shared with the parent.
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
    // Asked before DropDeadProcesses and the registry writes, which would touch the segment.
    if (SegmentShrunk(&sizeNow)) {
        // Nothing in the segment can be touched; let go of it as it is.
        UnlockByte(here.lockFd, 1 + static_cast<uint32_t>(slot));
        here.slot = -1;
        const bool alone = !AnySlotLockedByOther(here.lockFd);
        // Copied because UnmapSegment sets it to 0 and the notice below still needs it.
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
    (void)here.image.initTerm(0, ATTACH_REASON_DETACH);
    StopPoint("unload.after-detach");
    // As on a refused load, the entry is cleared before its byte is unlocked, and while the
    // segment is still mapped.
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
    // Done under the attach lock: otherwise a newcomer could open the segment just before its name
    // goes, and the next one would build a second segment under the same name.
    if (last) RemoveOwnNames(machine, true);
    StopPoint("unload.names-removed");
    UnlockByte(here.lockFd, 0);
    ForgetAttachment();
    return result;
}

// Removes names only: a process that has the segment mapped keeps its mapping, while the next load
// finds no segment and creates one. The result speaks of the segment alone, so a lone lock file is
// removed and ERROR_FILE_NOT_FOUND still returned.
Status MachineRemove(const std::string& name) {
    if (!ValidMachineName(name)) return ERROR_INVALID_NAME;
    bool any = MachineExists(name);
    shm_unlink(SegmentName(name).c_str());
    unlink(LockFilePath(name).c_str());
    return any ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

// Only tries to open the segment, so a stale or damaged one exists too.
bool MachineExists(const std::string& name) {
    if (!ValidMachineName(name)) return false;
    int fd = shm_open(SegmentName(name).c_str(), O_RDONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace host
