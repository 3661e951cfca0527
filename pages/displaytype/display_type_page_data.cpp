// QueryDisplayTypePageData: whether the settings notebook shows a Display
// type page and in which form, the monitor list or the profile service's
// page. Nothing is written unless a page is offered.
#include <cstring>

#include "config/adapter_modes.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/string_anchor.h"

namespace displaytype {

namespace {

constexpr uint32_t FAIL_NAME_SIZE = 100;
constexpr char MONITOR_LIST_PROCEDURE[] = "DIF_DisplayTypeDlgProc";
constexpr char PROFILE_PROCEDURE[] = "RAVQ_DisplayTypeDlgProc";
static_assert(sizeof MONITOR_LIST_PROCEDURE == 23 && sizeof PROFILE_PROCEDURE == 24);

// KRLDMRI into ResourceModule; the process keeps one reference to it,
// however often it is asked.
bool LoadResources() {
    char failName[FAIL_NAME_SIZE] = "";
    host::ModuleHandle loaded = 0;
    if (host::ModuleLoad("KRLDMRI", failName, sizeof failName, &loaded) != host::NO_ERROR) return false;
    ProcessState& process = Process();
    if (process.ResourceModule == 0) {
        process.ResourceModule = loaded;
    } else {
        (void)host::ModuleRelease(loaded);
    }
    return true;
}

struct Outputs {
    uint32_t* module;
    uint16_t* dialogId;
    char* tabText;
    uint16_t* helpPanel;
    char* procedureName;
};

// The writes, in their order.
uint32_t Offer(const Outputs& out, uint16_t dialogId, uint16_t helpPanel, const char* procedure, size_t size) {
    if (out.dialogId) *out.dialogId = dialogId;
    if (out.helpPanel) *out.helpPanel = helpPanel;
    if (out.module) *out.module = Process().ResourceModule;
    if (out.tabText) out.tabText[0] = '\0';
    if (out.procedureName) std::memcpy(out.procedureName, procedure, size);
    return 1;
}

uint32_t QueryPageData(const Outputs& out) {
    KeepStringAnchor();
    if (IsBasicDisplay()) return 0;
    SharedData& shared = Shared();
    if (shared.MonitorCount != 0 && QueryAdapterModes() == 0) {
        if (shared.DisplayTypePage.DisplayTypePageOpen != 0) return 0;
        if (!LoadResources()) return 0;
        return Offer(out, shared.NewerHost ? DLG_MONITOR_LIST_NEWER : DLG_MONITOR_LIST_OLDER, HELP_MONITOR_LIST,
                     MONITOR_LIST_PROCEDURE, sizeof MONITOR_LIST_PROCEDURE);
    }
    if (LoadProfileService() == 0) return 0;
    // The service stays for the page, which gives it back when it goes; on
    // any other end (no data, no resources, an exception) it goes now.
    struct ReleaseUnlessOffered {
        bool offered = false;
        ~ReleaseUnlessOffered() {
            if (!offered) ReleaseProfileService();
        }
    } service;
    if (LoadProfileData() == 0) return 0;
    if (!LoadResources()) return 0;
    service.offered = true;
    return Offer(out, shared.NewerHost ? DLG_PROFILE_NEWER : DLG_PROFILE_OLDER, HELP_PROFILE, PROFILE_PROCEDURE,
                 sizeof PROFILE_PROCEDURE);
}

}  // namespace

}  // namespace displaytype

extern "C" uint32_t QueryDisplayTypePageData(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize,
                                             uint16_t* helpPanel, char* procedureName) {
    (void)tabTextSize;  // the tab text is one zero byte, which any buffer holds
    try {
        return displaytype::QueryPageData({module, dialogId, tabText, helpPanel, procedureName});
    } catch (...) {
        return 0;
    }
}
