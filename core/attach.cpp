// The attach routine: the first attach creates SharedHeap and ConfigMutex,
// runs the start-up sequence and probes the host version; later attaches gain
// access to what exists; the last detach releases every shared block.
#include "core/attach.h"

#include <cstdio>

#include "core/config_mutex.h"
#include "core/host/machine.h"
#include "core/host/stop_points.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "koralind_services.h"

namespace {

// Why this process's last attach failed, for the loader's message.
host::Status lastAttachError = host::NO_ERROR;

uint32_t Fail(host::Status status) {
    lastAttachError = status ? status : host::ERROR_GEN_FAILURE;
    return 0;
}

// Loads ZYNDORA in this process and resolves both palette entry points;
// true when all three succeed. A module that loaded stays loaded and is
// recorded for the detach to release, also when an entry point is missing:
// the load succeeded, only the palette functions are not there (both entry
// points stay null then).
bool ResolvePaletteEntryPoints() {
    ProcessState& process = Process();
    host::ModuleHandle module = 0;
    if (host::ModuleLoad(ZYNDORA_MODULE_NAME, nullptr, 0, &module)) return false;
    process.PaletteModule = module;
    void* query = nullptr;
    void* set = nullptr;
    if (host::ModuleEntryByOrdinal(module, ZYNDORA_ORDINAL_QUERY_PALETTE_AWARE, &query) ||
        host::ModuleEntryByOrdinal(module, ZYNDORA_ORDINAL_SET_PALETTE_AWARE, &set)) {
        return false;
    }
    process.QueryPaletteAware = reinterpret_cast<ZyndoraQueryPaletteAwareFn>(query);
    process.SetPaletteAware = reinterpret_cast<ZyndoraSetPaletteAwareFn>(set);
    return true;
}

void ProbeHostVersion() {
    SharedData& shared = Shared();
    uint32_t major = 0, minor = 0;
    if (host::QueryHostVersion(&major, &minor)) return;
    if (major == 20 && minor == 30) {
        if (ResolvePaletteEntryPoints()) shared.PaletteAwareSupported = 1;
    } else if (major > 20 || (major == 20 && minor > 30)) {
        shared.NewerHost = 1;
    }
}

// Frees every shared block and closes the mutex, in the order the last
// detach uses. A failed first attach releases what it made the same way,
// rather than leave it to the discarded data area.
void ReleaseSharedState() {
    SharedData& shared = Shared();
    (void)SharedHeapRelease();
    host::StopPoint("detach.heap-released");
    uint32_t* blocks[] = {&shared.MonitorTable.offset, &shared.SharedAdapterInfo.offset,
                          &shared.AdapterModeTable.offset, &shared.ConfiguredModeTable.offset};
    for (uint32_t* block : blocks) {
        if (*block) (void)host::SharedFree(*block);
        *block = 0;
    }
    if (shared.ConfigMutex) (void)host::MutexClose(shared.ConfigMutex);
    shared.ConfigMutex = 0;
}

void ReleaseProcessModules() {
    ProcessState& process = Process();
    if (process.ResourceModule) (void)host::ModuleRelease(process.ResourceModule);
    if (process.PaletteModule) (void)host::ModuleRelease(process.PaletteModule);
    if (process.TextBuffer) (void)host::PrivateFree(process.TextBuffer);
    process = ProcessState{};
}

// The start-up of the module's top, given by the last AttachProcess; the
// host's loader calls LibraryInitTerm, which runs it on a first attach.
uint32_t (*moduleStartUp)() = nullptr;

uint32_t FirstAttach() {
    SharedData& shared = Shared();
    if (host::Status status = SharedHeapCreate()) return Fail(status);
    if (host::Status status = host::MutexCreate(&shared.ConfigMutex)) {
        ReleaseSharedState();
        return Fail(status);
    }
    if (uint32_t status = moduleStartUp ? moduleStartUp() : host::ERROR_GEN_FAILURE) {
        ReleaseSharedState();
        ReleaseProcessModules();
        return Fail(status);
    }
    shared.AttachCount = 1;
    host::StopPoint("attach.first-counted");
    ProbeHostVersion();
    return 1;
}

uint32_t LaterAttach() {
    SharedData& shared = Shared();
    if (host::Status status = host::SharedGainAccess(shared.SharedHeap.offset)) return Fail(status);
    const uint32_t blocks[] = {shared.MonitorTable.offset, shared.SharedAdapterInfo.offset,
                               shared.AdapterModeTable.offset, shared.ConfiguredModeTable.offset};
    for (uint32_t block : blocks) {
        if (block == 0) continue;
        if (host::Status status = host::SharedGainAccess(block)) return Fail(status);
    }
    if (host::Status status = host::MutexOpen(shared.ConfigMutex)) return Fail(status);
    // Counted from the registry, not incremented: this process's slot
    // becomes ATTACHED when the routine returns.
    shared.AttachCount = static_cast<int32_t>(host::AttachedProcessCount()) + 1;
    host::StopPoint("attach.later-counted");
    // The palette entry points are process-local here: resolve them for this
    // process too. A failure leaves them null, which their users check.
    if (shared.PaletteAwareSupported) (void)ResolvePaletteEntryPoints();
    return 1;
}

// The detaching slot is no longer ATTACHED, so the registry's count is the
// processes that stay. Deriving it rather than subtracting makes a detach
// that a kill cut short, run again on the dead process's behalf, harmless.
uint32_t Detach() {
    SharedData& shared = Shared();
    // The detaching process (this one, or a dead one on its behalf) may own
    // the Screen page or the monitor-list page; nobody else may be kept from
    // either.
    ForgetScreenPageOfGoneOwner();
    ForgetDisplayTypePageOfGoneOwner();
    shared.AttachCount = static_cast<int32_t>(host::AttachedProcessCount());
    host::StopPoint("detach.counted");
    if (shared.AttachCount == 0) {
        ReleaseSharedState();
        host::StopPoint("detach.released");
    }
    return 1;
}

host::Status LastAttachError() { return lastAttachError; }

}  // namespace

uint32_t LibraryInitTerm(uint32_t /*moduleHandle*/, uint32_t reason) {
    if (reason == host::ATTACH_REASON_ATTACH) {
        lastAttachError = host::NO_ERROR;
        // The registry decides, not AttachCount: a first attach over a
        // machine that live processes hold would rebuild it under them.
        return host::AttachedProcessCount() == 0 ? FirstAttach() : LaterAttach();
    }
    if (reason == host::ATTACH_REASON_DETACH) return Detach();
    return 0;
}

uint32_t AttachProcess(const ModuleTop& top, std::string* message) {
    if (top.registerExports) top.registerExports();
    moduleStartUp = top.startUp;
    host::LibraryImage image{};
    image.dataAreaSize = sizeof(SharedData);
    image.dataAreaStamp = SharedDataStamp();
    image.initialiseDataArea = InitialiseSharedData;
    image.initTerm = LibraryInitTerm;
    image.lastError = LastAttachError;
    host::LoadResult result = host::LibraryLoad(image);
    if (message) *message = result.message;
    return result.status;
}

uint32_t DetachProcess() {
    host::LoadResult result = host::LibraryUnload();
    if (!result.notice.empty()) {
        std::fprintf(stderr, "koralind: %s\n", result.notice.c_str());
        std::fflush(stderr);
    }
    if (result.status == host::NO_ERROR) ReleaseProcessModules();
    return result.status;
}
