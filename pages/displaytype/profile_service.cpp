// The profile service RAVQPROF as the profile page uses it: its loading and
// release in this process, and the data the page-data query reads before
// the page is offered.
//
// The module handle and the entry points are addresses of this process
// (ProcessState); what the service reports lives in the machine's
// ProfilePage. Every successful LoadProfileService holds one reference to
// the module, which a page claims when it is made and gives back when it is
// destroyed; the entry points stay while any reference is held, so a page
// never calls an entry point of a module that went away.
#include <cstring>
#include <mutex>

#include "core/host/host_winsys.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/profile_page_internal.h"
#include "pages/displaytype/string_anchor.h"

namespace displaytype {

namespace {

constexpr uint32_t FAIL_NAME_SIZE = 100;
constexpr char UNKNOWN_MONITOR_FALLBACK[] = "?";

// The references this process holds, and how many of them pages claimed.
struct ServiceReferences {
    std::mutex lock;
    uint32_t held = 0;
    uint32_t claimed = 0;
};
ServiceReferences& References() {
    // Never destroyed: a page may be destroyed while the process exits.
    static ServiceReferences& references = *new ServiceReferences;
    return references;
}

// Gives back one reference; the last one takes the entry points with it.
void ReleaseOneLocked(ServiceReferences& references) {
    ProcessState& process = Process();
    if (references.held == 0) return;
    (void)host::ModuleRelease(process.ProfileService);
    --references.held;
    if (references.claimed > references.held) references.claimed = references.held;
    if (references.held == 0) {
        process.ProfileService = 0;
        process.ProfileEntries = RavqEntryPoints{};
    }
}

}  // namespace

uint32_t LoadProfileService() {
    static const char* const NAMES[RAVQ_ENTRY_COUNT] = RAVQ_ENTRY_NAMES;
    char failName[FAIL_NAME_SIZE] = "";
    host::ModuleHandle loaded = 0;
    if (host::ModuleLoad(RAVQPROF_MODULE_NAME, failName, sizeof failName, &loaded) != host::NO_ERROR) return 0;

    void* found[RAVQ_ENTRY_COUNT] = {};
    for (uint32_t i = 0; i < RAVQ_ENTRY_COUNT; ++i) {
        if (host::ModuleEntryByName(loaded, NAMES[i], &found[i]) != host::NO_ERROR || found[i] == nullptr) {
            // What this call loaded goes; a reference held before stays.
            (void)host::ModuleRelease(loaded);
            return 0;
        }
    }
    RavqEntryPoints entries{};
    entries.GetInstallData = reinterpret_cast<RavqGetInstallDataFn>(found[0]);
    entries.GetProfileData = reinterpret_cast<RavqGetProfileDataFn>(found[1]);
    entries.GetCurrentSystemData = reinterpret_cast<RavqGetCurrentSystemDataFn>(found[2]);
    entries.GetDIFData = reinterpret_cast<RavqGetDIFDataFn>(found[3]);
    entries.WriteProfile = reinterpret_cast<RavqWriteProfileFn>(found[4]);
    entries.AddListItem = reinterpret_cast<RqAddListItemFn>(found[5]);
    entries.GetListCount = reinterpret_cast<RqGetListCountFn>(found[6]);
    entries.GetListItem = reinterpret_cast<RqGetListItemFn>(found[7]);
    entries.GetListItemIndex = reinterpret_cast<RqGetListItemIndexFn>(found[8]);
    entries.GetMaxListItemLength = reinterpret_cast<RqGetMaxListItemLengthFn>(found[9]);
    entries.InsertListItem = reinterpret_cast<RqInsertListItemFn>(found[10]);
    entries.InsertSortItem = reinterpret_cast<RqInsertSortItemFn>(found[11]);
    entries.UpdateListItem = reinterpret_cast<RqUpdateListItemFn>(found[12]);

    ServiceReferences& references = References();
    std::lock_guard<std::mutex> guard(references.lock);
    // Every load of one module gives the same handle and the same addresses.
    ProcessState& process = Process();
    process.ProfileService = loaded;
    process.ProfileEntries = entries;
    ++references.held;
    return 1;
}

void ReleaseProfileService() {
    ServiceReferences& references = References();
    std::lock_guard<std::mutex> guard(references.lock);
    ReleaseOneLocked(references);
}

bool ClaimProfileService() {
    ServiceReferences& references = References();
    std::lock_guard<std::mutex> guard(references.lock);
    if (references.claimed >= references.held) return false;
    ++references.claimed;
    return true;
}

void ReleaseClaimedProfileService() {
    ServiceReferences& references = References();
    std::lock_guard<std::mutex> guard(references.lock);
    if (references.claimed == 0) return;
    --references.claimed;
    ReleaseOneLocked(references);
}

uint32_t QueryProfileSystemData() {
    ProfilePageData& data = Shared().ProfilePage;
    const RavqEntryPoints& service = Process().ProfileEntries;
    if (service.GetProfileData == nullptr || service.GetCurrentSystemData == nullptr) return 0;
    data.ProfileValid =
        service.GetProfileData(data.ProfileContext, data.ProfileBlockA, data.ProfileBlockB, data.DisplaySelection);
    if (data.ProfileValid == 0) data.DisplaySelection[0] = -1;
    const uint32_t result = service.GetCurrentSystemData(data.ProfileContext, &data.DisplayCount, data.DisplayNumbers,
                                                         data.DisplayMonitorIds, data.DisplayMonitorNames,
                                                         data.ProfileBlockA, data.ProfileBlockB, data.ProfileValid);
    if (result != 0) {
        data.SavedSelection[0] = data.DisplaySelection[0];
        data.SavedSelection[1] = data.DisplaySelection[1];
        CopyServiceList(data.SavedDisplayNumbers, data.DisplayNumbers);
        CopyServiceList(data.SavedDisplayMonitorIds, data.DisplayMonitorIds);
        CopyServiceList(data.SavedDisplayMonitorNames, data.DisplayMonitorNames);
    } else {
        data.SavedSelection[0] = -1;
        data.SavedSelection[1] = 0;
        data.SavedDisplayNumbers[0] = '\0';
        data.SavedDisplayMonitorIds[0] = '\0';
        data.SavedDisplayMonitorNames[0] = '\0';
    }
    return result;
}

uint32_t LoadProfileData() {
    ProfilePageData& data = Shared().ProfilePage;
    const RavqEntryPoints& service = Process().ProfileEntries;
    if (service.GetInstallData == nullptr || service.GetDIFData == nullptr || service.AddListItem == nullptr) return 0;
    if (service.GetInstallData(data.InstallBlockA, data.InstallBlockB, data.ProfileContext) == 0) return 0;
    if (QueryProfileSystemData() == 0) return 0;
    const uint32_t result = service.GetDIFData(data.ProfileContext, data.MonitorIds, data.MonitorNames);
    if (result == 0) return 0;
    char unknown[PROFILE_ITEM_SIZE] = "";
    // A process that has not used KRLDMRI yet loads it first, as for any of
    // its strings.
    if (Process().ResourceModule == 0) (void)LoadResourceModule();
    if (host::winsys::LoadString(StringAnchor(), Process().ResourceModule, STRING_UNKNOWN_MONITOR, unknown,
                                 sizeof unknown) == 0) {
        std::memcpy(unknown, UNKNOWN_MONITOR_FALLBACK, sizeof UNKNOWN_MONITOR_FALLBACK);
    }
    (void)service.AddListItem(data.MonitorNames, unknown);
    (void)service.AddListItem(data.MonitorIds, RAVQ_UNKNOWN_MONITOR_ID);
    return result;
}

void CopyServiceList(char* to, const char* from) {
    const void* end = std::memchr(from, '\0', PROFILE_LIST_SIZE);
    const size_t length =
        end == nullptr ? PROFILE_LIST_SIZE - 1 : static_cast<size_t>(static_cast<const char*>(end) - from);
    std::memmove(to, from, length);
    to[length] = '\0';
}

}  // namespace displaytype
