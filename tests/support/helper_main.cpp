// The helper process of the tests: attaches to the machine named by its
// environment and performs the operations named on its command line, one
// after another, printing one line per result so a test can follow it.
//
//   attach | attach-other-layout | detach | show-count | show-registered |
//   lock | unlock | ready | pause | sleep:MS | await:PATH (until the file
//   exists) | show-blocks | try-lock-for:MS (prints "got" or "busy") |
//   fork-child-exits | die | die-holding-lock | write-driver-palette:N (sets
//   the driver's palette value, prints "driver-state RESULT") | show-tables
//   (which shared tables exist) | get-cfg | get-mode (the exports' results) |
//   show-names (whether the machine's names still lead to this process's
//   segment and lock file) | show-offsets (where the start-up put SharedHeap,
//   MonitorTable and ConfigMutex: a second start-up puts them elsewhere) |
//   show-winsys-tag (the window system's tag, from the bits 20-31 of the
//   anchor the host role gives, with the pid and registry slot it comes
//   from) | count-winsys-binding (the host calls by role of a first
//   window-system operation, the binding included) | winsys-unbound (the host roles' results when no window system
//   can be bound) | show-profile (the user profile's entries, through the
//   table QueryWindowSystem gives, one line each, data in hex) |
//   open-screen-page (asks QueryScreenPageData, loads the Screen page's
//   dialog with ScreenDlgProc as the notebook does and handles what that
//   posts; prints "screen-page open" when it became the machine's page,
//   else "screen-page refused") | open-monitor-list-page (loads the
//   monitor-list Display type page's dialog from KRLDMRI with
//   DIF_DisplayTypeDlgProc and handles messages until its worker has
//   filled the list; prints "monitor-list-page open" when it holds the
//   machine's page, else "monitor-list-page refused") |
//   check-adapter-refresh:INDEX:RUN (calls the library's ordinal 1 as an
//   outside program does; prints "check-adapter-refresh RESULT")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host_winsys.h"
#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "koralind_winsys.h"
#include "library/library_attach.h"
#include "tests/support/worker.h"

namespace {

using krldtest::Say;

uint32_t AttachWithOtherLayout(std::string* message) {
    host::LibraryImage image{};
    image.dataAreaSize = sizeof(SharedData);
    image.dataAreaStamp = SharedDataStamp() + 1;  // as a build with another layout would have
    image.initialiseDataArea = InitialiseSharedData;
    image.initTerm = LibraryInitTerm;
    host::LoadResult result = host::LibraryLoad(image);
    *message = result.message;
    return result.status;
}

// The Screen page as the notebook opens it, on this thread.
void OpenScreenPage() {
    static const uint32_t notebookFlag = 1;
    const KrldWindowSystemApi* api = QueryWindowSystem();
    const KrldAnchor anchor = api ? api->Initialize() : 0;
    if (anchor != 0) (void)api->CreateQueue(anchor);
    uint32_t module = 0;
    uint16_t dialog = 0, help = 0;
    char tab[256] = "", procedure[14] = "";
    char file[260] = "";
    KrldWindow page = 0;
    if (anchor != 0 && QueryScreenPageData(&module, &dialog, tab, sizeof tab, &help, procedure, &notebookFlag) == 1 &&
        QueryResourceFile(module, file, sizeof file) == 0) {
        page = api->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, ScreenDlgProc, file, dialog, nullptr);
        while (api->PumpMessages(anchor, 0) != 0) {
        }
    }
    if (page != 0 && Shared().ScreenPageWindow == page) {
        Say("screen-page open");
    } else {
        Say("screen-page refused");
    }
}

// The monitor-list page, loaded as the notebook loads it, on this thread.
void OpenMonitorListPage() {
    const KrldWindowSystemApi* api = QueryWindowSystem();
    const KrldAnchor anchor = api ? api->Initialize() : 0;
    if (anchor != 0) (void)api->CreateQueue(anchor);
    host::ModuleHandle module = 0;
    char file[260] = "";
    KrldWindow page = 0;
    if (anchor != 0 && host::ModuleLoad("KRLDMRI", nullptr, 0, &module) == 0 &&
        QueryResourceFile(module, file, sizeof file) == 0) {
        const uint16_t dialog = Shared().NewerHost ? 3250 : 3225;
        page = api->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, DIF_DisplayTypeDlgProc, file, dialog, nullptr);
        // The worker's sends are handled here until it has filled the list.
        for (int i = 0; page != 0 && i < 400 && Shared().DisplayTypePage.MonitorListBusy != 0; ++i) {
            (void)api->PumpMessages(anchor, 10);
        }
        (void)api->PumpMessages(anchor, 0);
    }
    const DisplayTypePageState& state = Shared().DisplayTypePage;
    if (page != 0 && state.DisplayTypePageOpen == 1 && state.DisplayTypePageOwner == host::OwnRegistrySlot()) {
        Say("monitor-list-page open");
    } else {
        Say("monitor-list-page refused");
    }
}

void ShowUnboundResults() {
    using namespace host::winsys;
    KrldHelpInit init{};
    init.size = sizeof init;
    init.helpLibrary = "HELPLIB.HLP";
    const KrldHelp help = CreateHelpInstance(1, &init);
    Say(std::string("table ") + (QueryWindowSystem() == nullptr ? "none" : "bound") + " initialize " +
        std::to_string(Initialize()) + " create-window " +
        std::to_string(CreateWindow(KRLD_DESKTOP, KRLD_CLASS_FRAME, "", 0, 0, 0, 10, 10, 0, KRLD_TOP, 1, nullptr)) +
        " dialog-box " + std::to_string(DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, 1, 1000, nullptr)) +
        " message-box " + std::to_string(MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "text", "title", 0, KRLD_MB_OK)) +
        " help " + std::to_string(help) + " error " + std::to_string(init.errorCode) + " profile " +
        std::to_string(WriteProfileData("app", "key", "x", 1)) + " list-append " +
        std::to_string(ListAppend(1, "item")));
}

std::string Hex(const uint8_t* bytes, uint32_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

void ShowProfile() {
    const KrldWindowSystemApi* table = QueryWindowSystem();
    if (table == nullptr) {
        Say("profile none");
        return;
    }
    for (uint32_t index = 0;; ++index) {
        char application[256] = {}, key[256] = {};
        uint8_t data[1024] = {};
        uint32_t size = sizeof data;
        if (!table->QueryProfileEntry(index, application, sizeof application, key, sizeof key, data, &size)) break;
        Say(std::string("profile ") + application + " " + key + " " + Hex(data, size < sizeof data ? size : 0));
    }
    Say("profile end");
}

bool Perform(const std::string& operation) {
    if (operation == "attach" || operation == "attach-other-layout") {
        std::string message;
        uint32_t status = operation == "attach" ? AttachProcess(&message) : AttachWithOtherLayout(&message);
        Say("attach " + std::to_string(status));
        if (status) Say("message " + message);
    } else if (operation == "detach") {
        Say("detach " + std::to_string(DetachProcess()));
    } else if (operation == "show-count") {
        Say("AttachCount " + std::to_string(Shared().AttachCount));
    } else if (operation == "show-registered") {
        Say("registered " + std::to_string(host::RegisteredProcessCount()));
    } else if (operation == "lock") {
        Say("locked " + std::to_string(TakeConfigMutex()));
    } else if (operation == "unlock") {
        ReleaseConfigMutex();
        Say("unlocked");
    } else if (operation == "ready") {
        Say("ready");
    } else if (operation == "pause") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (operation.rfind("sleep:", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(operation.c_str() + 6)));
    } else if (operation.rfind("await:", 0) == 0) {
        struct stat info {};
        while (stat(operation.c_str() + 6, &info) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (operation == "show-blocks") {
        SharedData& shared = Shared();
        bool heapReachable = shared.SharedHeap && host::SharedGainAccess(shared.SharedHeap.offset) == 0;
        Say(std::string("heap ") + (heapReachable ? "reachable" : "absent") + " mutex " +
            (shared.ConfigMutex && host::MutexOpen(shared.ConfigMutex) == 0 ? "open" : "closed"));
    } else if (operation.rfind("try-lock-for:", 0) == 0) {
        // Takes ConfigMutex on a second thread, so a holder of it in this
        // process does not simply re-enter it.
        bool got = false;
        std::thread taker([&got] {
            if (TakeConfigMutex() == 0) {
                got = true;
                ReleaseConfigMutex();
            }
        });
        const int waitMs = std::atoi(operation.c_str() + 13);
        for (int waited = 0; waited < waitMs && !got; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Say(got ? "got" : "busy");
        if (got) {
            taker.join();
        } else {
            taker.detach();
        }
    } else if (operation == "fork-child-exits") {
        // A child that exits normally runs the library's unload-time detach;
        // it must leave its parent attached.
        pid_t child = fork();
        if (child == 0) {
            (void)DetachProcess();
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Say("child exited");
    } else if (operation == "die") {
        std::_Exit(0);  // ends attached, as a killed process would
    } else if (operation == "die-holding-lock") {
        if (TakeConfigMutex() == 0) Say("locked 0");
        std::_Exit(0);
    } else if (operation == "show-tables") {
        SharedData& shared = Shared();
        auto present = [](bool is) { return std::string(is ? "present" : "absent"); };
        Say("tables MonitorTable " + present(shared.MonitorTable.offset != 0) + " AdapterModeTable " +
            present(shared.AdapterModeTable.offset != 0) + " AdapterModeCount " +
            std::to_string(shared.AdapterModeCount) + " ConfiguredModeTable " +
            present(shared.ConfiguredModeTable.offset != 0));
    } else if (operation == "show-offsets") {
        SharedData& shared = Shared();
        Say("offsets SharedHeap " + std::to_string(shared.SharedHeap.offset) + " MonitorTable " +
            std::to_string(shared.MonitorTable.offset) + " ConfigMutex " + std::to_string(shared.ConfigMutex));
    } else if (operation == "show-names") {
        host::MachineNames names = host::CheckMachineNames();
        Say(std::string("names segment ") + (names.segment ? "ours" : "lost") + " lock-file " +
            (names.lockFile ? "ours" : "lost"));
    } else if (operation == "get-cfg") {
        AdapterInfo adapter{};
        MonitorData monitor{};
        Say("GetCurrentCfg " + std::to_string(GetCurrentCfg(&adapter, &monitor)));
    } else if (operation == "get-mode") {
        DesktopModeRecord record{};
        Say("GetCurrentDesktopMode " + std::to_string(GetCurrentDesktopMode(&record)));
    } else if (operation == "show-winsys-tag") {
        const KrldAnchor anchor = host::winsys::Initialize();
        Say("winsys-tag " + (anchor == 0 ? std::string("none") : std::to_string(anchor >> 20)) + " pid " +
            std::to_string(getpid()) + " slot " + std::to_string(host::OwnRegistrySlot()));
    } else if (operation == "count-winsys-binding") {
        host::FaultClear();
        const bool bound = host::winsys::Initialize() != 0;
        Say(std::string("binding ") + (bound ? "done" : "failed") + " modules " +
            std::to_string(host::FaultCallCount(host::Role::Modules)) + " window-system " +
            std::to_string(host::FaultCallCount(host::Role::WindowSystem)));
    } else if (operation == "winsys-unbound") {
        ShowUnboundResults();
    } else if (operation == "open-screen-page") {
        OpenScreenPage();
    } else if (operation == "open-monitor-list-page") {
        OpenMonitorListPage();
    } else if (operation.rfind("check-adapter-refresh:", 0) == 0) {
        const char* index = operation.c_str() + 22;
        const char* run = std::strchr(index, ':');
        host::ModuleHandle module = 0;
        void* entry = nullptr;
        if (run == nullptr || host::ModuleLoad("KORALIND", nullptr, 0, &module) != 0 ||
            host::ModuleEntryByOrdinal(module, KRLD_ORDINAL_CHECK_ADAPTER_REFRESH, &entry) != 0) {
            Say("check-adapter-refresh unreachable");
        } else {
            const auto check = reinterpret_cast<CheckAdapterRefreshFn>(entry);
            Say("check-adapter-refresh " + std::to_string(check(static_cast<uint32_t>(std::strtoul(index, nullptr, 10)),
                                                                static_cast<uint32_t>(std::atoi(run + 1)))));
            (void)host::ModuleRelease(module);
        }
    } else if (operation == "show-profile") {
        ShowProfile();
    } else if (operation.rfind("write-driver-palette:", 0) == 0) {
        host::DriverState state;
        state.hasPaletteAware = true;
        state.paletteAware = static_cast<uint32_t>(std::atoi(operation.c_str() + 21));
        Say("driver-state " + std::to_string(host::WriteDriverState(state)));
    } else {
        Say("unknown operation " + operation);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!Perform(argv[i])) return 2;
    }
    return 0;
}
