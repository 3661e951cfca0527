// The monitor details dialog (3270 on a newer host, 3230 else): the picked
// monitor's modes beside the adapter's, one line each, in fixed columns.
#include <cstdio>

#include "config/mode_tables.h"
#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"

namespace displaytype {

namespace {

constexpr uint16_t ID_MONITOR_NAME = 3271;
constexpr uint16_t ID_MONITOR_MODES = 3272;
constexpr uint16_t ID_ADAPTER_NAME = 3273;
constexpr uint16_t ID_ADAPTER_MODES = 3274;
constexpr uint32_t NAME_LIMIT = 128;

// A size takes four columns. One of 10000 or more (five digits, the most a
// 16-bit size has) is written whole, and the rest of its line moves right
// by that one column: a size is never cut, and every later field keeps its
// own width.
//
// Monitor mode: size in columns 0-10, the vertical rate ending in column 20
// before "Hz", the horizontal ending in column 40 before "KHz" (44 bytes).
void FormatMonitorLine(const MonitorMode& mode, char* line, size_t size) {
    std::snprintf(line, size, "%4u x %4u%10uHz%18uKHz", unsigned(mode.XResolution), unsigned(mode.YResolution),
                  unsigned(mode.VerticalRefresh), unsigned(mode.HorizontalRefresh));
}

// Adapter mode: size in columns 0-10, bits per pixel ending in column 17,
// spaces up to column 30, the vertical rate from column 31 with "Hz".
void FormatAdapterLine(const AdapterModeInfo& mode, char* line, size_t size) {
    std::snprintf(line, size, "%4u x %4u%7u%13s%uHz", unsigned(mode.XResolution), unsigned(mode.YResolution),
                  unsigned(mode.BitsPerPixel), "", unsigned(mode.VerticalRefresh));
}

// The monitor the dialog shows: the pick, else the configured one; nullptr
// when neither names a slot of MonitorTable.
const MonitorData* ShownMonitor() {
    const SharedData& shared = Shared();
    uint32_t index = shared.SelectedMonitorIndex;
    if (index == NO_MONITOR_INDEX) index = shared.ConfiguredMonitorIndex;
    if (index >= shared.MonitorCount || !shared.MonitorTable) return nullptr;
    return &shared.MonitorTable[index];
}

void FillMonitor(KrldWindow dialog) {
    const KrldWindow name = host::winsys::ControlById(dialog, ID_MONITOR_NAME);
    const KrldWindow list = host::winsys::ControlById(dialog, ID_MONITOR_MODES);
    (void)host::winsys::SetTextLimit(name, NAME_LIMIT);
    const MonitorData* monitor = ShownMonitor();
    if (monitor == nullptr) return;
    (void)host::winsys::SetWindowText(name, monitor->OEMString);
    char line[64];
    for (const MonitorMode& mode : monitor->Modes) {
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        FormatMonitorLine(mode, line, sizeof line);
        (void)host::winsys::ListAppend(list, line);
    }
}

void FillAdapter(KrldWindow dialog) {
    const KrldWindow name = host::winsys::ControlById(dialog, ID_ADAPTER_NAME);
    const KrldWindow list = host::winsys::ControlById(dialog, ID_ADAPTER_MODES);
    (void)host::winsys::SetTextLimit(name, NAME_LIMIT);
    if (const AdapterInfo* adapter = Shared().SharedAdapterInfo.get()) {
        (void)host::winsys::SetWindowText(name, adapter->OEMString);
    }
    const AdapterModeInfo* modes = AdapterModeEntries();
    const uint32_t count = modes != nullptr ? PublishedAdapterModeCount() : 0;
    char line[64];
    for (uint32_t i = 0; i < count; ++i) {
        FormatAdapterLine(modes[i], line, sizeof line);
        (void)host::winsys::ListAppend(list, line);
    }
}

KrldResult OnInitDialog(KrldWindow dialog, KrldParam creationData) {
    CentreDialog(dialog, reinterpret_cast<const DialogCreationRecord*>(creationData));
    FillMonitor(dialog);
    FillAdapter(dialog);
    return 0;
}

KrldResult DetailsDispatch(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_INIT_DIALOG:
            return OnInitDialog(window, second);
        case KRLD_MSG_COMMAND:
            if ((first & 0xFFFF) == KRLD_DID_OK) {
                (void)host::winsys::DismissDialog(window, 1);
                return 0;
            }
            break;
        default:
            break;
    }
    return host::winsys::DefaultDialogProc(window, message, first, second);
}

}  // namespace

KrldResult MonitorDetailsDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Nothing thrown may reach the window system, which is C.
    try {
        return DetailsDispatch(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace displaytype
