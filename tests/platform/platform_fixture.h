// A machine description of a platform test's own: "host.toml" in a
// temporary directory, named by KORALIND_HOST for the scope and read anew,
// so the driver, its state file and the modules see it; a child process
// helper for the checks that need a second process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "core/host/machine_description.h"
#include "tests/support/test_support.h"

namespace platformtest {

class Machine {
public:
    explicit Machine(const std::string& toml) {
        krldtest::WriteFile(file(), toml);
        hostEnv_.emplace("KORALIND_HOST", file());
        host::ReloadMachine();
    }
    ~Machine() {
        hostEnv_.reset();
        host::ReloadMachine();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string file() const { return dir_ / "host.toml"; }
    std::string stateFile() const { return file() + ".state"; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    krldtest::TempDir dir_;
    std::optional<krldtest::ScopedEnv> hostEnv_;
};

// Runs work in a forked child that reads the description afresh, as another
// process of the machine would; the child's exit code (work's result), or
// -1 when it did not end normally.
inline int InChildProcess(const std::function<int()>& work) {
    pid_t child = fork();
    if (child == 0) {
        host::ReloadMachine();
        _exit(work());
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace platformtest
