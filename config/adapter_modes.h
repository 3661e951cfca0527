// The adapter's modes, asked of the adapter-mode service NEVRALUX, and the
// display-driver probe IsBasicDisplay.
#pragma once

#include <cstdint>

#include "koralind_driver.h"

// 0 when AdapterModeTable exists afterwards, else an error number.
uint32_t QueryAdapterModes();
// True when the display driver is the basic one: it cannot be named or
// asked, or it has exactly one resolution, 640 x 480 in 16 colours. Leaves
// the driver's name in name and its resolution header in header.
bool ProbeBasicDisplay(char* name, uint32_t nameSize, DriverResolutionHeader* header);
// ProbeBasicDisplay into the machine's DisplayDriverName and
// DriverResolutionList.
bool IsBasicDisplay();
