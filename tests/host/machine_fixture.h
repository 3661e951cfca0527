// A machine description of a test's own: "host.toml" written into a
// temporary directory and named by KORALIND_HOST for the scope, so the host
// layer reads it; the previous description is back afterwards.
#pragma once

#include <optional>
#include <string>

#include "core/host/machine_description.h"
#include "tests/support/test_support.h"

namespace hosttest {

class DescribedMachine {
public:
    explicit DescribedMachine(const std::string& toml) {
        krldtest::WriteFile(dir_ / "host.toml", toml);
        hostEnv_.emplace("KORALIND_HOST", dir_ / "host.toml");
        host::ReloadMachine();
    }
    ~DescribedMachine() {
        hostEnv_.reset();
        host::ReloadMachine();
    }
    DescribedMachine(const DescribedMachine&) = delete;
    DescribedMachine& operator=(const DescribedMachine&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    krldtest::TempDir dir_;
    std::optional<krldtest::ScopedEnv> hostEnv_;
};

}  // namespace hosttest
