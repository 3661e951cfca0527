// The registry on Linux: the slots of the attached processes in the
// segment's header, the clean-up on behalf of processes that died attached,
// the counts taken from the slots, and the check that the machine's names
// still lead to this process's objects.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/host/linux_segment_layout.h"
#include "core/host/stop_points.h"

namespace host {

namespace segment {

namespace {

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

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
            (void)Here().image.initTerm(0, ATTACH_REASON_DETACH);
            StopPoint("drop-dead.after-detach");
        }
        slot.state = SLOT_FREE;
        slot.pid = 0;
        StopPoint("drop-dead.slot-freed");
    }
}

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

}  // namespace segment

using namespace segment;

int32_t OwnRegistrySlot() { return Attached() ? Here().slot : -1; }

bool RegistrySlotAlive(int32_t slot) {
    if (!Here().base || Here().slot < 0 || slot < 0 || slot >= static_cast<int32_t>(REGISTRY_SLOTS)) return false;
    if (Header()->registry[slot].state != SLOT_ATTACHED) return false;
    if (slot == Here().slot) return true;
    return Here().lockFd >= 0 && ByteLockedByOther(Here().lockFd, 1 + static_cast<uint32_t>(slot));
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

}  // namespace host
