// Private memory: process-local blocks from the C heap. The host's committed
// blocks read as zero, so they are taken zeroed.
#include <cstdlib>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace host {

Status PrivateAlloc(uint32_t size, void** out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (Status fault = FaultCheck(Role::PrivateMemory)) return fault;
    // A block of 0 bytes is still a distinct block that can be freed.
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *out = block;
    return NO_ERROR;
}

// Not subject to faults, like every release: no caller could act on a failed
// free, and a fault here would only model a host that leaks.
Status PrivateFree(void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    std::free(block);
    return NO_ERROR;
}

}  // namespace host
