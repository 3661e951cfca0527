// Reading back the "video.cfg" the library wrote: the library's setters do
// not report a failed write, so krld reads the file after a change to tell
// whether the change reached it, and which mode the configuration now holds.
#pragma once

#include <string>
#include <vector>

#include "koralind.h"

namespace krld {

// What a "video.cfg" says, as far as krld looks: the names and the
// configured modes with the current one.
struct ConfigFileContents {
    std::string adapterName;
    bool hasMonitor = false;
    std::string monitorName;
    std::vector<AdapterModeInfo> configuredModes;  // ModeId, resolution, colours, bits, rates
    bool hasCurrentMode = false;
    uint32_t currentModeId = 0;  // low 16 bits, as the file keeps it
};

// False with the reason in *problem ("does not exist", "is a directory, not
// a file", "cannot be read") when the path names no readable regular file.
bool ReadBackConfigFile(const std::string& path, ConfigFileContents* contents, std::string* problem);

// The configured mode that [CurrentDesktopMode] names; null when the file
// names none or no configured mode carries its id.
const AdapterModeInfo* CurrentModeOf(const ConfigFileContents& contents);

}  // namespace krld
