// ScreenDlgProc: the Screen page's dialog procedure. It hands each message it
// handles to its handler and everything else to the default dialog
// processing. A dialog that does not hold the machine's page (a second page,
// refused at its initialisation) handles nothing, so it never touches the
// first page's state.
#include <atomic>
#include <cstring>

#include "core/config_mutex.h"
#include "core/host/host_winsys.h"
#include "core/host/machine.h"
#include "core/resources.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_page_internal.h"

namespace {

KrldResult Dispatch(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Handled before the IsScreenPage test, because the claim that test looks for is only made
    // inside InitialiseScreenPage.
    if (message == KRLD_MSG_INIT_DIALOG) {
        InitialiseScreenPage(window);
        return 0;
    }
    if (!IsScreenPage(window)) return host::winsys::DefaultDialogProc(window, message, first, second);
    // The first parameter packs two 16-bit values: 0x00010066 gives low 0x66, which is 102
    // (ID_UNDO), and high 1.
    const auto low = static_cast<uint16_t>(first & 0xFFFFu);
    const auto high = static_cast<uint16_t>((first >> 16) & 0xFFFFu);
    switch (message) {
        case MSG_MONITOR_CHANGED:
            MonitorChanged(window);
            return 0;
        case KRLD_MSG_CHAR:
            ScreenCharacter(window, first, second);
            // The page only looks at the character; the default processing still gets it
            // afterwards.
            return host::winsys::DefaultDialogProc(window, message, first, second);
        case KRLD_MSG_COMMAND:
            ScreenCommand(window, low);
            return 0;
        case KRLD_MSG_CONTROL:
            ScreenControl(window, low, high);
            return 0;
        case KRLD_MSG_DESTROY:
            DestroyScreenPage(window);
            return 0;
        default:
            return host::winsys::DefaultDialogProc(window, message, first, second);
    }
}

}  // namespace

extern "C" KrldResult ScreenDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Nothing thrown may reach the window system, which is C.
    try {
        return Dispatch(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

// ---- The claim ----

bool ClaimScreenPage(KrldWindow page) {
    SharedData& shared = Shared();
    const int32_t self = host::OwnRegistrySlot();
    // A negative slot cannot be stored as an owner, since the loop below takes a negative
    // ScreenPageOwner as free.
    if (self < 0) return false;
    std::atomic_ref<int32_t> owner(shared.ScreenPageOwner);
    int32_t current = owner.load();
    // When another process changes the owner between the load and the exchange, the exchange fails
    // and puts the new owner in current, so the next turn tests that one. Say current is 3 and
    // dead, but slot 5 gets in first: current becomes 5, and the claim is refused if 5 is alive.
    for (;;) {
        if (current >= 0 && host::RegistrySlotAlive(current)) return false;
        if (owner.compare_exchange_strong(current, self)) break;
    }
    // After a successful exchange current still holds the previous owner, so 0 or above here means
    // a slot that was no longer alive.
    if (current >= 0) {
        // The page of a process that died before anyone detached it: its
        // window and buffers went with it.
        shared.ScreenPageWindow = 0;
        shared.ScreenPage.ready = 0;
        shared.ScreenPage.capabilitiesWindow = 0;
    }
    // Set only once the owner is won: from here on IsScreenPage is true for this dialog and
    // Dispatch hands it messages.
    ScreenBuffers().pageDialog = page;
    return true;
}

// pageDialog is 0 while there is no claim, so without the first test a zero handle would count as
// the page.
bool IsScreenPage(KrldWindow page) { return page != 0 && ScreenBuffers().pageDialog == page; }

void ReleaseScreenPage() {
    SharedData& shared = Shared();
    shared.ScreenPage.ready = 0;
    shared.ScreenPageWindow = 0;
    ScreenBuffers().pageDialog = 0;
    // Once -1 is visible another process may claim the page and fill in the shared state, so
    // clearing ready or the window after this store could wipe out the new owner's values.
    std::atomic_ref<int32_t>(shared.ScreenPageOwner).store(-1);
}

// ---- What the page holds ----

const DriverResolution* ResolutionRecords(uint32_t* count) {
    const uint8_t* list = ScreenBuffers().resolutions;
    *count = 0;
    if (list == nullptr) return nullptr;
    DriverResolutionHeader header;
    std::memcpy(&header, list, sizeof header);
    *count = header.Returned;
    // Points into the page's own buffer, so it must not be used after ReleaseResolutionBuffers.
    return reinterpret_cast<const DriverResolution*>(list + sizeof header);
}

void ReleaseResolutionBuffers() {
    ScreenPageBuffers& buffers = ScreenBuffers();
    if (buffers.resolutions) (void)host::PrivateFree(buffers.resolutions);
    if (buffers.listToRecord) (void)host::PrivateFree(buffers.listToRecord);
    // Cleared so that a repeated call frees nothing twice and ResolutionRecords reports no
    // records.
    buffers.resolutions = nullptr;
    buffers.listToRecord = nullptr;
}

// ---- Helpers ----

uint32_t LoadPageString(uint32_t id, char* buffer, uint32_t size) {
    return host::winsys::LoadString(ScreenBuffers().anchor, Process().ResourceModule, id, buffer, size);
}

void ShowPageControl(KrldWindow page, uint16_t id, bool show) {
    (void)host::winsys::ShowWindow(host::winsys::ControlById(page, id), show);
}

void SetMonitorName(KrldWindow page) {
    char name[KRLD_MONITOR_NAME_SIZE] = "";
    {
        // The lock covers only the copy; the control is set from the local name after it is given
        // up. When the lock is not had, name stays empty and the "no monitor" string is shown.
        MutexGuard guard;
        if (guard.held()) {
            std::memcpy(name, Shared().CurrentConfig.Monitor.OEMString, sizeof name);
            // The copy takes the whole field, which may have no terminator of its own.
            name[sizeof name - 1] = '\0';
        }
    }
    const KrldWindow control = host::winsys::ControlById(page, ID_MONITOR_NAME);
    if (name[0] != '\0') {
        (void)host::winsys::SetWindowText(control, name);
        return;
    }
    char text[256];
    if (LoadPageString(STR_NO_MONITOR, text, sizeof text) != 0) (void)host::winsys::SetWindowText(control, text);
}

bool RefreshListUsable() {
    MutexGuard guard;
    // Also false when the lock is not had, so callers then leave the refresh list as it is.
    return guard.held() && Shared().AdapterModeCount > 0 && Shared().MonitorCount > 0;
}

uint8_t RefreshListFor(KrldWindow page, const DriverResolution& record) {
    return BuildRefreshList(page, static_cast<uint16_t>(record.Width & 0xFFFFu),
                            static_cast<uint16_t>(record.Height & 0xFFFFu), record.Colors);
}
