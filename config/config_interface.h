// The configuration exports that have no name in the public header:
// SetCurrentDesktopMode is exported by ordinal only.
#pragma once

#include "koralind.h"

uint32_t SetCurrentDesktopMode(DesktopModeRecord* record);
