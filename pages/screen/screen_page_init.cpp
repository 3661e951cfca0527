// The Screen page's initialisation: the strings, the driver's resolutions or
// the basic display's one mode, the current and default resolution, the
// lists, the palette check box, the refresh controls and the driver's
// capabilities. A failure the page cannot show ends its dialog with 1.
#include <cstring>

#include "config/adapter_modes.h"
#include "config/configured_monitor.h"
#include "core/config_mutex.h"
#include "core/host/decimal_text.h"
#include "core/host/host_winsys.h"
#include "core/host/stop_points.h"
#include "core/resources.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/current_text.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_page_internal.h"

namespace {

void DecimalText(uint32_t value, char* text) { text[FormatDecimal(value, text)] = '\0'; }

void FormatResolution(char* text, const char* format, uint32_t width, uint32_t height, uint32_t colors) {
    char w[MAX_DECIMAL_DIGITS + 1], h[MAX_DECIMAL_DIGITS + 1], c[MAX_DECIMAL_DIGITS + 1];
    DecimalText(width, w);
    DecimalText(height, h);
    DecimalText(colors, c);
    FormatText(text, LIST_TEXT_SIZE, format, w, h, c);
}

// The initialisation stops here: the dialog ends with 1 and the page gives
// up what it holds and its claim.
void Abandon(KrldWindow page) {
    ReleaseResolutionBuffers();
    ReleaseScreenPage();
    (void)host::winsys::DismissDialog(page, 1);
}

// Basic display: the device's own mode is the one item.
void ListDeviceMode(KrldWindow page, uint16_t* width, uint16_t* height, uint32_t* colors) {
    uint32_t w = 0, h = 0, c = 0;
    // A device that cannot be asked leaves the list empty.
    if (!host::DriverQueryDevice(&w, &h, &c)) return;
    *width = static_cast<uint16_t>(w & 0xFFFFu);
    *height = static_cast<uint16_t>(h & 0xFFFFu);
    *colors = c;
    char text[LIST_TEXT_SIZE];
    FormatResolution(text, Shared().ScreenPage.itemFormat, w, h, c);
    const KrldWindow list = host::winsys::ControlById(page, ID_RESOLUTION_LIST);
    (void)host::winsys::ListAppend(list, text);
    (void)host::winsys::ListSelect(list, 0, true);
}

// The driver's list into the page's own buffer; false when the page cannot
// go on (the buffers are then released).
bool FetchDriverList() {
    SharedData& shared = Shared();
    ScreenPageBuffers& buffers = ScreenBuffers();
    const uint32_t n = shared.DriverResolutionList.Count;
    const uint64_t listSize = sizeof(DriverResolutionHeader) + uint64_t{sizeof(DriverResolution)} * n;
    if (listSize > UINT32_MAX) return false;
    void* list = nullptr;
    void* map = nullptr;
    const bool allocated = host::PrivateAlloc(static_cast<uint32_t>(listSize), &list) == host::NO_ERROR &&
                           host::PrivateAlloc(4 * n, &map) == host::NO_ERROR;
    buffers.resolutions = static_cast<uint8_t*>(list);
    buffers.listToRecord = static_cast<int32_t*>(map);
    if (!allocated) return false;
    uint32_t size = static_cast<uint32_t>(listSize);
    if (!host::DriverQueryResolutions(shared.DisplayDriverName, list, &size)) return false;
    DriverResolutionHeader header;
    std::memcpy(&header, list, sizeof header);
    if (header.Count == 0 || header.Returned == 0) return false;
    // Never more records than the buffer holds, however the driver counts.
    const uint32_t held =
        (size - static_cast<uint32_t>(sizeof header)) / static_cast<uint32_t>(sizeof(DriverResolution));
    if (header.Returned > held || header.Returned > n) {
        header.Returned = held < n ? held : n;
        std::memcpy(list, &header, sizeof header);
    }
    return true;
}

void InitialisePalette(KrldWindow page) {
    ScreenPageState& state = Shared().ScreenPage;
    const KrldWindow box = host::winsys::ControlById(page, ID_PALETTE);
    if (!PaletteControlsAvailable()) {
        (void)host::winsys::ShowWindow(box, false);
        return;
    }
    const bool enabled = PaletteEnabledByCaller();
    (void)host::winsys::EnableWindow(box, enabled);
    if (!enabled) return;
    state.paletteInitial = QueryPaletteAware();
    (void)host::winsys::SetCheck(box, state.paletteInitial & 0xFFFFu);
}

}  // namespace

void InitialiseScreenPage(KrldWindow page) {
    if (!ClaimScreenPage(page)) {
        // One page per machine: this one ends before it touches anything.
        (void)host::winsys::DismissDialog(page, 1);
        return;
    }
    host::StopPoint("screen-page.claimed");
    SharedData& shared = Shared();
    ScreenPageState& state = shared.ScreenPage;
    ReleaseResolutionBuffers();
    state.ready = 0;
    state.inCommand = 0;
    state.selectedIndex = -1;
    state.initialIndex = -1;
    state.refreshChosen = 0;
    state.refreshListed = 0;
    uint16_t width = 0, height = 0;
    uint32_t colors = 0;

    // A missing string ends the dialog; the page still comes up behind it.
    if (LoadPageString(STR_RESOLUTION_FORMAT, state.itemFormat, sizeof state.itemFormat) == 0 ||
        LoadPageString(STR_DEFAULT_REFRESH, state.defaultRefreshText, sizeof state.defaultRefreshText) == 0) {
        (void)host::winsys::DismissDialog(page, 1);
    }

    state.basicModeOnly = IsBasicDisplay() ? 1 : 0;
    if (state.basicModeOnly) {
        ListDeviceMode(page, &width, &height, &colors);
    } else {
        if (!FetchDriverList()) {
            Abandon(page);
            return;
        }
        state.currentText[0] = '\0';
        state.defaultText[0] = '\0';
        FindCurrentText(state.itemFormat, state.currentText, true);
        (void)FindConfiguredMonitor();
        uint32_t count = 0;
        const DriverResolution* records = ResolutionRecords(&count);
        BuildResolutionList(page, records, count, state.itemFormat, state.currentText, state.defaultText,
                            ScreenBuffers().listToRecord, &state.selectedIndex, &state.initialIndex, &width, &height,
                            &colors, 0);
        if (state.currentText[0] == '\0' || state.defaultText[0] == '\0') {
            Abandon(page);
            return;
        }
    }

    InitialisePalette(page);

    if (!state.basicModeOnly && RefreshListUsable()) {
        for (uint16_t id : {ID_REFRESH_LABEL, ID_REFRESH_LIST, ID_REFRESH_UNIT, ID_MONITOR_LABEL, ID_MONITOR_NAME}) {
            ShowPageControl(page, id, true);
        }
        SetMonitorName(page);
        if (width != 0 && height != 0 && colors != 0) {
            state.refreshChosen = state.refreshListed = BuildRefreshList(page, width, height, colors);
        }
    }

    if (QueryDriverCapabilities() == 1 && state.capabilityCount > 0) {
        (void)host::winsys::EnableWindow(host::winsys::ControlById(page, ID_CAPABILITIES), true);
    }

    shared.ScreenPageWindow = page;
    state.ready = 1;
}
