// KWINSYS: the module's one export, KrldWindowSystem, and the table it hands
// out. Every entry of the table is its part's function behind a guard: no
// exception leaves the module; a call that meets one gives the entry's
// failure value.
#include <type_traits>

#include "core/host/module_exports.h"
#include "platform/module_machine.h"
#include "platform/winsys/api.h"
#include "platform/winsys/state.h"

namespace winsys {

// Built on the first call, and the language makes that first call safe between threads, so it does
// not matter which part asks first. The reference stays good until the process's statics are
// destroyed. Getting it takes no lock; callers lock state.lock before they touch the fields.
State& Global() {
    static State state;
    return state;
}

namespace {

// Nothing calls this object; its lifetime does the work. It is built as the module loads, so a
// State first asked for later is destroyed before it, statics going in reverse order.
platform::ReleaseMachineAtUnload releaseMachineAtUnload;

// The entry for F: its result, or Failure (the result type's zero when not
// given) when it throws.
template <auto F, auto... Failure>
struct Safe;
// Matching on the function pointer yields R and A, so Call has exactly the signature of F. A table
// member whose type differs from its function's then fails to compile instead of being called
// wrongly.
template <typename R, typename... A, R (*F)(A...), auto... Failure>
struct Safe<F, Failure...> {
    static R Call(A... arguments) noexcept {
        try {
            return F(arguments...);
        } catch (...) {
            // The branches must be constexpr: the ones not taken are discarded, so a void entry
            // such as SetScreen does not have to compile a return with a value.
            if constexpr (std::is_void_v<R>) {
                return;
            } else if constexpr (sizeof...(Failure) == 0) {
                // Gives 0 for counts, handles and int results, and a null pointer for
                // QueryWindowPointer.
                return R{};
            } else {
                // The comma fold yields the last value given; the table passes at most one, so
                // that one is returned, cast to the entry's type.
                return static_cast<R>((Failure, ...));
            }
        }
    }
};

// Designated initialisers must follow the member order of KrldWindowSystemApi, and a member left
// out would be null. ProcessDialog, DialogBox and MessageBox name a failure value because they
// return a result or an answer, where a plain zero would not stand out as an error.
const KrldWindowSystemApi TABLE = {
    .version = KRLD_WINSYS_VERSION,
    .Initialize = Safe<Initialize>::Call,
    .Terminate = Safe<Terminate>::Call,
    .CreateQueue = Safe<CreateQueue>::Call,
    .DestroyQueue = Safe<DestroyQueue>::Call,
    .KeepOutOfShutdown = Safe<KeepOutOfShutdown>::Call,
    .QueryAnchor = Safe<QueryAnchor>::Call,
    .IsValidAnchor = Safe<IsValidAnchor>::Call,
    .RegisterClass = Safe<RegisterClass>::Call,
    .CreateFrame = Safe<CreateFrame>::Call,
    .CreateWindow = Safe<CreateWindow>::Call,
    .DestroyWindow = Safe<DestroyWindow>::Call,
    .WindowFromId = Safe<WindowFromId>::Call,
    .ShowWindow = Safe<ShowWindow>::Call,
    .EnableWindow = Safe<EnableWindow>::Call,
    .SetWindowText = Safe<SetWindowText>::Call,
    .QueryWindowText = Safe<QueryWindowText>::Call,
    .SetFocus = Safe<SetFocus>::Call,
    .QueryFocus = Safe<QueryFocus>::Call,
    .QueryWindowPos = Safe<QueryWindowPos>::Call,
    .SetWindowPos = Safe<SetWindowPos>::Call,
    .SetMultipleWindowPos = Safe<SetMultipleWindowPos>::Call,
    .MapPoints = Safe<MapPoints>::Call,
    .CalcFrameRect = Safe<CalcFrameRect>::Call,
    .QuerySystemValue = Safe<QuerySystemValue>::Call,
    .SetWindowPointer = Safe<SetWindowPointer>::Call,
    .QueryWindowPointer = Safe<QueryWindowPointer>::Call,
    .QueryWindow = Safe<QueryWindow>::Call,
    .PostMessage = Safe<PostMessage>::Call,
    .SendMessage = Safe<SendMessage>::Call,
    .PostQueueMessage = Safe<PostQueueMessage>::Call,
    .GetMessage = Safe<GetMessage>::Call,
    .PeekMessage = Safe<PeekMessage>::Call,
    .DispatchMessage = Safe<DispatchMessage>::Call,
    .DefaultWindowProc = Safe<DefaultWindowProc>::Call,
    .DefaultDialogProc = Safe<DefaultDialogProc>::Call,
    .LoadDialog = Safe<LoadDialog>::Call,
    .ProcessDialog = Safe<ProcessDialog, KRLD_DIALOG_ERROR>::Call,
    .DialogBox = Safe<DialogBox, KRLD_DIALOG_ERROR>::Call,
    .DismissDialog = Safe<DismissDialog>::Call,
    .MessageBox = Safe<MessageBox, KRLD_ANSWER_ERROR>::Call,
    .CreateHelpInstance = Safe<CreateHelpInstance>::Call,
    .AssociateHelpInstance = Safe<AssociateHelpInstance>::Call,
    .DestroyHelpInstance = Safe<DestroyHelpInstance>::Call,
    .PostHelpMessage = Safe<PostHelpMessage>::Call,
    .WriteProfileData = Safe<WriteProfileData>::Call,
    .QueryProfileData = Safe<QueryProfileData>::Call,
    .QueryProfileEntry = Safe<QueryProfileEntry>::Call,
    .SetProcessTag = Safe<SetProcessTag>::Call,
    .SetScreen = Safe<SetScreen>::Call,
    .SetAnswerProvider = Safe<SetAnswerProvider>::Call,
    .QueryMessageBoxCount = Safe<QueryMessageBoxCount>::Call,
    .QueryMessageBoxRecord = Safe<QueryMessageBoxRecord>::Call,
    .QueryHelpDisplayCount = Safe<QueryHelpDisplayCount>::Call,
    .QueryHelpDisplayRecord = Safe<QueryHelpDisplayRecord>::Call,
    .LoadHelpPanel = Safe<LoadHelpPanel>::Call,
    .InputKey = Safe<InputKey>::Call,
    .InputClick = Safe<InputClick>::Call,
    .InputSelectItem = Safe<InputSelectItem>::Call,
    .InputActivate = Safe<InputActivate>::Call,
    .InputClose = Safe<InputClose>::Call,
    .QueryWindowState = Safe<QueryWindowState>::Call,
    .QueryChild = Safe<QueryChild>::Call,
    .QueryActiveWindow = Safe<QueryActiveWindow>::Call,
    .PumpMessages = Safe<PumpMessages>::Call,
    .QueryAnchoredThreadCount = Safe<QueryAnchoredThreadCount>::Call,
    .InputDoubleClick = Safe<InputDoubleClick>::Call,
    .SetIdleHook = Safe<SetIdleHook>::Call,
    .QueryProfileWriteCount = Safe<QueryProfileWriteCount>::Call,
    .QueryProfileWriteRecord = Safe<QueryProfileWriteRecord>::Call,
    .QueryThreadAnchor = Safe<QueryThreadAnchor>::Call,
};

// Only the exact version is accepted, since a caller built for another one may expect other
// members; it gets null and must check for it. The table is static, so the caller does not free
// it.
const KrldWindowSystemApi* KrldWindowSystem(uint32_t version) {
    return version == KRLD_WINSYS_VERSION ? &TABLE : nullptr;
}

}  // namespace

// Code inside the module gets the same guarded entries, without the version check.
const KrldWindowSystemApi& Api() { return TABLE; }

}  // namespace winsys

extern "C" {

// A const object at namespace scope has internal linkage unless declared extern first. Without
// these declarations the two definitions below would not be visible outside this file.
KORALIND_MODULE_VISIBLE extern const ModuleExport KoralindModuleExports[];
KORALIND_MODULE_VISIBLE extern const uint32_t KoralindModuleExportCount;

// The function is stored as an untyped pointer, so whoever looks it up must cast it back to a
// function taking a uint32_t and returning a const table pointer.
const ModuleExport KoralindModuleExports[] = {
    {1, KRLD_WINSYS_ENTRY, reinterpret_cast<void*>(&winsys::KrldWindowSystem)},
};
const uint32_t KoralindModuleExportCount = sizeof KoralindModuleExports / sizeof KoralindModuleExports[0];

}  // extern "C"
