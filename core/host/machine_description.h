// The machine description: a TOML file, named by KORALIND_HOST, that tells
// the host layer what platform it is on (host version, drives, modules, the
// display driver with its resolutions and capabilities, palette awareness,
// the displays the monitor-profile service reports).
// The driver and the palette service keep what they are told in a state file
// beside it ("<description>.state"), so a set default or capability value
// survives like a real driver's.
// See docs/machine-description.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "koralind_driver.h"

namespace host {

// A capability's value: the 32-bit word of CAP_ONOFF and CAP_NUMBER, the
// text (without its terminator) of CAP_TEXT.
using CapabilityValue = std::variant<uint32_t, std::string>;

// Limits of [[display.capabilities]]: the count of entries, of choices, and
// the value size, so that every buffer of a capability fits the 64 KiB a
// 16-bit buffer handle can map (64 choices x 1024 bytes).
inline constexpr size_t CAPABILITY_COUNT_MAX = 64;
inline constexpr size_t CAPABILITY_CHOICES_MAX = 64;
inline constexpr uint32_t CAPABILITY_VALUE_SIZE_MAX = 1024;
// Name and help library fit the record's 256-byte fields with a terminator.
inline constexpr size_t CAPABILITY_TEXT_MAX = 255;

// One capability of the display driver, as described. Every value held is
// valid for it: current and default among the choices (0 or 1 for
// CAP_ONOFF), texts shorter than valueSize.
struct CapabilityDescription {
    std::string name;         // unique among the driver's capabilities
    std::string helpLibrary;  // "" for none
    uint32_t helpPanel = 0;   // 0 for none
    uint32_t type = CAP_ONOFF;
    uint32_t valueSize = 4;
    std::vector<CapabilityValue> choices;  // none for CAP_ONOFF
    CapabilityValue current = uint32_t{0};
    bool hasDefault = false;
    CapabilityValue defaultValue = uint32_t{0};
    bool notice = false;
};

// The longest monitor name a display may give: the monitor-profile service
// lists it as one item of at most 79 characters.
inline constexpr size_t DISPLAY_MONITOR_MAX = 79;

// One display of the machine ([[displays]]), as the monitor-profile service
// RAVQPROF reports it.
struct DisplayDescription {
    uint32_t number = 0;  // 1 or more, unique among the displays
    std::string monitor;  // a monitor model's name; empty for no known monitor
};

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
    std::vector<CapabilityDescription> capabilities;  // in the driver's order
    uint32_t paletteAware = 0;
    std::vector<DisplayDescription> displays;  // in the order described
};

// Whether value is one the capability takes: for CAP_ONOFF 0 or 1, for
// CAP_NUMBER and CAP_TEXT one of its choices.
bool CapabilityAllows(const CapabilityDescription& capability, const CapabilityValue& value);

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
    // Capability values applied through escape 40012, by capability name.
    // Kept as told; the driver takes one only while the description still
    // allows it.
    std::map<std::string, CapabilityValue> capabilities;
};
uint32_t ReadDriverState(DriverState* out);
uint32_t WriteDriverState(const DriverState& state);

// A DOS-style path ("C:\QEZ\KELF.EXE") through the drive map, or the path
// unchanged when it is not one.
std::string ResolveHostPath(const std::string& path);

}  // namespace host
