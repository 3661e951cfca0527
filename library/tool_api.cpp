// Exports for tools beyond the system's own: the data paths and the file
// checker. Both hold ConfigMutex, as every reader of the shared state does.
#include <cstring>

#include "config/config_file.h"
#include "core/config_mutex.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/parser.h"

namespace {

struct CheckCounter {
    KrldSyntaxErrorFn report;
    void* context;
    uint32_t errors;
};

void CountAndReport(void* context, int32_t line, int32_t column) {
    auto* counter = static_cast<CheckCounter*>(context);
    ++counter->errors;
    if (counter->report) counter->report(counter->context, line, column);
}

}  // namespace

extern "C" {

KORALIND_API uint32_t QueryDataPaths(KrldDataPaths* paths) {
    if (!paths) return ERR_INVALID_PARAMETER;
    MutexGuard guard;
    if (!guard.held()) return guard.status();
    const SharedData& shared = Shared();
    std::memcpy(paths->MonitorDifPath, shared.MonitorDifPath, sizeof paths->MonitorDifPath);
    std::memcpy(paths->PrivateDifPath, shared.PrivateDifPath, sizeof paths->PrivateDifPath);
    std::memcpy(paths->ConfigFilePath, shared.ConfigFilePath, sizeof paths->ConfigFilePath);
    paths->ConfigFlags = shared.CurrentConfig.Flags;
    return 0;
}

KORALIND_API uint32_t CheckDataFile(const char* path, uint32_t kind, KrldSyntaxErrorFn report, void* context,
                                    uint32_t* errors) {
    if (!path || !errors || kind > KRLD_CHECK_CONFIG) return ERR_INVALID_PARAMETER;
    *errors = 0;
    MutexGuard guard;
    if (!guard.held()) return guard.status();
    // The readers take a file that cannot be opened as an empty text, which
    // has no errors; a checker must say that it read nothing. A missing file
    // and a directory alike give the host's error number of the open.
    host::File probe;
    if (host::Status status =
            host::FileOpenWhenFree(path, host::OpenMode::ExistingReadDenyWrite, host::LOCK_WAIT_MS, &probe))
        return status;
    (void)host::FileClose(&probe);
    CheckCounter counter{report, context, 0};
    ProcessState& process = Process();
    process.SyntaxErrorSink = CountAndReport;
    process.SyntaxErrorContext = &counter;
    if (kind == KRLD_CHECK_DIF) {
        uint32_t count = 0;
        ShmPtr<MonitorNode> list;
        (void)ParseDifFile(path, &count, &list);
    } else {
        // A scratch record: the file's content must not become the
        // configuration of the machine.
        CurrentConfigRecord scratch{};
        (void)CheckConfigFile(path, &scratch);
    }
    process.SyntaxErrorSink = nullptr;
    process.SyntaxErrorContext = nullptr;
    *errors = counter.errors;
    return 0;
}

}  // extern "C"
