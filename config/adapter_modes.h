// The adapter's modes, asked of the adapter-mode service NEVRALUX, and the
// display-driver probe IsBasicDisplay.
#pragma once

#include <cstdint>

// 0 when AdapterModeTable exists afterwards, else an error number.
uint32_t QueryAdapterModes();
bool IsBasicDisplay();
