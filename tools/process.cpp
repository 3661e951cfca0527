// Process ids, the program's own path, scratch directories and environment
// changes, over the POSIX calls that the standard library lacks.
#include "process.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <system_error>

namespace krld {

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t UserId() { return static_cast<uint32_t>(getuid()); }

std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path MakeScratchDirectory(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // The library derives error-log paths by cutting a path at its first
    // ".", so a scratch path must hold none.
    if (error || base.string().find('.') != std::string::npos) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void SetEnvironment(const char* name, const char* value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

OutputToStandardError::OutputToStandardError() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
}

OutputToStandardError::~OutputToStandardError() {
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ < 0) return;
    (void)dup2(saved_, STDOUT_FILENO);
    close(saved_);
}

}  // namespace krld
