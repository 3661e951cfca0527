// The C interface's edge: no C++ exception may cross it. The library reports
// its failures as values, but the standard library it uses underneath (the
// strings and file-system paths of the host layer) throws std::bad_alloc
// when memory runs out. Each export runs its body through GuardExport, which
// turns any exception into the export's own failure result: for the
// configuration, database and tool exports "not enough memory" (8), for the
// desktop-mode functions 0, "not done". Guards inside the body (the mutex,
// file handles, buffers) release what they hold as the exception passes.
#pragma once

#include <cstdint>

#include "core/host/errors.h"

// The result a configuration, database or tool export gives when its body
// could not finish for want of memory.
inline constexpr uint32_t EXPORT_FAILED_FOR_MEMORY = host::ERROR_NOT_ENOUGH_MEMORY;
// The result a desktop-mode function gives then: not done.
inline constexpr uint32_t EXPORT_NOT_DONE = 0;

template <typename Body>
uint32_t GuardExport(uint32_t onException, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onException;
    }
}
