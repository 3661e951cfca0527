// The Screen page's commands (Undo, Default, the driver's capabilities),
// Alt+Backspace, and the rebuild after the Display type page stored another
// monitor.
#include "core/host/decimal_text.h"
#include "core/host/host_winsys.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/page_keys.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_page_internal.h"

namespace {

void UndoPalette(KrldWindow page) {
    if (!PaletteEnabledByCaller()) return;
    const uint32_t initial = Shared().ScreenPage.paletteInitial;
    // When the value is already the initial one, the check box, the setting and the profile are
    // all left alone.
    if (QueryPaletteAware() == initial) return;
    (void)host::winsys::SetCheck(host::winsys::ControlById(page, ID_PALETTE), initial & 0xFFFFu);
    SetPaletteAware(initial);
    WritePaletteProfile(initial);
}

void DefaultPalette(KrldWindow page) {
    if (!PaletteEnabledByCaller()) return;
    if (QueryPaletteAware() == 0) return;
    (void)host::winsys::SetCheck(host::winsys::ControlById(page, ID_PALETTE), KRLD_CHECK_OFF);
    SetPaletteAware(0);
    WritePaletteProfile(0);
}

// Undo and Default select their resolution by its text, and the refresh
// list follows it.
void Reselect(KrldWindow page, const char* text) {
    ScreenPageState& state = Shared().ScreenPage;
    // ScreenCommand has set ready to 0, so ResolutionChosen would ignore a selection made here.
    // With inCommand at 1 it still moves CurrentModeId, but shows no change notice and builds no
    // refresh list.
    state.inCommand = 1;
    if (!state.basicModeOnly) {
        const KrldWindow list = host::winsys::ControlById(page, ID_RESOLUTION_LIST);
        uint32_t count = 0;
        const DriverResolution* records = ResolutionRecords(&count);
        const int32_t position = host::winsys::ListSearch(list, text);
        // A text that is not in the list leaves selectedIndex as it was.
        if (position >= 0 && static_cast<uint32_t>(position) < count) {
            (void)host::winsys::ListSelect(list, position, true);
            state.selectedIndex = ScreenBuffers().listToRecord[position];
        }
        // The refresh list is rebuilt here because ResolutionChosen does so only while ready is 1.
        // The index is checked again, since it may be the earlier one or -1.
        if (RefreshListUsable() && records && state.selectedIndex >= 0 &&
            static_cast<uint32_t>(state.selectedIndex) < count) {
            state.refreshChosen = state.refreshListed = RefreshListFor(page, records[state.selectedIndex]);
        }
    }
    state.inCommand = 0;
}

}  // namespace

void ScreenCommand(KrldWindow page, uint16_t command) {
    ScreenPageState& state = Shared().ScreenPage;
    // Keeps the selections made by the command from counting as the user's own; the handlers test
    // ready before they show the change notice.
    state.ready = 0;
    if (command == ID_DEFAULT) {
        // Must come before Reselect only in the sense that Reselect does not touch the notice:
        // with ready at 0 nothing else would show it.
        if (!state.basicModeOnly) ShowPageControl(page, ID_CHANGE_NOTICE, true);
        DefaultPalette(page);
        Reselect(page, state.defaultText);
    } else if (command == ID_UNDO) {
        ShowPageControl(page, ID_CHANGE_NOTICE, false);
        UndoPalette(page);
        Reselect(page, state.currentText);
    } else if (command == ID_CAPABILITIES) {
        // One capabilities window at a time: a second press brings the focus to the open one.
        if (state.capabilitiesWindow != 0) {
            (void)host::winsys::SetFocus(state.capabilitiesWindow);
        } else {
            OpenCapabilitiesWindow();
            // The notebook may have destroyed the page from within the
            // window's loop: it kept the claim until the window's buffers
            // were given back, which they are now.
            if (!IsScreenPage(page)) {
                // Finishes what DestroyScreenPage put off while the window was open. The return
                // skips the last line, because ready must stay 0 once the claim is given up.
                ReleaseScreenPage();
                return;
            }
        }
    }
    state.ready = 1;
}

void ScreenCharacter(KrldWindow page, KrldParam first, KrldParam second) {
    PressUndoOnAltBackspace(page, ID_UNDO, KRLD_CMDSRC_OTHER, first, second);
}

void MonitorChanged(KrldWindow page) {
    ScreenPageState& state = Shared().ScreenPage;
    if (state.basicModeOnly) return;
    // Saved first, because the rebuild below overwrites refreshChosen.
    const uint8_t previous = state.refreshChosen;
    state.ready = 0;
    uint16_t width = 0, height = 0;
    uint32_t colors = 0;
    SetMonitorName(page);
    uint32_t count = 0;
    const DriverResolution* records = ResolutionRecords(&count);
    if (records != nullptr) {
        // Takes the initial index of the rebuilt list, so that state.initialIndex keeps the one
        // the page opened with. Commit compares against that to decide whether the driver's
        // default changes.
        int32_t thrownAway = -1;
        BuildResolutionList(page, records, count, state.itemFormat, state.currentText, state.defaultText,
                            ScreenBuffers().listToRecord, &state.selectedIndex, &thrownAway, &width, &height, &colors,
                            1);
    }
    // All three stay 0 when there are no records, and the refresh list is then left alone.
    if (width != 0 && height != 0 && colors != 0) {
        state.refreshChosen = state.refreshListed = BuildRefreshList(page, width, height, colors);
    }
    if (RefreshListUsable() && state.refreshListed != previous) {
        // The rate chosen before, when the new list has it.
        char text[MAX_DECIMAL_DIGITS + 1];
        // FormatDecimal returns the length and the terminator is added here: 75 gives "75" with
        // the zero at index 2.
        text[FormatDecimal(previous, text)] = '\0';
        const KrldWindow list = host::winsys::ControlById(page, ID_REFRESH_LIST);
        const int32_t position = host::winsys::ListSearch(list, text);
        if (position >= 0) (void)host::winsys::ListSelect(list, position, true);
    }
    state.ready = 1;
}
