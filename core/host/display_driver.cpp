// The simulated display driver: its name, its resolution list and default
// resolution from the machine description, the device's size and colours,
// and the default it is told, kept in the driver state beside the
// description so it outlives the process as a real driver's setting does.
#include <algorithm>
#include <cstring>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/machine_description.h"

namespace host {

namespace {

constexpr uint32_t HEADER_SIZE = sizeof(DriverResolutionHeader);
constexpr uint32_t RECORD_SIZE = sizeof(DriverResolution);

// The default the driver runs: the one it was last told, else the one the
// machine was described with. A state file that cannot be read counts as
// nothing told, as a driver falls back to its built-in setting.
bool CurrentDefault(const MachineDescription& machine, DriverResolution* out) {
    DriverState state;
    if (ReadDriverState(&state) == NO_ERROR && state.hasDefaultResolution) {
        *out = state.defaultResolution;
        return true;
    }
    if (!machine.hasDefaultResolution) return false;
    *out = machine.defaultResolution;
    return true;
}

}  // namespace

bool DriverQueryName(char* buffer, uint32_t size) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    const MachineDescription& machine = CurrentMachine();
    if (buffer == nullptr || !machine.hasDisplayDriver) return false;
    if (machine.driverName.size() + 1 > size) return false;
    std::memcpy(buffer, machine.driverName.c_str(), machine.driverName.size() + 1);
    return true;
}

bool DriverQueryResolutions(const char* driverName, void* buffer, uint32_t* size) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    const MachineDescription& machine = CurrentMachine();
    if (driverName == nullptr || buffer == nullptr || size == nullptr) return false;
    if (!machine.hasDisplayDriver || machine.driverName != driverName) return false;
    if (*size < HEADER_SIZE) return false;

    DriverResolution current{};
    bool hasDefault = CurrentDefault(machine, &current);
    const uint32_t count = static_cast<uint32_t>(machine.resolutions.size());
    const uint32_t returned = std::min(count, (*size - HEADER_SIZE) / RECORD_SIZE);

    DriverResolutionHeader header{count, returned, 0};
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memcpy(bytes, &header, HEADER_SIZE);
    for (uint32_t i = 0; i < returned; ++i) {
        DriverResolution record = machine.resolutions[i];
        if (hasDefault && SameResolution(record, current)) record.Flags |= RES_DEFAULT;
        std::memcpy(bytes + HEADER_SIZE + i * RECORD_SIZE, &record, RECORD_SIZE);
    }
    *size = HEADER_SIZE + returned * RECORD_SIZE;
    return true;
}

bool DriverQueryDefaultResolution(DriverResolution* out) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    if (out == nullptr) return false;
    DriverResolution current{};
    if (!CurrentDefault(CurrentMachine(), &current)) return false;
    *out = current;
    return true;
}

// A driver runs only the modes it has: a resolution that is not in its list
// is refused, and nothing is stored.
bool DriverSetDefaultResolution(const DriverResolution* in) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    const MachineDescription& machine = CurrentMachine();
    if (in == nullptr || !machine.hasDisplayDriver) return false;
    bool listed = std::any_of(machine.resolutions.begin(), machine.resolutions.end(),
                              [in](const DriverResolution& record) { return SameResolution(record, *in); });
    if (!listed) return false;
    DriverState update;
    update.hasDefaultResolution = true;
    update.defaultResolution = *in;
    return WriteDriverState(update) == NO_ERROR;
}

bool DriverQueryDevice(uint32_t* width, uint32_t* height, uint32_t* colors) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    const MachineDescription& machine = CurrentMachine();
    if (width == nullptr || height == nullptr || colors == nullptr) return false;
    if (!machine.hasDisplayDriver || machine.deviceWidth == 0) return false;
    *width = machine.deviceWidth;
    *height = machine.deviceHeight;
    *colors = machine.deviceColors;
    return true;
}

}  // namespace host
