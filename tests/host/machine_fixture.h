// The host tests' machine: the test machine with the description taken as
// written, so what the host layer reads is only what the test says.
#pragma once

#include <string>

#include "core/host/machine_description.h"
#include "tests/support/test_support.h"

namespace hosttest {

class DescribedMachine : public krldtest::TestMachine {
public:
    explicit DescribedMachine(const std::string& toml) : TestMachine(toml, Description::AsWritten) {}
};

}  // namespace hosttest
