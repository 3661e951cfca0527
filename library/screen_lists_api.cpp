// Tool exports for krld screen: the Screen page's two lists built now, with
// the page's own routines on a hidden dialog, and why each of the driver's
// resolutions is listed or not. A look changes nothing the page would
// change: the page's initialisation writes CurrentModeId (when it is 255)
// and the monitor indexes (FindConfiguredMonitor), and its routines may have
// GetCurrentCfg load "video.cfg". The lists do not depend on CurrentModeId,
// so the look leaves it alone; the monitor FindConfiguredMonitor would pick
// is worked out here without storing it; and a ReadOnlyListsScope keeps
// GetCurrentCfg from loading anything. The driver is probed into buffers of
// our own, so even the driver answers the page keeps in shared memory are
// not rewritten.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "config/adapter_modes.h"
#include "config/configured_monitor.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/screen/current_text.h"
#include "pages/screen/resolution_lists.h"
#include "pages/screen/screen_dialogs.h"

namespace {

// The driver as the Screen page finds it.
struct DriverAnswers {
    bool basic = true;  // only 640 x 480 in 16 colours, or cannot be asked
    char name[260] = {};
    std::unique_ptr<uint8_t[]> list;  // header + records; null when the page would end
    uint32_t recordCount = 0;
    const DriverResolution* records() const {
        return reinterpret_cast<const DriverResolution*>(list.get() + sizeof(DriverResolutionHeader));
    }
};

// IsBasicDisplay's answer, then the page's own list request (its steps 5.1
// to 5.3), into our buffers.
host::Status AskDriver(DriverAnswers* driver) {
    DriverResolutionHeader header{};
    if (ProbeBasicDisplay(driver->name, sizeof driver->name, &header)) return host::NO_ERROR;
    driver->basic = false;

    const uint64_t bytes = sizeof(DriverResolutionHeader) + uint64_t{sizeof(DriverResolution)} * header.Count;
    if (bytes > UINT32_MAX) return host::NO_ERROR;
    std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[bytes]());
    if (!list) return host::ERROR_NOT_ENOUGH_MEMORY;
    uint32_t size = static_cast<uint32_t>(bytes);
    if (!host::DriverQueryResolutions(driver->name, list.get(), &size)) return host::NO_ERROR;
    DriverResolutionHeader got{};
    std::memcpy(&got, list.get(), sizeof got);
    if (got.Count == 0 || got.Returned == 0) return host::NO_ERROR;
    // The page walks the header's second word of records; never more than
    // the buffer it sized by the first.
    driver->recordCount = got.Returned < header.Count ? got.Returned : header.Count;
    driver->list = std::move(list);
    return host::NO_ERROR;
}

// A thread's access to the window system for the look: its own anchor and
// queue when it has none, given back afterwards.
class WindowSystemThread {
public:
    WindowSystemThread() {
        ownAnchor_ = host::winsys::QueryThreadAnchor() == 0;
        anchor_ = host::winsys::Initialize();
        if (anchor_ != 0) queue_ = host::winsys::CreateQueue(anchor_);  // 0: the thread has one
    }
    ~WindowSystemThread() {
        if (queue_ != 0) host::winsys::DestroyQueue(queue_);
        if (ownAnchor_ && anchor_ != 0) host::winsys::Terminate(anchor_);
    }
    WindowSystemThread(const WindowSystemThread&) = delete;
    WindowSystemThread& operator=(const WindowSystemThread&) = delete;
    KrldAnchor anchor() const { return anchor_; }

private:
    bool ownAnchor_ = false;
    KrldAnchor anchor_ = 0;
    KrldQueue queue_ = 0;
};

// The hidden dialog: the page's template with nothing of the page's own.
KrldResult LookProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return host::winsys::DefaultDialogProc(window, message, first, second);
}

class HiddenDialog {
public:
    explicit HiddenDialog(KrldWindow window) : window_(window) {}
    ~HiddenDialog() {
        if (window_ != 0) host::winsys::DestroyWindow(window_);
    }
    HiddenDialog(const HiddenDialog&) = delete;
    HiddenDialog& operator=(const HiddenDialog&) = delete;
    KrldWindow window() const { return window_; }

private:
    KrldWindow window_;
};

std::string Decimal(uint32_t value) { return std::to_string(value); }

// The list's items (texts for the first `room`) and selection.
void ReadList(KrldWindow list, char* texts, uint32_t textSize, uint32_t room, uint32_t* count, int32_t* selection) {
    const KrldResult items = host::winsys::SendMessage(list, KRLD_LM_QUERY_COUNT, 0, 0);
    *count = items > 0 ? static_cast<uint32_t>(items) : 0;
    for (uint32_t i = 0; i < *count && i < room; ++i) {
        host::winsys::ListQueryItemText(list, static_cast<int32_t>(i), texts + i * textSize,
                                        static_cast<uint16_t>(textSize));
    }
    *selection = host::winsys::ListQuerySelection(list);
    if (*selection < 0) *selection = -1;
}

// What both exports share: the strings, the driver's answers and the chosen
// monitor, as the page's initialisation would have them.
struct Look {
    char itemFormat[LIST_TEXT_SIZE] = {};
    char defaultRefreshText[32] = {};
    bool stringsLoaded = false;
    DriverAnswers driver;
    uint32_t chosenMonitor = NO_MONITOR_INDEX;
};

host::Status PrepareLook(KrldAnchor anchor, Look* look) {
    if (host::Status status = LoadResourceModule()) return status;
    const host::ModuleHandle module = Process().ResourceModule;
    look->stringsLoaded = host::winsys::LoadString(anchor, module, STR_RESOLUTION_FORMAT, look->itemFormat,
                                                   sizeof look->itemFormat) != 0 &&
                          host::winsys::LoadString(anchor, module, STR_DEFAULT_REFRESH, look->defaultRefreshText,
                                                   sizeof look->defaultRefreshText) != 0;
    if (host::Status status = AskDriver(&look->driver)) return status;
    // The monitor FindConfiguredMonitor would store (SelectedMonitorIndex it
    // resets, so the configured monitor is the chosen one); no configuration
    // in memory counts as none, as in the look's lists.
    look->chosenMonitor = WorkOutConfiguredMonitor(false).index;
    return host::NO_ERROR;
}

void FillLists(const Look& look, KrldWindow dialog, KrldScreenLists* out) {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t colors = 0;
    const KrldWindow resolutions = host::winsys::ControlById(dialog, ID_RESOLUTION_LIST);
    out->RecordCount = look.driver.recordCount;
    if (look.driver.basic) {
        out->Page = KRLD_SCREEN_PAGE_BASIC;
        uint32_t w = 0, h = 0, c = 0;
        if (host::DriverQueryDevice(&w, &h, &c)) {
            width = static_cast<uint16_t>(w);
            height = static_cast<uint16_t>(h);
            colors = c;
        }
        char text[LIST_TEXT_SIZE];
        FormatText(text, sizeof text, look.itemFormat, Decimal(w).c_str(), Decimal(h).c_str(), Decimal(c).c_str());
        host::winsys::ListAppend(resolutions, text);
        host::winsys::ListSelect(resolutions, 0, true);
    } else if (look.driver.list) {
        std::unique_ptr<int32_t[]> listToRecord(new (std::nothrow) int32_t[look.driver.recordCount]());
        if (!listToRecord) {
            out->Page = KRLD_SCREEN_PAGE_ENDS;
            return;
        }
        FindCurrentText(look.itemFormat, out->CurrentText, false);
        int32_t initial = -1;
        BuildResolutionList(dialog, look.driver.records(), look.driver.recordCount, look.itemFormat, out->CurrentText,
                            out->DefaultText, listToRecord.get(), &out->SelectedRecord, &initial, &width, &height,
                            &colors, 0);
        for (uint32_t i = 0; i < look.driver.recordCount && i < KRLD_SCREEN_MAX_ITEMS; ++i) {
            out->ListToRecord[i] = listToRecord[i];
        }
        if (out->CurrentText[0] == '\0' || out->DefaultText[0] == '\0') out->Page = KRLD_SCREEN_PAGE_ENDS;
    } else {
        out->Page = KRLD_SCREEN_PAGE_ENDS;
    }
    ReadList(resolutions, &out->Resolutions[0][0], KRLD_SCREEN_TEXT_SIZE, KRLD_SCREEN_MAX_ITEMS, &out->ResolutionCount,
             &out->ResolutionSelection);
    out->Width = width;
    out->Height = height;
    out->Colors = colors;
    if (out->Page == KRLD_SCREEN_PAGE_ENDS) return;

    bool refreshShown = false;
    {
        MutexGuard guard;
        refreshShown = guard.held() && PublishedAdapterModeCount() > 0 && Shared().MonitorCount > 0;
    }
    if (refreshShown && !look.driver.basic && width != 0 && height != 0 && colors != 0) {
        const RefreshExplanation why = ExplainRefresh(width, height, colors);
        out->RefreshReason = why.reason;
        out->RefreshConfigured = why.configured;
        out->RefreshLimit = why.limit;
        out->RefreshChosen = BuildRefreshList(dialog, width, height, colors);
    }
    ReadList(host::winsys::ControlById(dialog, ID_REFRESH_LIST), &out->Refreshes[0][0], KRLD_SCREEN_RATE_SIZE,
             KRLD_SCREEN_MAX_ITEMS, &out->RefreshCount, &out->RefreshSelection);
}

}  // namespace

extern "C" {

KORALIND_API uint32_t QueryScreenLists(KrldScreenLists* lists) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (lists == nullptr) return ERR_INVALID_PARAMETER;
        std::memset(lists, 0, sizeof *lists);
        lists->ResolutionSelection = lists->SelectedRecord = lists->RefreshSelection = -1;
        lists->RefreshConfigured = KRLD_REFRESH_NOT_CONFIGURED;

        WindowSystemThread thread;
        if (thread.anchor() == 0) return host::ERROR_GEN_FAILURE;
        Look look;
        if (host::Status status = PrepareLook(thread.anchor(), &look)) return status;
        if (!look.stringsLoaded) {
            lists->Page = KRLD_SCREEN_PAGE_ENDS;
            return 0;
        }
        const uint16_t dialogId = Shared().NewerHost ? SCREEN_DIALOG_NEWER : SCREEN_DIALOG_OLDER;
        HiddenDialog dialog(host::winsys::LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, LookProcedure,
                                                     Process().ResourceModule, dialogId, nullptr));
        if (dialog.window() == 0) return host::ERROR_GEN_FAILURE;
        ReadOnlyListsScope scope(look.chosenMonitor, look.defaultRefreshText);
        FillLists(look, dialog.window(), lists);
        return 0;
    });
}

KORALIND_API uint32_t ExplainScreenLists(KrldScreenReason* reasons, uint32_t capacity, uint32_t* count) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (count == nullptr || (reasons == nullptr && capacity != 0)) return ERR_INVALID_PARAMETER;
        *count = 0;
        DriverAnswers driver;
        if (host::Status status = AskDriver(&driver)) return status;
        ReadOnlyListsScope scope(WorkOutConfiguredMonitor(false).index, "");
        *count = driver.recordCount;
        for (uint32_t k = 0; k < driver.recordCount && k < capacity; ++k) {
            const DriverResolution& record = driver.records()[k];
            KrldScreenReason& reason = reasons[k];
            reason = KrldScreenReason{};
            reason.Record = record;
            if ((record.Flags & RES_OFFERED) == 0) {
                reason.Reason = KRLD_SCREEN_NOT_OFFERED;
                continue;
            }
            uint8_t limit = 0;
            reason.Reason = ExplainMode(record.Width, record.Height, record.Colors, &limit);
            reason.Limit = limit;
        }
        return 0;
    });
}

}  // extern "C"
