// Files: POSIX descriptors in the host's three open modes, with "others may
// not write" kept by an advisory open-file-description lock on the whole
// file, and the position, read, write, flush, size, exists, rename
// (optionally keeping the replaced file's permission bits), delete and
// symbolic-link resolution operations. Paths pass through the machine's
// drive map first. The close is linux_file_close.cpp's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/machine_description.h"

namespace host {

namespace {

// The Linux path of a caller's path ("C:\X\Y" through the drive map).
std::string LinuxPath(const char* path) { return ResolveHostPath(path); }

// ENOENT for a file whose directory does not exist either is the host's
// "path not found", so callers can tell a missing directory from a missing
// file.
Status OpenFailure(int error, const std::string& path) {
    if (error != ENOENT) return StatusFromErrno(error);
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat info {};
    if (stat(path.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

// Every mode denies writers. An open for reading takes a shared lock, which
// any number of readers hold together and which keeps writers out; an open
// for writing takes the exclusive lock, which keeps readers and writers out.
// OFD locks belong to the open file description, so two opens in the same
// process exclude each other as two processes do, and a stray close() of
// another descriptor of the file does not drop them.
// 0, or ERROR_SHARING_VIOLATION when another holder keeps the lock, or the
// error of a file system that cannot lock.
Status LockWholeFile(int descriptor, bool forWriting) {
    struct flock lock {};
    lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file, however long it grows
    lock.l_pid = 0;
    while (fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return ERROR_SHARING_VIOLATION;
        return StatusFromErrno(errno);
    }
    return NO_ERROR;
}

void CloseQuietly(int descriptor) {
    int saved = errno;
    close(descriptor);
    errno = saved;
}

// One attempt at an open, after the fault check.
Status OpenOnce(const char* path, OpenMode mode, File* out) {
    if (path == nullptr || *path == '\0') return ERROR_INVALID_PARAMETER;
    std::string linuxPath = LinuxPath(path);

    // Create-or-replace opens without O_TRUNC: the content of a file that
    // another holder has open must not be lost when the lock is refused, so
    // the file is cut only once the lock is ours.
    int flags = O_CLOEXEC;
    bool forWriting = true;
    switch (mode) {
        case OpenMode::ExistingReadDenyWrite:
            flags |= O_RDONLY;
            forWriting = false;
            break;
        case OpenMode::OpenOrCreateReadWriteDenyWrite:
            flags |= O_RDWR | O_CREAT;
            break;
        case OpenMode::CreateOrReplaceWriteDenyWrite:
            flags |= O_WRONLY | O_CREAT;
            break;
        default:
            return ERROR_INVALID_PARAMETER;
    }

    int descriptor;
    do {
        descriptor = open(linuxPath.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return OpenFailure(errno, linuxPath);

    // The host opens files only; a directory opened read-only on Linux would
    // fail later on the first read instead.
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        Status status = StatusFromErrno(errno);
        CloseQuietly(descriptor);
        return status;
    }
    if (!S_ISREG(info.st_mode)) {
        CloseQuietly(descriptor);
        return ERROR_ACCESS_DENIED;
    }

    if (Status status = LockWholeFile(descriptor, forWriting)) {
        CloseQuietly(descriptor);
        return status;
    }
    if (mode == OpenMode::CreateOrReplaceWriteDenyWrite) {
        int result;
        do {
            result = ftruncate(descriptor, 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            Status status = StatusFromErrno(errno);
            CloseQuietly(descriptor);
            return status;
        }
    }
    out->descriptor = descriptor;
    return NO_ERROR;
}

constexpr auto LOCK_POLL_INTERVAL = std::chrono::milliseconds(10);

}  // namespace

Status FileOpen(const char* path, OpenMode mode, File* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    out->descriptor = -1;
    if (Status fault = FaultCheck(Role::Files)) return fault;
    return OpenOnce(path, mode, out);
}

Status FileOpenWhenFree(const char* path, OpenMode mode, uint32_t waitMs, File* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    out->descriptor = -1;
    if (Status fault = FaultCheck(Role::Files)) return fault;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Status status = OpenOnce(path, mode, out);
        if (status != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= deadline) return status;
        std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
    }
}

Status FileSeek(File file, SeekTo where, uint32_t* position) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (!file.IsOpen()) return ERROR_INVALID_HANDLE;
    off_t target;
    switch (where) {
        case SeekTo::Start:
            target = lseek(file.descriptor, 0, SEEK_SET);
            break;
        case SeekTo::End:
            target = lseek(file.descriptor, 0, SEEK_END);
            break;
        case SeekTo::OneBeforeEnd: {
            // One byte before the end; an empty file has no such byte, and
            // the position stays at its start.
            off_t end = lseek(file.descriptor, 0, SEEK_END);
            target = end <= 0 ? end : lseek(file.descriptor, -1, SEEK_END);
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    if (target < 0) return StatusFromErrno(errno);
    // Positions are 32-bit: a file of 4 GiB or more cannot be described.
    if (static_cast<uint64_t>(target) > UINT32_MAX) return ERROR_INVALID_PARAMETER;
    if (position != nullptr) *position = static_cast<uint32_t>(target);
    return NO_ERROR;
}

Status FileRead(File file, void* buffer, uint32_t size, uint32_t* got) {
    if (got != nullptr) *got = 0;
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (!file.IsOpen()) return ERROR_INVALID_HANDLE;
    if (buffer == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    // A read fills the buffer unless the file ends first, as the host's does.
    auto* bytes = static_cast<char*>(buffer);
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = read(file.descriptor, bytes + total, size - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (got != nullptr) *got = total;
            return StatusFromErrno(errno);
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    if (got != nullptr) *got = total;
    return NO_ERROR;
}

Status FileWrite(File file, const void* data, uint32_t size, uint32_t* written) {
    if (written != nullptr) *written = 0;
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (!file.IsOpen()) return ERROR_INVALID_HANDLE;
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const char*>(data);
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = write(file.descriptor, bytes + total, size - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written != nullptr) *written = total;
            return StatusFromErrno(errno);
        }
        if (n == 0) {  // nothing taken and no error: the medium is full
            if (written != nullptr) *written = total;
            return ERROR_DISK_FULL;
        }
        total += static_cast<uint32_t>(n);
    }
    if (written != nullptr) *written = total;
    return NO_ERROR;
}

Status FileFlush(File file) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (!file.IsOpen()) return ERROR_INVALID_HANDLE;
    if (fsync(file.descriptor) != 0) return StatusFromErrno(errno);
    return NO_ERROR;
}

Status FileSetSize(File file, uint32_t size) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (!file.IsOpen()) return ERROR_INVALID_HANDLE;
    int result;
    do {
        result = ftruncate(file.descriptor, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return StatusFromErrno(errno);
    return NO_ERROR;
}

Status FileExists(const char* path, bool* exists) {
    if (exists == nullptr) return ERROR_INVALID_PARAMETER;
    *exists = false;
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (path == nullptr || *path == '\0') return ERROR_INVALID_PARAMETER;
    struct stat info {};
    if (stat(LinuxPath(path).c_str(), &info) != 0) {
        // Absent, or under something that is not a directory: a clear no.
        if (errno == ENOENT || errno == ENOTDIR) return NO_ERROR;
        return StatusFromErrno(errno);
    }
    *exists = S_ISREG(info.st_mode);
    return NO_ERROR;
}

// Replaces an existing target, as rename(2) does, so a file rewritten beside
// its old self can take its place in one step. The permission bits go over
// first: once the rename is done the old file, and its bits, are gone.
Status FileRename(const char* from, const char* to, RenameKeeps keeps) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string linuxFrom = LinuxPath(from);
    const std::string linuxTo = LinuxPath(to);
    if (keeps == RenameKeeps::TargetPermissions) {
        struct stat info {};
        if (stat(linuxTo.c_str(), &info) == 0) {
            if (S_ISREG(info.st_mode) && chmod(linuxFrom.c_str(), info.st_mode & 07777) != 0) {
                return StatusFromErrno(errno);
            }
        } else if (errno != ENOENT) {
            return StatusFromErrno(errno);
        }
    }
    if (rename(linuxFrom.c_str(), linuxTo.c_str()) != 0) return StatusFromErrno(errno);
    return NO_ERROR;
}

Status FileDelete(const char* path) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (path == nullptr || *path == '\0') return ERROR_INVALID_PARAMETER;
    if (unlink(LinuxPath(path).c_str()) != 0) return StatusFromErrno(errno);
    return NO_ERROR;
}

namespace {

// As many links as Linux follows in one path before it gives ELOOP.
constexpr int MAX_LINK_HOPS = 40;

}  // namespace

Status FileResolveLink(const char* path, char* result, uint32_t size) {
    if (Status fault = FaultCheck(Role::Files)) return fault;
    if (path == nullptr || *path == '\0' || result == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
    std::string current = LinuxPath(path);
    bool followed = false;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            // Nothing there (or a directory missing on the way): the file a
            // write would create, or fail to.
            if (errno == ENOENT || errno == ENOTDIR) break;
            return StatusFromErrno(errno);
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (hops == MAX_LINK_HOPS) return StatusFromErrno(ELOOP);
        std::string target(HOST_PATH_SIZE, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return StatusFromErrno(errno);
        if (static_cast<size_t>(length) >= target.size()) return ERROR_BUFFER_OVERFLOW;
        target.resize(static_cast<size_t>(length));
        const size_t slash = current.find_last_of('/');
        if (target.front() != '/' && slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        current = target;
        followed = true;
    }
    const std::string resolved = followed ? current : std::string(path);
    if (resolved.size() >= size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(result, resolved.c_str(), resolved.size() + 1);
    return NO_ERROR;
}

}  // namespace host
