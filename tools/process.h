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

}  // namespace krld
