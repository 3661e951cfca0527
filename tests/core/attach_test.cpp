// The attach routine in one process: the version probe, and what a failed
// first attach leaves behind.
#include <gtest/gtest.h>

#include "core/attach.h"
#include "core/host/faults.h"
#include "core/host/machine.h"
#include "core/shared_data.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::TestMachine;

// Builds the machine's configuration text with modulePath as the only entry of the module path, so
// a test decides which modules can be found by what it puts in that one directory.
std::string HostWithVersion(uint32_t major, uint32_t minor, const std::string& modulePath) {
    return "[host]\nmajor = " + std::to_string(major) + "\nminor = " + std::to_string(minor) +
           "\n[modules]\npath = [\"" + modulePath + "\"]\n";
}

// One row of the version table: the host version and module directory go in, and the two shared
// flags expected after the attach come out.
struct ProbeCase {
    const char* why;
    uint32_t major, minor;
    bool withPaletteModule;
    uint32_t paletteAwareSupported, newerHost;
};

class VersionProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(VersionProbe, SetsTheFlagsOfItsVersion) {
    const ProbeCase& c = GetParam();
    // Without the palette module: a module directory that holds only the
    // resource module, so the start-up still succeeds.
    krldtest::TempDir modules;
    // The resource module is copied even for rows that use the full module directory. It has to be
    // there because an attach without it is refused, which would hide the palette result.
    auto resource = krldtest::ReadFile(krldtest::ModuleDirectory() + "/KRLDMRI.res");
    ASSERT_TRUE(resource.has_value());
    krldtest::WriteFile(modules / "KRLDMRI.res", *resource);
    TestMachine machine(
        HostWithVersion(c.major, c.minor, c.withPaletteModule ? krldtest::ModuleDirectory() : modules.path()));
    ASSERT_EQ(machine.Attach(), 0u);
    EXPECT_EQ(Shared().PaletteAwareSupported, c.paletteAwareSupported) << c.why;
    EXPECT_EQ(Shared().NewerHost, c.newerHost) << c.why;
    // Ties the per-process entry point to the shared flag in both directions: the pointer is set
    // exactly when the row expects 1, and null when it expects 0.
    EXPECT_EQ(Process().QueryPaletteAware != nullptr, c.paletteAwareSupported == 1) << c.why;
}

// The 21.0 row has a minor number below 30 and still counts as newer, so the minor number alone
// cannot decide. The 20.40 and 21.0 rows also show that a newer host leaves PaletteAwareSupported
// at 0 although the palette module is present.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionProbe,
    ::testing::Values(ProbeCase{"20.30 with the palette module resolves both entry points", 20, 30, true, 1, 0},
                      ProbeCase{"20.30 without the palette module has no palette functions", 20, 30, false, 0, 0},
                      ProbeCase{"20.40 is a newer host", 20, 40, true, 0, 1},
                      ProbeCase{"21.0 is a newer host", 21, 0, true, 0, 1},
                      ProbeCase{"20.10 is neither", 20, 10, true, 0, 0}),
    [](const ::testing::TestParamInfo<ProbeCase>& probe) {
        // Test names must be unique within the suite. Version 20.30 occurs twice, so the suffix
        // keeps Version20_30 and Version20_30WithoutPaletteModule apart.
        return "Version" + std::to_string(probe.param.major) + "_" + std::to_string(probe.param.minor) +
               (probe.param.withPaletteModule ? "" : "WithoutPaletteModule");
    });

TEST(Attach, AFailedVersionQueryNeverFailsTheAttach) {
    TestMachine machine;
    // FromThenOn starting at call 1 fails every HostValues call, so a repeated query would not
    // succeed either. NewerHost then stays 0.
    host::FaultSet({host::Role::HostValues, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_EQ(machine.Attach(), 0u);
    host::FaultClear();
    EXPECT_EQ(Shared().NewerHost, 0u);
    EXPECT_EQ(Shared().AttachCount, 1);
}

TEST(Attach, MissingResourceModuleRefusesTheLoad) {
    krldtest::TempDir emptyModules;
    TestMachine machine(HostWithVersion(20, 40, emptyModules.path()));
    std::string message;
    EXPECT_EQ(machine.Attach(&message), host::ERROR_MOD_NOT_FOUND);
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
    EXPECT_FALSE(host::MachineExists(machine.name())) << "a refused first attach leaves no machine behind";
    // Once the module is there, the next attach is a first attach again.
    krldtest::WriteFile(emptyModules / "KRLDMRI.res",
                        *krldtest::ReadFile(krldtest::ModuleDirectory() + "/KRLDMRI.res"));
    // The same machine object attaches again with its module path unchanged; only the directory's
    // content differs. A count of 1 shows that the refused attempt was not counted.
    ASSERT_EQ(machine.Attach(), 0u);
    EXPECT_EQ(Shared().AttachCount, 1);
}

TEST(Attach, AnUnknownReasonFails) {
    krldtest::TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    // Here 0 means failure, the opposite of machine.Attach(), where 0 is success. The count stays
    // at 1 from the attach before it.
    EXPECT_EQ(LibraryInitTerm(0, 2), 0u);
    EXPECT_EQ(Shared().AttachCount, 1);
}

// Each failing step of a first attach gives a failed attach; the machine is
// then gone, so the next attach is a first attach again.
struct FirstAttachFault {
    const char* step;
    host::Role role;
    // Counts from 1 within the row's own role. SharedMutex call 1 creates the mutex and call 2
    // takes it, so adding a call of that role earlier in the start-up shifts these numbers.
    uint32_t atCall;
};

class FirstAttachFaults : public ::testing::TestWithParam<FirstAttachFault> {};

TEST_P(FirstAttachFaults, FailTheAttachAndLeaveTheCountAtZero) {
    const FirstAttachFault& c = GetParam();
    TestMachine machine;
    // Gives the start-up a database with one monitor to load, so that the MonitorTable row has an
    // allocation to fail.
    machine.Write("cfg/monitor.dif",
                  "[Monitor]\nOEMString = \"Tessel 1\"\n[ModeInfo]\nXResolution = 640\nYResolution = 480\n");
    host::FaultSet({c.role, c.atCall, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_NE(machine.Attach(), 0u) << c.step;
    // Without this check, an attach that failed for another reason would pass as the intended
    // step.
    EXPECT_TRUE(host::FaultStruck()) << c.step;
    host::FaultClear();
    EXPECT_FALSE(host::MachineExists(machine.name())) << c.step;
    ASSERT_EQ(machine.Attach(), 0u) << c.step;
    EXPECT_EQ(Shared().AttachCount, 1) << c.step;
    // One monitor from the file plus the spare slot makes 2.
    EXPECT_EQ(Shared().MonitorCount, 2u) << c.step << ": the retry loads the database in full";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FirstAttachFaults,
    ::testing::Values(FirstAttachFault{"creating SharedHeap's block", host::Role::SharedMemory, 1},
                      FirstAttachFault{"making it a sub-allocation heap", host::Role::SubAllocHeap, 1},
                      FirstAttachFault{"creating ConfigMutex", host::Role::SharedMutex, 1},
                      FirstAttachFault{"taking ConfigMutex in the start-up", host::Role::SharedMutex, 2},
                      FirstAttachFault{"allocating MonitorTable", host::Role::SharedMemory, 2}),
    [](const ::testing::TestParamInfo<FirstAttachFault>& fault) {
        // The call number is part of the name because SharedMemory and SharedMutex each appear in
        // two rows.
        return std::string(host::RoleName(fault.param.role)) + "Call" + std::to_string(fault.param.atCall);
    });

// Every host call of a first attach made to fail in turn: whatever the
// outcome, a failed attach leaves nothing, and a successful one is complete.
TEST(Attach, FaultSweepOverTheFirstAttach) {
    // Each round uses a new machine and moves the single fault one host call further, counting
    // calls of any role together. The bound of 500 only stops a sweep that would not end by
    // itself.
    for (uint32_t call = 1; call < 500; ++call) {
        TestMachine machine;
        machine.Write("cfg/monitor.dif",
                      "[Monitor]\nOEMString = \"Tessel 1\"\n[ModeInfo]\nXResolution = 640\nYResolution = 480\n");
        host::FaultSet({host::Role::Any, call, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
        uint32_t status = machine.Attach();
        bool struck = host::FaultStruck();
        host::FaultClear();
        // A status of 0 with the fault struck means that the attach tolerated the failure, so only
        // a failed attach is repeated. Both paths then meet the same count check.
        if (status != 0) {
            EXPECT_FALSE(host::MachineExists(machine.name())) << "call " << call;
            ASSERT_EQ(machine.Attach(), 0u) << "call " << call;
        }
        EXPECT_EQ(Shared().AttachCount, 1) << "call " << call;
        machine.Detach();
        // In the first round whose call number exceeds the calls an attach makes, nothing is
        // struck. If an attach made 40 calls, round 41 would end the test here.
        if (!struck) return;  // the attach ran to its end without meeting the fault
    }
    // Reached only when all 499 rounds struck a call, so the sweep never saw the end of the
    // attach.
    FAIL() << "the first attach makes more host calls than the sweep expects";
}

}  // namespace
