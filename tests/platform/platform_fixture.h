// The platform tests' machine: the test machine with the description taken
// as written, so the driver, its state file and the modules see only what
// the test says; and a second process of the machine for the checks that
// need one.
#pragma once

#include <functional>
#include <string>

#include "core/host/machine_description.h"
#include "tests/support/test_support.h"

namespace platformtest {

class Machine : public krldtest::TestMachine {
public:
    explicit Machine(const std::string& toml) : TestMachine(toml, Description::AsWritten) {}
    std::string file() const { return hostFile(); }
    std::string stateFile() const { return hostFile() + ".state"; }
};

// Runs work in a forked child that reads the description afresh, as another
// process of the machine would; the child's exit code (work's result), or
// -1 when it did not end normally.
inline int InChildProcess(const std::function<int()>& work) {
    return krldtest::RunInChild([&] {
               host::ReloadMachine();
               return work();
           })
        .exitCode;
}

}  // namespace platformtest
