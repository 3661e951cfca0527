// The driver capabilities window: OpenCapabilitiesWindow makes its pages'
// help and value copies, the frame of class DriverCapabilities, and runs its
// loop on the calling thread; CapabilitiesWindowProc is its client, a
// notebook of one page dialog per capability.
#include <cstring>

#include "core/host/decimal_text.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_buffers.h"

namespace {

constexpr uint32_t TITLE_SIZE = 256;
constexpr uint32_t STATUS_SIZE = 100;
constexpr uint16_t HELP_SUBTABLE_ENTRY_WORDS = 2;

uint16_t PageDialogId() { return Shared().NewerHost != 0 ? ID_CAPABILITY_PAGE_NEWER : ID_CAPABILITY_PAGE_OLDER; }

// Entry 1 names the page dialog and the capability's panel; entry 2 ends
// the table.
void FillHelpTable(CapabilityPage* page) {
    page->helpSubtable.entrySize = HELP_SUBTABLE_ENTRY_WORDS;
    page->helpSubtable.entries[0] = 0;
    page->helpTable[0].windowId = PageDialogId();
    page->helpTable[0].extendedHelpPanel = static_cast<uint16_t>(page->record->HelpPanel & 0xFFFF);
    page->helpTable[0].subtable = &page->helpSubtable;
    page->helpTable[1] = KrldHelpTableEntry{};
}

// A help instance for the capability, or none when the host refuses it.
void CreatePageHelp(KrldAnchor anchor, CapabilityPage* page) {
    KrldHelpInit init{};
    init.size = sizeof init;
    init.helpTable = page->helpTable;
    init.windowTitle = page->record->Name;
    init.helpLibrary = page->record->HelpLibrary;
    const KrldHelp instance = host::winsys::CreateHelpInstance(anchor, &init);
    if (instance != 0 && init.errorCode != 0) {
        (void)host::winsys::DestroyHelpInstance(instance);
        return;
    }
    page->helpInstance = instance;
}

void CopyValueAtOpening(CapabilityPage* page) {
    void* copy = nullptr;
    if (host::PrivateAlloc(page->record->ValueSize, &copy) != host::NO_ERROR) return;
    std::memcpy(copy, page->buffers->current, page->record->ValueSize);
    page->valueAtOpening = static_cast<uint8_t*>(copy);
}

void ReleasePages(CapabilityPage* pages, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        CapabilityPage& page = pages[i];
        if (page.helpInstance != 0) {
            (void)host::winsys::AssociateHelpInstance(page.helpInstance, 0);
            (void)host::winsys::DestroyHelpInstance(page.helpInstance);
            page.helpInstance = 0;
        }
        if (page.valueAtOpening != nullptr) (void)host::PrivateFree(page.valueAtOpening);
        page.valueAtOpening = nullptr;
    }
    (void)host::PrivateFree(pages);
}

// The calling thread's queue, made for the window's loop only when the
// thread has none; a queue it had stays its own.
class ThreadQueue {
public:
    explicit ThreadQueue(KrldAnchor anchor) : queue_(host::winsys::CreateQueue(anchor)) {}
    ~ThreadQueue() {
        if (queue_ != 0) (void)host::winsys::DestroyQueue(queue_);
    }
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

private:
    KrldQueue queue_;
};

void RunLoop(KrldAnchor anchor) {
    KrldMessage message{};
    while (host::winsys::GetMessage(anchor, &message)) (void)host::winsys::DispatchMessage(anchor, &message);
}

// ---- The client ----

void AppendPage(KrldWindow client, KrldWindow notebook, uint32_t index, int32_t* pageWidth, int32_t* pageHeight) {
    ScreenPageState& state = Shared().ScreenPage;
    CapabilityPage* page = &ScreenBuffers().capabilityPages[index];
    page->busy = 1;
    page->record = CapabilityRecord(index);
    page->buffers = CapabilityBuffersOf(index);
    const KrldWindow dialog =
        host::winsys::LoadDialog(client, client, CapabilityPageDlgProc, Process().ResourceModule, PageDialogId(), page);
    if (dialog != 0 && page->helpInstance != 0) {
        (void)host::winsys::AssociateHelpInstance(page->helpInstance, dialog);
        (void)host::winsys::EnableWindow(host::winsys::ControlById(dialog, ID_CAPABILITY_HELP), true);
    }
    KrldWindowPos position{};
    if (dialog != 0 && host::winsys::QueryWindowPos(dialog, &position)) {
        *pageWidth = position.width;
        *pageHeight = position.height;
    }
    const uint32_t pageId = host::winsys::NotebookAppendPage(notebook);
    char format[STATUS_SIZE];
    if (host::winsys::LoadString(host::winsys::QueryAnchor(KRLD_DESKTOP), Process().ResourceModule,
                                 STRING_CAPABILITY_STATUS, format, sizeof format) != 0) {
        // Numbered by the driver's list, pages or not, so a missing page
        // shows as a gap.
        char number[MAX_DECIMAL_DIGITS + 1] = {};
        char total[MAX_DECIMAL_DIGITS + 1] = {};
        number[FormatDecimal(index + 1, number)] = '\0';
        total[FormatDecimal(state.capabilityCount, total)] = '\0';
        char status[STATUS_SIZE];
        FormatText(status, sizeof status, format, number, total, nullptr);
        (void)host::winsys::NotebookSetStatusText(notebook, pageId, status);
    }
    (void)host::winsys::NotebookSetPageWindow(notebook, pageId, dialog);
}

KrldResult OnCreate(KrldWindow client) {
    const uint32_t form = Shared().NewerHost != 0
                              ? KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT | KRLD_NBS_TAB_TEXT_CENTRED
                              : KRLD_NBS_BACKPAGES_BOTTOM_RIGHT | KRLD_NBS_TABS_RIGHT;
    const KrldWindow notebook =
        host::winsys::CreateWindow(client, KRLD_CLASS_NOTEBOOK, "",
                                   KRLD_WS_VISIBLE | KRLD_WS_GROUP | KRLD_WS_TABSTOP | KRLD_NBS_STATUS_CENTRED | form,
                                   0, 0, 100, 100, client, KRLD_TOP, ID_CAPABILITY_NOTEBOOK, nullptr);
    int32_t pageWidth = 0, pageHeight = 0;
    const uint32_t count = Shared().ScreenPage.capabilityCount;
    for (uint32_t i = 0; i < count && ScreenBuffers().capabilityPages != nullptr; ++i) {
        if (CapabilityHasPage(i)) AppendPage(client, notebook, i, &pageWidth, &pageHeight);
    }

    KrldRect rect{0, 0, pageWidth, pageHeight};
    (void)host::winsys::NotebookRectFromPage(notebook, &rect);
    const int32_t clientWidth = rect.right - rect.left;
    const int32_t clientHeight = rect.top - rect.bottom;
    const KrldWindow frame = host::winsys::QueryWindow(client, KRLD_QW_PARENT);
    (void)host::winsys::FrameRectFromClient(frame, &rect);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.top - rect.bottom;
    // Signed: a frame larger than the screen starts off its lower left.
    const int32_t left = (host::winsys::ScreenWidth() - width) / 2;
    const int32_t bottom = (host::winsys::ScreenHeight() - height) / 2;
    (void)host::winsys::SetWindowPos(
        frame, KRLD_TOP, left, bottom, width, height,
        KRLD_POS_MOVE | KRLD_POS_SIZE | KRLD_POS_ZORDER | KRLD_POS_SHOW | KRLD_POS_ACTIVATE);
    // The frame takes its client as its own only when the client's creation
    // is over, so sizing the frame from here does not reach the client: it
    // is given its size itself, and its notebook follows.
    (void)host::winsys::SetWindowPos(client, 0, 0, 0, clientWidth, clientHeight, KRLD_POS_SIZE);
    return 0;
}

void OnSize(KrldWindow client, KrldParam newSize) {
    const auto size = static_cast<uint32_t>(newSize);
    (void)host::winsys::SetWindowPos(host::winsys::ControlById(client, ID_CAPABILITY_NOTEBOOK), 0, 0, 0,
                                     static_cast<int32_t>(size & 0xFFFF), static_cast<int32_t>(size >> 16),
                                     KRLD_POS_MOVE | KRLD_POS_SIZE);
}

}  // namespace

void OpenCapabilitiesWindow() {
    ScreenPageState& state = Shared().ScreenPage;
    ScreenPageBuffers& buffers = ScreenBuffers();
    // Strings and help instances go with the desktop's anchor.
    const KrldAnchor desktop = host::winsys::QueryAnchor(KRLD_DESKTOP);
    char title[TITLE_SIZE];
    if (host::winsys::LoadString(desktop, Process().ResourceModule, STRING_CAPABILITIES_TITLE, title, sizeof title) ==
        0) {
        return;
    }
    const uint32_t count = state.capabilityCount;
    void* pages = nullptr;
    if (host::PrivateAlloc(count * static_cast<uint32_t>(sizeof(CapabilityPage)), &pages) != host::NO_ERROR) return;
    buffers.capabilityPages = static_cast<CapabilityPage*>(pages);
    // The loop needs the thread's own anchor and a queue: those the thread
    // had are used and left; those set up here are given back after it.
    const KrldAnchor had = host::winsys::QueryThreadAnchor();
    const KrldAnchor anchor = had != 0 ? had : host::winsys::Initialize();
    {
        ThreadQueue queue(anchor);
        for (uint32_t i = 0; i < count; ++i) {
            CapabilityPage* page = &buffers.capabilityPages[i];
            page->record = CapabilityRecord(i);
            page->buffers = CapabilityBuffersOf(i);
            if (!CapabilityHasPage(i) || (page->record->HelpPanel & 0xFFFF) == 0) continue;
            FillHelpTable(page);
            CreatePageHelp(desktop, page);
            CopyValueAtOpening(page);
        }
        (void)host::winsys::RegisterClass(anchor, CAPABILITIES_CLASS, CapabilitiesWindowProc,
                                          KRLD_CLASS_SIZE_REDRAW | KRLD_CLASS_MOVE_NOTIFY | KRLD_CLASS_SYNC_PAINT, 0);
        const KrldWindow frame =
            host::winsys::CreateFrame(KRLD_DESKTOP, KRLD_WS_VISIBLE,
                                      KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SYSTEM_MENU | KRLD_FRAME_SIZING_BORDER |
                                          KRLD_FRAME_MIN_MAX | KRLD_FRAME_SHELL_POSITION,
                                      CAPABILITIES_CLASS, title, KRLD_WS_VISIBLE, nullptr);
        state.capabilitiesWindow = frame;
        if (frame != 0) {
            RunLoop(anchor);
            (void)host::winsys::DestroyWindow(frame);
        }
    }
    if (had == 0 && anchor != 0) (void)host::winsys::Terminate(anchor);
    ReleasePages(buffers.capabilityPages, count);
    buffers.capabilityPages = nullptr;
    state.capabilitiesWindow = 0;
    // The Screen page went while the window was open: its buffers were left
    // for the pages, which are gone now.
    if (Shared().ScreenPageWindow == 0) ReleaseCapabilityBuffers();
}

KrldResult CapabilitiesWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_CREATE:
            return OnCreate(window);
        case KRLD_MSG_SIZE:
            OnSize(window, second);
            return 0;
        case KRLD_MSG_CLOSE:
            (void)host::winsys::PostMessage(window, KRLD_MSG_QUIT, 0, 0);
            return 0;
        default:
            return host::winsys::DefaultWindowProc(window, message, first, second);
    }
}
