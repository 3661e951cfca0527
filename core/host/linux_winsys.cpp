// The window-system roles on Linux: the binding to our module KWINSYS, once
// per process, and each operation as a fault check of its role followed by
// a call of the module's table. The control operations are sends of the
// controls' own messages (koralind_winsys.h).
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>

#include "core/host/faults.h"
#include "core/host/host_winsys.h"
#include "core/host/linux_internal.h"
#include "core/host/machine.h"

namespace host {

namespace {

// Registry slots give tags 1..256; a process that is not attached takes one
// of the rest, from its pid.
constexpr uint32_t SLOT_TAGS = 256;
// The highest tag WindowSystemTagFor gives, reached when the pid's remainder is at its largest:
// 257 + 3838 = 4095.
constexpr uint32_t LAST_TAG = 4095;

// The table is written once, inside the call_once of WindowSystemTable, and only read afterwards,
// so readers need no lock. A null table after that call means the binding failed.
struct Binding {
    std::once_flag once;
    const KrldWindowSystemApi* table = nullptr;
};

Binding& TheBinding() {
    // Never destroyed: the library's detach at process exit may still close
    // windows.
    static Binding& binding = *new Binding;
    return binding;
}

// Loaded with the loader's own functions, not ModuleLoad: the binding is a
// part of whichever operation came first, and counts no module calls. The
// module stays loaded for the life of the process.
const KrldWindowSystemApi* Bind() {
    ModuleHandle module = 0;
    if (internal::LoadModule(KRLD_WINSYS_MODULE, nullptr, 0, &module) != NO_ERROR) return nullptr;
    void* entry = nullptr;
    if (internal::EntryByName(module, KRLD_WINSYS_ENTRY, &entry) != NO_ERROR || entry == nullptr) {
        (void)ModuleRelease(module);
        return nullptr;
    }
    // The entry is asked for the table of the version this code was built against; a null answer
    // is treated like a module that is not there.
    const KrldWindowSystemApi* table = reinterpret_cast<KrldWindowSystemEntry>(entry)(KRLD_WINSYS_VERSION);
    // SetProcessTag is tested as well because it is called right below, before the table has been
    // handed to anyone.
    if (table == nullptr || table->SetProcessTag == nullptr) {
        (void)ModuleRelease(module);
        return nullptr;
    }
    // Refused only once objects exist, which nothing but this binding can
    // have made in this process; the table is used either way.
    (void)table->SetProcessTag(WindowSystemTagFor(OwnRegistrySlot(), static_cast<int32_t>(getpid())));
    return table;
}

// The operation's fault check, then the table: failure when faulted or when
// there is no window system.
template <typename Result, typename Call>
Result Forward(Role role, Result failure, Call call) {
    // The fault check comes first, so a faulted operation returns without binding, and so without
    // loading the module. Result is deduced from the failure value, which is why callers write
    // typed zeros such as KrldWindow{0}; what the call returns is converted to that type.
    if (FaultCheck(role) != NO_ERROR) return failure;
    const KrldWindowSystemApi* table = WindowSystemTable();
    if (table == nullptr) return failure;
    return call(*table);
}

// The table's functions answer with integers; nonzero becomes true. False therefore covers a
// fault, an absent window system and a refusal by the function itself, and the caller cannot tell
// them apart.
template <typename Call>
bool ForwardDone(Role role, Call call) {
    return Forward(role, false, [&](const KrldWindowSystemApi& table) { return call(table) != 0; });
}

// A send of a control message; failure when it could not be made.
template <typename Result, typename Convert>
Result SendControl(KrldWindow control, uint32_t message, KrldParam first, KrldParam second, Result failure,
                   Convert convert) {
    // Only the result of a send that was really made passes through convert. The failure value is
    // returned as it stands, so callers must give it already in the converted form, as ListAppend
    // does with AsPosition(KRLD_LIST_ERROR).
    return Forward(Role::WindowSystem, failure, [&](const KrldWindowSystemApi& table) {
        return convert(table.SendMessage(control, message, first, second));
    });
}

// Goes through the signed pointer-sized type so that negative answers survive the narrowing: a
// result with all bits set becomes -1, not a large positive position.
int32_t AsPosition(KrldResult result) { return static_cast<int32_t>(static_cast<intptr_t>(result)); }

bool IsDone(KrldResult result) { return result != 0; }

// Only the address travels in the message, so the text, buffer or rectangle behind it must stay
// alive until the send has returned.
template <typename Pointer>
KrldParam ParamOf(Pointer* pointer) {
    return reinterpret_cast<KrldParam>(pointer);
}

}  // namespace

// A registry slot from 0 to 255 maps to its own tag, slot 0 to 1 and slot 255 to 256. A slot
// outside that range, such as a negative one, falls through to the pid, whose tags start at 257
// and so cannot meet a slot's tag.
uint32_t WindowSystemTagFor(int32_t registrySlot, int32_t pid) {
    if (registrySlot >= 0 && static_cast<uint32_t>(registrySlot) < SLOT_TAGS)
        return static_cast<uint32_t>(registrySlot) + 1;
    const uint32_t spread = LAST_TAG - SLOT_TAGS;  // 3839 tags from 257 on
    // Pid 5000 gives 5000 % 3839 = 1161 and so tag 1418. Pids that differ by a multiple of 3839
    // share a tag, so tags from this branch are not unique. A negative pid is widened before its
    // sign is turned, because the smallest 32-bit value has no positive counterpart in 32 bits.
    return SLOT_TAGS + 1 + static_cast<uint32_t>(pid < 0 ? -static_cast<int64_t>(pid) : pid) % spread;
}

// The first caller binds and threads arriving meanwhile wait for it; later calls read the stored
// pointer. A null result is stored too, so a failed binding is not tried again. Nothing that Bind
// runs may call this function on the same thread, since call_once would then wait for itself.
const KrldWindowSystemApi* WindowSystemTable() {
    Binding& binding = TheBinding();
    std::call_once(binding.once, [&binding] { binding.table = Bind(); });
    return binding.table;
}

namespace winsys {

// ---- Thread access ----

KrldAnchor Initialize() {
    // An anchor of 0 stands for failure, whether from a fault, an absent window system or the
    // module's own refusal.
    return Forward(Role::WindowSystem, KrldAnchor{0}, [](const KrldWindowSystemApi& t) { return t.Initialize(); });
}

bool Terminate(KrldAnchor anchor) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.Terminate(anchor); });
}

KrldQueue CreateQueue(KrldAnchor anchor) {
    return Forward(Role::WindowSystem, KrldQueue{0},
                   [&](const KrldWindowSystemApi& t) { return t.CreateQueue(anchor); });
}

bool DestroyQueue(KrldQueue queue) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.DestroyQueue(queue); });
}

bool KeepOutOfShutdown(KrldQueue queue, bool keepOut) {
    // The table is a C interface, so the flag is handed over as 1 or 0.
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.KeepOutOfShutdown(queue, keepOut ? 1 : 0); });
}

KrldAnchor QueryAnchor(KrldWindow window) {
    return Forward(Role::WindowSystem, KrldAnchor{0},
                   [&](const KrldWindowSystemApi& t) { return t.QueryAnchor(window); });
}

// A look-up of the calling thread's own state, not subject to faults: a
// routine that sets up an anchor for a while asks it to know what it must
// give back, and a failure read as "none" would make it end the thread's
// own anchor.
KrldAnchor QueryThreadAnchor() {
    // Calls the table directly instead of through Forward, which would apply the fault check. It
    // can still be the call that binds the module, and it answers 0 when there is no window
    // system, just as for a thread without an anchor.
    const KrldWindowSystemApi* table = WindowSystemTable();
    return table == nullptr ? 0 : table->QueryThreadAnchor();
}

// ---- Strings with an anchor ----

uint32_t LoadString(KrldAnchor anchor, ModuleHandle module, uint32_t id, char* buffer, uint32_t size) {
    // Two fault checks lie on this path: the window system's in ForwardDone and the strings' in
    // host::LoadString. The buffer is emptied before either, so a failure at any later step leaves
    // a terminated empty text.
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    // The desktop's anchor is valid everywhere, also in a thread or a
    // process without one of its own.
    const bool valid = ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) {
        // The desktop's anchor skips IsValidAnchor, but the table must still be there: without a
        // window system even that anchor loads nothing.
        return anchor == KRLD_DESKTOP_ANCHOR || t.IsValidAnchor(anchor);
    });
    if (!valid) return 0;
    // The qualification is needed, because the plain name would find this namespace's own
    // five-argument function.
    return host::LoadString(module, id, buffer, size);
}

// ---- Dialogs ----

namespace {

// The resource file of a module, for the window system's template reader.
bool ResourceFileOf(ModuleHandle module, std::string* path) {
    // The path is taken through a fixed buffer and copied only on success, so a failure leaves the
    // caller's string as it was. The copy may throw std::bad_alloc, which LoadDialog and DialogBox
    // catch.
    char file[HOST_PATH_SIZE];
    if (ModuleResourceFile(module, file, sizeof file) != NO_ERROR) return false;
    *path = file;
    return true;
}

}  // namespace

// The window system calls the library through C function pointers: what
// builds a string here gives the operation's failure value when memory runs
// out, and throws nothing.
KrldWindow LoadDialog(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, ModuleHandle module,
                      uint16_t dialogId, void* creationData) {
    try {
        // The return type is spelled out because the branches return different types, a plain 0
        // and a window handle. The path string lives inside the call, so the pointer given to the
        // table is valid until LoadDialog returns and no longer.
        return Forward(Role::WindowSystem, KrldWindow{0}, [&](const KrldWindowSystemApi& t) -> KrldWindow {
            std::string file;
            if (!ResourceFileOf(module, &file)) return 0;
            return t.LoadDialog(parent, owner, procedure, file.c_str(), dialogId, creationData);
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uint32_t ProcessDialog(KrldWindow dialog) {
    return Forward(Role::WindowSystem, uint32_t{KRLD_DIALOG_ERROR},
                   [&](const KrldWindowSystemApi& t) { return t.ProcessDialog(dialog); });
}

// A fault, an absent window system, a module without a resource file to be found and a lack of
// memory all give KRLD_DIALOG_ERROR, so a caller has a single failure value to test for.
uint32_t DialogBox(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, ModuleHandle module,
                   uint16_t dialogId, void* creationData) {
    try {
        return Forward(Role::WindowSystem, uint32_t{KRLD_DIALOG_ERROR}, [&](const KrldWindowSystemApi& t) -> uint32_t {
            std::string file;
            if (!ResourceFileOf(module, &file)) return KRLD_DIALOG_ERROR;
            return t.DialogBox(parent, owner, procedure, file.c_str(), dialogId, creationData);
        });
    } catch (const std::bad_alloc&) {
        return KRLD_DIALOG_ERROR;
    }
}

bool DismissDialog(KrldWindow dialog, uint32_t result) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.DismissDialog(dialog, result); });
}

// When the role is faulted the default handling does not take place at all, and the procedure that
// passed the message on gets 0 as its result.
KrldResult DefaultDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return Forward(Role::WindowSystem, KrldResult{0},
                   [&](const KrldWindowSystemApi& t) { return t.DefaultDialogProc(window, message, first, second); });
}

KrldResult DefaultWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return Forward(Role::WindowSystem, KrldResult{0},
                   [&](const KrldWindowSystemApi& t) { return t.DefaultWindowProc(window, message, first, second); });
}

// ---- Windows ----

KrldWindow ControlById(KrldWindow parent, uint16_t id) {
    return Forward(Role::WindowSystem, KrldWindow{0},
                   [&](const KrldWindowSystemApi& t) { return t.WindowFromId(parent, id); });
}

bool ShowWindow(KrldWindow window, bool show) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.ShowWindow(window, show); });
}

bool EnableWindow(KrldWindow window, bool enable) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.EnableWindow(window, enable); });
}

bool SetWindowText(KrldWindow window, const char* text) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.SetWindowText(window, text); });
}

uint32_t QueryWindowText(KrldWindow window, char* buffer, uint32_t size) {
    // Emptied here because Forward may return without reaching the table. Unlike LoadString, a
    // null buffer or a size of 0 is not refused but passed on to the window system.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return Forward(Role::WindowSystem, uint32_t{0},
                   [&](const KrldWindowSystemApi& t) { return t.QueryWindowText(window, buffer, size); });
}

bool SetFocus(KrldWindow window) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.SetFocus(window); });
}

bool PostMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.PostMessage(window, message, first, second); });
}

// A result of 0 may be the window's own answer or mean that the send was not made; callers that
// need to know must use a message whose real answer is nonzero.
KrldResult SendMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return Forward(Role::WindowSystem, KrldResult{0},
                   [&](const KrldWindowSystemApi& t) { return t.SendMessage(window, message, first, second); });
}

// The structure is left untouched when the fault check fails or there is no table, so its fields
// may be read only after true.
bool QueryWindowPos(KrldWindow window, KrldWindowPos* position) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.QueryWindowPos(window, position); });
}

bool SetWindowPos(KrldWindow window, KrldWindow behind, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) {
        return t.SetWindowPos(window, behind, x, y, width, height, flags);
    });
}

bool SetMultipleWindowPos(const KrldWindowPos* positions, uint32_t count) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.SetMultipleWindowPos(positions, count); });
}

// The destination is fixed to KRLD_DESKTOP. On a fault or without a window system the points keep
// their old values, still relative to the window they came from, so the answer must be tested
// before they are used.
bool MapPointsToDesktop(KrldWindow from, KrldPoint* points, uint32_t count) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.MapPoints(from, KRLD_DESKTOP, points, count); });
}

bool FrameRectFromClient(KrldWindow frame, KrldRect* rect) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.CalcFrameRect(frame, rect, 1); });
}

// The failure value is 0, so code that centres on or divides by the screen's size must be ready
// for a width or height of 0.
int32_t ScreenWidth() {
    return Forward(Role::WindowSystem, int32_t{0},
                   [](const KrldWindowSystemApi& t) { return t.QuerySystemValue(KRLD_SV_SCREEN_WIDTH); });
}

int32_t ScreenHeight() {
    return Forward(Role::WindowSystem, int32_t{0},
                   [](const KrldWindowSystemApi& t) { return t.QuerySystemValue(KRLD_SV_SCREEN_HEIGHT); });
}

bool SetWindowPointer(KrldWindow window, void* pointer) {
    return ForwardDone(Role::WindowSystem,
                       [&](const KrldWindowSystemApi& t) { return t.SetWindowPointer(window, pointer); });
}

KrldWindow QueryWindow(KrldWindow window, uint32_t relation) {
    return Forward(Role::WindowSystem, KrldWindow{0},
                   [&](const KrldWindowSystemApi& t) { return t.QueryWindow(window, relation); });
}

// Null means either that no pointer is stored or that the query failed; a window procedure has to
// handle it in both cases.
void* QueryWindowPointer(KrldWindow window) {
    return Forward(Role::WindowSystem, static_cast<void*>(nullptr),
                   [&](const KrldWindowSystemApi& t) { return t.QueryWindowPointer(window); });
}

bool RegisterClass(KrldAnchor anchor, const char* name, KrldWindowProc procedure, uint32_t classStyle,
                   uint32_t windowBytes) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) {
        return t.RegisterClass(anchor, name, procedure, classStyle, windowBytes);
    });
}

KrldWindow CreateFrame(KrldWindow parent, uint32_t style, uint32_t frameFlags, const char* clientClass,
                       const char* title, uint32_t clientStyle, KrldWindow* client) {
    // Cleared before the forward, so that a fault or an absent window system does not leave an old
    // handle in the caller's variable. The pointer may be null here and is then passed on as null.
    if (client != nullptr) *client = 0;
    return Forward(Role::WindowSystem, KrldWindow{0}, [&](const KrldWindowSystemApi& t) {
        return t.CreateFrame(parent, style, frameFlags, clientClass, title, clientStyle, client);
    });
}

KrldWindow CreateWindow(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t width, int32_t height, KrldWindow owner, KrldWindow behind, uint16_t id,
                        void* creationData) {
    return Forward(Role::WindowSystem, KrldWindow{0}, [&](const KrldWindowSystemApi& t) {
        return t.CreateWindow(parent, className, text, style, x, y, width, height, owner, behind, id, creationData);
    });
}

bool DestroyWindow(KrldWindow window) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.DestroyWindow(window); });
}

// False also stands for a fault or an absent window system, in which case the message is not
// filled in. A loop that runs while this is true then ends instead of dispatching a stale message.
bool GetMessage(KrldAnchor anchor, KrldMessage* message) {
    return ForwardDone(Role::WindowSystem, [&](const KrldWindowSystemApi& t) { return t.GetMessage(anchor, message); });
}

KrldResult DispatchMessage(KrldAnchor anchor, const KrldMessage* message) {
    return Forward(Role::WindowSystem, KrldResult{0},
                   [&](const KrldWindowSystemApi& t) { return t.DispatchMessage(anchor, message); });
}

// ---- List box ----

int32_t ListAppend(KrldWindow list, const char* text) {
    return SendControl(list, KRLD_LM_APPEND, ParamOf(text), 0, AsPosition(KRLD_LIST_ERROR), AsPosition);
}

bool ListDeleteAll(KrldWindow list) { return SendControl(list, KRLD_LM_DELETE_ALL, 0, 0, false, IsDone); }

bool ListSelect(KrldWindow list, int32_t position, bool select) {
    // The position is widened with its sign, so a negative one keeps its meaning as a parameter:
    // -1 arrives with all bits set.
    return SendControl(list, KRLD_LM_SELECT, static_cast<KrldParam>(static_cast<intptr_t>(position)), select ? 1 : 0,
                       false, IsDone);
}

int32_t ListQuerySelection(KrldWindow list) {
    // A send that could not be made reads as KRLD_LIST_NONE, so the caller sees an empty selection
    // and not an error.
    return SendControl(list, KRLD_LM_QUERY_SELECTION, 0, 0, AsPosition(KRLD_LIST_NONE), AsPosition);
}

uint32_t ListQueryItemText(KrldWindow list, int32_t position, char* buffer, uint16_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    // Position and buffer size share one parameter: the position in the low 16 bits, the size
    // above it. Position 3 with size 64 gives 0x00400003. Without the mask a negative position
    // would overwrite the size; with it, -1 becomes 0xFFFF. Positions must fit in 16 bits to be
    // told apart.
    const KrldParam first = (static_cast<uint32_t>(position) & 0xFFFFu) | (static_cast<uint32_t>(size) << 16);
    return SendControl(list, KRLD_LM_QUERY_ITEM_TEXT, first, ParamOf(buffer), uint32_t{0},
                       [](KrldResult result) { return static_cast<uint32_t>(result); });
}

int32_t ListSearch(KrldWindow list, const char* text) {
    return SendControl(list, KRLD_LM_SEARCH, 0, ParamOf(text), AsPosition(KRLD_LIST_ERROR), AsPosition);
}

// ---- Check box, entry field ----

bool SetCheck(KrldWindow button, uint32_t state) {
    // The control answers with its previous state, which says nothing of
    // success: done is that the send was made.
    return SendControl(button, KRLD_BM_SET_CHECK, state, 0, false, [](KrldResult) { return true; });
}

// A send that could not be made reads as state 0, the same as a control that answers 0.
uint32_t QueryCheck(KrldWindow button) {
    return SendControl(button, KRLD_BM_QUERY_CHECK, 0, 0, uint32_t{0},
                       [](KrldResult result) { return static_cast<uint32_t>(result); });
}

bool SetTextLimit(KrldWindow entry, uint32_t limit) {
    return SendControl(entry, KRLD_EM_SET_LIMIT, limit, 0, false, IsDone);
}

// ---- Notebook ----

uint32_t NotebookAppendPage(KrldWindow notebook) {
    // The result is the new page's id, which the other notebook calls take as pageId; 0 means that
    // no page was added.
    return SendControl(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE, 0, uint32_t{0},
                       [](KrldResult result) { return static_cast<uint32_t>(result); });
}

bool NotebookSetPageWindow(KrldWindow notebook, uint32_t pageId, KrldWindow window) {
    // The window handle is itself an integer and goes as the second parameter unconverted, unlike
    // the texts and rectangles sent through ParamOf.
    return SendControl(notebook, KRLD_NB_SET_PAGE_WINDOW, pageId, window, false, IsDone);
}

bool NotebookSetStatusText(KrldWindow notebook, uint32_t pageId, const char* text) {
    return SendControl(notebook, KRLD_NB_SET_STATUS, pageId, ParamOf(text), false, IsDone);
}

bool NotebookRectFromPage(KrldWindow notebook, KrldRect* rect) {
    return SendControl(notebook, KRLD_NB_CALC_RECT, ParamOf(rect), 1, false, IsDone);
}

// ---- Message box ----

uint32_t MessageBox(KrldWindow parent, KrldWindow owner, const char* text, const char* title, uint16_t id,
                    uint32_t style) {
    return Forward(Role::WindowSystem, uint32_t{KRLD_ANSWER_ERROR},
                   [&](const KrldWindowSystemApi& t) { return t.MessageBox(parent, owner, text, title, id, style); });
}

// ---- Help manager ----

namespace {

// The help library's full path along the module directories; 0, or the
// error that refuses the instance.
Status FindHelpLibrary(const char* name, std::string* path) {
    if (name == nullptr || *name == '\0') return ERROR_INVALID_PARAMETER;
    const std::string file(name);
    // Only a bare file name is accepted. A separator of either kind, or a name that is "." or
    // "..", could lead out of the module directories, so such names are refused before any path is
    // built.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos || file == "." || file == "..")
        return ERROR_INVALID_PARAMETER;
    for (const std::string& directory : internal::ModuleDirectories()) {
        // The slash is added only where the directory lacks one. Directories are tried in their
        // given order and the first regular file wins; a directory of the same name is passed
        // over.
        std::string candidate = directory.back() == '/' ? directory + file : directory + "/" + file;
        if (internal::IsRegularFile(candidate)) {
            *path = std::move(candidate);
            return NO_ERROR;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace

// Does not use Forward, because each failure has to leave its own code in init->errorCode beside
// the 0 it returns. With a null init there is nowhere to put a code, and 0 is the whole answer.
KrldHelp CreateHelpInstance(KrldAnchor anchor, KrldHelpInit* init) {
    if (init == nullptr) return 0;
    // Cleared first, so that a code left from an earlier use of the structure is not taken for
    // this call's.
    init->errorCode = 0;
    if (Status fault = FaultCheck(Role::HelpManager)) {
        init->errorCode = fault;
        return 0;
    }
    std::string file;
    try {
        // The library is looked for before the window system is bound, so a bad or missing name is
        // reported as such even where there is no window system.
        if (Status status = FindHelpLibrary(init->helpLibrary, &file)) {
            init->errorCode = status;
            return 0;
        }
    } catch (const std::bad_alloc&) {
        init->errorCode = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    const KrldWindowSystemApi* table = WindowSystemTable();
    if (table == nullptr) {
        init->errorCode = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    // The full path goes as a separate argument and init->helpLibrary keeps the name the caller
    // gave. The path string dies when this function returns.
    return table->CreateHelpInstance(anchor, init, file.c_str());
}

bool AssociateHelpInstance(KrldHelp instance, KrldWindow window) {
    return ForwardDone(Role::HelpManager,
                       [&](const KrldWindowSystemApi& t) { return t.AssociateHelpInstance(instance, window); });
}

// The panel is requested by a message, so true says that the request was posted, not that the
// panel could be shown.
bool DisplayHelpPanel(KrldHelp instance, uint16_t panel) {
    return ForwardDone(Role::HelpManager, [&](const KrldWindowSystemApi& t) {
        return t.PostHelpMessage(instance, KRLD_HM_DISPLAY_HELP, panel, KRLD_HELP_PANEL_ID);
    });
}

bool DestroyHelpInstance(KrldHelp instance) {
    return ForwardDone(Role::HelpManager,
                       [&](const KrldWindowSystemApi& t) { return t.DestroyHelpInstance(instance); });
}

// ---- User profile ----

bool WriteProfileData(const char* application, const char* key, const void* data, uint32_t size) {
    // Checked under a role of its own, so profile writes can fail while window calls go on
    // working. The data still goes through the window system's table, and a profile write may be
    // what first binds it.
    return ForwardDone(Role::UserProfile,
                       [&](const KrldWindowSystemApi& t) { return t.WriteProfileData(application, key, data, size); });
}

}  // namespace winsys

}  // namespace host
