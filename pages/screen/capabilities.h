// The driver capabilities window: the driver's capabilities asked for with
// escapes 40010 and 40011 when the Screen page opens, and the window of one
// notebook page per capability, whose changes go to the driver at once with
// escape 40012. capabilities.cpp holds the records and their buffers,
// capabilities_window.cpp the window and its loop, capability_page.cpp the
// page dialogs.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/host/host.h"
#include "koralind_driver.h"
#include "koralind_winsys.h"

inline constexpr uint16_t ID_CAPABILITY_NOTEBOOK = 1100;
inline constexpr uint16_t ID_CAPABILITY_PAGE_NEWER = 1100;
inline constexpr uint16_t ID_CAPABILITY_PAGE_OLDER = 1150;
inline constexpr uint16_t ID_CAPABILITY_HELP = 104;
inline constexpr uint16_t ID_CAPABILITY_NOTICE = 1101;
inline constexpr uint16_t ID_CAPABILITY_NAME = 1102;
inline constexpr uint16_t ID_CAPABILITY_ONOFF = 1103;
inline constexpr uint16_t ID_CAPABILITY_CHOICES = 1104;
inline constexpr uint16_t ID_CAPABILITY_UNDO = 1105;
inline constexpr uint16_t ID_CAPABILITY_DEFAULT = 1106;
inline constexpr uint16_t ID_CAPABILITY_SENT_AT_ONCE = 1107;
inline constexpr uint32_t STRING_CAPABILITIES_TITLE = 6;
inline constexpr uint32_t STRING_CAPABILITY_STATUS = 7;
inline constexpr const char* CAPABILITIES_CLASS = "DriverCapabilities";

// The flat addresses of one record's three buffers. The record's fields hold
// their 16:16 handles, which the driver maps; the library keeps the
// addresses beside the records, so that it never has to map its own buffers
// back (and a release cannot fail).
struct CapabilityBuffers {
    uint8_t* choices;
    uint8_t* current;
    uint8_t* defaultValue;
};

// One per capability while the window is open, zeroed at allocation.
struct CapabilityPage {
    uint32_t busy;  // initialising, or running Undo or Default: the page's own changes show no notice
    KrldHelp helpInstance;
    KrldHelpSubtable helpSubtable;  // empty: entry size declared, no entries
    KrldHelpTableEntry helpTable[2];
    uint8_t* valueAtOpening;  // the current value when the window opened; null without help or on failure
    DriverCapability* record;
    CapabilityBuffers* buffers;
};

// 1 when the driver answered escape 40010 with records, else 0; fills
// ScreenPageState's capabilityCount and this process's capability buffers.
uint32_t QueryDriverCapabilities();
// Opens the window and runs its loop on the calling thread; returns when the
// window has closed.
void OpenCapabilitiesWindow();
KrldResult CapabilitiesWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult CapabilityPageDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
// Releases every record's buffers and the records (the Screen page's
// destruction when no capabilities window is open, or the window's end when
// the page went first); capabilityCount = 0.
void ReleaseCapabilityBuffers();

// Record index of this process's capabilities buffer, and its buffers'
// addresses (index below capabilityCount).
DriverCapability* CapabilityRecord(uint32_t index);
CapabilityBuffers* CapabilityBuffersOf(uint32_t index);
// Whether the capability gets a page: a current value, and on/off or choices.
bool CapabilityHasPage(uint32_t index);
// Sends escape code with record to the desktop's display device; the
// escape's result (host::ESCAPE_*).
int32_t SendCapabilityEscape(uint32_t code, const DriverCapability* record);

// The desktop's presentation space and its display device for one run of
// escapes.
class DesktopDevice {
public:
    DesktopDevice();
    ~DesktopDevice();
    DesktopDevice(const DesktopDevice&) = delete;
    DesktopDevice& operator=(const DesktopDevice&) = delete;
    // False when the machine has no display driver or its device cannot be
    // had.
    bool open() const { return device_ != 0; }
    // Escape code with record in, nothing out; the escape's result.
    int32_t Escape(uint32_t code, const DriverCapability* record) const;
    // Escape 40010 into block, room for room records after the count; size
    // gets the bytes the driver wrote.
    int32_t List(uint32_t room, uint8_t* block, uint32_t* size) const;

private:
    host::PresentationSpace space_ = 0;
    host::DeviceHandle device_ = 0;
};

inline constexpr uint32_t CAPABILITY_COUNT_BYTES = 4;
// Room for this many records is asked for first, then for the driver's count.
inline constexpr uint32_t CAPABILITY_FIRST_ROOM = 10;

// What escape 40010 gave: the escape's result (ESCAPE_ERROR when no block
// could be had), the block it wrote into (null then), the driver's count and
// the bytes written.
struct CapabilityList {
    int32_t result = host::ESCAPE_ERROR;
    uint8_t* block = nullptr;
    uint32_t room = 0;
    uint32_t count = 0;
    uint32_t size = 0;
};

// Escape 40010 into take(room)'s block with room for
// CAPABILITY_FIRST_ROOM records, then, when the driver counts more, into
// take(count)'s. take gives back the block it gave before, then gives one
// of at least CAPABILITY_COUNT_BYTES + room records, or null.
template <typename Take>
CapabilityList ListDriverCapabilities(const DesktopDevice& device, Take take) {
    CapabilityList list;
    list.room = CAPABILITY_FIRST_ROOM;
    for (;;) {
        list.block = take(list.room);
        if (list.block == nullptr) {
            list.result = host::ESCAPE_ERROR;
            return list;
        }
        list.result = device.List(list.room, list.block, &list.size);
        std::memcpy(&list.count, list.block, CAPABILITY_COUNT_BYTES);
        if (list.result != host::ESCAPE_DONE || list.count <= list.room) return list;
        list.room = list.count;
    }
}
