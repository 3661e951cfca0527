// Reading back the files the library wrote: the desktop-mode setter answers
// only "a mode was made current", so krld looks at "video.cfg" after a
// change to tell whether the change reached it, and which mode the
// configuration now holds; the other writes are read back the same way, so
// that no success is reported for a file that does not have the change.
#pragma once

#include <string>
#include <vector>

#include "koralind.h"
#include "library_loader.h"

namespace krld {

// What a "video.cfg" says, as far as krld looks: the names and the
// configured modes with the current one, as the library's own reader takes
// them (ReadConfigFile).
struct ConfigFileContents {
    std::string adapterName;
    bool hasMonitor = false;  // the reader keeps a named monitor from the file
    std::string monitorName;
    std::vector<AdapterModeInfo> configuredModes;  // ModeId, resolution, colours, bits, rates
    bool hasCurrentMode = false;
    uint32_t currentModeId = 0;  // low 16 bits, as the file keeps it
};

// False with the reason in *problem ("does not exist", "is a directory, not
// a file", "is not a regular file", "cannot be read") when the path names no
// file the library's reader can read.
bool ReadBackConfigFile(const KoralindApi& api, const std::string& path, ConfigFileContents* contents,
                        std::string* problem);

// Which file a path names now, and when it was last written. The library
// replaces "video.cfg" by renaming a new file over it, or rewrites it in
// place where no file can be made beside it; either way a write that reached
// the file changes its identity or its modification time, so an unchanged
// one means nothing was written.
struct FileIdentity {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long modifiedNs = 0;
};
FileIdentity IdentifyFile(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The configured mode that [CurrentDesktopMode] names; null when the file
// names none or no configured mode carries its id.
const AdapterModeInfo* CurrentModeOf(const ConfigFileContents& contents);

}  // namespace krld
