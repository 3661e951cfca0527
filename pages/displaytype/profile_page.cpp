// RAVQ_DisplayTypeDlgProc: the profile form of the Display type page, and
// its worker, which fills the controls from what the page-data query read.
//
// A page runs on a reference to the profile service that its own process's
// page-data query took (the entry points are addresses of that process). A
// dialog made without one (in a process whose query did not offer the
// page, or after every such reference went to a page) is ended at once and
// handles nothing: it never calls the service.
//
// The worker sends to the page's controls, which the window system carries
// out on the page's thread, so the page cannot wait for the worker when it
// is destroyed. Whichever of the two ends last gives back the service: the
// destruction when the worker is done (it then collects the thread), else
// the worker as its last act.
#include <map>
#include <mutex>

#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/profile_page_internal.h"

namespace displaytype {

namespace {

// The pages of this process and their workers.
struct PageRecord {
    bool workerRunning = false;
    bool pageGone = false;
    host::ThreadId worker = 0;
};
struct PageRecords {
    std::mutex lock;
    std::map<KrldWindow, PageRecord> pages;
};
PageRecords& Records() {
    static PageRecords& records = *new PageRecords;
    return records;
}

bool IsProfilePage(KrldWindow page) {
    PageRecords& records = Records();
    std::lock_guard<std::mutex> guard(records.lock);
    auto found = records.pages.find(page);
    return found != records.pages.end() && !found->second.pageGone;
}

// Steps 2 to 4 of the worker: the busy notice, the controls, the end of
// the busy time.
void FillPage(KrldWindow page) {
    ShowControl(page, ID_BUSY_NOTICE, true);
    ShowControl(page, ID_BUSY_NOTICE_SECOND, true);
    FillDisplayControls(page);
    SetProfilePageBusy(false);
    const ProfilePageData& data = Shared().ProfilePage;
    ShowControl(page, ID_BUSY_NOTICE, false);
    ShowControl(page, ID_BUSY_NOTICE_SECOND, false);
    if (data.DisplayCount == 0) ShowControl(page, ID_NO_DISPLAY, true);
}

// FillPage, where an exception ends the fill as a failure: the page is
// no longer busy and the busy notices go (the page keeps what it shows).
void FillPageGuarded(KrldWindow page) {
    try {
        FillPage(page);
    } catch (...) {
        SetProfilePageBusy(false);
        // The worker still ends as it normally does, whatever the hiding meets.
        try {
            ShowControl(page, ID_BUSY_NOTICE, false);
            ShowControl(page, ID_BUSY_NOTICE_SECOND, false);
        } catch (...) {
        }
    }
}

// The worker is done; when the page went meanwhile, the service goes now.
void WorkerDone(KrldWindow page) {
    PageRecords& records = Records();
    bool release = false;
    {
        std::lock_guard<std::mutex> guard(records.lock);
        auto found = records.pages.find(page);
        if (found == records.pages.end()) return;
        found->second.workerRunning = false;
        if (found->second.pageGone) {
            records.pages.erase(found);
            release = true;
        }
    }
    if (release) ReleaseClaimedProfileService();
}

void InitialiseProfilePage(KrldWindow page) {
    if (!ClaimProfileService()) {
        (void)host::winsys::DismissDialog(page, 1);
        return;
    }
    PageRecords* made = nullptr;
    try {
        PageRecords& records = Records();
        SetProfilePageBusy(true);
        ShowControl(page, ID_CHANGE_NOTICE, false);
        std::lock_guard<std::mutex> guard(records.lock);
        records.pages[page] = PageRecord{true, false, 0};
        made = &records;
    } catch (...) {
        // No record, no page: the claimed reference goes back at once.
        SetProfilePageBusy(false);
        ReleaseClaimedProfileService();
        (void)host::winsys::DismissDialog(page, 1);
        return;
    }
    PageRecords& records = *made;
    host::ThreadId worker = 0;
    if (host::ThreadStart(ProfilePageThread, page, &worker) == host::NO_ERROR) {
        std::lock_guard<std::mutex> guard(records.lock);
        records.pages[page].worker = worker;
        return;
    }
    // Without a worker the page fills itself, on its own thread.
    {
        std::lock_guard<std::mutex> guard(records.lock);
        records.pages[page].workerRunning = false;
    }
    FillPageGuarded(page);
}

void DestroyProfilePage(KrldWindow page) {
    PageRecords& records = Records();
    host::ThreadId worker = 0;
    {
        std::lock_guard<std::mutex> guard(records.lock);
        auto found = records.pages.find(page);
        if (found == records.pages.end() || found->second.pageGone) return;
        if (found->second.workerRunning) {
            // The worker gives the service back when it ends.
            found->second.pageGone = true;
            return;
        }
        worker = found->second.worker;
        records.pages.erase(found);
    }
    // The worker has nothing left to send: its thread ends at once.
    if (worker != 0) (void)host::ThreadJoin(worker);
    ReleaseClaimedProfileService();
}

KrldResult Dispatch(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        InitialiseProfilePage(window);
        return 0;
    }
    if (!IsProfilePage(window)) return host::winsys::DefaultDialogProc(window, message, first, second);
    const auto low = static_cast<uint16_t>(first & 0xFFFFu);
    const auto high = static_cast<uint16_t>((first >> 16) & 0xFFFFu);
    switch (message) {
        case KRLD_MSG_COMMAND:
            ProfileCommand(window, low);
            return 0;
        case KRLD_MSG_CONTROL:
            ProfileControl(window, low, high);
            return 0;
        case KRLD_MSG_CHAR:
            ProfileCharacter(window, first, second);
            return host::winsys::DefaultDialogProc(window, message, first, second);
        case KRLD_MSG_DESTROY:
            DestroyProfilePage(window);
            return 0;
        default:
            return host::winsys::DefaultDialogProc(window, message, first, second);
    }
}

}  // namespace

bool ProfileWorkerRunning(KrldWindow page) {
    PageRecords& records = Records();
    std::lock_guard<std::mutex> guard(records.lock);
    auto found = records.pages.find(page);
    return found != records.pages.end() && found->second.workerRunning;
}

void ProfilePageThread(uint32_t argument) {
    const KrldWindow page = argument;
    const KrldAnchor anchor = host::winsys::Initialize();
    const KrldQueue queue = anchor == 0 ? 0 : host::winsys::CreateQueue(anchor);
    if (queue != 0) (void)host::winsys::KeepOutOfShutdown(queue, true);
    FillPageGuarded(page);
    if (queue != 0) (void)host::winsys::DestroyQueue(queue);
    if (anchor != 0) (void)host::winsys::Terminate(anchor);
    WorkerDone(page);
}

}  // namespace displaytype

extern "C" KrldResult RAVQ_DisplayTypeDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Nothing thrown may reach the window system, which is C.
    try {
        return displaytype::Dispatch(window, message, first, second);
    } catch (...) {
        return 0;
    }
}
