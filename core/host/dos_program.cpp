// DOS program images and the start of the native program one names.
#include "core/host/dos_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/host/machine_description.h"

// Turns a DOS program image into a running native child process. The name read from the image's
// first line is joined to each search directory until an executable file is found, and that path
// is then spawned. The search directories and the child's KORALIND_HOST value both come from
// CurrentMachine(). Each step reports a Status and resets its output first, so a failed step
// leaves an empty string or a pid of -1.
extern char** environ;

namespace host {

namespace {

// No '/' is accepted, so a name taken from an image cannot reach outside the directory it is
// joined to.
bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

Status ReadDosProgramImage(const std::string& linuxPath, std::string* nativeName) {
    nativeName->clear();
    int descriptor = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // Saved at once, because the stat below may overwrite errno.
        const int error = errno;
        if (error == ENOENT) {
            struct stat info {};
            const size_t slash = linuxPath.find_last_of('/');
            // ENOENT covers both a missing file and a missing directory, so the parent is checked
            // to tell them apart. A bare name or a file directly under the root has no parent
            // worth checking.
            if (slash != std::string::npos && slash > 0 &&
                (stat(linuxPath.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
                return ERROR_PATH_NOT_FOUND;
            return ERROR_FILE_NOT_FOUND;
        }
        return StatusFromErrno(error);
    }
    struct stat info {};
    // Linux lets a directory be opened read-only, so it is turned away here.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return ERROR_BAD_FORMAT;
    }
    // The first line, its end included when it has one.
    char buffer[DOS_PROGRAM_LINE_MAX + 2];
    size_t got = 0;
    // A read may return fewer bytes than asked, so this goes on until the 257-byte buffer is full
    // or the file ends.
    while (got < sizeof buffer) {
        const ssize_t n = read(descriptor, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(descriptor);
            return StatusFromErrno(error);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(descriptor);
    std::string line(buffer, got);
    const size_t end = line.find('\n');
    if (end != std::string::npos) {
        line.resize(end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    } else if (got == sizeof buffer) {
        return ERROR_BAD_FORMAT;  // longer than any image's first line
    }
    const std::string tag = std::string(DOS_PROGRAM_TAG) + " ";
    // The tag with its space is 17 characters; a line of just those has no name and fails, so
    // front() below is never called on an empty string.
    if (line.size() <= tag.size() || line.compare(0, tag.size(), tag) != 0) return ERROR_BAD_FORMAT;
    const std::string name = line.substr(tag.size());
    if (name.front() == '.') return ERROR_BAD_FORMAT;
    for (char c : name) {
        if (!NameCharacter(c)) return ERROR_BAD_FORMAT;
    }
    *nativeName = name;
    return NO_ERROR;
}

Status FindNativeProgram(const std::string& name, const std::vector<std::string>& directories, std::string* path) {
    path->clear();
    for (const std::string& directory : directories) {
        const std::string candidate = directory + "/" + name;
        struct stat info {};
        // Directories usually carry execute permission too, hence the regular file test.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return NO_ERROR;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> NativeProgramDirectories(const std::string& fallback) {
    const MachineDescription& machine = CurrentMachine();
    std::vector<std::string> directories;
    for (const std::string& directory : machine.modulePath) {
        if (directory.empty()) continue;
        // With machine directory "/m", the entry "bin" becomes "/m/bin"; without a machine
        // directory it stays relative to the current directory.
        if (directory.front() != '/' && !machine.directory.empty()) {
            directories.push_back(machine.directory + "/" + directory);
        } else {
            directories.push_back(directory);
        }
    }
    if (directories.empty() && !fallback.empty()) directories.push_back(fallback);
    return directories;
}

Status SpawnDosProgram(const std::string& nativePath, const std::string& dosPath, const std::string& commandLine,
                       pid_t* pid) {
    *pid = -1;
    const MachineDescription& machine = CurrentMachine();
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        // Dropping the inherited entry keeps the child from seeing two values, or a stale one.
        if (std::strncmp(*entry, "KORALIND_HOST=", 14) == 0) continue;
        environment.emplace_back(*entry);
    }
    if (!machine.path.empty()) environment.push_back("KORALIND_HOST=" + machine.path);
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete, since growth could move the strings.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = dosPath;
    std::string line = commandLine;
    std::vector<char*> argv{program.data()};
    if (!line.empty()) argv.push_back(line.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    // posix_spawn returns the error number itself and does not search PATH.
    const int error = posix_spawn(&child, nativePath.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) return StatusFromErrno(error);
    *pid = child;
    return NO_ERROR;
}

}  // namespace host
