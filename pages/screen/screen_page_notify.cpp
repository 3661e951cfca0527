// The Screen page's control notifications: a resolution chosen (the refresh
// list follows, and CurrentModeId moves to the configured entry of that
// resolution), a refresh rate chosen, the palette check box clicked.
#include <cstring>

#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/decimal_text.h"
#include "core/host/host_winsys.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_page_internal.h"

namespace {

// The configured entry of the record's resolution that does not carry
// CurrentModeId becomes current; 255 when there is none.
void MoveCurrentModeId(const DriverResolution& record) {
    SharedData& shared = Shared();
    MutexGuard guard;
    // Without the lock CurrentModeId stays as it is, rather than becoming 255.
    if (!guard.held()) return;
    const AdapterModeInfo* table = shared.ConfiguredModeTable.get();
    uint16_t next = NO_MODE_ID;
    // The first fitting entry wins. With two entries of one resolution, ids 3 and 4, and
    // CurrentModeId 3, the result is 4; a further call goes back to 3.
    for (uint32_t i = 0; table && i < shared.ConfiguredModeCount; ++i) {
        if (table[i].XResolution == record.Width && table[i].YResolution == record.Height &&
            table[i].Colors == record.Colors && !CarriesModeId(table[i], shared.CurrentModeId)) {
            next = static_cast<uint16_t>(table[i].ModeId & 0xFFFFu);
            break;
        }
    }
    shared.CurrentModeId = next;
}

void ResolutionChosen(KrldWindow page) {
    ScreenPageState& state = Shared().ScreenPage;
    if (state.basicModeOnly) return;
    uint32_t count = 0;
    const DriverResolution* records = ResolutionRecords(&count);
    if (records == nullptr) return;
    const int32_t position = host::winsys::ListQuerySelection(host::winsys::ControlById(page, ID_RESOLUTION_LIST));
    if (position >= 0 && static_cast<uint32_t>(position) < count) {
        // A list position is not a record index: when listToRecord[2] is 5, choosing the third
        // item selects records[5].
        state.selectedIndex = ScreenBuffers().listToRecord[position];
    }
    // With nothing selected in the list the earlier index is used, which is -1 until a resolution
    // has been found.
    if (state.selectedIndex < 0 || static_cast<uint32_t>(state.selectedIndex) >= count) return;
    const DriverResolution& record = records[state.selectedIndex];
    // ready is 0 while the page is being set up, rebuilt or driven by a command, and a selection
    // made then is no change by the user.
    if (state.ready) {
        ShowPageControl(page, ID_CHANGE_NOTICE, true);
        if (RefreshListUsable()) state.refreshChosen = state.refreshListed = RefreshListFor(page, record);
    }
    // Undo and Default run with ready 0 but inCommand 1, so the mode id follows their selection
    // too.
    if (state.ready || state.inCommand) MoveCurrentModeId(record);
}

// "+", then digits up to the first non-digit; the low 8 bits.
uint8_t RefreshFromText(const char* text) { return static_cast<uint8_t>(ReadDecimalText(text) & 0xFFu); }

void RefreshChosen(KrldWindow page) {
    ScreenPageState& state = Shared().ScreenPage;
    const KrldWindow list = host::winsys::ControlById(page, ID_REFRESH_LIST);
    const int32_t position = host::winsys::ListQuerySelection(list);
    if (position >= 0) {
        char text[LIST_TEXT_SIZE] = "";
        (void)host::winsys::ListQueryItemText(list, position, text, sizeof text);
        // The default entry is known by its text and stored as 255, which is no rate;
        // RefreshToCommit looks for a real one when the page is destroyed.
        state.refreshChosen =
            std::strcmp(text, state.defaultRefreshText) == 0 ? uint8_t{NO_MODE_ID} : RefreshFromText(text);
    }
    // Only the notice depends on ready; refreshChosen has been updated either way.
    if (state.ready) ShowPageControl(page, ID_CHANGE_NOTICE, true);
}

void PaletteClicked(KrldWindow page) {
    if (!Shared().PaletteAwareSupported || Process().SetPaletteAware == nullptr) return;
    const uint32_t value = host::winsys::QueryCheck(host::winsys::ControlById(page, ID_PALETTE)) & 0xFFFFu;
    // Applied and stored at the click, unlike the resolution and refresh rate, which wait for the
    // page's destruction. UndoPalette can still go back to paletteInitial.
    SetPaletteAware(value);
    WritePaletteProfile(value);
}

}  // namespace

void ScreenControl(KrldWindow page, uint16_t control, uint16_t code) {
    if (control == ID_RESOLUTION_LIST && code == KRLD_NOTIFY_SELECT) {
        ResolutionChosen(page);
    } else if (control == ID_REFRESH_LIST && code == KRLD_NOTIFY_SELECT) {
        RefreshChosen(page);
    } else if (control == ID_PALETTE && (code == KRLD_NOTIFY_SELECT || code == KRLD_NOTIFY_DOUBLE_CLICK)) {
        // Both codes lead to the same handler, which reads the box's present state instead of
        // toggling a value, so handling two in a row does no harm.
        PaletteClicked(page);
    }
}
