// What the user does on the profile page: a choice button names another
// display, a list another monitor for its display, Undo and Default renew
// the page; each change is written to the profile at once.
#include <cstring>

#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/profile_page_internal.h"
#include "pages/screen/page_keys.h"

namespace displaytype {

namespace {

const RavqEntryPoints& Service() { return Process().ProfileEntries; }

void WriteProfile() {
    ProfilePageData& data = Shared().ProfilePage;
    (void)Service().WriteProfile(data.ProfileContext, data.DisplayCount, data.DisplayNumbers, data.DisplayMonitorIds,
                                 data.DisplayMonitorNames, data.DisplaySelection);
}

// Only the groups the page shows take part.
bool ShownGroup(int32_t k) {
    const int32_t count = Shared().ProfilePage.DisplayCount;
    return k >= 0 && k < DISPLAY_GROUPS && k < count;
}

// The page is busy while the program renews it, and no longer when it is
// done, however it ends (a service call may throw).
struct BusyWhileRenewing {
    BusyWhileRenewing() { SetProfilePageBusy(true); }
    ~BusyWhileRenewing() { SetProfilePageBusy(false); }
    BusyWhileRenewing(const BusyWhileRenewing&) = delete;
    BusyWhileRenewing& operator=(const BusyWhileRenewing&) = delete;
};

void OnDisplayButton(KrldWindow page, int32_t k) {
    ProfilePageData& data = Shared().ProfilePage;
    char number[PROFILE_ITEM_SIZE];
    ReadServiceItem(data.DisplayNumbers, k, number);
    const int32_t value = DisplayNumberValue(number);
    if (value == data.DisplaySelection[0]) return;
    data.DisplaySelection[0] = value;
    WriteProfile();
    ShowControl(page, ID_CHANGE_NOTICE, true);
}

void OnMonitorChoice(KrldWindow page, int32_t k) {
    ProfilePageData& data = Shared().ProfilePage;
    const int32_t position =
        host::winsys::ListQuerySelection(host::winsys::ControlById(page, static_cast<uint16_t>(ID_MONITOR_CHOICE + k)));
    if (position < 0) return;
    char id[PROFILE_ITEM_SIZE];
    char current[PROFILE_ITEM_SIZE];
    ReadServiceItem(data.MonitorIds, position, id);
    ReadServiceItem(data.DisplayMonitorIds, k, current);
    if (std::strcmp(id, current) == 0) return;
    char name[PROFILE_ITEM_SIZE];
    ReadServiceItem(data.MonitorNames, position, name);
    // The display's identifier and name change together or not at all: the
    // service refuses an item its list has no room for.
    char savedIds[PROFILE_LIST_SIZE];
    char savedNames[PROFILE_LIST_SIZE];
    CopyServiceList(savedIds, data.DisplayMonitorIds);
    CopyServiceList(savedNames, data.DisplayMonitorNames);
    if (Service().UpdateListItem(data.DisplayMonitorIds, k, id) == 0 ||
        Service().UpdateListItem(data.DisplayMonitorNames, k, name) == 0) {
        CopyServiceList(data.DisplayMonitorIds, savedIds);
        CopyServiceList(data.DisplayMonitorNames, savedNames);
        // The choice did not take: the list shows the display's monitor again.
        BusyWhileRenewing busy;
        SelectMonitorChoice(page, k);
        return;
    }
    WriteProfile();
    ShowControl(page, ID_CHANGE_NOTICE, true);
}

void ProfileUndo(KrldWindow page) {
    ProfilePageData& data = Shared().ProfilePage;
    {
        BusyWhileRenewing busy;
        data.DisplaySelection[0] = data.SavedSelection[0];
        data.DisplaySelection[1] = data.SavedSelection[1];
        CopyServiceList(data.DisplayNumbers, data.SavedDisplayNumbers);
        CopyServiceList(data.DisplayMonitorIds, data.SavedDisplayMonitorIds);
        CopyServiceList(data.DisplayMonitorNames, data.SavedDisplayMonitorNames);
        RefreshDisplayControls(page);
        WriteProfile();
    }
    ShowControl(page, ID_CHANGE_NOTICE, false);
}

void ProfileDefault(KrldWindow page) {
    ProfilePageData& data = Shared().ProfilePage;
    {
        BusyWhileRenewing busy;
        data.ProfileValid = 0;
        (void)Service().GetCurrentSystemData(data.ProfileContext, &data.DisplayCount, data.DisplayNumbers,
                                             data.DisplayMonitorIds, data.DisplayMonitorNames, data.ProfileBlockA,
                                             data.ProfileBlockB, 0);
        RefreshDisplayControls(page);
        data.ProfileValid = 1;
        WriteProfile();
    }
    ShowControl(page, ID_CHANGE_NOTICE, false);
}

}  // namespace

void ProfileControl(KrldWindow page, uint16_t control, uint16_t code) {
    if (ProfilePageBusy()) return;
    const int32_t button = static_cast<int32_t>(control) - ID_DISPLAY_BUTTON;
    const int32_t list = static_cast<int32_t>(control) - ID_MONITOR_CHOICE;
    if (ShownGroup(button) && (code == KRLD_NOTIFY_SELECT || code == KRLD_NOTIFY_DOUBLE_CLICK)) {
        OnDisplayButton(page, button);
    } else if (ShownGroup(list) && code == KRLD_NOTIFY_SELECT) {
        OnMonitorChoice(page, list);
    }
}

void ProfileCommand(KrldWindow page, uint16_t command) {
    if (command == ID_PROFILE_UNDO) {
        ProfileUndo(page);
    } else if (command == ID_PROFILE_DEFAULT) {
        ProfileDefault(page);
    }
}

void ProfileCharacter(KrldWindow page, KrldParam first, KrldParam second) {
    // As from the Undo push button, whose command it stands for.
    PressUndoOnAltBackspace(page, ID_PROFILE_UNDO, KRLD_CMDSRC_PUSHBUTTON, first, second);
}

}  // namespace displaytype
