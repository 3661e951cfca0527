// Exports for tools beyond the system's own, so that a tool asks the library
// instead of keeping copies of its rules. The data paths, the file checker
// and the configuration read-back hold ConfigMutex, as every reader of the
// shared state does. The machine-description check, the machine name, the
// error names, the search path and the monitor-name rule touch no shared
// state and take no lock: they answer in a process that is not attached.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/monitor_text.h"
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

// Copies text into a caller's buffer, NUL-terminated: 0, or
// ERROR_BUFFER_OVERFLOW with as much as fits.
uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    return host::ERROR_BUFFER_OVERFLOW;
}

// The readers take a file that cannot be opened as an empty text; a tool
// must tell the two apart. 0 when the file opens as the readers open it (it
// is closed again before they do), else the host's error number of the
// open: a missing file and a directory alike.
host::Status OpensForReading(const char* path) {
    host::FileHandle probe;
    return host::FileOpenWhenFree(path, host::OpenMode::ExistingReadDenyWrite, host::LOCK_WAIT_MS, probe.Receive());
}

}  // namespace

extern "C" {

KORALIND_API uint32_t QueryDataPaths(KrldDataPaths* paths) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!paths) return ERR_INVALID_PARAMETER;
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        const SharedData& shared = Shared();
        std::memcpy(paths->MonitorDifPath, shared.MonitorDifPath, sizeof paths->MonitorDifPath);
        std::memcpy(paths->PrivateDifPath, shared.PrivateDifPath, sizeof paths->PrivateDifPath);
        std::memcpy(paths->ConfigFilePath, shared.ConfigFilePath, sizeof paths->ConfigFilePath);
        paths->ConfigFlags = shared.CurrentConfig.Flags;
        return 0;
    });
}

KORALIND_API uint32_t CheckDataFile(const char* path, uint32_t kind, KrldSyntaxErrorFn report, void* context,
                                    uint32_t* errors) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!path || !errors || kind > KRLD_CHECK_CONFIG) return ERR_INVALID_PARAMETER;
        *errors = 0;
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        // An unopenable file would check as an empty text without errors; a
        // checker must say that it read nothing.
        if (host::Status status = OpensForReading(path)) return status;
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
    });
}

KORALIND_API uint32_t CheckMachineDescription(const char* path, char* problem, uint32_t problemSize) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!path || !*path || (!problem && problemSize > 0)) return ERR_INVALID_PARAMETER;
        if (problemSize > 0) problem[0] = '\0';
        std::string what;
        uint32_t status = 0;
        try {
            host::MachineDescription scratch;
            status = host::LoadMachineDescription(path, &scratch, &what);
        } catch (const std::exception&) {
            status = host::ERROR_NOT_ENOUGH_MEMORY;
            what = std::string(path) + ": not enough memory to read the machine description";
        }
        // The reader's status is the answer; a problem cut short still says it.
        if (status != 0 && problemSize > 0) (void)CopyOut(what, problem, problemSize);
        return status;
    });
}

KORALIND_API uint32_t QueryMachineName(char* buffer, uint32_t size) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!buffer || size == 0) return ERR_INVALID_PARAMETER;
        try {
            return CopyOut(host::MachineName(), buffer, size);
        } catch (const std::exception&) {
            buffer[0] = '\0';
            return host::ERROR_NOT_ENOUGH_MEMORY;
        }
    });
}

KORALIND_API uint32_t QueryErrorName(uint32_t code, char* buffer, uint32_t size) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!buffer || size == 0) return ERR_INVALID_PARAMETER;
        const char* name = host::FindStatusName(code);
        if (!name) {
            buffer[0] = '\0';
            return ERR_INVALID_PARAMETER;
        }
        return CopyOut(name, buffer, size);
    });
}

KORALIND_API uint32_t QuerySearchPath(char* buffer, uint32_t size) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!buffer || size == 0) return ERR_INVALID_PARAMETER;
        try {
            std::string list;
            for (const std::string& directory : host::SearchDirectories("DPATH")) {
                list += (list.empty() ? "" : ":") + directory;
            }
            return CopyOut(list, buffer, size);
        } catch (const std::exception&) {
            buffer[0] = '\0';
            return host::ERROR_NOT_ENOUGH_MEMORY;
        }
    });
}

KORALIND_API uint32_t CheckMonitorName(const char* name) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!name) return ERR_INVALID_PARAMETER;
        const size_t length = strnlen(name, KRLD_MONITOR_NAME_SIZE);
        if (length >= KRLD_MONITOR_NAME_SIZE) return ERR_INVALID_PARAMETER;
        return IsWritableNameField(name, length + 1) ? 0 : ERR_INVALID_PARAMETER;
    });
}

KORALIND_API uint32_t ReadConfigFile(const char* path, AdapterInfo* adapter, MonitorData* monitor,
                                     AdapterModeInfo* entries, uint32_t capacity, uint32_t* count,
                                     uint16_t* currentModeId) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!path || !adapter || !monitor || !count || !currentModeId || (!entries && capacity > 0))
            return ERR_INVALID_PARAMETER;
        *count = 0;
        *currentModeId = KRLD_NO_MODE_ID;
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        // A read-back must tell an unopenable file from one without sections.
        if (host::Status status = OpensForReading(path)) return status;
        // Scratch records: the file's content must not become the machine's
        // configuration, and nothing is reconciled.
        CurrentConfigRecord scratch{};
        ConfigFileScratch modes;
        modes.modes = entries;
        modes.capacity = capacity;
        (void)CheckConfigFile(path, &scratch, &modes);
        *adapter = scratch.Adapter;
        *monitor = scratch.Monitor;
        *count = modes.count;
        *currentModeId = modes.currentModeId;
        return 0;
    });
}

// Neither touches the machine: the table is the host layer's binding, and
// a resource module's file is this process's.
KORALIND_API const KrldWindowSystemApi* QueryWindowSystem(void) {
    try {
        return host::WindowSystemTable();
    } catch (...) {
        return nullptr;
    }
}

KORALIND_API uint32_t QueryResourceFile(uint32_t module, char* path, uint32_t size) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!path || size == 0) return ERR_INVALID_PARAMETER;
        return host::ModuleResourceFile(module, path, size);
    });
}

}  // extern "C"
