// Access to the shared mode tables of the current configuration: the
// adapter's modes (published once by QueryAdapterModes) and the configured
// modes, and the comparisons every part of the configuration uses on them.
#pragma once

#include <cstdint>

#include "core/shared_data.h"

// AdapterModeCount as the publisher left it. It goes from 0 to its final value
// once, after the table is filled, so a reader that sees a non-zero count
// also sees the filled table.
uint32_t PublishedAdapterModeCount();
void PublishAdapterModeCount(uint32_t count);

// The tables' entries in this process's mapping (nullptr when absent).
AdapterModeInfo* AdapterModeEntries();
AdapterModeInfo* ConfiguredModeEntries();

// Two modes are the same mode when resolution, colours and bits per pixel
// agree; the refresh rate and polarities may differ.
bool SameMode(const AdapterModeInfo& a, const AdapterModeInfo& b);
// Resolution and colours agree (what the driver's default resolution names).
bool SameResolutionAndColors(const AdapterModeInfo& mode, uint32_t width, uint32_t height, uint32_t colors);
// CurrentModeId keeps the low 16 bits of a ModeId, so it is compared with
// those bits only.
bool CarriesModeId(const AdapterModeInfo& mode, uint16_t modeId);

// Appends entry to ConfiguredModeTable. False, and nothing changes, when the
// table is absent or already holds ConfiguredModeCapacity entries.
bool AppendConfiguredMode(const AdapterModeInfo& entry);
