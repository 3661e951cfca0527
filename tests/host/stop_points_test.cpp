// Stop points kill the process at the chosen pass of the chosen point and
// nowhere else.
#include <csignal>
#include <cstdlib>

#include "core/host/stop_points.h"
#include "tests/support/test_support.h"

namespace {

// Runs the passes in a forked child with KORALIND_STOP_AT set; the number of
// passes it completed (its exit status), or -1 when it was killed.
int PassesInChild(const char* stopAt, int passes) {
    const krldtest::HelperResult child = krldtest::RunInChild([&] {
        setenv("KORALIND_STOP_AT", stopAt, 1);
        for (int i = 0; i < passes; ++i) host::StopPoint("test.point");
        host::StopPoint("test.other");
        return passes;
    });
    if (child.signal != 0) return child.signal == SIGKILL ? -1 : -2;
    return child.exitCode;
}

TEST(StopPoints, KillAtTheChosenPassOnly) {
    struct Case {
        const char* stopAt;
        int passes;
        int expected;
        const char* why;
    } cases[] = {
        {"", 3, 3, "no stop chosen"},
        {"test.point", 3, -1, "the first pass kills"},
        {"test.point:3", 3, -1, "the third pass kills"},
        {"test.point:4", 3, 3, "a pass never reached"},
        {"test.pointless", 3, 3, "another name, even with the same start"},
        {"test.other", 0, -1, "a point passed once at the end"},
    };
    for (const Case& c : cases) EXPECT_EQ(PassesInChild(c.stopAt, c.passes), c.expected) << c.why;
}

}  // namespace
