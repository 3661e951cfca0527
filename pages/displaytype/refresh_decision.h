// Whether a monitor's modes need the adapter data refreshed, and the
// refresh tool's arguments for it: plain functions over the records, shared
// by CheckAdapterRefresh and the tool export that explains its answer.
#pragma once

#include <cstdint>

#include "koralind.h"

namespace displaytype {

// The five widths the refresh tool takes rates for, with their heights.
struct StandardResolution {
    uint16_t width;
    uint16_t height;
};
inline constexpr StandardResolution StandardResolutions[] = {
    {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};

bool IsStandardResolution(uint16_t width, uint16_t height);

// Why a refresh is needed.
enum class RefreshReason : uint32_t {
    None = 0,            // every mode is covered
    RateTooHigh = 1,     // the adapter has the size, but no rate as high as the mode's
    StandardMissing = 2  // a standard size the adapter does not have at all
};
struct RefreshDecision {
    RefreshReason reason = RefreshReason::None;
    uint32_t modeIndex = KRLD_MONITOR_MODES;  // the first mode that needs it; 10 none
    uint8_t adapterBest = 0;                  // RateTooHigh: the adapter's highest rate at that size
};

// Goes through the monitor's modes in order and stops at the first that
// needs a refresh. Empty modes need none; a rate of 255 (not given) needs
// one wherever the adapter has the size, since no adapter mode has 255.
RefreshDecision DecideAdapterRefresh(const MonitorData& monitor, const AdapterModeInfo* modes, uint32_t modeCount);

// The refresh argument of one width: the rate of the first mode of that
// width (heights not compared), in decimal, or "-1" when none has it.
// output holds at least 4 bytes.
void FormatToolRefresh(const MonitorData& monitor, uint16_t width, char* output);

}  // namespace displaytype
