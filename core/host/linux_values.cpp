// Host values: the version and the boot drive the machine description gives.
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/machine_description.h"

namespace host {

// Both pointers are checked ahead of the fault check, so a null argument is answered with
// ERROR_INVALID_PARAMETER even while the role is faulted. Neither output is written unless the
// answer is NO_ERROR; a caller must not read them otherwise.
Status QueryHostVersion(uint32_t* major, uint32_t* minor) {
    if (major == nullptr || minor == nullptr) return ERROR_INVALID_PARAMETER;
    if (Status fault = FaultCheck(Role::HostValues)) return fault;
    const MachineDescription& machine = CurrentMachine();
    *major = machine.versionMajor;
    *minor = machine.versionMinor;
    return NO_ERROR;
}

Status QueryBootDrive(uint32_t* drive) {
    if (drive == nullptr) return ERROR_INVALID_PARAMETER;
    if (Status fault = FaultCheck(Role::HostValues)) return fault;
    *drive = CurrentMachine().bootDrive;
    return NO_ERROR;
}

}  // namespace host
