// Running krld as a separate process, as people and scripts do: its exit
// status, standard output and standard error, each kept apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krldtest {

struct KrldResult {
    int exitCode = -1;  // -1 when it ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs krld with the test process's environment changed by `environment`
// (a value of std::nullopt removes the variable), in the test process's
// current directory.
KrldResult RunKrld(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& environment = {});
// The same with another copy of the program (a full path).
KrldResult RunKrldProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::optional<std::string>>& environment = {});

// For failure messages: the command's exit status and both outputs.
std::string Describe(const KrldResult& result);

}  // namespace krldtest
