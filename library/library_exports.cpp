// The library's own export table, module "KORALIND": the system's ordinals,
// two of them without a name, and the tool exports after them. The host's
// look-up by name and by ordinal reads this table.
#include "config/config_interface.h"
#include "core/host/module_exports.h"
#include "koralind.h"
#include "pages/displaytype/display_type.h"

namespace {

// Pairs ordinals and optional names with function addresses in one constant array and hands it to
// the host as a module. EntryOf reduces functions of differing signatures to the one pointer type
// a row holds; the signature is lost there, so whoever looks an entry up must cast it back to the
// exact type before calling.
template <typename Function>
void* EntryOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Ordinals are written out, not taken from a row's position, so gaps are harmless:
// QueryCapabilities is 114 though it stands at index 28. Keep existing numbers when adding rows,
// since callers may look up by ordinal alone. A row with a null name can be reached only that way.
const ModuleExport LIBRARY_EXPORTS[] = {
    {1, nullptr, EntryOf(displaytype::CheckAdapterRefresh)},
    {2, nullptr, EntryOf(SetCurrentDesktopMode)},
    {3, "GetCurrentDesktopMode", EntryOf(GetCurrentDesktopMode)},
    {4, "DIF_DisplayTypeDlgProc", EntryOf(DIF_DisplayTypeDlgProc)},
    {5, "KRLD16Request", EntryOf(KRLD16Request)},
    {6, "ScreenDlgProc", EntryOf(ScreenDlgProc)},
    {7, "GetCurrentCfg", EntryOf(GetCurrentCfg)},
    {8, "SetCurrentCfg", EntryOf(SetCurrentCfg)},
    {9, "AddMonitorData", EntryOf(AddMonitorData)},
    {10, "RAVQ_DisplayTypeDlgProc", EntryOf(RAVQ_DisplayTypeDlgProc)},
    {11, "QueryDisplayTypePageData", EntryOf(QueryDisplayTypePageData)},
    {12, "GetCurrentQEZDesktopMode", EntryOf(GetCurrentQEZDesktopMode)},
    {13, "GetAllMonitors", EntryOf(GetAllMonitors)},
    {14, "QueryNumMonitors", EntryOf(QueryNumMonitors)},
    {15, "QueryScreenPageData", EntryOf(QueryScreenPageData)},
    {100, "QueryDataPaths", EntryOf(QueryDataPaths)},
    {101, "CheckDataFile", EntryOf(CheckDataFile)},
    {102, "CheckMachineDescription", EntryOf(CheckMachineDescription)},
    {103, "QueryMachineName", EntryOf(QueryMachineName)},
    {104, "QueryErrorName", EntryOf(QueryErrorName)},
    {105, "QuerySearchPath", EntryOf(QuerySearchPath)},
    {106, "ReadConfigFile", EntryOf(ReadConfigFile)},
    {107, "CheckMonitorName", EntryOf(CheckMonitorName)},
    {108, "QueryWindowSystem", EntryOf(QueryWindowSystem)},
    {109, "QueryResourceFile", EntryOf(QueryResourceFile)},
    {110, "QueryScreenLists", EntryOf(QueryScreenLists)},
    {111, "ExplainScreenLists", EntryOf(ExplainScreenLists)},
    {112, "ExplainAdapterRefresh", EntryOf(ExplainAdapterRefresh)},
    {114, "QueryCapabilities", EntryOf(QueryCapabilities)},
    {115, "ApplyCapability", EntryOf(ApplyCapability)},
};

}  // namespace

void RegisterLibraryModule() {
    // The length is in rows, not bytes, and follows the array as rows are added.
    host::RegisterBuiltinModule("KORALIND", LIBRARY_EXPORTS, sizeof LIBRARY_EXPORTS / sizeof LIBRARY_EXPORTS[0]);
}
