// The driver's capabilities as the Screen page keeps them: escape 40010's
// reply in one process-local block, each record's three buffers allocated
// and registered for 16:16 handles, filled by escape 40011, and their
// release.
//
// The block: the 32-bit count and the records, as the driver wrote them,
// then (8-aligned, after the last record) one CapabilityBuffers per record.
// The room for the table is allocated with the block, so the walk makes no
// allocation beyond the block and the buffers themselves.
#include <cstring>

#include "core/host/host.h"
#include "core/shared_data.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/screen_buffers.h"

namespace {

constexpr uint32_t COUNT_BYTES = CAPABILITY_COUNT_BYTES;
constexpr uint32_t RECORD_BYTES = sizeof(DriverCapability);
constexpr uint64_t LARGEST_BLOCK = UINT32_MAX;

uint64_t TableOffset(uint32_t count) {
    const uint64_t end = COUNT_BYTES + static_cast<uint64_t>(count) * RECORD_BYTES;
    return (end + 7) / 8 * 8;
}

// Room for room records and their addresses; 0 when it does not fit the
// 32-bit size an allocation takes.
uint32_t BlockSize(uint32_t room) {
    const uint64_t size = TableOffset(room) + static_cast<uint64_t>(room) * sizeof(CapabilityBuffers);
    return size > LARGEST_BLOCK ? 0 : static_cast<uint32_t>(size);
}

// A zeroed buffer of size bytes, registered for a 16:16 handle. A size of 0
// is no buffer, and not a failure: the handle stays 0. False when the
// buffer cannot be had; nothing is kept then.
bool TakeBuffer(uint32_t size, uint8_t** flat, uint32_t* handle) {
    *flat = nullptr;
    *handle = 0;
    if (size == 0) return true;
    void* block = nullptr;
    if (host::PrivateAlloc(size, &block) != host::NO_ERROR) return false;
    // A buffer the driver cannot be given is as good as none.
    if (host::Register16BitBuffer(block, size, handle) != host::NO_ERROR) {
        (void)host::PrivateFree(block);
        *handle = 0;
        return false;
    }
    *flat = static_cast<uint8_t*>(block);
    return true;
}

void GiveBack(uint8_t** flat, uint32_t* handle) {
    if (*handle != 0) (void)host::Unregister16BitBuffer(*handle);
    if (*flat != nullptr) (void)host::PrivateFree(*flat);
    *flat = nullptr;
    *handle = 0;
}

void ReleaseRecordBuffers(DriverCapability* record, CapabilityBuffers* buffers) {
    GiveBack(&buffers->choices, &record->Choices);
    GiveBack(&buffers->current, &record->CurrentValue);
    GiveBack(&buffers->defaultValue, &record->DefaultValue);
}

bool TakeRecordBuffers(DriverCapability* record, CapabilityBuffers* buffers) {
    const uint64_t choicesSize = static_cast<uint64_t>(record->ChoiceCount) * record->ValueSize;
    bool taken = true;
    if ((record->Type & CAP_TYPE_MASK) != CAP_ONOFF) {
        taken = choicesSize <= LARGEST_BLOCK &&
                TakeBuffer(static_cast<uint32_t>(choicesSize), &buffers->choices, &record->Choices);
    }
    taken = taken && TakeBuffer(record->ValueSize, &buffers->current, &record->CurrentValue);
    taken = taken && TakeBuffer(record->ValueSize, &buffers->defaultValue, &record->DefaultValue);
    if (!taken) ReleaseRecordBuffers(record, buffers);
    return taken;
}

}  // namespace

DesktopDevice::DesktopDevice() {
    if (!host::DriverOpenPresentationSpace(&space_)) {
        space_ = 0;
        return;
    }
    if (!host::DriverQuerySpaceDevice(space_, &device_)) device_ = 0;
}

DesktopDevice::~DesktopDevice() {
    if (space_ != 0) (void)host::DriverReleasePresentationSpace(space_);
}

int32_t DesktopDevice::Escape(uint32_t code, const DriverCapability* record) const {
    return host::DriverEscape(device_, code, RECORD_BYTES, record, nullptr, nullptr);
}

int32_t DesktopDevice::List(uint32_t room, uint8_t* block, uint32_t* size) const {
    *size = COUNT_BYTES + room * RECORD_BYTES;
    return host::DriverEscape(device_, ESC_LIST_CAPABILITIES, 0, nullptr, size, block);
}

DriverCapability* CapabilityRecord(uint32_t index) {
    return reinterpret_cast<DriverCapability*>(ScreenBuffers().capabilities + COUNT_BYTES) + index;
}

CapabilityBuffers* CapabilityBuffersOf(uint32_t index) {
    uint8_t* table = ScreenBuffers().capabilities + TableOffset(Shared().ScreenPage.capabilityCount);
    return reinterpret_cast<CapabilityBuffers*>(table) + index;
}

bool CapabilityHasPage(uint32_t index) {
    const DriverCapability* record = CapabilityRecord(index);
    const CapabilityBuffers* buffers = CapabilityBuffersOf(index);
    if (buffers->current == nullptr) return false;
    return (record->Type & CAP_TYPE_MASK) == CAP_ONOFF || buffers->choices != nullptr;
}

int32_t SendCapabilityEscape(uint32_t code, const DriverCapability* record) {
    DesktopDevice device;
    if (!device.open()) return host::ESCAPE_ERROR;
    return device.Escape(code, record);
}

uint32_t QueryDriverCapabilities() {
    ScreenPageState& page = Shared().ScreenPage;
    ScreenPageBuffers& buffers = ScreenBuffers();
    // Records an open window still shows are never dropped under it.
    if (page.capabilitiesWindow != 0) return 0;
    ReleaseCapabilityBuffers();

    DesktopDevice device;
    if (!device.open()) return 0;
    // The block of a list asked again is given back before the next.
    const CapabilityList list = ListDriverCapabilities(device, [&buffers](uint32_t room) -> uint8_t* {
        if (buffers.capabilities != nullptr) (void)host::PrivateFree(buffers.capabilities);
        buffers.capabilities = nullptr;
        const uint32_t size = BlockSize(room);
        void* block = nullptr;
        if (size == 0 || host::PrivateAlloc(size, &block) != host::NO_ERROR) return nullptr;
        buffers.capabilities = static_cast<uint8_t*>(block);
        return buffers.capabilities;
    });
    if (list.block == nullptr) return 0;
    const uint32_t count = list.count;
    // A refused or empty list keeps its block; the page's destruction
    // releases it with the rest.
    if (list.result != host::ESCAPE_DONE || count == 0) {
        page.capabilityCount = 0;
        return 0;
    }
    page.capabilityCount = count;

    bool walking = true;
    for (uint32_t i = 0; i < count; ++i) {
        DriverCapability* record = CapabilityRecord(i);
        CapabilityBuffers* recordBuffers = CapabilityBuffersOf(i);
        record->Choices = record->CurrentValue = record->DefaultValue = 0;
        // After a failed allocation this record and all later ones keep
        // none: memory is short, and the pages would show a partial list.
        if (!walking) continue;
        if (!TakeRecordBuffers(record, recordBuffers)) {
            walking = false;
            continue;
        }
        if (device.Escape(ESC_FILL_CAPABILITY, record) != host::ESCAPE_DONE) {
            ReleaseRecordBuffers(record, recordBuffers);
        }
    }
    return 1;
}

void ReleaseCapabilityBuffers() {
    ScreenPageBuffers& buffers = ScreenBuffers();
    ScreenPageState& page = Shared().ScreenPage;
    if (buffers.capabilities != nullptr) {
        for (uint32_t i = 0; i < page.capabilityCount; ++i)
            ReleaseRecordBuffers(CapabilityRecord(i), CapabilityBuffersOf(i));
        (void)host::PrivateFree(buffers.capabilities);
        buffers.capabilities = nullptr;
    }
    page.capabilityCount = 0;
}
