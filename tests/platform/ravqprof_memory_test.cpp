// Want of memory inside RAVQPROF: each allocation of a call, in turn, is made
// to throw std::bad_alloc (this program's own operator new, which the module
// uses too, armed on the test's thread only). No exception crosses the
// module's boundary: the call gives the failure value and leaves its lists
// valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "koralind_ravqprof.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/test_support.h"

namespace {

// A bound on the sweep, so that a call which fails however late the allocation is refused ends in
// a test failure and not in an endless loop.
constexpr uint32_t SWEEP_LIMIT = 5000;

// Display 1 has no monitor, while the names of the other two match the OEMString entries in
// MONITOR_DIF. A change to a name must be made in both texts.
const char* const DISPLAYS_TOML =
    "[[displays]]\nnumber = 2\nmonitor = \"Test Alpha\"\n"
    "[[displays]]\nnumber = 1\n"
    "[[displays]]\nnumber = 7\nmonitor = \"Test Beta\"\n";
const char* const MONITOR_DIF =
    "[Monitor]\nOEMString = \"Test Alpha\"\n[ModeInfo]\nXResolution = 640\n"
    "[Monitor]\nOEMString = \"Test Beta\"\n[ModeInfo]\nXResolution = 640\n";

// A list as the module formats it: its header, then whole items, each ended
// by its line feed, then its zero byte.
bool ValidList(const char* list, const char* header) {
    // The header alone passes as an empty list. Otherwise the last character must be a line feed,
    // so an item cut off halfway is noticed.
    if (std::strncmp(list, header, std::strlen(header)) != 0) return false;
    const size_t length = std::strlen(list);
    return length == std::strlen(header) || list[length - 1] == '\n';
}

class RavqprofMemoryTest : public ::testing::Test {
protected:
    RavqprofMemoryTest() : machine(DISPLAYS_TOML) {}

    void SetUp() override {
        // monitor.dif has to be in place before the module is loaded and asked for its data.
        krldtest::WriteFile(machine.cfg() + "/monitor.dif", MONITOR_DIF);
        char failName[256] = "";
        ASSERT_EQ(host::ModuleLoad(RAVQPROF_MODULE_NAME, failName, sizeof failName, &module), 0u) << failName;
        const char* entryNames[] = RAVQ_ENTRY_NAMES;
        void* slots[RAVQ_ENTRY_COUNT] = {};
        for (size_t i = 0; i < RAVQ_ENTRY_COUNT; ++i) {
            ASSERT_EQ(host::ModuleEntryByName(module, entryNames[i], &slots[i]), 0u) << entryNames[i];
        }
        static_assert(sizeof(RavqEntryPoints) == sizeof slots);
        // The addresses are copied over the struct in the order of RAVQ_ENTRY_NAMES, so its
        // members must stand in that same order. The size check above catches a differing count
        // but not two entries exchanged.
        std::memcpy(&rq, slots, sizeof rq);
        unsigned char a[8], b[128];
        // Prepares context, which the later call for the system's displays passes on. It runs
        // before any allocation is made to fail.
        ASSERT_EQ(rq.GetInstallData(a, b, context), 1u);
    }
    void TearDown() override {
        if (module != 0) {
            EXPECT_EQ(host::ModuleRelease(module), 0u);
        }
    }

    // Runs call with each of its allocations failing in turn, until a run
    // where none fails; check sees each result. Counts the runs that failed.
    template <typename Call, typename Check>
    uint32_t Sweep(Call call, Check check) {
        uint32_t failed = 0;
        // Allocations are numbered from 1, since 0 switches the failure off. A call that makes
        // three allocations fails in runs 1 to 3, passes in run 4 and gives a result of 3.
        uint32_t allocation = 1;
        for (; allocation < SWEEP_LIMIT; ++allocation) {
            SCOPED_TRACE(allocation);
            // Armed after SCOPED_TRACE and right before the call, so the trace's own allocations
            // are not counted.
            krldtest::FailAllocation(allocation);
            int64_t result = 0;
            try {
                result = call();
            } catch (...) {
                // Switched off before the failure is reported, because reporting allocates memory
                // too.
                krldtest::FailAllocation(0);
                ADD_FAILURE() << "an exception crossed the module's boundary";
                continue;
            }
            // Asked before check runs, so that allocations made by the checks cannot change the
            // answer.
            const bool reached = krldtest::AllocationFailureReached();
            check(result, reached);
            // The run without a failure is checked as well and is the last one, so the caller's
            // variables then hold the result of a complete call.
            if (!reached) break;
            ++failed;
        }
        EXPECT_LT(allocation, SWEEP_LIMIT) << "the sweep never reached a call without a failure";
        return failed;
    }

    platformtest::Machine machine;
    host::ModuleHandle module = 0;
    RavqEntryPoints rq{};
    unsigned char context[128] = {};
};

TEST_F(RavqprofMemoryTest, TheSystemsDisplaysGiveZeroAndValidListsWhenAnAllocationFails) {
    char numbers[RAVQ_LIST_SIZE], ids[RAVQ_LIST_SIZE], names[RAVQ_LIST_SIZE];
    char blockA[RAVQ_LIST_SIZE] = {}, blockB[RAVQ_LIST_SIZE] = {};
    int32_t count = 0;
    const uint32_t failed = Sweep(
        [&] {
            // Seven bytes are the six characters of the header and the zero byte. The lists are
            // reset in every run because the call fills them, and memcpy is used because the
            // failure is already armed here: an allocation by the test itself would be hit instead
            // of the module's.
            std::memcpy(numbers, "RQ640\n", 7);
            std::memcpy(ids, "RQ640\n", 7);
            std::memcpy(names, "RQ640\n", 7);
            return static_cast<int64_t>(
                rq.GetCurrentSystemData(context, &count, numbers, ids, names, blockA, blockB, 0));
        },
        [&](int64_t result, bool reached) {
            EXPECT_EQ(result, reached ? 0 : 1);
            for (const char* list : {numbers, ids, names}) EXPECT_TRUE(ValidList(list, "RQ640\n")) << list;
        });
    // Shows that the failure path was really taken; a call without allocations would pass the
    // sweep without testing anything.
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(count, 3);
}

TEST_F(RavqprofMemoryTest, AnItemAddedReplacedOrIndexedGivesTheFailureValueAndTheListAsItWas) {
    char list[RAVQ_LIST_SIZE];
    const std::string before = "RQ640\none\ntwo\n";
    // Runs while the failure is armed, so it copies from a string built beforehand and allocates
    // nothing.
    const auto reset = [&] { std::memcpy(list, before.c_str(), before.size() + 1); };
    // done is the value of a complete call and failure that of a call short of memory; after is
    // the list a complete call leaves.
    struct Case {
        const char* name;
        std::function<int64_t()> call;
        std::string after;
        int64_t done;
        int64_t failure;
    };
    // Items are counted from 0, so index 1 is "two". That makes 0 a valid index, and
    // RQGetListItemIndex reports failure as -1 where the others give 0. "p" sorts between "one"
    // and "two".
    const std::vector<Case> cases = {
        {"RQAddListItem", [&] { return static_cast<int64_t>(rq.AddListItem(list, "three")); }, before + "three\n", 1,
         0},
        {"RQUpdateListItem", [&] { return static_cast<int64_t>(rq.UpdateListItem(list, 1, "TWO")); },
         "RQ640\none\nTWO\n", 1, 0},
        {"RQInsertSortItem", [&] { return static_cast<int64_t>(rq.InsertSortItem(list, "p")); }, "RQ640\none\np\ntwo\n",
         1, 0},
        {"RQGetListItemIndex", [&] { return static_cast<int64_t>(rq.GetListItemIndex(list, "two")); }, before, 1, -1},
        {"RQGetListCount", [&] { return static_cast<int64_t>(rq.GetListCount(list)); }, before, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t failed = Sweep(
            [&] {
                reset();
                return c.call();
            },
            [&](int64_t result, bool reached) {
                EXPECT_EQ(result, reached ? c.failure : c.done);
                // A failed call must leave the list exactly as reset made it, with no half-written
                // item. The calls that only read expect the same text either way.
                EXPECT_EQ(std::string(list), reached ? before : c.after);
            });
        EXPECT_GT(failed, 0u);
    }
}

}  // namespace
