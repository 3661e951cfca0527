// Host values and environment variables as the machine description gives
// them.
#include <gtest/gtest.h>

#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Queries the host's version, boot drive and environment and compares the answers with a machine
// description written in the test. The fixture clears injected faults after each test, even one
// that stopped at a failed ASSERT, so a fault does not leak into the next test.
class HostValues : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }
};

TEST_F(HostValues, VersionAndBootDriveFromTheDescription) {
    struct Case {
        const char* toml;
        uint32_t major, minor, drive;
    };
    // The drive comes back as a number counted from A = 1, so C is 3 and E is 5.
    const Case cases[] = {
        {"[host]\nmajor = 20\nminor = 30\nboot_drive = \"C\"\n", 20, 30, 3},
        {"[host]\nmajor = 21\nminor = 0\nboot_drive = \"E\"\n", 21, 0, 5},
        {"[host]\nmajor = 20\nminor = 10\nboot_drive = \"A\"\n", 20, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        hosttest::DescribedMachine machine(c.toml);
        uint32_t major = 0, minor = 0, drive = 0;
        ASSERT_EQ(host::QueryHostVersion(&major, &minor), 0u);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        ASSERT_EQ(host::QueryBootDrive(&drive), 0u);
        EXPECT_EQ(drive, c.drive);
    }
}

TEST_F(HostValues, InjectedFaultLeavesValuesAlone) {
    // FromThenOn with pass 1 makes both queries below fail; Once would stop only the first.
    host::FaultSet({host::Role::HostValues, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    // On failure these queries leave the caller's variables as they were, unlike GetEnvironment,
    // which sets its out-pointer to null.
    uint32_t major = 77, minor = 77, drive = 77;
    EXPECT_EQ(host::QueryHostVersion(&major, &minor), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(host::QueryBootDrive(&drive), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(major, 77u);
    EXPECT_EQ(drive, 77u);
}

TEST_F(HostValues, EnvironmentProcessFirstThenDescription) {
    hosttest::DescribedMachine machine(
        "[environment]\nKRLD_HOST_TEST_A = \"from-description\"\nKRLD_HOST_TEST_B = \"default\"\n");
    // A is only in the description, B is in both places with different values, and C is in
    // neither, which covers each outcome of the look-up order.
    krldtest::ScopedEnv a("KRLD_HOST_TEST_A", std::nullopt);
    krldtest::ScopedEnv b("KRLD_HOST_TEST_B", "own");
    krldtest::ScopedEnv c("KRLD_HOST_TEST_C", std::nullopt);
    const char* value = nullptr;
    ASSERT_EQ(host::GetEnvironment("KRLD_HOST_TEST_A", &value), 0u);
    EXPECT_STREQ(value, "from-description");
    ASSERT_EQ(host::GetEnvironment("KRLD_HOST_TEST_B", &value), 0u);
    EXPECT_STREQ(value, "own");
    EXPECT_EQ(host::GetEnvironment("KRLD_HOST_TEST_C", &value), host::ERROR_ENVVAR_NOT_FOUND);
    // The pointer still held "own" from the call before, so the failed look-up must have cleared
    // it.
    EXPECT_EQ(value, nullptr);

    // B was found just above, so the error can only come from the fault.
    host::FaultSet({host::Role::Environment, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(host::GetEnvironment("KRLD_HOST_TEST_B", &value), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(value, nullptr);
}

}  // namespace
