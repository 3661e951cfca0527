// What krld needs to know about its own process and the file system beyond
// the standard library: its ids, its program file, scratch directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace krld {

uint32_t ProcessId();
uint32_t UserId();
// The running program's file (empty when it cannot be told).
std::filesystem::path ExecutablePath();
// A new, empty directory under the temporary directory, named after prefix;
// empty on failure.
std::filesystem::path MakeScratchDirectory(const std::string& prefix);
// Sets (or with value null, removes) an environment variable of this process.
void SetEnvironment(const char* name, const char* value);

// For its lifetime, standard output goes where standard error goes, so that
// what a program run meanwhile prints (it inherits both) never mixes with
// krld's own output. Both streams are flushed at either end.
class OutputToStandardError {
public:
    OutputToStandardError();
    ~OutputToStandardError();
    OutputToStandardError(const OutputToStandardError&) = delete;
    OutputToStandardError& operator=(const OutputToStandardError&) = delete;

private:
    int saved_ = -1;  // standard output as it was; -1 when it could not be kept (nothing is redirected)
};

}  // namespace krld
