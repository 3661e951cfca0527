// The two lists of the Screen page: resolutions the driver offers that the
// adapter and the chosen monitor can show (list 1002), and the refresh rates
// of one resolution (list 1004); and FormatText, which builds their items
// and the capability pages' status lines.
#pragma once

#include <cstdint>

#include "koralind_driver.h"
#include "koralind_winsys.h"

inline constexpr uint16_t ID_RESOLUTION_LIST = 1002;
inline constexpr uint16_t ID_REFRESH_LIST = 1004;
inline constexpr uint32_t LIST_TEXT_SIZE = 260;

// Copies format into destination (size bytes, terminator included, cut to
// fit), putting text0, text1 and text2 (any may be null) for "%0", "%1" and
// "%2".
void FormatText(char* destination, uint32_t size, const char* format, const char* text0, const char* text1,
                const char* text2);

// 1 when the adapter's modes and the chosen monitor allow the mode, else 0.
uint32_t IsModeAllowed(uint32_t width, uint32_t height, uint32_t colors);

// Fills list 1002 of page from the driver's records. currentText and
// defaultText are LIST_TEXT_SIZE-byte buffers; listToRecord has one element
// per record. rebuild 0 is the first build (selects by text), 1 the rebuild
// after a monitor change (selects by value).
void BuildResolutionList(KrldWindow page, const DriverResolution* records, uint32_t recordCount, const char* itemFormat,
                         char* currentText, char* defaultText, int32_t* listToRecord, int32_t* selectedIndex,
                         int32_t* secondIndex, uint16_t* width, uint16_t* height, uint32_t* colors, uint32_t rebuild);

// Fills list 1004 of page for one resolution; the chosen refresh: a rate,
// 255 for the default entry (ScreenPageState's defaultRefreshText), 0 when
// nothing was chosen.
uint8_t BuildRefreshList(KrldWindow page, uint16_t width, uint16_t height, uint32_t colors);

// ---- Why, for krld screen ----
// The reasons are the KRLD_SCREEN_* numbers of koralind.h.

// Why IsModeAllowed allows the mode or not (KRLD_SCREEN_LISTED,
// KRLD_SCREEN_NO_ADAPTER_MODE, KRLD_SCREEN_ABOVE_MONITOR_LIMIT or one of
// KRLD_SCREEN_ALLOWED_*); *limit (may be null) gets the monitor's limit at
// that size when a monitor was consulted, else 0.
uint32_t ExplainMode(uint32_t width, uint32_t height, uint32_t colors, uint8_t* limit);

// What BuildRefreshList would choose for one resolution and why, without
// touching a list.
struct RefreshExplanation {
    uint32_t reason;      // KRLD_REFRESH_*
    uint32_t configured;  // the configured rate, 255 the default entry; KRLD_REFRESH_NOT_CONFIGURED none
    uint32_t limit;       // the chosen monitor's limit at that size (0 when no monitor is chosen)
    uint32_t chosen;      // BuildRefreshList's result
};
RefreshExplanation ExplainRefresh(uint16_t width, uint16_t height, uint32_t colors);

// The Screen page's lists for a look that must change nothing (krld
// screen): while a scope lives on this thread, the routines take the chosen
// monitor from it instead of SelectedMonitorIndex and ConfiguredMonitorIndex,
// the default refresh entry's text from it instead of ScreenPageState, and
// GetCurrentCfg is not asked to look for "video.cfg" when no configuration is
// in memory (it is then taken as absent, which is what the look reports).
class ReadOnlyListsScope {
public:
    ReadOnlyListsScope(uint32_t chosenMonitor, const char* defaultRefreshText);
    ~ReadOnlyListsScope();
    ReadOnlyListsScope(const ReadOnlyListsScope&) = delete;
    ReadOnlyListsScope& operator=(const ReadOnlyListsScope&) = delete;

private:
    const ReadOnlyListsScope* outer_;

public:
    const uint32_t chosenMonitor;
    const char* const defaultRefreshText;
};
