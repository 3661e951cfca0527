// The machine's lock file on Linux: byte 0 is the attach lock, byte 1 + i
// the liveness lock of registry slot i. They are OFD locks: the kernel drops
// them when the process dies, and no stray close() elsewhere can drop them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/host/linux_segment_layout.h"

namespace host::segment {

namespace {

// The byte range [start, start + length) of the lock file, for one request.
struct flock ByteRange(short type, uint32_t start, uint32_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// True when another open file description holds a lock in the range; when
// the kernel cannot tell, the holder is taken to be alive.
bool RangeLockedByOther(int fd, uint32_t start, uint32_t length) {
    struct flock probe = ByteRange(F_WRLCK, start, length);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
    return probe.l_type != F_UNLCK;
}

}  // namespace

bool LockByte(int fd, uint32_t byte, bool wait) {
    struct flock request = ByteRange(F_WRLCK, byte, 1);
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0) return true;
        if (errno != EINTR) return false;
    }
}
void UnlockByte(int fd, uint32_t byte) {
    struct flock request = ByteRange(F_UNLCK, byte, 1);
    (void)fcntl(fd, F_OFD_SETLK, &request);
}
bool ByteLockedByOther(int fd, uint32_t byte) { return RangeLockedByOther(fd, byte, 1); }
bool AnySlotLockedByOther(int fd) { return RangeLockedByOther(fd, 1, REGISTRY_SLOTS); }

// Opens the lock file and takes the attach lock. The lock file may be removed
// by a last detach while we wait; then the lock we got is on a removed file,
// so check that the path still names our file and start again if not.
Status OpenAndLock(const std::string& machine, int* fdOut, std::string* message) {
    const std::string path = LockFilePath(machine);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            *message = "cannot open the lock file " + path + ": " + std::strerror(errno);
            return StatusFromErrno(errno);
        }
        if (!LockByte(fd, 0, true)) {
            int error = errno;
            close(fd);
            *message = "cannot take the attach lock on " + path + ": " + std::strerror(error);
            return StatusFromErrno(error);
        }
        struct stat byPath {
        }, byFd{};
        if (stat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 && byPath.st_ino == byFd.st_ino &&
            byPath.st_dev == byFd.st_dev) {
            *fdOut = fd;
            return NO_ERROR;
        }
        close(fd);
    }
    *message = "the lock file " + path + " keeps being replaced";
    return ERROR_SHARING_VIOLATION;
}

}  // namespace host::segment
