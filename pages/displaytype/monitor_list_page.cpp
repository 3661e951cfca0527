// DIF_DisplayTypeDlgProc: the monitor-list form of the Display type page. The
// user picks the attached monitor in list 3256; the pick is stored with
// SetCurrentCfg when the page loses the activation while the Screen page
// exists, and the Screen page is told to rebuild its lists.
//
// The page's state is machine-wide, but its windows and its list are this
// process's. So the page is claimed at its initialisation (the owner's
// registry slot in DisplayTypePageOwner) and only the dialog that holds the
// claim acts; a second dialog, in this process or another, ends at once and
// never touches the first one's state. The claim is taken only from "none":
// the page of a process that died is forgotten by the detach made on its
// behalf (ForgetDisplayTypePageOfGoneOwner), which every attach and detach
// of the machine runs, never taken over here, so a forgetting and a new
// claim never cross.
#include <atomic>

#include "core/host/host_winsys.h"
#include "core/host/machine.h"
#include "core/host/stop_points.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/display_type.h"
#include "pages/screen/page_keys.h"

namespace displaytype {

namespace {

// The dialog that holds this process's claim on the page; 0 none.
std::atomic<KrldWindow> claimedPage{0};

std::atomic_ref<uint32_t> Busy() { return std::atomic_ref<uint32_t>(Shared().DisplayTypePage.MonitorListBusy); }
std::atomic_ref<int32_t> Owner() { return std::atomic_ref<int32_t>(Shared().DisplayTypePage.DisplayTypePageOwner); }

void Show(KrldWindow page, uint16_t id, bool show) {
    (void)host::winsys::ShowWindow(host::winsys::ControlById(page, id), show);
}

bool ClaimPage(KrldWindow page) {
    const int32_t self = host::OwnRegistrySlot();
    if (self < 0) return false;
    int32_t none = -1;
    if (!Owner().compare_exchange_strong(none, self)) return false;
    std::atomic_ref<uint32_t>(Shared().DisplayTypePage.DisplayTypePageOpen).store(1);
    claimedPage.store(page);
    return true;
}

// Open is cleared before the owner, so a claim that follows sets it again.
void ReleasePage() {
    std::atomic_ref<uint32_t>(Shared().DisplayTypePage.DisplayTypePageOpen).store(0);
    Owner().store(-1);
}

bool IsThePage(KrldWindow page) {
    return page != 0 && claimedPage.load() == page && Owner().load() == host::OwnRegistrySlot();
}

// The Screen page's window when it is a window of this process. One of
// another process (a second notebook) counts as none: a post to it would
// not be delivered, so that page would commit its resolution with lists
// made for the old monitor; the pick then stays pending instead.
KrldWindow ScreenPageOfThisProcess() {
    const SharedData& shared = Shared();
    const int32_t self = host::OwnRegistrySlot();
    if (self < 0 || std::atomic_ref<const int32_t>(shared.ScreenPageOwner).load() != self) return 0;
    return shared.ScreenPageWindow;
}

void Initialise(KrldWindow page) {
    if (!ClaimPage(page)) {
        // One page per machine: this one ends before it touches anything.
        (void)host::winsys::DismissDialog(page, 1);
        return;
    }
    host::StopPoint("monitor-list-page.claimed");
    DisplayTypePageState& state = Shared().DisplayTypePage;
    state.MonitorChoicePending = 0;
    Busy().store(1);
    Show(page, ID_MONITOR_CHANGE_NOTICE, false);
    if (!StartMonitorListThread(page)) {
        // Without its worker the list stays empty: the page shows that the
        // monitor cannot be determined, as it does for a failed look-up.
        Busy().store(0);
        Show(page, ID_MONITOR_WAIT, false);
        Show(page, ID_MONITOR_PLEASE_WAIT, false);
        Show(page, ID_MONITOR_ERROR, true);
    }
}

void Selected(KrldWindow page) {
    if (Busy().load() != 0) return;
    const int32_t position = host::winsys::ListQuerySelection(host::winsys::ControlById(page, ID_MONITOR_LIST));
    const uint32_t slot = MonitorAtPosition(position);
    // Only a position that names a slot is a pick.
    if (slot == NO_MONITOR_INDEX) return;
    SharedData& shared = Shared();
    shared.SelectedMonitorIndex = slot;
    Show(page, ID_MONITOR_CHANGE_NOTICE, true);
    shared.DisplayTypePage.MonitorChoicePending = 1;
}

// Undo returns the pick to the configured monitor, which is then stored
// again at the next deactivation. While the worker still fills the list
// there is nothing to return to yet (and its busy flag is not ours to
// clear): Undo does nothing. While no configured monitor is known
// (ConfiguredMonitorIndex names no slot: a configuration of another
// adapter, the list empty) there is nothing to store either: Undo withdraws
// any pick (none pending, SelectedMonitorIndex 65535) and hides the change
// notice, so no pick is ever pending with an index that names no slot.
void Undo(KrldWindow page) {
    if (Busy().load() != 0) return;
    SharedData& shared = Shared();
    const uint32_t configured = shared.ConfiguredMonitorIndex;
    if (configured >= shared.MonitorCount) {
        shared.SelectedMonitorIndex = NO_MONITOR_INDEX;
        shared.DisplayTypePage.MonitorChoicePending = 0;
        Show(page, ID_MONITOR_CHANGE_NOTICE, false);
        return;
    }
    Busy().store(1);
    shared.SelectedMonitorIndex = configured;
    const KrldWindow list = host::winsys::ControlById(page, ID_MONITOR_LIST);
    const int32_t position = PositionOfMonitor(configured);
    if (position >= 0) (void)host::winsys::ListSelect(list, position, true);
    (void)host::winsys::ShowWindow(list, true);
    Busy().store(0);
    shared.DisplayTypePage.MonitorChoicePending = 1;
    Show(page, ID_MONITOR_CHANGE_NOTICE, false);
}

// The details dialog shows the pick, else the configured monitor; with
// neither known there is nothing to show. It is run modally on this thread
// and destroyed when it ends; one that cannot be loaded does nothing.
void Details(KrldWindow page) {
    const SharedData& shared = Shared();
    if (shared.SelectedMonitorIndex == NO_MONITOR_INDEX && shared.ConfiguredMonitorIndex == NO_MONITOR_INDEX) return;
    // A page loaded without the page-data query may find the module not yet
    // loaded in this process.
    if (Process().ResourceModule == 0 && LoadResourceModule() != host::NO_ERROR) return;
    DialogCreationRecord record{sizeof(DialogCreationRecord), KRLD_DESKTOP};
    const uint16_t id = shared.NewerHost ? DLG_MONITOR_DETAILS_NEWER : DLG_MONITOR_DETAILS_OLDER;
    const KrldWindow dialog =
        host::winsys::LoadDialog(KRLD_DESKTOP, page, MonitorDetailsDlgProc, Process().ResourceModule, id, &record);
    if (dialog == 0) return;
    (void)host::winsys::ProcessDialog(dialog);
    (void)host::winsys::DestroyWindow(dialog);
}

void Command(KrldWindow page, uint16_t command) {
    if (command == ID_MONITOR_UNDO) {
        Undo(page);
    } else if (command == ID_MONITOR_DETAILS) {
        Details(page);
    }
}

void Character(KrldWindow page, KrldParam first, KrldParam second) {
    // As from the Undo push button, whose command it stands for.
    PressUndoOnAltBackspace(page, ID_MONITOR_UNDO, KRLD_CMDSRC_PUSHBUTTON, first, second);
}

// Leaving the page commits a pending pick, once, while this process's Screen
// page is there to be told. The pick's index is checked again: a Screen page
// initialised meanwhile has looked up the configured monitor afresh, which
// forgets the pick (SelectedMonitorIndex 65535), and there is then nothing
// to store.
void Deactivated() {
    SharedData& shared = Shared();
    const KrldWindow screen = ScreenPageOfThisProcess();
    if (screen == 0 || shared.DisplayTypePage.MonitorChoicePending == 0) return;
    shared.DisplayTypePage.MonitorChoicePending = 0;
    const uint32_t slot = shared.SelectedMonitorIndex;
    const MonitorData* table = shared.MonitorTable.get();
    if (table == nullptr || slot >= shared.MonitorCount) return;
    // A failed store is not reported; the Screen page is told all the same.
    (void)SetCurrentCfg(shared.SharedAdapterInfo.get(), &table[slot]);
    (void)host::winsys::PostMessage(screen, MSG_MONITOR_CHANGED, 0, 0);
}

// A pick other than the configured monitor, committed or not, may need
// adapter data the adapter lacks: the check asks the user and runs the
// refresh tool. Re-picking the configured monitor needs none.
//
// The page stays claimed and open while the check runs its question and
// the tool: a page opened meanwhile (here or in another process) would
// otherwise have its indexes reset under it, and the run's pick could be
// reset by it. Messages that reach the dying dialog from the check's modal
// loops are no longer the page's (claimedPage is cleared first). The
// indexes are reset while the claim is still held, so they never touch a
// page claimed after it.
void Destroy() {
    SharedData& shared = Shared();
    claimedPage.store(0);
    EndMonitorListWorker();
    const uint32_t selected = shared.SelectedMonitorIndex;
    if (selected != shared.ConfiguredMonitorIndex && selected != NO_MONITOR_INDEX) {
        (void)CheckAdapterRefresh(NO_MONITOR_INDEX, 0);
    }
    shared.SelectedMonitorIndex = NO_MONITOR_INDEX;
    shared.ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    ReleasePage();
}

KrldResult Dispatch(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        Initialise(window);
        return 0;
    }
    if (!IsThePage(window)) return host::winsys::DefaultDialogProc(window, message, first, second);
    switch (message) {
        case KRLD_MSG_CONTROL: {
            const auto control = static_cast<uint16_t>(first & 0xFFFFu);
            const auto code = static_cast<uint16_t>((first >> 16) & 0xFFFFu);
            if (control == ID_MONITOR_LIST && code == KRLD_NOTIFY_SELECT) Selected(window);
            return 0;
        }
        case KRLD_MSG_COMMAND:
            // Every command ends here, so Enter or Esc never ends the page.
            Command(window, static_cast<uint16_t>(first & 0xFFFFu));
            return 0;
        case KRLD_MSG_CHAR:
            Character(window, first, second);
            return host::winsys::DefaultDialogProc(window, message, first, second);
        case KRLD_MSG_ACTIVATE:
            if ((first & 1u) == 0) Deactivated();
            return host::winsys::DefaultDialogProc(window, message, first, second);
        case KRLD_MSG_DESTROY:
            Destroy();
            return 0;
        default:
            return host::winsys::DefaultDialogProc(window, message, first, second);
    }
}

}  // namespace

}  // namespace displaytype

extern "C" KrldResult DIF_DisplayTypeDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Nothing thrown may reach the window system, which is C.
    try {
        return displaytype::Dispatch(window, message, first, second);
    } catch (...) {
        return 0;
    }
}
