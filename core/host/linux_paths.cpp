// Path search: the first directory of a ':'-separated list (the value of an
// environment variable such as "DPATH" or "PATH"), or the current directory,
// that holds a regular file of the given name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/linux_internal.h"

namespace host {

namespace internal {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace internal

namespace {

std::string Joined(const std::string& directory, const char* fileName) {
    if (!directory.empty() && directory.back() == '/') return directory + fileName;
    return directory + "/" + fileName;
}

// One ':'-separated entry as the search takes it; empty for an empty entry
// (which does not stand for the current directory: that has a search of
// its own).
std::string SearchDirectory(const std::string& entry) {
    if (entry.empty()) return {};
    std::string directory = entry;
    // The path found is shared by every process, whatever its current
    // directory: a relative entry is made absolute here.
    if (directory.front() != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) directory = Joined(cwd, directory.c_str());
    }
    // Callers derive the error log by cutting the path at its first ".", so
    // a "." or ".." segment must not survive into it. Lexical only: a
    // symbolic link stays as the entry names it.
    directory = std::filesystem::path(directory).lexically_normal().string();
    // "dir/." tidies to "dir/": the directory is the same without the slash.
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::vector<std::string> DirectoriesOf(const char* list) {
    std::vector<std::string> directories;
    const char* start = list;
    while (true) {
        const char* end = std::strchr(start, ':');
        size_t length = end == nullptr ? std::strlen(start) : static_cast<size_t>(end - start);
        std::string directory = SearchDirectory(std::string(start, length));
        if (!directory.empty()) directories.push_back(std::move(directory));
        if (end == nullptr) return directories;
        start = end + 1;
    }
}

// The first of the directories that holds the file; empty when none does.
std::string FindInList(const char* list, const char* fileName) {
    for (const std::string& directory : DirectoriesOf(list)) {
        std::string candidate = Joined(directory, fileName);
        if (internal::IsRegularFile(candidate)) return candidate;
    }
    return {};
}

std::string CurrentDirectory() {
    std::string buffer(256, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

}  // namespace

// An unset variable reports ERROR_FILE_NOT_FOUND, as a search that finds
// nothing does: callers move on to their next place to look either way.
Status SearchPath(SearchIn where, const char* variable, const char* fileName, char* result, uint32_t resultSize) {
    if (result != nullptr && resultSize > 0) result[0] = '\0';
    if (Status fault = FaultCheck(Role::PathSearch)) return fault;
    if (fileName == nullptr || *fileName == '\0' || result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }

    std::string found;
    switch (where) {
        case SearchIn::EnvironmentVariable: {
            if (variable == nullptr || *variable == '\0') return ERROR_INVALID_PARAMETER;
            const char* list = internal::LookUpEnvironment(variable);
            if (list == nullptr) return ERROR_FILE_NOT_FOUND;
            found = FindInList(list, fileName);
            break;
        }
        case SearchIn::CurrentDirectory: {
            std::string directory = CurrentDirectory();
            if (directory.empty()) return StatusFromErrno(errno);
            std::string candidate = Joined(directory, fileName);
            if (internal::IsRegularFile(candidate)) found = candidate;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
    }
    if (found.empty()) return ERROR_FILE_NOT_FOUND;
    if (found.size() + 1 > resultSize) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(result, found.c_str(), found.size() + 1);
    return NO_ERROR;
}

std::vector<std::string> SearchDirectories(const char* variable) {
    if (variable == nullptr || *variable == '\0') return {};
    const char* list = internal::LookUpEnvironment(variable);
    return list == nullptr ? std::vector<std::string>{} : DirectoriesOf(list);
}

}  // namespace host
