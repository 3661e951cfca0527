// A fake window system for the host layer's tests, built as KWINSYS in the
// host tests' own module directory: it counts every call it gets, keeps the
// last message and file it was given, and answers each call with a fixed
// value that differs from the role's failure value, so a test tells a call
// that reached the module from one the fault injector stopped.
#include <cstring>

#include "core/host/module_exports.h"
#include "koralind_winsys.h"
#include "tests/host/winsys_fake_log.h"

namespace {

// Serves a table of window-system functions that share this one record. A caller gets the table
// from Entry by version, and a test gets the record from Log, which returns its address, so later
// calls show up in it without asking again. The record starts zeroed and nothing here resets it:
// counts add up from test to test, and the last message and file stay until another call replaces
// them. Handles are computed from the tag at the moment of the call, so SetProcessTag changes the
// ones given afterwards.
WinsysFakeLog theLog;
// Only its address is used, as a non-null answer for QueryWindowPointer.
int pointerTarget;

// The shift binds tighter than the |, so tag 3 gives 0x300005. Before the first SetProcessTag the
// tag is 0 and the handle is 5. Only the low 12 bits of the tag survive the shift.
uint32_t Handle() { return theLog.tag << 20 | FAKE_OBJECT; }

void Count() { ++theLog.calls; }

// Emptying the text first gives strncat a start to append to, and makes a null file read as ""
// rather than as the file of an earlier call. A long path is cut to 4095 characters and still
// terminated.
void KeepFile(const char* file) {
    theLog.lastFile[0] = '\0';
    if (file != nullptr) std::strncat(theLog.lastFile, file, sizeof theLog.lastFile - 1);
}

void KeepMessage(uint32_t message, KrldParam first, KrldParam second) {
    theLog.lastMessage = message;
    theLog.lastFirst = first;
    theLog.lastSecond = second;
}

// Returns the number of characters copied, without the terminator: "item" into 3 bytes gives "it"
// and 2. Size 0 must be turned away first, since size - 1 would wrap to a huge length.
uint32_t CopyText(const char* text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (length >= size) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
}

// Records the message before choosing an answer, so messages without a case of their own are kept
// too.
KrldResult Send(KrldWindow, uint32_t message, KrldParam first, KrldParam second) {
    Count();
    KeepMessage(message, first, second);
    switch (message) {
        case KRLD_LM_APPEND:
            return 5;
        case KRLD_LM_QUERY_SELECTION:
            return 2;
        case KRLD_LM_QUERY_ITEM_TEXT:
            // The upper 16 bits of first carry the buffer size and second carries its address: a
            // first of 0x00400002 means 64 bytes.
            return CopyText("item", reinterpret_cast<char*>(second), static_cast<uint32_t>(first) >> 16);
        case KRLD_LM_SEARCH:
            return 3;
        case KRLD_BM_SET_CHECK:
            return 0;  // the previous state: no sign of success or failure
        case KRLD_BM_QUERY_CHECK:
            return KRLD_CHECK_INDETERMINATE;
        case KRLD_NB_APPEND_PAGE:
            return 7;
        case KRLD_NB_CALC_RECT:
            // Changes the caller's rectangle in place, so a left of 50 becomes 40 and a test can
            // see that its own rectangle arrived.
            reinterpret_cast<KrldRect*>(first)->left -= 10;
            return 1;
        case KRLD_LM_DELETE_ALL:
        case KRLD_LM_SELECT:
        case KRLD_EM_SET_LIMIT:
        case KRLD_NB_SET_PAGE_WINDOW:
        case KRLD_NB_SET_STATUS:
            return 1;
        default:
            return FAKE_SEND_OTHER;
    }
}

KrldWindowSystemApi MakeTable() {
    // The braces zero the table, so an entry not set below is null instead of garbage.
    KrldWindowSystemApi t{};
    t.version = KRLD_WINSYS_VERSION;
    // The comma runs Count first and then yields the answer. The lambdas capture nothing, so they
    // convert to plain function pointers; that needs the exact return type, which is why entries
    // that do not return int spell it out.
    t.Initialize = []() -> KrldAnchor { return Count(), Handle(); };
    t.Terminate = [](KrldAnchor) { return Count(), 1; };
    // The small number added to Handle tells the kinds of handle apart: with tag 3 a queue is
    // 0x300006 and an anchor 0x300005.
    t.CreateQueue = [](KrldAnchor) -> KrldQueue { return Count(), Handle() + 1; };
    t.DestroyQueue = [](KrldQueue) { return Count(), 1; };
    t.KeepOutOfShutdown = [](KrldQueue, int) { return Count(), 1; };
    t.QueryAnchor = [](KrldWindow) -> KrldAnchor { return Count(), Handle(); };
    t.QueryThreadAnchor = []() -> KrldAnchor { return Count(), Handle(); };
    // Compares with the handle for the current tag, so an anchor given out under another tag stops
    // being valid.
    t.IsValidAnchor = [](KrldAnchor anchor) { return Count(), anchor == Handle() ? 1 : 0; };
    t.RegisterClass = [](KrldAnchor, const char*, KrldWindowProc, uint32_t, uint32_t) { return Count(), 1; };
    t.CreateFrame = [](KrldWindow, uint32_t, uint32_t, const char*, const char*, uint32_t,
                       KrldWindow* client) -> KrldWindow {
        Count();
        // The client is optional. It gets a different value from the frame returned below, so a
        // caller that mixes them up is noticed.
        if (client != nullptr) *client = Handle() + 2;
        return Handle() + 3;
    };
    t.CreateWindow = [](KrldWindow, const char*, const char*, uint32_t, int32_t, int32_t, int32_t, int32_t, KrldWindow,
                        KrldWindow, uint16_t, void*) -> KrldWindow { return Count(), Handle() + 4; };
    t.DestroyWindow = [](KrldWindow) { return Count(), 1; };
    t.WindowFromId = [](KrldWindow, uint16_t) -> KrldWindow { return Count(), Handle() + 5; };
    t.ShowWindow = [](KrldWindow, int) { return Count(), 1; };
    t.EnableWindow = [](KrldWindow, int) { return Count(), 1; };
    t.SetWindowText = [](KrldWindow, const char*) { return Count(), 1; };
    t.QueryWindowText = [](KrldWindow, char* buffer, uint32_t size) { return Count(), CopyText("text", buffer, size); };
    t.SetFocus = [](KrldWindow) { return Count(), 1; };
    t.QueryFocus = []() -> KrldWindow { return Count(), 0; };
    t.QueryWindowPos = [](KrldWindow, KrldWindowPos*) { return Count(), 1; };
    t.SetWindowPos = [](KrldWindow, KrldWindow, int32_t, int32_t, int32_t, int32_t, uint32_t) { return Count(), 1; };
    t.SetMultipleWindowPos = [](const KrldWindowPos*, uint32_t) { return Count(), 1; };
    // Moves only the first point, whatever the count, so the array must hold at least one. The
    // answer is 1 only for a mapping to the desktop, which shows that the target window was passed
    // on.
    t.MapPoints = [](KrldWindow, KrldWindow to, KrldPoint* points, uint32_t) {
        Count();
        points[0].x += 100;
        return to == KRLD_DESKTOP ? 1 : 0;
    };
    // Answers 1 only if toFrame is exactly 1, not merely nonzero, and leaves the rectangle alone.
    t.CalcFrameRect = [](KrldWindow, KrldRect*, int toFrame) { return Count(), toFrame == 1 ? 1 : 0; };
    t.QuerySystemValue = [](uint32_t which) -> int32_t {
        Count();
        return which == KRLD_SV_SCREEN_WIDTH ? 1024 : which == KRLD_SV_SCREEN_HEIGHT ? 768 : 0;
    };
    t.SetWindowPointer = [](KrldWindow, void*) { return Count(), 1; };
    t.QueryWindowPointer = [](KrldWindow) -> void* { return Count(), &pointerTarget; };
    // Adds the relation to the handle, so the answer shows which relation was asked for.
    t.QueryWindow = [](KrldWindow, uint32_t relation) -> KrldWindow { return Count(), Handle() + relation; };
    t.PostMessage = [](KrldWindow, uint32_t message, KrldParam first, KrldParam second) {
        Count();
        KeepMessage(message, first, second);
        return 1;
    };
    t.SendMessage = Send;
    // Counts the call but does not keep the message, so lastMessage still shows the earlier one.
    t.PostQueueMessage = [](KrldQueue, uint32_t, KrldParam, KrldParam) { return Count(), 1; };
    t.GetMessage = [](KrldAnchor, KrldMessage*) { return Count(), 1; };
    t.PeekMessage = [](KrldAnchor, KrldMessage*, int) { return Count(), 0; };
    // This and the two default procedures each answer with their own constant, so a test can tell
    // which of the three was reached.
    t.DispatchMessage = [](KrldAnchor, const KrldMessage*) -> KrldResult { return Count(), 0x55; };
    t.DefaultWindowProc = [](KrldWindow, uint32_t, KrldParam, KrldParam) -> KrldResult { return Count(), 0x66; };
    t.DefaultDialogProc = [](KrldWindow, uint32_t, KrldParam, KrldParam) -> KrldResult { return Count(), 0x77; };
    t.LoadDialog = [](KrldWindow, KrldWindow, KrldWindowProc, const char* file, uint16_t, void*) -> KrldWindow {
        Count();
        KeepFile(file);
        return Handle() + 6;
    };
    t.ProcessDialog = [](KrldWindow) -> uint32_t { return Count(), 42; };
    // Answers 43 where ProcessDialog answers 42, so the two ways to run a dialog cannot be
    // confused.
    t.DialogBox = [](KrldWindow, KrldWindow, KrldWindowProc, const char* file, uint16_t, void*) -> uint32_t {
        Count();
        KeepFile(file);
        return 43;
    };
    t.DismissDialog = [](KrldWindow, uint32_t) { return Count(), 1; };
    t.MessageBox = [](KrldWindow, KrldWindow, const char*, const char*, uint16_t, uint32_t) -> uint32_t {
        return Count(), KRLD_ANSWER_YES;
    };
    // Shares lastFile with the dialog calls, so check it before the next of them.
    t.CreateHelpInstance = [](KrldAnchor, KrldHelpInit*, const char* file) -> KrldHelp {
        Count();
        KeepFile(file);
        return Handle() + 7;
    };
    t.AssociateHelpInstance = [](KrldHelp, KrldWindow) { return Count(), 1; };
    t.DestroyHelpInstance = [](KrldHelp) { return Count(), 1; };
    t.PostHelpMessage = [](KrldHelp, uint32_t message, KrldParam first, KrldParam second) {
        Count();
        KeepMessage(message, first, second);
        return 1;
    };
    t.WriteProfileData = [](const char*, const char*, const void*, uint32_t) { return Count(), 1; };
    // Answers 0 without writing to the buffer or the size, so the caller's values stay as they
    // were.
    t.QueryProfileData = [](const char*, const char*, void*, uint32_t*) { return Count(), 0; };
    t.QueryProfileEntry = [](uint32_t, char*, uint32_t, char*, uint32_t, void*, uint32_t*) { return Count(), 0; };
    t.SetProcessTag = [](uint32_t tag) {
        Count();
        theLog.tag = tag;
        return 1;
    };
    t.SetScreen = [](const KrldScreen*) { Count(); };
    t.SetAnswerProvider = [](KrldAnswerProvider, void*) { Count(); };
    // From here on each entry answers 0 and fills in nothing, so the raised call count is what
    // shows that the call arrived.
    t.QueryMessageBoxCount = []() -> uint32_t { return Count(), 0; };
    t.QueryMessageBoxRecord = [](uint32_t, KrldMessageBoxRecord*) { return Count(), 0; };
    t.QueryHelpDisplayCount = []() -> uint32_t { return Count(), 0; };
    t.QueryHelpDisplayRecord = [](uint32_t, KrldHelpDisplayRecord*) { return Count(), 0; };
    t.LoadHelpPanel = [](const char*, uint32_t, char*, uint32_t, char*, uint32_t) { return Count(), 0; };
    t.InputKey = [](uint32_t, uint32_t, uint32_t) { return Count(), 0; };
    t.InputClick = [](KrldWindow) { return Count(), 0; };
    t.InputSelectItem = [](KrldWindow, int32_t) { return Count(), 0; };
    t.InputActivate = [](KrldWindow) { return Count(), 0; };
    t.InputClose = [](KrldWindow) { return Count(), 0; };
    t.QueryWindowState = [](KrldWindow, KrldWindowState*) { return Count(), 0; };
    t.QueryChild = [](KrldWindow, uint32_t) -> KrldWindow { return Count(), 0; };
    t.QueryActiveWindow = []() -> KrldWindow { return Count(), 0; };
    t.PumpMessages = [](KrldAnchor, uint32_t) -> uint32_t { return Count(), 0; };
    t.QueryAnchoredThreadCount = []() -> uint32_t { return Count(), 0; };
    return t;
}

// Built once while the library is being loaded, then shared by all callers as const.
const KrldWindowSystemApi theTable = MakeTable();

// The version must match exactly; any other gets null instead of a table with a different layout.
const KrldWindowSystemApi* Entry(uint32_t version) { return version == KRLD_WINSYS_VERSION ? &theTable : nullptr; }

WinsysFakeLog* Log() { return &theLog; }

}  // namespace

extern "C" {

// A const at namespace scope is local to its source file by default in C++. Declaring both names
// extern first gives them external linkage, so they can be looked up in the library.
__attribute__((visibility("default"))) extern const ModuleExport KoralindModuleExports[];
__attribute__((visibility("default"))) extern const uint32_t KoralindModuleExportCount;

// The functions are stored as void*, so whoever fetches one must cast it back to its exact type,
// WinsysFakeLogFn for the second row.
const ModuleExport KoralindModuleExports[] = {
    {1, KRLD_WINSYS_ENTRY, reinterpret_cast<void*>(&Entry)},
    {2, "WinsysFakeLog", reinterpret_cast<void*>(&Log)},
};
// Written by hand, so it must change together with the rows above.
const uint32_t KoralindModuleExportCount = 2;
}
