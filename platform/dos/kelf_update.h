// What the adapter-data refresh tool KELF.EXE does to the adapter data file,
// apart from finding and writing it: reading its arguments and bringing
// the file's text up to the rates given (docs/dos-programs.md).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dosprog {

// The five standard sizes the arguments are for, in their order.
struct StandardSize {
    uint16_t width;
    uint16_t height;
};
inline constexpr std::array<StandardSize, 5> STANDARD_SIZES = {
    {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}}};
inline constexpr int NO_RATE = -1;

// "ON REFRESH r640 r800 r1024 r1280 r1600": the words separated by blanks,
// "ON" and "REFRESH" in any case, each rate "-1" (none), 1 to 254, or 255
// (a rate the monitor does not give: none). True and the five rates
// (NO_RATE for none), or false with the reason.
bool ParseRefreshArguments(const std::string& commandLine, std::array<int, 5>* rates, std::string* why);

// One rate the update gives the adapter.
struct Addition {
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;
    uint32_t colors = 0;
    uint8_t rate = 0;
    uint32_t modeId = 0;
    bool newLine = false;  // a mode line of its own, else the rate joined an existing line
};

// Brings the adapter data text up to the rates. For each size with a rate
// r and each colour depth (bits per pixel and colours) of 8 bits or more
// that the adapter has at any size: when no record at that size and depth
// has a rate of r or more, the first mode line at that size and depth gets
// r added to its refresh list, or, without one, a new mode line is
// appended, numbered after the highest ModeId. The rest of the text is
// kept byte for byte. True with the new text and what was added (none:
// the text is returned as it was), or false with the reason (a text that
// does not parse, no ModeId left).
bool UpdateAdapterText(const std::string& text, const std::array<int, 5>& rates, std::string* updated,
                       std::vector<Addition>* additions, std::string* why);

}  // namespace dosprog
