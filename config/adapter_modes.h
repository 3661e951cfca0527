// The adapter's modes, asked of the adapter-mode service NEVRALUX, and the
// display-driver probe IsBasicDisplay.
#pragma once

#include <cstdint>

// 0 when AdapterModeTable exists afterwards, else an error number.
uint32_t QueryAdapterModes();
bool IsBasicDisplay();

// The service's entry point and request numbers.
inline constexpr uint32_t NEVRALUX_REQUEST_DESCRIBE = 21;
inline constexpr uint32_t NEVRALUX_REQUEST_COUNT = 15;
inline constexpr uint32_t NEVRALUX_REQUEST_MODES = 17;
using NevraluxRequestFn = uint32_t (*)(void* requestBlock, uint32_t request, void* input, void* output);
