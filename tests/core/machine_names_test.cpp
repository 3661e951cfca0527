// Someone removes the machine's segment or lock file while processes run:
// the processes that attach afterwards make a machine of their own, the old
// processes' last exit leaves the new names alone, and each old process says
// at its detach that it was cut off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/host/machine.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::HelperProcess;
using krldtest::HelperResult;
using krldtest::TestMachine;

// Sets two generations of helper processes on one machine name and checks that neither gets in the
// other's way. Two old processes attach and park on a flag file, the files a RemovalCase names are
// unlinked, and a fresh process attaches and parks on a flag of its own. The old flag is raised
// first, so the old group leaves while the new one is still attached, and the checks on the names
// and on a later joiner fall between the two exits.
struct RemovalCase {
    const char* why;
    bool segment;        // remove /dev/shm/koralind-<machine>
    bool lockFile;       // remove /dev/shm/koralind-<machine>.lock
    const char* names;   // what the old processes then see
    const char* notice;  // what their detach line says was removed (%m: the machine)
};

class NamesRemoved : public ::testing::TestWithParam<RemovalCase> {
protected:
    std::string Flag(const std::string& name) const { return machine.root() + "/" + name; }
    std::string SegmentPath() const { return "/dev/shm/koralind-" + machine.name(); }
    std::string LockPath() const { return SegmentPath() + ".lock"; }
    TestMachine machine;
};

TEST_P(NamesRemoved, TheNewGroupKeepsItsMachineWhenTheOldOneExits) {
    const RemovalCase& c = GetParam();
    const std::vector<std::string> oldGroup = {"attach", "ready", "await:" + Flag("old-go"), "show-names", "detach"};
    HelperProcess first = krldtest::StartHelper(oldGroup, machine.Environment());
    ASSERT_TRUE(first.WaitForLine("ready")) << first.seen;
    HelperProcess second = krldtest::StartHelper(oldGroup, machine.Environment());
    ASSERT_TRUE(second.WaitForLine("ready")) << second.seen;

    // Unlinking takes away a name only: whatever the old processes have open or mapped stays
    // theirs. Both must be attached by now, or one of them would end up in the new group.
    if (c.segment) {
        ASSERT_EQ(unlink(SegmentPath().c_str()), 0);
    }
    if (c.lockFile) {
        ASSERT_EQ(unlink(LockPath().c_str()), 0);
    }

    HelperProcess fresh = krldtest::StartHelper(
        {"attach", "show-count", "ready", "await:" + Flag("new-go"), "show-count", "get-cfg", "show-names", "detach"},
        machine.Environment());
    // Joining the two old processes would print AttachCount 3, so a count of 1 shows that a
    // machine was built anew.
    ASSERT_TRUE(fresh.WaitForLine("AttachCount 1")) << "a machine of its own: " << fresh.seen;
    ASSERT_TRUE(fresh.WaitForLine("ready")) << fresh.seen;

    krldtest::WriteFile(Flag("old-go"), "");
    std::string what = c.notice;
    // The notices about both files hold %m twice, so the search runs until none is left. It starts
    // from the front each time, which ends only if the machine's name has no %m in it.
    for (size_t at; (at = what.find("%m")) != std::string::npos;) what.replace(at, 2, machine.name());
    const std::string notice = "koralind: machine '" + machine.name() + "': " + what +
                               " removed while this process was attached; processes that attached after that used "
                               "another copy of the machine, and neither saw the other's changes";
    // Pointers, so that Wait acts on the handles above. Both processes must give the notice, not
    // just the one whose detach is the old group's last.
    for (HelperProcess* old : {&first, &second}) {
        HelperResult result = old->Wait();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(std::string(c.names) + "\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(notice + "\n"), std::string::npos) << result.output;
    }
    EXPECT_TRUE(krldtest::FileExists(SegmentPath())) << "the old group's last exit left the new segment";
    EXPECT_TRUE(krldtest::FileExists(LockPath())) << "the old group's last exit left the new lock file";

    // The new group's machine is whole: a later process joins it.
    HelperResult joiner = krldtest::RunHelper({"attach", "show-count", "detach"}, machine.Environment());
    EXPECT_NE(joiner.output.find("AttachCount 2\n"), std::string::npos) << joiner.output;
    krldtest::WriteFile(Flag("new-go"), "");
    HelperResult last = fresh.Wait();
    EXPECT_EQ(last.exitCode, 0) << last.output;
    EXPECT_NE(last.output.find("names segment ours lock-file ours\n"), std::string::npos) << last.output;
    EXPECT_EQ(last.output.find("koralind:"), std::string::npos) << "its names were its own: " << last.output;
    EXPECT_FALSE(host::MachineExists(machine.name())) << "the new group's last exit removes its machine";
    EXPECT_FALSE(krldtest::FileExists(LockPath()));
}

// The LockFile case unlinks no segment, yet its old processes must see both names lost: the fresh
// process builds a machine of its own, and that machine's segment takes over the name. With only
// the segment removed, the lock file stays the one they share.
INSTANTIATE_TEST_SUITE_P(Table, NamesRemoved,
                         ::testing::Values(RemovalCase{"Segment", true, false, "names segment lost lock-file ours",
                                                       "its shared segment /dev/shm/koralind-%m was"},
                                           RemovalCase{"LockFile", false, true, "names segment lost lock-file lost",
                                                       "its shared segment /dev/shm/koralind-%m and its lock file "
                                                       "/dev/shm/koralind-%m.lock were"},
                                           RemovalCase{"Both", true, true, "names segment lost lock-file lost",
                                                       "its shared segment /dev/shm/koralind-%m and its lock file "
                                                       "/dev/shm/koralind-%m.lock were"}),
                         [](const ::testing::TestParamInfo<RemovalCase>& removal) {
                             return std::string(removal.param.why);
                         });

}  // namespace
