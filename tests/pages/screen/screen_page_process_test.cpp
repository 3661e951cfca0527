// The Screen page across processes: a page of another live process refuses
// this one; a notebook killed with its page up (or in the middle of opening
// it) never keeps the page from the machine: the detach on its behalf
// forgets its page, and a page opened before anyone detached it takes over.
#include <gtest/gtest.h>

#include <string>

#include "core/host/machine.h"
#include "core/shared_data.h"
#include "tests/pages/screen/screen_page_machine.h"

namespace screentest {
namespace {

using krldtest::PageHarness;

const uint32_t FLAG_ON = 1;

class ScreenPageProcessTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

::testing::AssertionResult PageForgotten() {
    const SharedData& shared = Shared();
    if (shared.ScreenPageWindow == 0 && shared.ScreenPageOwner == -1 && shared.ScreenPage.ready == 0 &&
        shared.ScreenPage.capabilitiesWindow == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "window " << shared.ScreenPageWindow << " owner " << shared.ScreenPageOwner
                                         << " ready " << shared.ScreenPage.ready;
}

// A helper with its page up, in another registry slot.
krldtest::HelperProcess StartPageHolder(PageMachine& machine) {
    return krldtest::StartPageHolder("open-screen-page", machine.machine().Environment());
}

TEST_F(ScreenPageProcessTest, APageOfAnotherProcessRefusesThisOne) {
    PageMachine machine;
    krldtest::HelperProcess holder = StartPageHolder(machine);
    ASSERT_TRUE(holder.WaitForLine("screen-page open")) << holder.seen;
    const SharedData& shared = Shared();
    const uint32_t window = shared.ScreenPageWindow;
    const int32_t owner = shared.ScreenPageOwner;
    ASSERT_NE(window, 0u);
    ASSERT_GE(owner, 0);
    ASSERT_NE(owner, host::OwnRegistrySlot());
    const uint32_t readyBefore = shared.ScreenPage.ready;
    const int32_t selectedBefore = shared.ScreenPage.selectedIndex;
    {
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, &FLAG_ON));
        EXPECT_EQ(EndedWith(page), std::optional<uint32_t>(1));
        page.Destroy();
    }
    EXPECT_EQ(shared.ScreenPageWindow, window);
    EXPECT_EQ(shared.ScreenPageOwner, owner);
    EXPECT_EQ(shared.ScreenPage.ready, readyBefore);
    EXPECT_EQ(shared.ScreenPage.selectedIndex, selectedBefore);
    holder.Kill();
    holder.Wait();
}

// Killed with its page up, or killed between taking the page and showing
// it: the next detach (or attach) drops the dead process and forgets its
// page, and a page opens again.
TEST_F(ScreenPageProcessTest, AKilledNotebooksPageIsForgottenWhenItIsDetached) {
    struct Case {
        const char* name;
        const char* stopAt;  // "" for a kill from outside once the page is up
    };
    const std::vector<Case> cases = {{"page up", ""}, {"killed while opening", "screen-page.claimed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine;
        const krldtest::HelperResult ended =
            krldtest::KillPageHolder("open-screen-page", "screen-page open", machine.machine().Environment(), c.stopAt);
        ASSERT_EQ(ended.signal, 9) << ended.output;
        ASSERT_GE(Shared().ScreenPageOwner, 0) << "the dead process still owns the page";
        EXPECT_FALSE(PageForgotten());
        const krldtest::HelperResult other = krldtest::RunHelper({"attach", "detach"}, machine.machine().Environment());
        ASSERT_EQ(other.exitCode, 0) << other.output;
        EXPECT_TRUE(PageForgotten());
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, &FLAG_ON));
        EXPECT_FALSE(EndedWith(page).has_value());
        EXPECT_EQ(Shared().ScreenPageWindow, page.dialog());
    }
}

// Nobody has detached the dead process yet: its lock is gone, so the page
// is taken over.
TEST_F(ScreenPageProcessTest, APageOfADeadProcessIsTakenOver) {
    PageMachine machine;
    krldtest::HelperProcess holder = StartPageHolder(machine);
    ASSERT_TRUE(holder.WaitForLine("screen-page open")) << holder.seen;
    holder.Kill();
    holder.Wait();
    ASSERT_GE(Shared().ScreenPageOwner, 0);
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    EXPECT_FALSE(EndedWith(page).has_value());
    EXPECT_EQ(Shared().ScreenPageWindow, page.dialog());
    EXPECT_EQ(Shared().ScreenPageOwner, host::OwnRegistrySlot());
    EXPECT_EQ(page.Items(1002).size(), 4u);
}

// A process that detaches with its page still up gives it up.
TEST_F(ScreenPageProcessTest, ADetachGivesUpTheProcesssPage) {
    PageMachine machine;
    krldtest::HelperProcess holder =
        krldtest::StartHelper({"attach", "open-screen-page", "detach", "pause"}, machine.machine().Environment());
    ASSERT_TRUE(holder.WaitForLine("screen-page open")) << holder.seen;
    ASSERT_TRUE(holder.WaitForLine("detach 0")) << holder.seen;
    EXPECT_TRUE(PageForgotten());
    holder.Kill();
    holder.Wait();
}

}  // namespace
}  // namespace screentest
