// The resource module KRLDMRI and its strings. Module handles are valid only
// in the process that loaded them, so each process loads its own on first use
// (start-up loads the first process's).
#pragma once

#include <cstdint>

#include "core/host/host.h"

inline constexpr uint32_t STR_SCREEN_TAB = 0;
inline constexpr uint32_t STR_RESOLUTION_FORMAT = 1;
inline constexpr uint32_t STR_UNKNOWN_MONITOR = 2;
inline constexpr uint32_t STR_DEFAULT_REFRESH = 3;  // also the name given to "OTHER"
inline constexpr uint32_t STR_ASK_REFRESH = 4;
inline constexpr uint32_t STR_TOOL_FAILED = 5;
inline constexpr uint32_t STR_CAPABILITIES_TITLE = 6;
inline constexpr uint32_t STR_CAPABILITY_STATUS = 7;
inline constexpr uint32_t STR_NO_MONITOR = 8;

// Loads "KRLDMRI" into this process (StartUp step 4, the resource module). 0 or the host's error.
host::Status LoadResourceModule();
// String id of KRLDMRI into buffer; the length, 0 when not loaded.
uint32_t LoadResourceString(uint32_t id, char* buffer, uint32_t size);
