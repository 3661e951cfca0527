// The close of the file role, apart from the rest of it: FileHandle closes
// through it, and the code modules, which carry the host base (the machine
// description, the errno table) but not the file role, own their files
// through FileHandle too. It asks the fault injector nothing, so it needs
// nothing beside the base.
#include <unistd.h>

#include <cerrno>

#include "core/host/errors.h"
#include "core/host/host.h"

namespace host {

// Not subject to faults, like every release: a descriptor kept open would
// keep its lock and refuse every later open of the file in this process.
// Write errors that a close could reveal are FileFlush's to report.
Status FileClose(File* file) {
    if (file == nullptr) return ERROR_INVALID_PARAMETER;
    if (!file->IsOpen()) return ERROR_INVALID_HANDLE;
    int result = close(file->descriptor);
    int error = errno;
    file->descriptor = -1;
    // EINTR from close on Linux still closed the descriptor.
    if (result != 0 && error != EINTR) return StatusFromErrno(error);
    return NO_ERROR;
}

}  // namespace host
