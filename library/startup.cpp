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

// StartUp step 5: locate "video.cfg", or derive its path from MonitorDifPath.
void LocateConfigFile(SharedData& shared) {
    SearchConfigFile();
    if (shared.CurrentConfig.Flags & CFG_FILE_FOUND) return;
    if (!DeriveSiblingPath(shared.MonitorDifPath, "monitor.dif", "video.cfg", shared.ConfigFilePath,
                           sizeof shared.ConfigFilePath))
        std::strcpy(shared.ConfigFilePath, "video.cfg");
}

}  // namespace

// The steps, numbered as the comments elsewhere name them: 1 take
// ConfigMutex, 2 the monitor database, 3 the adapter modes, 4 the resource
// module, 5 locate "video.cfg", 6 the current configuration.
uint32_t StartUp() {
    if (host::Status status = TakeConfigMutex()) return status;  // step 1
    SharedData& shared = Shared();

    uint32_t result = LoadMonitorDatabase();         // step 2
    if (result == 0) (void)QueryAdapterModes();      // step 3; without the service the library still loads
    if (result == 0) result = LoadResourceModule();  // step 4
    LocateConfigFile(shared);                        // step 5
    if (result == 0) {                               // step 6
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
