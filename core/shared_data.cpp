// The data area's accessors, its initial values and its layout stamp.
#include "core/shared_data.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "core/host/machine.h"

void InitialiseSharedData(void* dataArea) {
    auto* data = new (dataArea) SharedData{};
    data->CurrentModeId = NO_MODE_ID;
    data->ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    data->SelectedMonitorIndex = NO_MONITOR_INDEX;
    data->ScreenPageOwner = -1;
    data->DisplayTypePage.DisplayTypePageOwner = -1;
}

namespace {

// Raised by hand whenever the meaning of a field changes without its size or
// place changing.
// 2: SharedHeap split into database and reserve; 3: a full database noted;
// 4: the append in progress recorded; 5: the Screen page's state; 6: the
// Display type page's.
constexpr uint64_t DATA_AREA_LAYOUT_VERSION = 6;

#define FIELD(record, field) offsetof(record, field), sizeof(record::field)
// Every field of every record that lives in the segment, with its place and
// size: any change of layout changes this list.
constexpr uint64_t LAYOUT_FACTS[] = {
    DATA_AREA_LAYOUT_VERSION,
    sizeof(SharedData),
    sizeof(ReaderState),
    sizeof(CurrentConfigRecord),
    sizeof(AppendRecord),
    sizeof(ScreenPageState),
    sizeof(DisplayTypePageState),
    sizeof(ProfilePageData),
    sizeof(MonitorNode),
    sizeof(ModeNode),
    FIELD(SharedData, AttachCount),
    FIELD(SharedData, ConfigMutex),
    FIELD(SharedData, SharedHeap),
    FIELD(SharedData, SharedHeapCursor),
    FIELD(SharedData, SharedHeapLeft),
    FIELD(SharedData, ConfigReserveUsed),
    FIELD(SharedData, ConfigReserveRanOut),
    FIELD(SharedData, DatabaseHeapRanOut),
    FIELD(SharedData, PaletteAwareSupported),
    FIELD(SharedData, NewerHost),
    FIELD(SharedData, MonitorTable),
    FIELD(SharedData, MonitorCount),
    FIELD(SharedData, MonitorList),
    FIELD(SharedData, AdapterModeTable),
    FIELD(SharedData, AdapterModeCount),
    FIELD(SharedData, SharedAdapterInfo),
    FIELD(SharedData, ConfiguredModeTable),
    FIELD(SharedData, ConfiguredModeCount),
    FIELD(SharedData, ConfiguredModeCapacity),
    FIELD(SharedData, CurrentModeId),
    FIELD(SharedData, ConfiguredMonitorIndex),
    FIELD(SharedData, SelectedMonitorIndex),
    FIELD(SharedData, MonitorDifPath),
    FIELD(SharedData, PrivateDifPath),
    FIELD(SharedData, ConfigFilePath),
    FIELD(SharedData, CurrentConfig),
    FIELD(SharedData, ConfigMonitorLost),
    FIELD(SharedData, MonitorDatabaseFull),
    FIELD(SharedData, PendingAppend),
    FIELD(SharedData, Reader),
    FIELD(SharedData, DisplayDriverName),
    FIELD(SharedData, DriverResolutionList),
    FIELD(SharedData, ScreenPageWindow),
    FIELD(SharedData, ScreenPageOwner),
    FIELD(SharedData, ScreenPage),
    FIELD(SharedData, DisplayTypePage),
    FIELD(SharedData, ProfilePage),
    FIELD(DisplayTypePageState, DisplayTypePageOpen),
    FIELD(DisplayTypePageState, DisplayTypePageOwner),
    FIELD(DisplayTypePageState, MonitorListBusy),
    FIELD(DisplayTypePageState, MonitorChoicePending),
    FIELD(ProfilePageData, InstallBlockA),
    FIELD(ProfilePageData, InstallBlockB),
    FIELD(ProfilePageData, ProfileContext),
    FIELD(ProfilePageData, ProfileBlockA),
    FIELD(ProfilePageData, ProfileBlockB),
    FIELD(ProfilePageData, ProfileValid),
    FIELD(ProfilePageData, DisplaySelection),
    FIELD(ProfilePageData, DisplayCount),
    FIELD(ProfilePageData, DisplayNumbers),
    FIELD(ProfilePageData, DisplayMonitorIds),
    FIELD(ProfilePageData, DisplayMonitorNames),
    FIELD(ProfilePageData, MonitorIds),
    FIELD(ProfilePageData, MonitorNames),
    FIELD(ProfilePageData, SavedSelection),
    FIELD(ProfilePageData, SavedDisplayNumbers),
    FIELD(ProfilePageData, SavedDisplayMonitorIds),
    FIELD(ProfilePageData, SavedDisplayMonitorNames),
    FIELD(ProfilePageData, ProfilePageBusy),
    FIELD(ScreenPageState, ready),
    FIELD(ScreenPageState, inCommand),
    FIELD(ScreenPageState, basicModeOnly),
    FIELD(ScreenPageState, selectedIndex),
    FIELD(ScreenPageState, initialIndex),
    FIELD(ScreenPageState, itemFormat),
    FIELD(ScreenPageState, defaultRefreshText),
    FIELD(ScreenPageState, currentText),
    FIELD(ScreenPageState, defaultText),
    FIELD(ScreenPageState, refreshChosen),
    FIELD(ScreenPageState, refreshListed),
    FIELD(ScreenPageState, paletteInitial),
    FIELD(ScreenPageState, capabilityCount),
    FIELD(ScreenPageState, capabilitiesWindow),
    FIELD(ReaderState, TextLength),
    FIELD(ReaderState, TextPosition),
    FIELD(ReaderState, CurrentChar),
    FIELD(ReaderState, LineNumber),
    FIELD(ReaderState, ColumnNumber),
    FIELD(ReaderState, TokenText),
    FIELD(ReaderState, NumberValue),
    FIELD(AppendRecord, State),
    FIELD(AppendRecord, LengthBefore),
    FIELD(AppendRecord, LengthAfter),
    FIELD(AppendRecord, ReplacesLast),
    FIELD(AppendRecord, LastByte),
    FIELD(AppendRecord, Path),
    FIELD(CurrentConfigRecord, Flags),
    FIELD(CurrentConfigRecord, Monitor),
    FIELD(CurrentConfigRecord, Adapter),
    FIELD(MonitorNode, OEMString),
    FIELD(MonitorNode, Modes),
    FIELD(MonitorNode, Next),
    FIELD(ModeNode, XResolution),
    FIELD(ModeNode, YResolution),
    FIELD(ModeNode, VerticalRefresh),
    FIELD(ModeNode, HorizontalRefresh),
    FIELD(ModeNode, VPolarityPositive),
    FIELD(ModeNode, HPolarityPositive),
    FIELD(ModeNode, Next),
    sizeof(MonitorData),
    sizeof(AdapterModeInfo),
    sizeof(AdapterInfo),
};
#undef FIELD

}  // namespace

uint64_t SharedDataStamp() {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the facts
    for (uint64_t fact : LAYOUT_FACTS) {
        for (int shift = 0; shift < 64; shift += 8) {
            hash ^= (fact >> shift) & 0xFF;
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

ProcessState& Process() {
    static ProcessState state;
    return state;
}

void ForgetScreenPageOfGoneOwner() {
    SharedData& shared = Shared();
    std::atomic_ref<int32_t> owner(shared.ScreenPageOwner);
    int32_t gone = owner.load();
    if (gone < 0 || host::RegistrySlotAlive(gone)) return;
    // ClaimScreenPage may take the dead slot over between the look and here;
    // only the one whose exchange succeeds may clear, so a page claimed
    // meanwhile keeps its state.
    if (!owner.compare_exchange_strong(gone, -1)) return;
    // The page's windows and buffers were its process's and went with it.
    shared.ScreenPageWindow = 0;
    shared.ScreenPage.ready = 0;
    shared.ScreenPage.capabilitiesWindow = 0;
}

// The claim (pages/displaytype/monitor_list_page.cpp) is only ever taken
// from -1, so while the owner still names the gone process nobody else can
// have claimed the page: DisplayTypePageOpen is cleared first, then the
// owner, and a claim that follows sets Open again. A forgetter killed
// between the two leaves the gone owner in place, and the next detach made
// on its behalf finishes the job.
void ForgetDisplayTypePageOfGoneOwner() {
    DisplayTypePageState& page = Shared().DisplayTypePage;
    std::atomic_ref<int32_t> owner(page.DisplayTypePageOwner);
    const int32_t gone = owner.load();
    if (gone < 0 || host::RegistrySlotAlive(gone)) return;
    // Its list, its worker and its position map were its process's and went
    // with it; its pick and configured monitor are dropped as its own
    // destruction drops them, while the gone owner still holds the page.
    Shared().SelectedMonitorIndex = NO_MONITOR_INDEX;
    Shared().ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    std::atomic_ref<uint32_t>(page.DisplayTypePageOpen).store(0);
    page.MonitorListBusy = 0;
    page.MonitorChoicePending = 0;
    owner.store(-1);
}
