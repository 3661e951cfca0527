// The fault injector: rules by role and call count, once or from then on,
// any role, several rules, the call counters, and rules taken from
// KORALIND_FAULTS in a fresh process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace {

using host::FaultCheck;
using host::FaultMode;
using host::FaultRule;
using host::Role;

class HostFaults : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }
};

// The results of count calls of one role.
std::vector<host::Status> Calls(Role role, int count) {
    std::vector<host::Status> results;
    for (int i = 0; i < count; ++i) results.push_back(FaultCheck(role));
    return results;
}

TEST_F(HostFaults, OnceStrikesOnlyAtItsCall) {
    host::FaultSet({Role::Files, 3, FaultMode::Once, 5});
    EXPECT_EQ(Calls(Role::Files, 5), (std::vector<host::Status>{0, 0, 5, 0, 0}));
    EXPECT_TRUE(host::FaultStruck());
}

TEST_F(HostFaults, FromThenOnStrikesEveryLaterCall) {
    host::FaultSet({Role::Files, 2, FaultMode::FromThenOn, 112});
    EXPECT_EQ(Calls(Role::Files, 4), (std::vector<host::Status>{0, 112, 112, 112}));
}

TEST_F(HostFaults, OtherRolesAreNotCountedNorStruck) {
    host::FaultSet({Role::Modules, 2, FaultMode::Once, 126});
    EXPECT_EQ(Calls(Role::Files, 3), (std::vector<host::Status>{0, 0, 0}));
    EXPECT_FALSE(host::FaultStruck());
    EXPECT_EQ(FaultCheck(Role::Modules), 0u);
    EXPECT_EQ(FaultCheck(Role::Modules), 126u);
    EXPECT_EQ(host::FaultCallCount(Role::Files), 3u);
    EXPECT_EQ(host::FaultCallCount(Role::Modules), 2u);
    EXPECT_EQ(host::FaultCallCount(Role::Any), 5u);
}

TEST_F(HostFaults, AnyRoleCountsEveryCall) {
    host::FaultSet({Role::Any, 3, FaultMode::Once, 8});
    EXPECT_EQ(FaultCheck(Role::Files), 0u);
    EXPECT_EQ(FaultCheck(Role::SharedMutex), 0u);
    EXPECT_EQ(FaultCheck(Role::PathSearch), 8u);
    EXPECT_EQ(FaultCheck(Role::PathSearch), 0u);
}

TEST_F(HostFaults, SetReplacesAndRestartsCounts) {
    host::FaultSet({Role::Files, 1, FaultMode::FromThenOn, 5});
    EXPECT_EQ(FaultCheck(Role::Files), 5u);
    host::FaultSet({Role::Files, 2, FaultMode::Once, 6});
    EXPECT_FALSE(host::FaultStruck());
    EXPECT_EQ(host::FaultCallCount(Role::Files), 0u);
    EXPECT_EQ(Calls(Role::Files, 3), (std::vector<host::Status>{0, 6, 0}));
}

TEST_F(HostFaults, AddedRuleCountsFromWhenItWasAdded) {
    host::FaultSet({Role::Modules, 100, FaultMode::Once, 126});
    EXPECT_EQ(Calls(Role::Files, 4), (std::vector<host::Status>{0, 0, 0, 0}));
    host::FaultAdd({Role::Files, 2, FaultMode::Once, 19});
    EXPECT_EQ(Calls(Role::Files, 3), (std::vector<host::Status>{0, 19, 0}));
    EXPECT_EQ(host::FaultCallCount(Role::Files), 7u);
}

TEST_F(HostFaults, FirstDueRuleGivesTheError) {
    host::FaultSet({Role::Files, 2, FaultMode::Once, 5});
    host::FaultAdd({Role::Any, 2, FaultMode::FromThenOn, 31});
    EXPECT_EQ(Calls(Role::Files, 3), (std::vector<host::Status>{0, 5, 31}));
}

TEST_F(HostFaults, ClearStopsEverything) {
    host::FaultSet({Role::Files, 1, FaultMode::FromThenOn, 5});
    EXPECT_EQ(FaultCheck(Role::Files), 5u);
    host::FaultClear();
    EXPECT_FALSE(host::FaultStruck());
    EXPECT_EQ(Calls(Role::Files, 3), (std::vector<host::Status>{0, 0, 0}));
}

TEST_F(HostFaults, ZeroCallMeansTheNextCall) {
    host::FaultSet({Role::Threads, 0, FaultMode::Once, 8});
    EXPECT_EQ(FaultCheck(Role::Threads), 8u);
    EXPECT_EQ(FaultCheck(Role::Threads), 0u);
}

TEST_F(HostFaults, HostOperationsReportTheInjectedError) {
    host::FaultSet({Role::HostValues, 1, FaultMode::Once, 95});
    uint32_t major = 0, minor = 0;
    EXPECT_EQ(host::QueryHostVersion(&major, &minor), 95u);
    EXPECT_EQ(host::QueryHostVersion(&major, &minor), 0u);
}

TEST(HostRoleName, NamesEveryRole) {
    EXPECT_STREQ(host::RoleName(Role::PrivateMemory), "PrivateMemory");
    EXPECT_STREQ(host::RoleName(Role::SharedMutex), "SharedMutex");
    EXPECT_STREQ(host::RoleName(Role::Files), "Files");
    EXPECT_STREQ(host::RoleName(Role::SixteenBit), "SixteenBit");
    EXPECT_STREQ(host::RoleName(Role::Environment), "Environment");
    EXPECT_STREQ(host::RoleName(Role::Any), "Any");
}

// KORALIND_FAULTS is read at the first use of the injector, so each case
// runs in a fresh process (a re-executed death-test child) whose
// environment holds the rules; the child exits with the number of the first
// check that went wrong, 0 when all held.
struct EnvironmentCase {
    const char* value;
    struct Call {
        Role role;
        host::Status expected;
    } calls[5];
};

int RunEnvironmentCase(const EnvironmentCase& c) {
    setenv("KORALIND_FAULTS", c.value, 1);
    int index = 1;
    for (const auto& call : c.calls) {
        if (FaultCheck(call.role) != call.expected) std::_Exit(index);
        ++index;
    }
    std::_Exit(0);
}

TEST(HostFaultsFromEnvironment, RulesApplyFromTheFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EnvironmentCase cases[] = {
        // Two rules of different roles, once and always.
        {"Files:2:once:5,SharedMutex:1:always:105",
         {{Role::Files, 0}, {Role::SharedMutex, 105}, {Role::Files, 5}, {Role::Files, 0}, {Role::SharedMutex, 105}}},
        // Any role counts every call.
        {"Any:3:once:8",
         {{Role::Files, 0}, {Role::Modules, 0}, {Role::Threads, 8}, {Role::Threads, 0}, {Role::Files, 0}}},
        // Malformed entries (unknown role, bad mode, no error, too few fields)
        // are skipped; the good one still applies.
        {"Disk:1:once:5,Files:1:sometimes:5,Files:1:once:0,Files:1,Modules:2:always:126",
         {{Role::Files, 0}, {Role::Modules, 0}, {Role::Modules, 126}, {Role::Files, 0}, {Role::Modules, 126}}},
        // Nothing usable: no faults.
        {"nonsense", {{Role::Files, 0}, {Role::Files, 0}, {Role::Files, 0}, {Role::Files, 0}, {Role::Files, 0}}},
    };
    for (const EnvironmentCase& c : cases) {
        EXPECT_EXIT(RunEnvironmentCase(c), ::testing::ExitedWithCode(0), "") << c.value;
    }
}

}  // namespace
