// KRLDMRI: loaded by start-up in the first process and, on first use, in any
// other process, because a module handle is valid only where it was loaded.
#include "core/resources.h"

#include "core/shared_data.h"

host::Status LoadResourceModule() {
    ProcessState& process = Process();
    if (process.ResourceModule) return host::NO_ERROR;
    host::ModuleHandle module = 0;
    if (host::Status status = host::ModuleLoad("KRLDMRI", nullptr, 0, &module)) return status;
    process.ResourceModule = module;
    return host::NO_ERROR;
}

uint32_t LoadResourceString(uint32_t id, char* buffer, uint32_t size) {
    if (size) buffer[0] = '\0';
    if (!Process().ResourceModule && LoadResourceModule()) return 0;
    return host::LoadString(Process().ResourceModule, id, buffer, size);
}
