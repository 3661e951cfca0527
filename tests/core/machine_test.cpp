// The machine across real processes: attach counting, the last detach,
// processes that die attached or holding ConfigMutex, and a process of
// another build.
#include <gtest/gtest.h>

#include "core/host/machine.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::HelperProcess;
using krldtest::StartHelper;
using krldtest::TestMachine;

// Plays scripts of operations in real helper processes and judges the machine by the lines they
// print. Start gives each helper the environment of the fixture's TestMachine, so the helpers of
// one test meet on the same machine, while each test has a fixture of its own. A "ready" line
// tells the test how far a helper has come, and an await: operation holds it until Raise creates
// the flag file, so the steps of several processes fall in a fixed order and the counts read
// between them are exact.
class MachineTest : public ::testing::Test {
protected:
    HelperProcess Start(const std::vector<std::string>& operations) {
        return StartHelper(operations, machine.Environment());
    }
    std::string Flag(const std::string& name) const { return machine.root() + "/" + name; }
    void Raise(const std::string& name) const { krldtest::WriteFile(Flag(name), ""); }
    TestMachine machine;
};

TEST_F(MachineTest, ThreeAttachTwoDetachAndTheThirdDetachRemovesTheMachine) {
    HelperProcess first = Start({"attach", "ready", "await:" + Flag("go1"), "detach"});
    ASSERT_TRUE(first.WaitForLine("ready")) << first.seen;
    HelperProcess second = Start({"attach", "ready", "await:" + Flag("go2"), "detach"});
    ASSERT_TRUE(second.WaitForLine("ready")) << second.seen;
    HelperProcess third =
        Start({"attach", "show-count", "ready", "await:" + Flag("go3"), "show-count", "show-blocks", "detach"});
    ASSERT_TRUE(third.WaitForLine("AttachCount 3")) << third.seen;
    ASSERT_TRUE(third.WaitForLine("ready"));

    // Waiting for each exit before the next step makes sure both detaches are over when go3 lets
    // the third process count again: 3 - 2 = 1.
    Raise("go1");
    EXPECT_EQ(first.Wait().exitCode, 0);
    Raise("go2");
    EXPECT_EQ(second.Wait().exitCode, 0);
    EXPECT_TRUE(host::MachineExists(machine.name()));

    Raise("go3");
    ASSERT_TRUE(third.WaitForLine("AttachCount 1")) << third.seen;
    EXPECT_TRUE(third.WaitForLine("heap reachable mutex open")) << "two detaches free nothing";
    EXPECT_EQ(third.Wait().exitCode, 0);
    EXPECT_FALSE(host::MachineExists(machine.name())) << "the last detach removes the machine";
}

TEST_F(MachineTest, AKilledProcessIsDroppedFromTheRegistry) {
    HelperProcess victim = Start({"attach", "ready", "pause"});
    ASSERT_TRUE(victim.WaitForLine("ready")) << victim.seen;
    HelperProcess witness =
        Start({"attach", "ready", "await:" + Flag("check"), "show-registered", "show-count", "detach"});
    ASSERT_TRUE(witness.WaitForLine("ready"));
    // Signal 9 cannot be caught, so the victim never detaches. Wait makes sure it is gone before
    // the late process attaches and has to drop the dead entry.
    victim.Kill(9);
    victim.Wait();
    HelperProcess late = Start({"attach", "show-registered", "show-count", "detach"});
    // The witness and the late process; with the victim still registered it would be 3.
    EXPECT_TRUE(late.WaitForLine("registered 2")) << late.seen;
    EXPECT_TRUE(late.WaitForLine("AttachCount 2")) << "the killed process no longer counts: " << late.seen;
    EXPECT_EQ(late.Wait().exitCode, 0);
    Raise("check");
    EXPECT_TRUE(witness.WaitForLine("registered 1")) << witness.seen;
    EXPECT_EQ(witness.Wait().exitCode, 0);
    EXPECT_FALSE(host::MachineExists(machine.name()));
}

TEST_F(MachineTest, AMachineWhoseProcessesAllDiedIsRebuilt) {
    // The helper ends with its attachment in place, so the segment stays behind. Counting the dead
    // process along would give AttachCount 2 below.
    EXPECT_EQ(krldtest::RunHelper({"attach", "die"}, machine.Environment()).exitCode, 0);
    EXPECT_TRUE(host::MachineExists(machine.name())) << "a dead process cannot remove its machine";
    HelperProcess next = Start({"attach", "show-count", "show-registered", "detach"});
    EXPECT_TRUE(next.WaitForLine("AttachCount 1")) << "the next attach is a first attach: " << next.seen;
    EXPECT_TRUE(next.WaitForLine("registered 1"));
    EXPECT_EQ(next.Wait().exitCode, 0);
    EXPECT_FALSE(host::MachineExists(machine.name()));
}

// The keeper is needed: without it no live process would be left after the kill, and the next
// attach would build a new mutex instead of meeting the abandoned one. The time limits turn a
// deadlock into a failure.
TEST_F(MachineTest, AProcessKilledHoldingConfigMutexDoesNotDeadlockTheNext) {
    HelperProcess keeper = Start({"attach", "ready", "pause"});  // keeps the machine alive
    ASSERT_TRUE(keeper.WaitForLine("ready"));
    HelperProcess holder = Start({"attach", "lock", "lock", "ready", "pause"});  // held twice: recursive
    ASSERT_TRUE(holder.WaitForLine("ready")) << holder.seen;
    holder.Kill(9);
    holder.Wait();
    HelperProcess next = Start({"attach", "lock", "unlock", "lock", "unlock", "detach"});
    EXPECT_TRUE(next.WaitForLine("locked 0", 10000)) << next.seen;
    EXPECT_TRUE(next.WaitForLine("locked 0", 10000)) << "the repaired mutex stays usable: " << next.seen;
    EXPECT_EQ(next.Wait().exitCode, 0);
    keeper.Kill(9);
    keeper.Wait();
}

TEST_F(MachineTest, AProcessOfAnotherLayoutIsRefused) {
    HelperProcess owner = Start({"attach", "ready", "pause"});
    ASSERT_TRUE(owner.WaitForLine("ready"));
    HelperProcess foreign = Start({"attach-other-layout"});
    EXPECT_TRUE(foreign.WaitForLine("attach 11")) << foreign.seen;
    krldtest::HelperResult result = foreign.Wait();
    EXPECT_NE(result.output.find("another shared layout"), std::string::npos) << result.output;
    // The refusal did not disturb the machine.
    HelperProcess same = Start({"attach", "show-count", "detach"});
    // The owner and this process; the refused one must have left no trace in the count.
    EXPECT_TRUE(same.WaitForLine("AttachCount 2")) << same.seen;
    same.Wait();
    owner.Kill(9);
    owner.Wait();
}

TEST_F(MachineTest, ConfigMutexIsRecursiveAndReleasedAsOftenAsTaken) {
    HelperProcess holder =
        Start({"attach", "lock", "lock", "unlock", "ready", "await:" + Flag("release"), "unlock", "ready", "pause"});
    ASSERT_TRUE(holder.WaitForLine("ready")) << holder.seen;
    // The holder has locked twice and unlocked once, so one hold remains and the first try has to
    // run out. The second try is let go only after the holder's second unlock.
    HelperProcess other =
        Start({"attach", "try-lock-for:300", "ready", "await:" + Flag("again"), "try-lock-for:5000", "detach"});
    EXPECT_TRUE(other.WaitForLine("busy")) << "one release of two leaves it held: " << other.seen;
    ASSERT_TRUE(other.WaitForLine("ready"));
    Raise("release");
    ASSERT_TRUE(holder.WaitForLine("ready"));
    Raise("again");
    EXPECT_TRUE(other.WaitForLine("got")) << other.seen;
    EXPECT_EQ(other.Wait().exitCode, 0);
    holder.Kill(9);
    holder.Wait();
}

TEST_F(MachineTest, AFailedLaterAttachLeavesTheCountAsItWas) {
    HelperProcess owner = Start({"attach", "ready", "await:" + Flag("done"), "show-count", "detach"});
    ASSERT_TRUE(owner.WaitForLine("ready"));
    const char* faults[] = {"SharedMemory:1:once:8", "SharedMutex:1:once:6"};
    for (const char* fault : faults) {
        // A fresh copy for each round, so each helper gets one fault only. The owner stays
        // attached throughout, which makes both helpers later attaches rather than first ones.
        auto environment = machine.Environment();
        environment["KORALIND_FAULTS"] = fault;
        krldtest::HelperResult refused = krldtest::RunHelper({"attach"}, environment);
        EXPECT_EQ(refused.output.find("attach 0\n"), std::string::npos) << fault << ": " << refused.output;
    }
    Raise("done");
    EXPECT_TRUE(owner.WaitForLine("AttachCount 1")) << owner.seen;
    EXPECT_EQ(owner.Wait().exitCode, 0);
}

// The child gets the parent's attachment through fork without attaching itself. Were its exit to
// detach, the machine would lose its only registered process while the parent still uses it.
TEST_F(MachineTest, AForkedChildThatExitsLeavesItsParentAttached) {
    HelperProcess parent =
        Start({"attach", "fork-child-exits", "show-registered", "show-count", "show-blocks", "detach"});
    EXPECT_TRUE(parent.WaitForLine("child exited")) << parent.seen;
    EXPECT_TRUE(parent.WaitForLine("registered 1")) << parent.seen;
    EXPECT_TRUE(parent.WaitForLine("AttachCount 1")) << parent.seen;
    EXPECT_TRUE(parent.WaitForLine("heap reachable mutex open")) << parent.seen;
    EXPECT_EQ(parent.Wait().exitCode, 0);
    EXPECT_FALSE(host::MachineExists(machine.name()));
}

// A machine's name becomes part of file names under /dev/shm, so one that holds a path has to be
// turned away at attach.
TEST(MachineName, InvalidNamesAreRefusedWithAClearMessage) {
    krldtest::ScopedEnv name("KORALIND_MACHINE", "../escape");
    krldtest::HelperResult result = krldtest::RunHelper({"attach"});
    EXPECT_NE(result.output.find("attach 123"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("not valid"), std::string::npos) << result.output;
}

}  // namespace
