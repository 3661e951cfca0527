// QueryScreenPageData: what the settings notebook needs to show the Screen
// page. Nothing is written unless everything could be had.
#include <cstring>

#include "core/host/host_winsys.h"
#include "core/resources.h"
#include "pages/screen/screen_page_internal.h"

namespace {

constexpr char PROCEDURE_NAME[] = "ScreenDlgProc";
// 13 characters and the terminator; the caller's procedureName buffer must have room for all 14
// bytes, as no size is passed for it.
static_assert(sizeof PROCEDURE_NAME == 14);
constexpr uint32_t TAB_TEXT_MAX = 256;

uint32_t QueryPageData(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize, uint16_t* helpPanel,
                       char* procedureName, const uint32_t* notebookFlag) {
    ScreenPageBuffers& buffers = ScreenBuffers();
    // The pointer is kept, not the value, so the caller's variable has to stay valid for as long
    // as the page may read it.
    buffers.notebookFlag = notebookFlag;

    ProcessState& process = Process();
    host::ModuleHandle loaded = 0;
    if (host::ModuleLoad("KRLDMRI", nullptr, 0, &loaded) != host::NO_ERROR) return 0;
    // The process keeps one reference to the module, however often it is asked.
    if (process.ResourceModule == 0) {
        process.ResourceModule = loaded;
    } else {
        (void)host::ModuleRelease(loaded);
    }
    buffers.anchor = host::winsys::QueryAnchor(KRLD_DESKTOP);

    char text[TAB_TEXT_MAX] = "";
    // The smaller of the caller's size and the local buffer: 20 gives 20, 1000 gives 256.
    const uint32_t room = tabTextSize < sizeof text ? tabTextSize : static_cast<uint32_t>(sizeof text);
    // The tab text is the one output that is required; the others may be null and are then
    // skipped.
    if (tabText == nullptr || room == 0) return 0;
    const uint32_t length =
        host::winsys::LoadString(buffers.anchor, process.ResourceModule, STR_SCREEN_TAB, text, room);
    // The last way to fail, and it comes before the first write to the caller's variables.
    if (length == 0) return 0;
    // The length leaves out the terminator, hence one byte more.
    std::memcpy(tabText, text, length + 1);

    if (dialogId) *dialogId = Shared().NewerHost ? SCREEN_DIALOG_NEWER : SCREEN_DIALOG_OLDER;
    if (helpPanel) *helpPanel = SCREEN_HELP_PANEL;
    if (module) *module = process.ResourceModule;
    if (procedureName) std::memcpy(procedureName, PROCEDURE_NAME, sizeof PROCEDURE_NAME);
    return 1;
}

}  // namespace

extern "C" uint32_t QueryScreenPageData(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize,
                                        uint16_t* helpPanel, char* procedureName, const uint32_t* notebookFlag) {
    try {
        return QueryPageData(module, dialogId, tabText, tabTextSize, helpPanel, procedureName, notebookFlag);
    } catch (...) {
        return 0;
    }
}
