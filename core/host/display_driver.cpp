// The simulated display driver: its name, its resolution list and default
// resolution from the machine description, the device's size and colours,
// and the default it is told, kept in the driver state beside the
// description so it outlives the process as a real driver's setting does.
// Then the desktop's presentation space and device, and the device's
// capability escapes 40010-40012 with the log of escapes sent.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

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

// ---- The desktop's presentation space and device ----

namespace {

constexpr uint32_t CAPABILITY_RECORD_SIZE = sizeof(DriverCapability);
constexpr uint32_t COUNT_SIZE = sizeof(uint32_t);

struct DeviceTable {
    std::mutex lock;
    std::map<PresentationSpace, DeviceHandle> spaces;  // open spaces and their devices
    uint32_t nextHandle = 1;
    std::deque<DriverEscapeRecord> log;
};

DeviceTable& Devices() {
    // Never destroyed: a page may release its space while the process exits.
    static DeviceTable& table = *new DeviceTable;
    return table;
}

// Handles come from one counter, so a space and a device never share a value
// and a released handle is not handed out again.
uint32_t TakeHandleLocked(DeviceTable& table) {
    if (table.nextHandle == 0) table.nextHandle = 1;
    return table.nextHandle++;
}

bool DeviceIsOpen(DeviceHandle device) {
    if (device == 0) return false;
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const auto& [space, open] : table.spaces) {
        if (open == device) return true;
    }
    return false;
}

// ---- The capability escapes ----

// The capability a record names: by Name, which must be terminated within
// its field. The record has no index of its own, and the name is what the
// description keeps unique.
const CapabilityDescription* NamedCapability(const MachineDescription& machine, const DriverCapability& record) {
    const size_t length = strnlen(record.Name, sizeof record.Name);
    if (length == sizeof record.Name) return nullptr;
    const std::string name(record.Name, length);
    for (const CapabilityDescription& capability : machine.capabilities) {
        if (capability.name == name) return &capability;
    }
    return nullptr;
}

// The value the driver runs: the last one applied, while the description
// still allows it (a description edited since may have dropped it), else
// the described one. A state file that cannot be read counts as nothing
// applied.
CapabilityValue RunningValue(const CapabilityDescription& capability) {
    DriverState state;
    if (ReadDriverState(&state) == NO_ERROR) {
        auto applied = state.capabilities.find(capability.name);
        if (applied != state.capabilities.end() && CapabilityAllows(capability, applied->second)) {
            return applied->second;
        }
    }
    return capability.current;
}

// A value as valueSize bytes: the word first (little-endian, as the host
// is), or the text; zeros after it.
void PutValue(const CapabilityDescription& capability, const CapabilityValue& value, uint8_t* out) {
    std::memset(out, 0, capability.valueSize);
    if (const uint32_t* word = std::get_if<uint32_t>(&value)) {
        std::memcpy(out, word, sizeof *word);
    } else {
        const std::string& text = std::get<std::string>(value);
        std::memcpy(out, text.data(), text.size());
    }
}

DriverCapability RecordOf(const CapabilityDescription& capability) {
    DriverCapability record{};
    std::memcpy(record.Name, capability.name.data(), capability.name.size());
    std::memcpy(record.HelpLibrary, capability.helpLibrary.data(), capability.helpLibrary.size());
    record.HelpPanel = capability.helpPanel;
    record.Type = capability.type;
    record.ValueSize = capability.valueSize;
    record.ChoiceCount = static_cast<uint32_t>(capability.choices.size());
    record.HasDefault = capability.hasDefault ? 1 : 0;
    record.ShowsNotice = capability.notice ? 1 : 0;
    return record;
}

// The size bytes a buffer handle stands for, or nullptr when it is no
// buffer, is unknown, or is smaller than size.
uint8_t* MappedBuffer(uint32_t handle, uint32_t size) {
    if (handle == 0) return nullptr;
    void* flat = nullptr;
    if (FlatFrom16Bit(handle, size, &flat) != NO_ERROR) return nullptr;
    return static_cast<uint8_t*>(flat);
}

// 40010: the count of all capabilities, then as many whole records as the
// room after it holds, buffer handles 0. Room for less than the count is not
// done; room for the count alone tells a caller how much to ask for.
int32_t ListCapabilities(const MachineDescription& machine, uint32_t* outSize, void* outData) {
    if (outSize == nullptr || outData == nullptr) return ESCAPE_ERROR;
    if (*outSize < COUNT_SIZE) {
        *outSize = 0;
        return ESCAPE_NOT_DONE;
    }
    const auto count = static_cast<uint32_t>(machine.capabilities.size());
    const uint32_t fitting = std::min(count, (*outSize - COUNT_SIZE) / CAPABILITY_RECORD_SIZE);
    auto* bytes = static_cast<uint8_t*>(outData);
    std::memcpy(bytes, &count, COUNT_SIZE);
    for (uint32_t i = 0; i < fitting; ++i) {
        const DriverCapability record = RecordOf(machine.capabilities[i]);
        std::memcpy(bytes + COUNT_SIZE + i * CAPABILITY_RECORD_SIZE, &record, CAPABILITY_RECORD_SIZE);
    }
    *outSize = COUNT_SIZE + fitting * CAPABILITY_RECORD_SIZE;
    return ESCAPE_DONE;
}

// 40011: every buffer the capability needs is mapped before any is written,
// so a refused fill writes nothing. Without a default the default buffer is
// neither needed nor touched.
int32_t FillCapability(const MachineDescription& machine, const DriverCapability& record) {
    const CapabilityDescription* capability = NamedCapability(machine, record);
    if (capability == nullptr) return ESCAPE_NOT_DONE;
    const uint32_t size = capability->valueSize;
    uint8_t* choices = nullptr;
    if (capability->type != CAP_ONOFF) {
        choices = MappedBuffer(record.Choices, static_cast<uint32_t>(capability->choices.size()) * size);
        if (choices == nullptr) return ESCAPE_NOT_DONE;
    }
    uint8_t* current = MappedBuffer(record.CurrentValue, size);
    if (current == nullptr) return ESCAPE_NOT_DONE;
    uint8_t* defaultValue = nullptr;
    if (capability->hasDefault) {
        defaultValue = MappedBuffer(record.DefaultValue, size);
        if (defaultValue == nullptr) return ESCAPE_NOT_DONE;
    }
    for (size_t i = 0; choices != nullptr && i < capability->choices.size(); ++i) {
        PutValue(*capability, capability->choices[i], choices + i * size);
    }
    PutValue(*capability, RunningValue(*capability), current);
    if (defaultValue != nullptr) PutValue(*capability, capability->defaultValue, defaultValue);
    return ESCAPE_DONE;
}

// 40012: the value in the current-value buffer, if the capability takes it,
// becomes the one the driver runs, kept in the driver state. A word is the
// buffer's first four bytes; a text must end within the value size.
int32_t ApplyCapability(const MachineDescription& machine, const DriverCapability& record, DriverEscapeRecord* entry) {
    const CapabilityDescription* capability = NamedCapability(machine, record);
    if (capability == nullptr) return ESCAPE_NOT_DONE;
    const uint8_t* current = MappedBuffer(record.CurrentValue, capability->valueSize);
    if (current == nullptr) return ESCAPE_NOT_DONE;
    entry->value.assign(current, current + capability->valueSize);
    CapabilityValue value;
    if (capability->type == CAP_TEXT) {
        const char* text = reinterpret_cast<const char*>(current);
        const size_t length = strnlen(text, capability->valueSize);
        if (length == capability->valueSize) return ESCAPE_NOT_DONE;
        value = std::string(text, length);
    } else {
        uint32_t word = 0;
        std::memcpy(&word, current, sizeof word);
        value = word;
    }
    if (!CapabilityAllows(*capability, value)) return ESCAPE_NOT_DONE;
    DriverState update;
    update.capabilities[capability->name] = std::move(value);
    return WriteDriverState(update) == NO_ERROR ? ESCAPE_DONE : ESCAPE_NOT_DONE;
}

int32_t RunEscape(DeviceHandle device, uint32_t code, uint32_t inSize, const void* inData, uint32_t* outSize,
                  void* outData, DriverEscapeRecord* entry) {
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return ESCAPE_ERROR;
    if (!DeviceIsOpen(device)) return ESCAPE_ERROR;
    const MachineDescription& machine = CurrentMachine();
    if (!machine.hasDisplayDriver) return ESCAPE_ERROR;
    if (code == ESC_LIST_CAPABILITIES) return ListCapabilities(machine, outSize, outData);
    if (code != ESC_FILL_CAPABILITY && code != ESC_APPLY_CAPABILITY) return ESCAPE_ERROR;
    if (inData == nullptr || inSize != CAPABILITY_RECORD_SIZE) return ESCAPE_ERROR;
    if (outSize != nullptr) *outSize = 0;
    DriverCapability record;
    std::memcpy(&record, inData, sizeof record);
    if (code == ESC_FILL_CAPABILITY) return FillCapability(machine, record);
    return ApplyCapability(machine, record, entry);
}

void Log(DriverEscapeRecord entry) {
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.log.size() == DRIVER_ESCAPE_LOG_MAX) table.log.pop_front();
    table.log.push_back(std::move(entry));
}

}  // namespace

bool DriverOpenPresentationSpace(PresentationSpace* out) {
    if (out != nullptr) *out = 0;
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    if (out == nullptr || !CurrentMachine().hasDisplayDriver) return false;
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    const PresentationSpace space = TakeHandleLocked(table);
    table.spaces[space] = TakeHandleLocked(table);
    *out = space;
    return true;
}

bool DriverQuerySpaceDevice(PresentationSpace space, DeviceHandle* out) {
    if (out != nullptr) *out = 0;
    if (FaultCheck(Role::DisplayDriver) != NO_ERROR) return false;
    if (out == nullptr) return false;
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    auto open = table.spaces.find(space);
    if (open == table.spaces.end()) return false;
    *out = open->second;
    return true;
}

bool DriverReleasePresentationSpace(PresentationSpace space) {
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.spaces.erase(space) != 0;
}

// Every escape is logged with its result, a fault or a refusal too: a test
// sees what was sent as well as what the driver did with it.
int32_t DriverEscape(DeviceHandle device, uint32_t code, uint32_t inSize, const void* inData, uint32_t* outSize,
                     void* outData) {
    DriverEscapeRecord entry;
    entry.code = code;
    if (inData != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(inData);
        entry.input.assign(bytes, bytes + std::min(inSize, CAPABILITY_RECORD_SIZE));
    }
    if (outSize != nullptr) entry.outputRoom = *outSize;
    entry.result = RunEscape(device, code, inSize, inData, outSize, outData, &entry);
    if (outSize != nullptr) entry.outputWritten = *outSize;
    const int32_t result = entry.result;
    Log(std::move(entry));
    return result;
}

std::vector<DriverEscapeRecord> DriverEscapeLog() {
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    return std::vector<DriverEscapeRecord>(table.log.begin(), table.log.end());
}

void DriverEscapeLogClear() {
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> guard(table.lock);
    table.log.clear();
}

}  // namespace host
