// The Display type page's pieces and who calls whom: the adapter-data
// refresh (adapter_refresh.cpp, its decision in refresh_decision.cpp, the
// tool's run and wait dialog in refresh_tool.cpp, the details dialog in
// monitor_details.cpp, centre_dialog.cpp), the monitor-list page
// (monitor_list_page*.cpp), the profile service in this process
// (profile_service.cpp) and its page (profile_page*.cpp), and the page-data
// query that chooses between the two forms (display_type_page_data.cpp).
#pragma once

#include <cstdint>

#include "core/host/host.h"
#include "koralind.h"
#include "koralind_winsys.h"

namespace displaytype {

// Private messages of the refresh tool's wait dialog (3280).
inline constexpr uint32_t MSG_RUN_TOOL = 4097;
inline constexpr uint32_t MSG_TOOL_DONE = 4098;

// Dialog and control ids of the page's dialogs in KRLDMRI.
inline constexpr uint16_t DLG_MONITOR_LIST_NEWER = 3250;
inline constexpr uint16_t DLG_MONITOR_LIST_OLDER = 3225;
inline constexpr uint16_t DLG_PROFILE_NEWER = 3100;
inline constexpr uint16_t DLG_PROFILE_OLDER = 3150;
inline constexpr uint16_t DLG_MONITOR_DETAILS_NEWER = 3270;
inline constexpr uint16_t DLG_MONITOR_DETAILS_OLDER = 3230;
inline constexpr uint16_t DLG_REFRESH_TOOL = 3280;
inline constexpr uint16_t HELP_MONITOR_LIST = 30507;
inline constexpr uint16_t HELP_PROFILE = 9152;
inline constexpr uint32_t STRING_UNKNOWN_MONITOR = 2;
inline constexpr uint32_t STRING_REFRESH_QUESTION = 4;
inline constexpr uint32_t STRING_REFRESH_FAILED = 5;

// The creation data of the library's own dialogs: its length (8) and the
// window the dialog is centred on.
struct DialogCreationRecord {
    uint32_t length;
    KrldWindow window;
};
static_assert(sizeof(DialogCreationRecord) == 8, "a dialog creation record is 8 bytes");

// ---- The adapter-data refresh ----
uint32_t CheckAdapterRefresh(uint32_t monitorIndex, uint32_t run);
// Runs the refresh tool for the monitor at SelectedMonitorIndex and waits
// for its session to end; report nonzero shows a failure to the user. The
// first error met, 0 when the run went through.
host::Status RunRefreshTool(uint32_t report);
KrldResult RefreshToolDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult MonitorDetailsDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
void CentreDialog(KrldWindow dialog, const DialogCreationRecord* record);

// ---- The monitor-list page (monitor_list_page*.cpp) ----
// Its controls.
inline constexpr uint16_t ID_MONITOR_LIST = 3256;
inline constexpr uint16_t ID_MONITOR_UNDO = 3257;
inline constexpr uint16_t ID_MONITOR_WAIT = 3260;
inline constexpr uint16_t ID_MONITOR_PLEASE_WAIT = 3261;
inline constexpr uint16_t ID_MONITOR_ERROR = 3262;
inline constexpr uint16_t ID_MONITOR_CHANGE_NOTICE = 3263;
inline constexpr uint16_t ID_MONITOR_DETAILS = 3265;

// The worker: fills list 3256 of the page (its argument, the dialog) with
// the named slots of MonitorTable, preselects the configured monitor and
// builds this process's map of list positions to slots.
void MonitorListThread(uint32_t page);
// Starts MonitorListThread for page; false when no thread could be had.
bool StartMonitorListThread(KrldWindow page);
// Whether this process's worker has made its last send to its page (true
// when none runs); such a worker is joined and the map it left given back
// by EndMonitorListWorker, which leaves a worker still sending alone.
bool MonitorListWorkerDone();
void EndMonitorListWorker();
// The MonitorTable slot of list position; NO_MONITOR_INDEX for a position
// that names none. The list position of slot; -1 when it is not listed.
uint32_t MonitorAtPosition(int32_t position);
int32_t PositionOfMonitor(uint32_t slot);

// ---- The profile service ----
uint32_t LoadProfileService();
uint32_t LoadProfileData();
uint32_t QueryProfileSystemData();
// Gives back the reference to ProfileService that a LoadProfileService of
// this process took; the last one releases the module and forgets its entry
// points.
void ReleaseProfileService();

// ---- The profile page ----
// The worker of RAVQ_DisplayTypeDlgProc, with the page window as argument.
void ProfilePageThread(uint32_t page);

}  // namespace displaytype
