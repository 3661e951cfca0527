// The one table from errno values to host error numbers, and the short
// names of host error numbers. Every role maps through StatusFromErrno, so the
// same Linux failure reports the same number wherever it happens.
#include "core/host/errors.h"

#include <cerrno>
#include <cstddef>

namespace host {

namespace {

struct ErrnoRow {
    int error;
    Status status;
};

// Errors Linux reports that have a host counterpart. Anything else is a
// general failure: the caller learns that the host call failed, not why.
constexpr ErrnoRow ERRNO_TABLE[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},  // a component of the path is not a directory
    {ELOOP, ERROR_PATH_NOT_FOUND},    // the path cannot be followed to its end
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},  // the host refuses to open a directory as a file
    {ETXTBSY, ERROR_ACCESS_DENIED},
    {ENOTEMPTY, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOEXEC, ERROR_BAD_FORMAT},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EIO, ERROR_GEN_FAILURE},
    // Lock conflicts: another holder of an advisory lock is a sharing violation.
    {EAGAIN, ERROR_SHARING_VIOLATION},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
#endif
    {EDEADLK, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
#endif
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {EFAULT, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},  // a value (a file position) too large to report
    {EINTR, ERROR_INTERRUPT},
    {EOWNERDEAD, ERROR_SEM_OWNER_DIED},
    {ERANGE, ERROR_BUFFER_OVERFLOW},  // a result that does not fit its buffer
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
};

struct NameRow {
    Status status;
    const char* name;
};

constexpr NameRow NAME_TABLE[] = {
    {NO_ERROR, "no error"},
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_BAD_FORMAT, "bad format"},
    {ERROR_INVALID_DATA, "invalid data"},
    {ERROR_NOT_SAME_DEVICE, "not the same device"},
    {ERROR_WRITE_PROTECT, "write protected"},
    {ERROR_WRITE_FAULT, "write fault"},
    {ERROR_READ_FAULT, "read fault"},
    {ERROR_GEN_FAILURE, "general failure"},
    {ERROR_SHARING_VIOLATION, "sharing violation"},
    {ERROR_LOCK_VIOLATION, "lock violation"},
    {ERROR_NOT_SUPPORTED, "not supported"},
    {ERROR_FILE_EXISTS, "file exists"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INTERRUPT, "interrupted"},
    {ERROR_TOO_MANY_SEM_REQUESTS, "too many semaphore requests"},
    {ERROR_SEM_OWNER_DIED, "semaphore owner died"},
    {ERROR_BUFFER_OVERFLOW, "buffer overflow"},
    {ERROR_DISK_FULL, "disk full"},
    {ERROR_INVALID_NAME, "invalid name"},
    {ERROR_MOD_NOT_FOUND, "module not found"},
    {ERROR_PROC_NOT_FOUND, "entry point not found"},
    {ERROR_INVALID_SEGMENT, "invalid segment"},
    {ERROR_INVALID_ORDINAL, "invalid ordinal"},
    {ERROR_ENVVAR_NOT_FOUND, "environment variable not found"},
    {ERROR_FILENAME_EXCED_RANGE, "file name too long"},
    {ERROR_NOT_OWNER, "not owner"},
    {ERROR_QUE_DUPLICATE, "queue name exists"},
    {ERROR_QUE_NAME_NOT_EXIST, "queue name does not exist"},
};

}  // namespace

Status StatusFromErrno(int error) {
    for (const ErrnoRow& row : ERRNO_TABLE) {
        if (row.error == error) return row.status;
    }
    return ERROR_GEN_FAILURE;
}

const char* FindStatusName(Status status) {
    for (const NameRow& row : NAME_TABLE) {
        if (row.status == status) return row.name;
    }
    return nullptr;
}

const char* StatusName(Status status) {
    const char* name = FindStatusName(status);
    return name != nullptr ? name : "unknown error";
}

}  // namespace host
