// Want of memory under ordinal 1: each allocation of a run, in turn, is made
// to throw std::bad_alloc (this program's own operator new, armed on the
// test's thread only). The check answers 0 or 8, never lets the exception
// out, and leaves the termination queue free for the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "core/host/host_sessions.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/refresh/refresh_machine.h"
#include "tests/support/failing_allocation.h"

namespace refreshtest {
namespace {

constexpr const char QUEUE[] = "\\queues\\runkelf.que";
constexpr uint32_t SWEEP_LIMIT = 2000;

TEST(RefreshMemory, EveryAllocationOfARunFailingGivesZeroOrEightAndLeavesTheQueueFree) {
    RefreshSetup setup;
    setup.monitors = {{"Even 17", {{640, 480, 72}}}, {"Wide 21", {{640, 480, 60}, {1600, 1200, 60}}}};
    RefreshMachine machine(setup);
    // No terminal: the child starts in the background and shares nothing.
    krldtest::ScopedEnv output("REFRESH_CHILD_OUTPUT", std::nullopt);
    const uint32_t index = machine.Index("Wide 21");
    uint32_t failed = 0;
    uint32_t allocation = 1;
    for (; allocation < SWEEP_LIMIT; ++allocation) {
        SCOPED_TRACE(allocation);
        uint32_t result = 0;
        krldtest::FailAllocation(allocation);
        try {
            result = displaytype::CheckAdapterRefresh(index, 1);
        } catch (...) {
            krldtest::FailAllocation(0);
            ADD_FAILURE() << "an exception crossed ordinal 1";
            continue;
        }
        const bool reached = krldtest::AllocationFailureReached();
        if (!reached) {
            EXPECT_EQ(result, 0u) << "the run with nothing failing";
            break;
        }
        EXPECT_TRUE(result == 0 || result == host::ERROR_NOT_ENOUGH_MEMORY) << result;
        if (result != 0) ++failed;
        host::QueueHandle queue = 0;
        EXPECT_EQ(host::QueueCreate(QUEUE, &queue), 0u) << "the queue is still held";
        (void)host::QueueClose(queue);
    }
    EXPECT_LT(allocation, SWEEP_LIMIT) << "the sweep never reached a run without a failure";
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace refreshtest
