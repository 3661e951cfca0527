// ConfigMutex, the one lock of the machine. Every acquisition goes through
// TakeConfigMutex, which waits without limit; a dead previous owner is
// repaired by the host layer. Re-entrant for the owning thread.
#pragma once

#include "core/host/host.h"

[[nodiscard]] host::Status TakeConfigMutex();
void ReleaseConfigMutex();

// Holds ConfigMutex for a scope. Check status() before relying on it.
class MutexGuard {
public:
    MutexGuard() : status_(TakeConfigMutex()) {}
    ~MutexGuard() {
        if (status_ == host::NO_ERROR) ReleaseConfigMutex();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    host::Status status() const { return status_; }
    bool held() const { return status_ == host::NO_ERROR; }

private:
    host::Status status_;
};
