// The machine: one POSIX shared-memory segment per machine, shared by every
// process that loads the library. This is the host loader's side of it:
// mapping the segment, the registry of attached processes, and the lock file
// that serialises attach and detach of different processes.
//
// Segment layout: a header (magic, layout stamp, registry, arena and heap
// bookkeeping, mutex slots), then the library's data area, then the arena
// from which shared blocks are carved.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/host.h"

namespace host {

// The reasons the loader gives the library's attach routine.
inline constexpr uint32_t ATTACH_REASON_ATTACH = 0;
inline constexpr uint32_t ATTACH_REASON_DETACH = 1;

// The library's attach routine as the loader calls it, with one of the
// reasons above; 1 for success, 0 for failure.
using InitTermRoutine = uint32_t (*)(uint32_t moduleHandle, uint32_t reason);

struct LibraryImage {
    uint32_t dataAreaSize;                       // bytes of the library's data area
    uint64_t dataAreaStamp;                      // changes whenever the data area's layout does
    void (*initialiseDataArea)(void* dataArea);  // the data area's initial values
    InitTermRoutine initTerm;
    Status (*lastError)();  // why the last attach failed (optional)
};

// What a load or unload did, for messages.
struct LoadResult {
    Status status = NO_ERROR;  // 0, or why the load was refused
    std::string message;       // a sentence for people when status != 0
    std::string notice;        // a sentence for people when an unload went through but something was amiss
};

// Loads the library into this process: takes the attach lock, opens or
// creates the machine's segment (dropping processes that died without
// detaching, rebuilding a machine whose processes all died), registers this
// process and calls initTerm(…, ATTACH_REASON_ATTACH). A refused attach leaves nothing behind.
LoadResult LibraryLoad(const LibraryImage& image);
// Detaches this process (initTerm(…, ATTACH_REASON_DETACH)); the last detach
// removes the segment.
LoadResult LibraryUnload();

// The name of the machine in use (KORALIND_MACHINE, or one per user).
std::string MachineName();
// The data area of the machine this process is attached to (nullptr when none).
inline void* DataArea() { return segmentView.dataArea; }
// True while this process is attached.
bool Attached();

// This process's slot in the machine's registry (0 to 255), or -1 while it
// is not attached. The window system takes its process tag from it.
int32_t OwnRegistrySlot();

// Whether the process in registry slot slot is attached and alive: this
// process while it is attached, another while its slot is attached and it
// holds its liveness lock. False for a slot out of range, free, attaching or
// detaching (a dead process is detached on its behalf), and while this
// process is not attached.
bool RegistrySlotAlive(int32_t slot);

// Live processes in the registry (for tests and krld), this one included.
uint32_t RegisteredProcessCount();

// Processes in the registry whose attach has completed and whose detach has
// not begun. The library's attach routine derives its attach count from it
// (under the attach lock), so a detach that a kill cut short and that is run
// again never counts twice.
uint32_t AttachedProcessCount();

// Whether the machine's names (the segment /dev/shm/koralind-<machine> and
// the lock file beside it) still lead to the objects this process attached
// to. A name someone removed while processes ran is made anew by the next
// attach, which then starts another copy of the machine; the processes of
// the old copy find out here (and say so at their detach). Both false when
// this process is not attached.
struct MachineNames {
    bool segment = false;
    bool lockFile = false;
};
MachineNames CheckMachineNames();

// Removes a machine's segment and lock file outright (tests, krld).
Status MachineRemove(const std::string& name);
bool MachineExists(const std::string& name);

}  // namespace host
