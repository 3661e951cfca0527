// CheckAdapterRefresh (export ordinal 1): whether the adapter data covers a
// monitor's modes, and when it does not, the refresh tool's run, at once or
// after the user's yes under the wait dialog 3280.
//
// Results besides GetCurrentCfg's error: 87 for a given index not below
// MonitorCount, nothing changed; 0 when no refresh is needed, when asked
// with no monitor picked, or with an index and run 0; with an index and
// run nonzero, the run's first error (0 when the tool's session ran to its
// end), so an outside program learns whether its run went through. Asked
// (65535): 0 without string 4; the answer when it is not yes (7 for no,
// 65535 when the box could not be shown); after a yes the wait dialog's
// result, 0 (65535 when it could not be loaded). 8 when memory ran out.
#include "config/mode_tables.h"
#include "core/export_guard.h"
#include "core/host/host_winsys.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/refresh_decision.h"
#include "pages/displaytype/string_anchor.h"

namespace displaytype {

namespace {

constexpr uint32_t QUESTION_SIZE = 256;
constexpr const char QUESTION_TITLE[] = "KELF";

// Asks whether to run the tool and runs it under dialog 3280 on a yes. The
// dialog's result (0 after a run), or the answer when it was not yes.
uint32_t AskAndRun() {
    char question[QUESTION_SIZE] = "";
    // An outside program that calls ordinal 1 may never have loaded the
    // module in its process: without it there is no question to ask.
    if (LoadResourceModule() != host::NO_ERROR) return 0;
    if (host::winsys::LoadString(StringAnchor(), Process().ResourceModule, STRING_REFRESH_QUESTION, question,
                                 sizeof question) == 0)
        return 0;
    const uint32_t answer = host::winsys::MessageBox(
        KRLD_DESKTOP, KRLD_DESKTOP, question, QUESTION_TITLE, 0,
        KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_DEFAULT_BUTTON1 | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE);
    if (answer != KRLD_ANSWER_YES) return answer;
    DialogCreationRecord record{sizeof(DialogCreationRecord), KRLD_DESKTOP};
    return host::winsys::DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, RefreshToolDlgProc, Process().ResourceModule,
                                   DLG_REFRESH_TOOL, &record);
}

uint32_t CheckOnce(uint32_t monitorIndex, uint32_t run) {
    // Only that a configuration exists matters here; the copies are not used.
    AdapterInfo adapter{};
    MonitorData configured{};
    if (const uint32_t result = GetCurrentCfg(&adapter, &configured)) return result;

    SharedData& shared = Shared();
    const bool asking = monitorIndex == NO_MONITOR_INDEX;
    if (!asking) {
        if (monitorIndex >= shared.MonitorCount) return ERR_INVALID_PARAMETER;
        shared.SelectedMonitorIndex = monitorIndex;
    }
    // Asked with no pick made: there is no monitor to examine.
    const uint32_t selected = shared.SelectedMonitorIndex;
    if (selected >= shared.MonitorCount || !shared.MonitorTable) return 0;

    const AdapterModeInfo* modes = AdapterModeEntries();
    const uint32_t modeCount = modes != nullptr ? PublishedAdapterModeCount() : 0;
    if (DecideAdapterRefresh(shared.MonitorTable[selected], modes, modeCount).reason == RefreshReason::None) return 0;

    if (!asking) return run != 0 ? RunRefreshTool(0) : 0;
    return AskAndRun();
}

}  // namespace

// Ordinal 1 is called from C: want of memory under it is its answer 8.
uint32_t CheckAdapterRefresh(uint32_t monitorIndex, uint32_t run) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t { return CheckOnce(monitorIndex, run); });
}

}  // namespace displaytype
