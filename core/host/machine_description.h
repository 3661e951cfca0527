// The machine description: a TOML file, named by KORALIND_HOST, that tells
// the host layer what platform it is on (host version, drives, modules, the
// display driver and its resolutions, palette awareness). The driver and the
// palette service keep what they are told in a state file beside it
// ("<description>.state"), so a set default survives like a real driver's.
// See docs/machine-description.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "koralind_driver.h"

namespace host {

struct MachineDescription {
    std::string path;       // the description file; empty = built-in defaults
    std::string directory;  // relative paths in the file are taken from here
    uint32_t versionMajor = 20;
    uint32_t versionMinor = 40;
    uint32_t bootDrive = 3;                          // 1 = A
    std::map<char, std::string> drives;              // 'C' -> Linux directory
    std::vector<std::string> modulePath;             // directories, searched in order
    std::vector<std::string> loadedModules;          // loaded in the system (upper case)
    std::map<std::string, std::string> environment;  // defaults for variables the process lacks
    bool hasDisplayDriver = false;
    std::string driverName;
    std::vector<DriverResolution> resolutions;
    DriverResolution defaultResolution{};
    bool hasDefaultResolution = false;
    uint32_t deviceWidth = 0, deviceHeight = 0, deviceColors = 0;
    uint32_t paletteAware = 0;
};

// The same width, height and colour count: how the driver matches its
// default against its records (the flags are not compared).
inline bool SameResolution(const DriverResolution& a, const DriverResolution& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Colors == b.Colors;
}

// The description of this process (read once from KORALIND_HOST; built-in
// defaults when the variable is unset). Never fails: a faulty file is
// reported by LoadMachineDescription and then treated as absent.
const MachineDescription& CurrentMachine();
// Reads the description anew (tests that switch machines).
void ReloadMachine();

// Parses a description file. 0, or an error with a message in *error.
uint32_t LoadMachineDescription(const std::string& path, MachineDescription* out, std::string* error);

// The driver state beside the description. Values persist across processes.
struct DriverState {
    bool hasDefaultResolution = false;
    DriverResolution defaultResolution{};
    bool hasPaletteAware = false;
    uint32_t paletteAware = 0;
};
uint32_t ReadDriverState(DriverState* out);
uint32_t WriteDriverState(const DriverState& state);

// A DOS-style path ("C:\QEZ\KELF.EXE") through the drive map, or the path
// unchanged when it is not one.
std::string ResolveHostPath(const std::string& path);

}  // namespace host
