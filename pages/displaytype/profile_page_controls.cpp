// The profile page's controls: the eight groups of a choice button and a
// list, filled by the worker when the page is made and renewed by Undo and
// Default, and the choice of the checked display. Each routine runs on the
// thread that calls it and reaches the controls through messages, which the
// window system carries out on the page's own thread.
#include <atomic>
#include <cstring>

#include "core/host/decimal_text.h"
#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/profile_page_internal.h"

namespace displaytype {

namespace {

const RavqEntryPoints& Service() { return Process().ProfileEntries; }

bool UnknownMonitor(const char* id) {
    return std::strncmp(id, RAVQ_UNKNOWN_MONITOR_ID, sizeof RAVQ_UNKNOWN_MONITOR_ID - 1) == 0;
}

// The display number as text, with a sign when it is negative.
void SignedDecimal(int32_t value, char* text) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    size_t at = 0;
    if (value < 0) {
        text[at++] = '-';
        magnitude = 0u - magnitude;
    }
    at += FormatDecimal(magnitude, text + at);
    text[at] = '\0';
}

KrldWindow Control(KrldWindow page, int32_t base, int32_t k) {
    return host::winsys::ControlById(page, static_cast<uint16_t>(base + k));
}

// The groups the page shows: displays 0 to 7 of those reported.
int32_t ShownDisplays() {
    const int32_t count = Shared().ProfilePage.DisplayCount;
    if (count < 0) return 0;
    return count < DISPLAY_GROUPS ? count : DISPLAY_GROUPS;
}

void RenewGroups(KrldWindow page, bool fillLists) {
    const int32_t shown = ShownDisplays();
    for (int32_t k = 0; k < DISPLAY_GROUPS; ++k) {
        if (k < shown) {
            SetDisplayButton(page, k);
            if (fillLists) {
                FillMonitorChoice(page, k);
            } else {
                SelectMonitorChoice(page, k);
            }
        } else {
            (void)host::winsys::ShowWindow(Control(page, ID_DISPLAY_BUTTON, k), false);
            (void)host::winsys::ShowWindow(Control(page, ID_MONITOR_CHOICE, k), false);
        }
    }
    SelectDisplayButton(page);
}

}  // namespace

void ReadServiceItem(const char* list, int32_t position, char* item) {
    item[0] = '\0';
    (void)Service().GetListItem(list, position, item);
    item[PROFILE_ITEM_SIZE - 1] = '\0';
}

bool ProfilePageBusy() { return std::atomic_ref<uint32_t>(Shared().ProfilePage.ProfilePageBusy).load() != 0; }

void SetProfilePageBusy(bool busy) {
    std::atomic_ref<uint32_t>(Shared().ProfilePage.ProfilePageBusy).store(busy ? 1 : 0);
}

int32_t DisplayNumberValue(const char* text) { return static_cast<int32_t>(ReadDecimalText(text)); }

void ShowControl(KrldWindow page, uint16_t id, bool show) {
    (void)host::winsys::ShowWindow(host::winsys::ControlById(page, id), show);
}

void FillDisplayControls(KrldWindow page) { RenewGroups(page, true); }

void RefreshDisplayControls(KrldWindow page) { RenewGroups(page, false); }

void SetDisplayButton(KrldWindow page, int32_t k) {
    char number[PROFILE_ITEM_SIZE];
    ReadServiceItem(Shared().ProfilePage.DisplayNumbers, k, number);
    // The tilde makes the first character the button's mnemonic.
    char label[PROFILE_ITEM_SIZE + 1] = "~";
    std::memcpy(label + 1, number, std::strlen(number) + 1);
    const KrldWindow button = Control(page, ID_DISPLAY_BUTTON, k);
    (void)host::winsys::SetWindowText(button, label);
    (void)host::winsys::ShowWindow(button, true);
    if (Shared().NewerHost && k >= 4) {
        ShowControl(page, ID_SECOND_HEADING_DISPLAY, true);
        ShowControl(page, ID_SECOND_HEADING_MONITOR, true);
    }
}

void FillMonitorChoice(KrldWindow page, int32_t k) {
    const ProfilePageData& data = Shared().ProfilePage;
    const KrldWindow list = Control(page, ID_MONITOR_CHOICE, k);
    const uint32_t count = Service().GetListCount(data.MonitorNames);
    char item[PROFILE_ITEM_SIZE];
    for (uint32_t p = 0; p < count; ++p) {
        ReadServiceItem(data.MonitorNames, static_cast<int32_t>(p), item);
        (void)host::winsys::ListAppend(list, item);
    }
    SelectMonitorChoice(page, k);
    (void)host::winsys::ShowWindow(list, true);
}

void SelectMonitorChoice(KrldWindow page, int32_t k) {
    const ProfilePageData& data = Shared().ProfilePage;
    char id[PROFILE_ITEM_SIZE];
    ReadServiceItem(data.DisplayMonitorIds, k, id);
    // An identifier the models do not have gives -1: the selection is cleared.
    const int32_t position = Service().GetListItemIndex(data.MonitorIds, id);
    (void)host::winsys::ListSelect(Control(page, ID_MONITOR_CHOICE, k), position < 0 ? -1 : position, true);
}

void SelectDisplayButton(KrldWindow page) {
    ProfilePageData& data = Shared().ProfilePage;
    int32_t k = -1;
    if (data.ProfileValid != 0) {
        char number[MAX_DECIMAL_DIGITS + 2];
        SignedDecimal(data.DisplaySelection[0], number);
        k = Service().GetListItemIndex(data.DisplayNumbers, number);
    }
    if (k < 0) {
        // The first display with a known monitor, among the displays
        // reported; when none has one, the first display.
        const int32_t count = data.DisplayCount;
        if (count <= 0) return;
        k = 0;
        char id[PROFILE_ITEM_SIZE];
        for (int32_t d = 0; d < count; ++d) {
            ReadServiceItem(data.DisplayMonitorIds, d, id);
            if (!UnknownMonitor(id)) {
                k = d;
                break;
            }
        }
        char number[PROFILE_ITEM_SIZE];
        ReadServiceItem(data.DisplayNumbers, k, number);
        data.DisplaySelection[0] = DisplayNumberValue(number);
    }
    // A display past the eighth has no button to check.
    if (k < DISPLAY_GROUPS) (void)host::winsys::SetCheck(Control(page, ID_DISPLAY_BUTTON, k), KRLD_CHECK_ON);
}

}  // namespace displaytype
