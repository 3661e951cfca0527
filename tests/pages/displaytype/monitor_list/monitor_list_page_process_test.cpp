// The monitor-list page across processes: a page of another live process
// refuses this one and keeps its state; a notebook killed with its page up,
// or in the middle of opening it, never keeps the page from the machine:
// the detach made on its behalf forgets the page, which then opens again.
#include <gtest/gtest.h>

#include <string>

#include "core/host/machine.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/monitor_list/monitor_list_support.h"

namespace monitorlisttest {
namespace {

using krldtest::PageHarness;
using screentest::PageMachine;

class MonitorListPageProcessTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

const DisplayTypePageState& Page() { return Shared().DisplayTypePage; }

krldtest::HelperProcess StartPageHolder(PageMachine& machine) {
    return krldtest::StartPageHolder("open-monitor-list-page", machine.machine().Environment());
}

TEST_F(MonitorListPageProcessTest, APageOfAnotherProcessRefusesThisOne) {
    PageMachine machine;
    krldtest::HelperProcess holder = StartPageHolder(machine);
    ASSERT_TRUE(holder.WaitForLine("monitor-list-page open")) << holder.seen;
    const int32_t owner = Page().DisplayTypePageOwner;
    ASSERT_GE(owner, 0);
    ASSERT_NE(owner, host::OwnRegistrySlot());
    const uint32_t configured = Shared().ConfiguredMonitorIndex;
    {
        PageHarness page;
        ASSERT_TRUE(page.Load(displaytype::DLG_MONITOR_LIST_NEWER, DIF_DisplayTypeDlgProc));
        ASSERT_TRUE(page.PumpUntil([] { return displaytype::MonitorListWorkerDone(); }));
        EXPECT_EQ(screentest::EndedWith(page), std::optional<uint32_t>(1));
        EXPECT_EQ(page.State(displaytype::ID_MONITOR_LIST).count, 0) << "the refused page filled its list";
        EXPECT_EQ(Page().MonitorListBusy, 0u);
        page.Destroy();
    }
    EXPECT_EQ(Page().DisplayTypePageOpen, 1u);
    EXPECT_EQ(Page().DisplayTypePageOwner, owner);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, configured) << "the refused page's destruction reset the indexes";
    // A detach while the page's process lives forgets nothing.
    const krldtest::HelperResult other = krldtest::RunHelper({"attach", "detach"}, machine.machine().Environment());
    ASSERT_EQ(other.exitCode, 0) << other.output;
    EXPECT_EQ(Page().DisplayTypePageOwner, owner);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, configured);
    holder.Kill();
    holder.Wait();
}

// Killed with its page up, or killed between claiming the page and filling
// it: while nobody has detached the dead process its page stands; the next
// attach (here a helper's attach and detach, as the next notebook's start
// would) drops it and forgets the page, and a page opens again.
TEST_F(MonitorListPageProcessTest, AKilledNotebooksPageIsForgottenAndOffersItselfAgain) {
    struct Case {
        const char* name;
        const char* stopAt;  // "" for a kill from outside once the page is up
    };
    const std::vector<Case> cases = {{"page up", ""}, {"killed while opening", "monitor-list-page.claimed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine;
        const krldtest::HelperResult ended = krldtest::KillPageHolder(
            "open-monitor-list-page", "monitor-list-page open", machine.machine().Environment(), c.stopAt);
        ASSERT_EQ(ended.signal, 9) << ended.output;
        ASSERT_EQ(Page().DisplayTypePageOpen, 1u) << "the dead process's page is not up";
        ASSERT_GE(Page().DisplayTypePageOwner, 0);
        // The dead page's pick and configured monitor.
        Shared().SelectedMonitorIndex = 0;
        Shared().ConfiguredMonitorIndex = 1;

        const krldtest::HelperResult other = krldtest::RunHelper({"attach", "detach"}, machine.machine().Environment());
        ASSERT_EQ(other.exitCode, 0) << other.output;
        EXPECT_EQ(Page().DisplayTypePageOpen, 0u);
        EXPECT_EQ(Page().DisplayTypePageOwner, -1);
        EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
        EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);

        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        EXPECT_EQ(Page().DisplayTypePageOpen, 1u);
        EXPECT_EQ(Page().DisplayTypePageOwner, host::OwnRegistrySlot());
        EXPECT_EQ(page.Items(displaytype::ID_MONITOR_LIST).size(), 2u);
    }
}

// A process that detaches with its page still up gives it up.
TEST_F(MonitorListPageProcessTest, ADetachGivesUpTheProcesssPage) {
    PageMachine machine;
    krldtest::HelperProcess holder =
        krldtest::StartHelper({"attach", "open-monitor-list-page", "detach", "pause"}, machine.machine().Environment());
    ASSERT_TRUE(holder.WaitForLine("monitor-list-page open")) << holder.seen;
    ASSERT_TRUE(holder.WaitForLine("detach 0")) << holder.seen;
    EXPECT_EQ(Page().DisplayTypePageOpen, 0u);
    EXPECT_EQ(Page().DisplayTypePageOwner, -1);
    holder.Kill();
    holder.Wait();
}

}  // namespace
}  // namespace monitorlisttest
