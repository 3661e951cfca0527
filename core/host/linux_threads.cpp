// Threads: pthreads started at a routine with one 32-bit argument. They are
// joinable so that tests and shut-down can wait for them; the threads started
// here are remembered, so a join of anything else is refused instead of
// reaching pthread_join with a stale id.
#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <set>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace host {

namespace {

// The caller asks for 4096 bytes, a stack the host's 32-bit code ran on. A
// 64-bit thread here also carries its thread-local storage in that
// allocation, and frames are larger (more so under the sanitizers), so the
// smallest stack given is 64 KiB, or the system's minimum when larger.
constexpr size_t REQUESTED_STACK = 4096;
constexpr size_t SMALLEST_SAFE_STACK = 64 * 1024;

size_t StackSize() {
    long systemMinimum = sysconf(_SC_THREAD_STACK_MIN);
    size_t size = std::max(REQUESTED_STACK, SMALLEST_SAFE_STACK);
    if (systemMinimum > 0) size = std::max(size, static_cast<size_t>(systemMinimum));
    return size;
}

struct StartRecord {
    ThreadRoutine routine;
    uint32_t argument;
};

std::mutex startedLock;
std::set<ThreadId>& Started() {
    // Never destroyed: it may be used while the process exits.
    static std::set<ThreadId>& started = *new std::set<ThreadId>;
    return started;
}

// A routine that ends by an exception ends its thread only: the exception
// is dropped here instead of terminating the process. ThreadEnd's unwinding
// is not an exception of the routine's and goes on.
void* RunThread(void* record) {
    StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    try {
        start.routine(start.argument);
    } catch (...) {
        // ThreadEnd's unwinding has no C++ type: it goes on.
        if (abi::__cxa_current_exception_type() == nullptr) throw;
    }
    return nullptr;
}

}  // namespace

Status ThreadStart(ThreadRoutine routine, uint32_t argument, ThreadId* out) {
    if (out != nullptr) *out = 0;
    if (Status fault = FaultCheck(Role::Threads)) return fault;
    if (routine == nullptr) return ERROR_INVALID_PARAMETER;

    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes)) return StatusFromErrno(error);
    int error = pthread_attr_setstacksize(&attributes, StackSize());
    auto* record = new (std::nothrow) StartRecord{routine, argument};
    if (record == nullptr) error = ENOMEM;
    pthread_t thread{};
    if (error == 0) {
        // The set is locked across the start so that a routine that ends at
        // once cannot be joined before it is recorded.
        std::lock_guard<std::mutex> guard(startedLock);
        error = pthread_create(&thread, &attributes, RunThread, record);
        if (error == 0) Started().insert(static_cast<ThreadId>(thread));
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete record;
        // EAGAIN here is a lack of resources, not a lock conflict.
        return error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : StatusFromErrno(error);
    }
    if (out != nullptr) *out = static_cast<ThreadId>(thread);
    return NO_ERROR;
}

void ThreadEnd() { pthread_exit(nullptr); }

Status ThreadJoin(ThreadId thread) {
    if (Status fault = FaultCheck(Role::Threads)) return fault;
    {
        std::lock_guard<std::mutex> guard(startedLock);
        auto found = Started().find(thread);
        if (found == Started().end()) return ERROR_INVALID_HANDLE;
        // A thread cannot wait for itself.
        if (pthread_equal(static_cast<pthread_t>(thread), pthread_self())) {
            return ERROR_INVALID_PARAMETER;
        }
        Started().erase(found);
    }
    int error = pthread_join(static_cast<pthread_t>(thread), nullptr);
    return error == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

}  // namespace host
