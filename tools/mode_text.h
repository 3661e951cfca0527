// The short text forms of modes, read from the command line and printed in
// listings alike:
//   monitor mode   WxH@V[/H][,VPOL,HPOL]     e.g. 1024x768@70/56,+,+
//   desktop mode   WxHxCOLORS[@HZ]           e.g. 1024x768x256@70
// VPOL and HPOL are "+" (positive) or "-" (negative). Listings print "?" for
// a value a file leaves not given (255) and leave out "@V" when neither rate
// is given; `krld add-monitor --mode` takes only given values, so such a
// listed mode is given back with its values filled in.
#pragma once

#include <string>
#include <vector>

#include "koralind.h"

namespace krld {

// Fills every field of *mode (the horizontal rate and the polarities 255
// when not given). False with a sentence in *error when the text is not a
// mode.
bool ParseMonitorMode(const std::string& text, MonitorMode* mode, std::string* error);
std::string FormatMonitorMode(const MonitorMode& mode);
// A slot holding a mode (both resolutions non-zero).
bool IsModeSlotUsed(const MonitorMode& mode);

// The monitor's modes as listings print them: the used slots, largest
// resolution first (then the higher rates first), so that a listing does not
// change with the order of a file's sections. JSON keeps the library's order.
std::vector<MonitorMode> ModesInListingOrder(const MonitorData& monitor);

// Fills XResolution, YResolution, Colors and VerticalRefresh (255 without
// "@HZ") of *mode; leaves the other fields.
bool ParseDesktopMode(const std::string& text, AdapterModeInfo* mode, std::string* error);
std::string FormatDesktopMode(const AdapterModeInfo& mode);

// A refresh rate or polarity for people: "70", "+", "-", or "?" when not
// given.
std::string FormatRefresh(uint8_t value);
std::string FormatPolarity(uint8_t value);

}  // namespace krld
