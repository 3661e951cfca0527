// Environment variables: the process's own first, then the defaults the
// machine description gives for variables the process lacks.
#include <cstdlib>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/linux_internal.h"
#include "core/host/machine_description.h"

namespace host {

namespace internal {

const char* LookUpEnvironment(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    if (const char* value = std::getenv(name)) return value;
    const MachineDescription& machine = CurrentMachine();
    auto found = machine.environment.find(name);
    return found == machine.environment.end() ? nullptr : found->second.c_str();
}

}  // namespace internal

Status GetEnvironment(const char* name, const char** value) {
    if (value == nullptr) return ERROR_INVALID_PARAMETER;
    *value = nullptr;
    if (Status fault = FaultCheck(Role::Environment)) return fault;
    if (name == nullptr || *name == '\0') return ERROR_INVALID_PARAMETER;
    const char* found = internal::LookUpEnvironment(name);
    if (found == nullptr) return ERROR_ENVVAR_NOT_FOUND;
    *value = found;
    return NO_ERROR;
}

}  // namespace host
