// The display driver's capabilities for tools: the list with every value
// (escapes 40010 and 40011, asked as the Screen page asks them) and the
// application of one value (escape 40012). The buffers the driver writes
// into are this call's own, registered as 16:16 buffers for the length of
// the call and released before it returns; nothing of the machine's shared
// state is touched, so no lock is taken (the driver keeps its state itself).
#include <cstring>
#include <vector>

#include "core/export_guard.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "koralind.h"
#include "pages/screen/capabilities.h"

namespace {

constexpr uint32_t RECORD_SIZE = sizeof(DriverCapability);
constexpr uint32_t COUNT_SIZE = sizeof(uint32_t);

// A private buffer the driver reaches through its 16:16 handle; both are
// given back when it goes.
class DriverBuffer {
public:
    DriverBuffer() = default;
    ~DriverBuffer() {
        if (handle_ != 0) (void)host::Unregister16BitBuffer(handle_);
    }
    DriverBuffer(const DriverBuffer&) = delete;
    DriverBuffer& operator=(const DriverBuffer&) = delete;

    [[nodiscard]] host::Status Allocate(uint32_t size) {
        if (host::Status status = block_.Allocate(size)) return status;
        std::memset(block_.get(), 0, size);
        return host::Register16BitBuffer(block_.get(), size, &handle_);
    }
    uint8_t* bytes() const { return block_.as<uint8_t>(); }
    uint32_t handle() const { return handle_; }

private:
    host::PrivateBuffer block_;  // declared first: unregistered before it is freed
    uint32_t handle_ = 0;
};

// Escape 40010 into a buffer of the driver's count of records, regrown once
// the first reply tells that count. 0 and the records, or the failure.
host::Status ListCapabilities(const DesktopDevice& device, std::vector<DriverCapability>* records) {
    host::PrivateBuffer reply;
    host::Status allocated = host::NO_ERROR;
    const CapabilityList list = ListDriverCapabilities(device, [&](uint32_t room) -> uint8_t* {
        // A count whose records no 32-bit size holds cannot be asked for.
        if (room > (UINT32_MAX - COUNT_SIZE) / RECORD_SIZE) {
            allocated = host::ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        allocated = reply.Allocate(COUNT_SIZE + room * RECORD_SIZE);
        return allocated == host::NO_ERROR ? reply.as<uint8_t>() : nullptr;
    });
    if (list.block == nullptr) return allocated;
    if (list.result != host::ESCAPE_DONE || list.size < COUNT_SIZE) return host::ERROR_GEN_FAILURE;
    const uint32_t whole = (list.size - COUNT_SIZE) / RECORD_SIZE;
    records->resize(list.count < whole ? list.count : whole);
    for (size_t i = 0; i < records->size(); ++i) {
        std::memcpy(&(*records)[i], list.block + COUNT_SIZE + i * RECORD_SIZE, RECORD_SIZE);
        // The record as listed: the buffers are the caller's to set.
        (*records)[i].Choices = (*records)[i].CurrentValue = (*records)[i].DefaultValue = 0;
    }
    return host::NO_ERROR;
}

// One capability with the values escape 40011 gave, if it gave them.
struct FilledCapability {
    DriverCapability record;
    bool filled = false;
    std::vector<uint8_t> choices, current, defaultValue;
};

uint32_t ChoicesSize(const DriverCapability& record) {
    const uint64_t size = uint64_t{record.ChoiceCount} * record.ValueSize;
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

bool HasChoices(const DriverCapability& record) { return (record.Type & CAP_TYPE_MASK) != CAP_ONOFF; }

// Escape 40011 into buffers of this call's own. A capability whose buffers
// the driver cannot be given (no value size, no choices, more than a 16:16
// buffer holds) is not filled; running out of memory fails the whole call.
host::Status FillCapability(const DesktopDevice& device, FilledCapability* capability) {
    DriverCapability record = capability->record;
    const uint32_t valueSize = record.ValueSize;
    const uint32_t choicesSize = HasChoices(record) ? ChoicesSize(record) : 0;
    if (valueSize == 0 || (HasChoices(record) && choicesSize == 0)) return host::NO_ERROR;
    DriverBuffer choices, current, defaultValue;
    const host::Status allocated = (choicesSize == 0 ? host::NO_ERROR : choices.Allocate(choicesSize));
    if (allocated == host::ERROR_INVALID_PARAMETER) return host::NO_ERROR;  // larger than a 16:16 buffer
    if (allocated != host::NO_ERROR) return allocated;
    for (DriverBuffer* buffer : {&current, &defaultValue}) {
        const host::Status status = buffer->Allocate(valueSize);
        if (status == host::ERROR_INVALID_PARAMETER) return host::NO_ERROR;
        if (status != host::NO_ERROR) return status;
    }
    record.Choices = choices.handle();
    record.CurrentValue = current.handle();
    record.DefaultValue = defaultValue.handle();
    if (device.Escape(ESC_FILL_CAPABILITY, &record) != host::ESCAPE_DONE) return host::NO_ERROR;
    capability->filled = true;
    if (choicesSize != 0) capability->choices.assign(choices.bytes(), choices.bytes() + choicesSize);
    capability->current.assign(current.bytes(), current.bytes() + valueSize);
    if (record.HasDefault) capability->defaultValue.assign(defaultValue.bytes(), defaultValue.bytes() + valueSize);
    return host::NO_ERROR;
}

// The bytes QueryCapabilities writes: the entries, then each one's values.
uint64_t NeededSize(const std::vector<FilledCapability>& capabilities) {
    uint64_t size = uint64_t{capabilities.size()} * sizeof(KrldCapabilityEntry);
    for (const FilledCapability& capability : capabilities) {
        size += capability.choices.size() + capability.current.size() + capability.defaultValue.size();
    }
    return size;
}

void CopyOut(const std::vector<FilledCapability>& capabilities, uint8_t* buffer) {
    uint32_t next = static_cast<uint32_t>(capabilities.size() * sizeof(KrldCapabilityEntry));
    auto place = [&](const std::vector<uint8_t>& bytes) -> uint32_t {
        if (bytes.empty()) return 0;
        std::memcpy(buffer + next, bytes.data(), bytes.size());
        const uint32_t offset = next;
        next += static_cast<uint32_t>(bytes.size());
        return offset;
    };
    for (size_t i = 0; i < capabilities.size(); ++i) {
        KrldCapabilityEntry entry{};
        entry.Record = capabilities[i].record;
        entry.Filled = capabilities[i].filled ? 1 : 0;
        entry.ChoicesOffset = place(capabilities[i].choices);
        entry.CurrentOffset = place(capabilities[i].current);
        entry.DefaultOffset = place(capabilities[i].defaultValue);
        std::memcpy(buffer + i * sizeof entry, &entry, sizeof entry);
    }
}

}  // namespace

extern "C" {

KORALIND_API uint32_t QueryCapabilities(void* buffer, uint32_t size, uint32_t* count, uint32_t* needed) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!count || !needed || (!buffer && size > 0)) return ERR_INVALID_PARAMETER;
        *count = 0;
        *needed = 0;
        DesktopDevice device;
        if (!device.open()) return host::ERROR_NOT_SUPPORTED;
        std::vector<DriverCapability> records;
        if (host::Status status = ListCapabilities(device, &records)) return status;
        std::vector<FilledCapability> capabilities(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            capabilities[i].record = records[i];
            if (host::Status status = FillCapability(device, &capabilities[i])) return status;
        }
        const uint64_t bytes = NeededSize(capabilities);
        if (bytes > UINT32_MAX) return host::ERROR_NOT_ENOUGH_MEMORY;
        *count = static_cast<uint32_t>(capabilities.size());
        *needed = static_cast<uint32_t>(bytes);
        if (bytes > size) return host::ERROR_BUFFER_OVERFLOW;
        if (bytes > 0) CopyOut(capabilities, static_cast<uint8_t*>(buffer));
        return 0;
    });
}

KORALIND_API uint32_t ApplyCapability(const char* name, const void* value, uint32_t valueSize, int32_t* escapeResult) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!name || !escapeResult || (!value && valueSize > 0)) return ERR_INVALID_PARAMETER;
        *escapeResult = host::ESCAPE_ERROR;
        const size_t length = strnlen(name, sizeof DriverCapability{}.Name);
        if (length == sizeof DriverCapability{}.Name) return ERR_INVALID_PARAMETER;
        DesktopDevice device;
        if (!device.open()) return host::ERROR_NOT_SUPPORTED;
        std::vector<DriverCapability> records;
        if (host::Status status = ListCapabilities(device, &records)) return status;
        const DriverCapability* found = nullptr;
        for (const DriverCapability& record : records) {
            if (strnlen(record.Name, sizeof record.Name) == length && std::memcmp(record.Name, name, length) == 0) {
                found = &record;
                break;
            }
        }
        if (!found) return host::ERROR_INVALID_NAME;
        if (valueSize > found->ValueSize) return ERR_INVALID_PARAMETER;
        // The record as 40010 gave it, its current-value buffer holding the
        // value, zeros after it.
        DriverCapability record = *found;
        DriverBuffer current;
        if (host::Status status = current.Allocate(record.ValueSize)) return status;
        if (valueSize > 0) std::memcpy(current.bytes(), value, valueSize);
        record.CurrentValue = current.handle();
        *escapeResult = device.Escape(ESC_APPLY_CAPABILITY, &record);
        return 0;
    });
}

}  // extern "C"
