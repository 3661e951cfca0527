// The configuration exports: GetCurrentCfg and SetCurrentCfg for 32-bit
// callers, and KRLD16Request, the same GetCurrentCfg for 16-bit callers.
// Each holds ConfigMutex for its whole run.
#include <cstring>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "config/reconcile.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/host.h"
#include "core/paths.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/monitor_text.h"

namespace {

// While no configuration with a monitor is in memory, looks for "video.cfg"
// and reads it. The load clears CFG_FILE_FOUND with the rest of the record,
// so a later SetCurrentCfg derives its path from "monitor.dif" again.
void ReloadConfigIfAbsent() {
    SharedData& shared = Shared();
    SearchConfigFile();
    if ((shared.CurrentConfig.Flags & CFG_FILE_FOUND) == 0) return;
    (void)LoadCurrentConfig(shared.ConfigFilePath, &shared.CurrentConfig);
    if (shared.CurrentConfig.Monitor.OEMString[0] != '\0') shared.CurrentConfig.Flags |= CFG_PRESENT;
}

// The caller's copy carries the configured refresh rate of each resolution:
// the last configured entry of that resolution, or the current mode's entry
// when it has that resolution. CurrentModeId 255 names no mode, so with no
// current mode nothing ends the search early: a ModeId whose low 16 bits are
// 255 (the service's ModeIds have 32) is not the current mode.
void FillConfiguredRefresh(MonitorData* monitor) {
    const SharedData& shared = Shared();
    const AdapterModeInfo* configured = ConfiguredModeEntries();
    if (configured == nullptr) return;
    const bool haveCurrent = shared.CurrentModeId != NO_MODE_ID;
    for (MonitorMode& mode : monitor->Modes) {
        for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
            const AdapterModeInfo& entry = configured[i];
            if (entry.XResolution != mode.XResolution || entry.YResolution != mode.YResolution) continue;
            mode.VerticalRefresh = entry.VerticalRefresh;
            if (haveCurrent && CarriesModeId(entry, shared.CurrentModeId)) break;
        }
    }
}

// Cuts a name that has no terminator within its field at the field's last
// byte; a name that ends within the field is left with the bytes after it.
void TerminateFullName(char* field, size_t fieldSize) {
    if (std::memchr(field, '\0', fieldSize) == nullptr) field[fieldSize - 1] = '\0';
}

}  // namespace

KORALIND_API uint32_t GetCurrentCfg(AdapterInfo* adapter, MonitorData* monitor) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        SharedData& shared = Shared();

        uint32_t result = 0;
        if ((shared.CurrentConfig.Flags & CFG_PRESENT) == 0) {
            ReloadConfigIfAbsent();
            if ((shared.CurrentConfig.Flags & CFG_PRESENT) == 0) result = ERR_NO_CONFIG;
        }
        if (adapter == nullptr || monitor == nullptr) result = ERR_INVALID_PARAMETER;
        if (result != 0) return result;

        std::memcpy(adapter, &shared.CurrentConfig.Adapter, sizeof(AdapterInfo));
        std::memcpy(monitor, &shared.CurrentConfig.Monitor, sizeof(MonitorData));
        FillConfiguredRefresh(monitor);
        return 0;
    });
}

KORALIND_API uint32_t SetCurrentCfg(const AdapterInfo* adapter, const MonitorData* monitor) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        SharedData& shared = Shared();
        CurrentConfigRecord& config = shared.CurrentConfig;

        // What "video.cfg" cannot carry, or the next start could not read back,
        // is refused before anything is stored, so neither memory nor the file
        // ever holds it: a name with a double quote among the bytes kept (the
        // rule AddMonitorData applies too), and a named monitor
        // without a mode, which the reader drops. An empty name means no
        // monitor and needs no modes.
        if ((adapter != nullptr && !IsWritableNameField(adapter->OEMString, sizeof adapter->OEMString)) ||
            (monitor != nullptr && !IsWritableNameField(monitor->OEMString, sizeof monitor->OEMString)) ||
            (monitor != nullptr && monitor->OEMString[0] != '\0' && !HasMonitorMode(*monitor))) {
            return ERR_INVALID_PARAMETER;
        }

        // Each half is stored when given, so a call with one null pointer still
        // stores the other. A name that fills its field (no terminator within
        // it) is cut to fit; after a terminator the bytes are the service's (or
        // the caller's) and are kept whole.
        uint32_t result = 0;
        if (adapter != nullptr) {
            std::memcpy(&config.Adapter, adapter, sizeof(AdapterInfo));
            TerminateFullName(config.Adapter.OEMString, KRLD_ADAPTER_NAME_SIZE);
        } else {
            result = ERR_INVALID_PARAMETER;
        }
        if (monitor != nullptr) {
            std::memcpy(&config.Monitor, monitor, sizeof(MonitorData));
            TerminateFullName(config.Monitor.OEMString, KRLD_MONITOR_NAME_SIZE);
            shared.ConfigMonitorLost = 0;  // the caller's monitor replaces what a load lost
        } else {
            result = ERR_INVALID_PARAMETER;
        }

        // The path is derived into a buffer of its own and stored only when the
        // derivation succeeds. Copying MonitorDifPath into ConfigFilePath first,
        // and failing to find "monitor.dif" in it, would leave ConfigFilePath
        // naming the monitor database itself, and the next desktop-mode write
        // would replace "monitor.dif" with configuration text. On 65302 the path
        // stays what it was.
        if (result == 0 && (config.Flags & CFG_FILE_FOUND) == 0) {
            char derived[PATH_BUFFER_SIZE] = {};
            if (DeriveSiblingPath(shared.MonitorDifPath, "monitor.dif", "video.cfg", derived, sizeof derived)) {
                std::memcpy(shared.ConfigFilePath, derived, sizeof derived);
            } else {
                result = ERR_NO_CONFIG;
            }
        }
        if (result != 0) return result;

        if (config.Monitor.OEMString[0] != '\0') {
            config.Flags |= CFG_PRESENT;
            AdapterModeInfo* configured = ConfiguredModeEntries();
            for (uint32_t i = 0; configured != nullptr && i < shared.ConfiguredModeCount; ++i) {
                ChooseRefreshForMonitor(&configured[i], config.Monitor);
            }
        }
        // The data stays stored when the write fails; the caller learns that the
        // file, and so the next start, does not have it.
        return WriteConfigFile(shared.ConfigFilePath, &config);
    });
}

// Arguments 1, 3 and 4 are 16:16 addresses; argument 2 is a number. Only the
// one request "argument 1 null, argument 2 zero, two buffers" exists. Each
// buffer must hold the whole record GetCurrentCfg copies into it: an address
// the selector table does not know, or a buffer too short for its record, is
// an invalid argument rather than a write past the caller's buffer.
// Argument 1 needs no conversion: any address other than zero refuses the
// request, whatever it maps to.
// The arguments are converted and checked before ConfigMutex is taken: they
// touch no shared state, and a refused request must give 87 and do nothing
// else, not wait for the mutex or report its failure. GetCurrentCfg then
// holds the mutex for all the request does.
KORALIND_API uint32_t KRLD16Request(uint32_t argument1, uint32_t argument2, uint32_t argument3, uint32_t argument4) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (argument1 != 0 || argument2 != 0 || argument3 == 0 || argument4 == 0) return ERR_INVALID_PARAMETER;
        void* adapter = nullptr;
        void* monitor = nullptr;
        if (host::FlatFrom16Bit(argument3, sizeof(AdapterInfo), &adapter) != host::NO_ERROR || adapter == nullptr ||
            host::FlatFrom16Bit(argument4, sizeof(MonitorData), &monitor) != host::NO_ERROR || monitor == nullptr) {
            return ERR_INVALID_PARAMETER;
        }
        return GetCurrentCfg(static_cast<AdapterInfo*>(adapter), static_cast<MonitorData*>(monitor));
    });
}
