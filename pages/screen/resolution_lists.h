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
void BuildResolutionList(KrldWindow page, const DriverResolution* records, uint32_t recordCount,
                         const char* itemFormat, char* currentText, char* defaultText, int32_t* listToRecord,
                         int32_t* selectedIndex, int32_t* secondIndex, uint16_t* width, uint16_t* height,
                         uint32_t* colors, uint32_t rebuild);

// Fills list 1004 of page for one resolution; the chosen refresh: a rate,
// 255 for the default entry (ScreenPageState's defaultRefreshText), 0 when
// nothing was chosen.
uint8_t BuildRefreshList(KrldWindow page, uint16_t width, uint16_t height, uint32_t colors);
