// StartUp: the first attach's loading of the machine-wide state, with
// ConfigMutex held throughout. Only a failed allocation of MonitorTable and a
// missing KRLDMRI fail it; missing files leave parts of the state empty.
#include "library/startup.h"

#include <cstring>

#include "config/adapter_modes.h"
#include "config/config_file.h"
#include "core/config_mutex.h"
#include "core/paths.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "monitordb/parser.h"

namespace {

// Step 5: locate "video.cfg", or derive its path from MonitorDifPath.
void LocateConfigFile(SharedData& shared) {
    SearchConfigFile();
    if (shared.CurrentConfig.Flags & CFG_FILE_FOUND) return;
    if (!DeriveSiblingPath(shared.MonitorDifPath, "monitor.dif", "video.cfg", shared.ConfigFilePath,
                           sizeof shared.ConfigFilePath))
        std::strcpy(shared.ConfigFilePath, "video.cfg");
}

}  // namespace

uint32_t StartUp() {
    if (host::Status status = TakeConfigMutex()) return status;
    SharedData& shared = Shared();

    uint32_t result = LoadMonitorDatabase();
    if (result == 0) (void)QueryAdapterModes();  // without the service the library still loads
    if (result == 0) result = LoadResourceModule();
    LocateConfigFile(shared);
    if (result == 0) {
        if (LoadCurrentConfig(shared.ConfigFilePath, &shared.CurrentConfig) == 0 &&
            shared.CurrentConfig.Monitor.OEMString[0] != '\0')
            shared.CurrentConfig.Flags |= CFG_PRESENT;
    }
    // The load cleared the flags; a "video.cfg" it has just written where the
    // searches look is found now.
    if (!(shared.CurrentConfig.Flags & CFG_FILE_FOUND)) SearchConfigFile();

    ReleaseConfigMutex();
    return result;
}
