// The shared mutex role on Linux: robust, recursive, process-shared mutexes
// in the segment's header (MUTEX_SLOTS of them), and what this process and
// each of its threads hold of them.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "core/host/faults.h"
#include "core/host/linux_segment_layout.h"

namespace host {

namespace segment {

namespace {

// Recursion depth of each mutex slot held by this thread, and how many
// mutexes any thread of this process holds (the mapping must outlive them).
thread_local uint32_t heldDepth[MUTEX_SLOTS] = {};
std::atomic<uint32_t> processHeld{0};

MutexSlot* SlotOf(MutexHandle handle) {
    if (!Here().base || handle == 0 || handle > MUTEX_SLOTS) return nullptr;
    MutexSlot* slot = &Header()->mutexes[handle - 1];
    return slot->inUse ? slot : nullptr;
}

}  // namespace

bool ProcessHoldsAnyMutex() { return processHeld.load() != 0; }

}  // namespace segment

using namespace segment;

namespace {
// One timed wait of MutexRequest: short enough that a lost wake-up costs a
// waiter little, long enough that waiting costs no CPU to speak of.
constexpr long REQUEST_WAIT_SLICE_NS = 50L * 1000 * 1000;
}  // namespace

// ---- Shared mutex role ----
// One routine takes every mutex: a dead previous owner leaves it in
// EOWNERDEAD, and the new owner must mark it consistent before it unlocks, or
// the mutex becomes unusable for everyone.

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
    // The wait has no limit, but it is made of short timed waits: a release
    // wakes one waiter only, and when that waiter is killed before it takes
    // the mutex the wake-up is lost with it, leaving the mutex free and every
    // other waiter asleep. Each timed wait ends such a sleep, and the next
    // finds the mutex free.
    int error;
    do {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += REQUEST_WAIT_SLICE_NS;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        error = pthread_mutex_timedlock(&slot->mutex, &until);
    } while (error == EINTR || error == ETIMEDOUT);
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
