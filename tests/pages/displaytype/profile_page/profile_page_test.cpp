// The profile page through the page harness, opened as the notebook opens
// it, with the recording service: which display is checked, the labels and
// the lists the worker fills, the writes of a button and of a list, Undo,
// Default and Alt+Backspace, five and more than eight displays, no display,
// and a dialog made where no page-data query offered the page.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/profile_page_internal.h"
#include "tests/pages/displaytype/profile_page/profile_machine.h"

namespace profiletest {
namespace {

using krldtest::PageHarness;
using Lines = std::vector<std::string>;

const std::string MODELS =
    "model M-A|Alder 15\n"
    "model M-B|Birch 17\n";
const Lines MODEL_ITEMS = {"Alder 15", "Birch 17", "Unknown monitor"};

std::string Displays(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "display " + line + "\n";
    return text;
}

// The choice buttons checked, by display.
std::vector<int> Checked(const PageHarness& page) {
    std::vector<int> checked;
    for (int k = 0; k < 8; ++k) {
        if (page.State(static_cast<uint16_t>(3200 + k)).check == KRLD_CHECK_ON) checked.push_back(k);
    }
    return checked;
}

std::vector<int> ShownGroups(const PageHarness& page) {
    std::vector<int> shown;
    for (int k = 0; k < 8; ++k) {
        const bool button = page.State(static_cast<uint16_t>(3200 + k)).visible;
        const bool list = page.State(static_cast<uint16_t>(3300 + k)).visible;
        EXPECT_EQ(button, list) << "group " << k;
        if (button) shown.push_back(k);
    }
    return shown;
}

Lines Writes(const ProfileMachine& machine) { return machine.Calls("RAVQ_WriteProfile"); }

std::string Write(const std::string& numbers, const std::string& ids, const std::string& names,
                  const std::string& selection, int count = 2) {
    return "RAVQ_WriteProfile ProfileContext count=" + std::to_string(count) + " numbers=[" + numbers + "] ids=[" +
           ids + "] names=[" + names + "] selection=" + selection;
}

class ProfilePageTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

TEST_F(ProfilePageTest, WithoutAProfileTheFirstDisplayWithAKnownMonitorIsCheckedAndNothingIsWritten) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|FFFF|Unknown monitor", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_EQ(Checked(page), (std::vector<int>{1}));
    EXPECT_EQ(Shared().ProfilePage.DisplaySelection[0], 2);
    EXPECT_EQ(page.State(3200).text, "~1") << "the number is the button's mnemonic";
    EXPECT_EQ(page.State(3201).text, "~2");
    EXPECT_EQ(ShownGroups(page), (std::vector<int>{0, 1}));
    EXPECT_EQ(page.Items(3300), MODEL_ITEMS);
    EXPECT_EQ(page.Items(3301), MODEL_ITEMS);
    EXPECT_EQ(page.State(3300).selection, 2) << "\"FFFF\" is the unknown monitor's item";
    EXPECT_EQ(page.State(3301).selection, 1);
    for (uint16_t id : {3104, 3105, 3404, 3405, 3406, 3407}) EXPECT_FALSE(page.State(id).visible) << id;
    EXPECT_TRUE(Writes(machine).empty());
    // Enter and Esc never end the page: every command stops there.
    EXPECT_TRUE(page.PressVirtualKey(KRLD_VK_ESC));
    EXPECT_FALSE(page.EndedWith().has_value());
    EXPECT_TRUE(Writes(machine).empty());
    EXPECT_TRUE(CloseProfilePage(page)) << "the destruction releases the service";
    EXPECT_EQ(machine.Calls().back(), "unload");
}

TEST_F(ProfilePageTest, AProfileNamingADisplayThatIsGoneChecksTheFirstWithAKnownMonitor) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 5 3\n" + Displays({"1|FFFF|Unknown monitor", "2|M-B|Birch 17", "3|M-A|Alder 15"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_EQ(Checked(page), (std::vector<int>{1}));
    EXPECT_EQ(Shared().ProfilePage.DisplaySelection[0], 2);
    EXPECT_EQ(Shared().ProfilePage.DisplaySelection[1], 3) << "the second word is kept";
    EXPECT_TRUE(Writes(machine).empty());
}

TEST_F(ProfilePageTest, AProfilesDisplayIsChecked) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 3 9\n" + Displays({"+1|M-A|Alder 15", "2|M-B|Birch 17", "3|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_EQ(Checked(page), (std::vector<int>{2}));
    EXPECT_EQ(Shared().ProfilePage.DisplaySelection[0], 3);
    EXPECT_EQ(page.State(3200).text, "~+1");
}

TEST_F(ProfilePageTest, ClickingTheSelectedDisplayWritesNothingAnotherWritesOnce) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 7\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    ASSERT_EQ(Checked(page), (std::vector<int>{0}));
    EXPECT_TRUE(page.Click(3200));
    EXPECT_TRUE(Writes(machine).empty());
    EXPECT_FALSE(page.State(3407).visible);
    EXPECT_TRUE(page.Click(3201));
    EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-A|M-B", "Alder 15|Birch 17", "2,7")}));
    EXPECT_EQ(Checked(page), (std::vector<int>{1}));
    EXPECT_TRUE(page.State(3407).visible);
    EXPECT_TRUE(page.DoubleClick(3200)) << "a double click names a display as a click does";
    EXPECT_EQ(Writes(machine).size(), 2u);
    EXPECT_EQ(Writes(machine).back(), Write("1|2", "M-A|M-B", "Alder 15|Birch 17", "1,7"));
}

TEST_F(ProfilePageTest, PickingTheMonitorADisplayHasWritesNothingTheUnknownItemStoresFFFF) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    machine.ForgetCalls();
    EXPECT_TRUE(page.SelectItem(3300, 0));
    EXPECT_TRUE(Writes(machine).empty());
    EXPECT_TRUE(machine.Calls("RQUpdateListItem").empty());
    EXPECT_FALSE(page.State(3407).visible);
    EXPECT_TRUE(page.SelectItem(3301, 2));
    EXPECT_EQ(machine.Calls("RQUpdateListItem"), (Lines{"RQUpdateListItem DisplayMonitorIds 1 FFFF",
                                                        "RQUpdateListItem DisplayMonitorNames 1 Unknown monitor"}));
    EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-A|FFFF", "Alder 15|Unknown monitor", "1,0")}));
    EXPECT_TRUE(page.State(3407).visible);
    EXPECT_EQ(Checked(page), (std::vector<int>{0})) << "the selected display stays";
}

// Undo and Alt+Backspace: the selection and the three display lists as the
// page was offered, the controls renewed, one write, the notice hidden.
TEST_F(ProfilePageTest, UndoRestoresWhatWasOfferedAndWritesOnce) {
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "Alt+Backspace" : "Undo");
        ProfileMachineSetup setup;
        setup.knobs = "profile 1 1 4\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
        ProfileMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        EXPECT_TRUE(page.Click(3201));
        EXPECT_TRUE(page.SelectItem(3300, 1));
        EXPECT_TRUE(page.SelectItem(3301, 2));
        ASSERT_EQ(Writes(machine).size(), 3u);
        ASSERT_TRUE(page.State(3407).visible);
        machine.ForgetCalls();
        if (key) {
            EXPECT_TRUE(page.PressKey(KRLD_KEY_VIRTUAL | KRLD_KEY_ALT | KRLD_KEY_UP, 0, KRLD_VK_BACKSPACE));
            EXPECT_EQ(page.FocusId(), 3401);
        } else {
            EXPECT_TRUE(page.Click(3401));
        }
        EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-A|M-B", "Alder 15|Birch 17", "1,4")}));
        EXPECT_FALSE(page.State(3407).visible);
        EXPECT_EQ(Checked(page), (std::vector<int>{0}));
        EXPECT_EQ(page.State(3300).selection, 0);
        EXPECT_EQ(page.State(3301).selection, 1);
        EXPECT_EQ(page.Items(3300), MODEL_ITEMS) << "the lists keep their items";
        EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 0u);
        EXPECT_TRUE(machine.Calls("RQUpdateListItem").empty()) << "the renewal is no change of the user's";
    }
}

TEST_F(ProfilePageTest, DefaultShowsTheSystemsOwnMonitorsAndWritesOnce) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 2 6\n" + Displays({"1|M-A|Alder 15", "2|FFFF|Unknown monitor"}) +
                  "profiled 1|M-B|Birch 17\nprofiled 2|M-A|Alder 15\n" + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    ASSERT_EQ(Checked(page), (std::vector<int>{1}));
    ASSERT_EQ(page.State(3300).selection, 1);
    ASSERT_EQ(page.State(3301).selection, 0);
    EXPECT_TRUE(page.SelectItem(3300, 0));
    ASSERT_TRUE(page.State(3407).visible);
    machine.ForgetCalls();
    EXPECT_TRUE(page.Click(3402));
    EXPECT_EQ(machine.Calls("RAVQ_GetCurrentSystemData").size(), 1u);
    EXPECT_EQ(machine.Calls("RAVQ_GetCurrentSystemData")[0].substr(
                  machine.Calls("RAVQ_GetCurrentSystemData")[0].rfind(' ') + 1),
              "use=0");
    EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-A|FFFF", "Alder 15|Unknown monitor", "1,6")}));
    EXPECT_EQ(Checked(page), (std::vector<int>{0})) << "without the profile: the first display with a known monitor";
    EXPECT_EQ(page.State(3300).selection, 0);
    EXPECT_EQ(page.State(3301).selection, 2);
    EXPECT_EQ(Shared().ProfilePage.ProfileValid, 1u);
    EXPECT_FALSE(page.State(3407).visible);
}

TEST_F(ProfilePageTest, FiveDisplaysShowFiveGroupsAndTheSecondHeadingOnTheNewerHost) {
    for (uint32_t minor : {40u, 30u}) {
        SCOPED_TRACE(minor);
        ProfileMachineSetup setup;
        setup.minor = minor;
        setup.knobs = Displays({"1|M-A|a", "2|M-A|a", "3|M-A|a", "4|M-A|a", "5|M-B|b"}) + MODELS;
        ProfileMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        EXPECT_EQ(ShownGroups(page), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(page.State(3104).visible, minor == 40);
        EXPECT_EQ(page.State(3105).visible, minor == 40);
        EXPECT_EQ(page.State(3204).text, "~5");
        EXPECT_EQ(page.State(3304).selection, 1);
    }
}

TEST_F(ProfilePageTest, MoreThanEightDisplaysShowEightAndWriteTheFullCount) {
    std::vector<std::string> displays;
    for (int d = 1; d <= 10; ++d) displays.push_back(std::to_string(d) + "|M-A|Alder 15");
    ProfileMachineSetup setup;
    setup.knobs = Displays(displays) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_EQ(ShownGroups(page), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(page.State(3207).text, "~8");
    EXPECT_TRUE(page.Click(3203));
    const Lines writes = Writes(machine);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].substr(0, writes[0].find(" numbers=")), "RAVQ_WriteProfile ProfileContext count=10");
}

TEST_F(ProfilePageTest, NoDisplayHidesEveryGroupAndShowsTheNotice) {
    ProfileMachineSetup setup;
    setup.knobs = MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_TRUE(page.PumpUntil([&] { return page.State(3406).visible; }));
    EXPECT_TRUE(ShownGroups(page).empty());
    EXPECT_TRUE(Checked(page).empty());
    EXPECT_TRUE(Writes(machine).empty());
}

// When no display has a known monitor the first display is checked; the
// search stays among the displays the service counts, whatever its lists
// hold beyond them.
TEST_F(ProfilePageTest, NoKnownMonitorChecksTheFirstDisplay) {
    struct Case {
        const char* name;
        std::string knobs;
        std::vector<int> groups;
        int32_t selection;
    };
    const std::vector<Case> cases = {
        {"every display unknown", Displays({"4|FFFF|u", "5|FFFFX|u", "6|FFFF|u"}), {0, 1, 2}, 4},
        {"a known monitor past the count",
         "count 2\n" + Displays({"1|FFFF|u", "2|FFFF|u", "3|M-A|Alder 15"}),
         {0, 1},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileMachineSetup setup;
        setup.knobs = c.knobs + MODELS;
        ProfileMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        EXPECT_EQ(ShownGroups(page), c.groups);
        EXPECT_EQ(Checked(page), (std::vector<int>{0}));
        EXPECT_EQ(Shared().ProfilePage.DisplaySelection[0], c.selection);
        EXPECT_TRUE(Writes(machine).empty());
    }
}

// A dialog with the procedure in a process whose page-data query did not
// offer the page holds no service: it ends and never calls one.
TEST_F(ProfilePageTest, APageWithoutTheServiceEndsAndCallsNothing) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|M-A|Alder 15"}) + MODELS;
    ProfileMachine machine(setup);
    // The machine's data as another process's query left it.
    ProfilePageData& data = Shared().ProfilePage;
    data.DisplayCount = 2;
    data.ProfileValid = 1;
    std::strcpy(data.DisplayNumbers, "1\n2\n");
    PageHarness page;
    ASSERT_TRUE(page.Load(3100, RAVQ_DisplayTypeDlgProc));
    EXPECT_EQ(page.EndedWith(), std::optional<uint32_t>(1u));
    (void)page.Click(3401);
    (void)page.SelectItem(3300, 0);
    page.Destroy();
    EXPECT_TRUE(machine.Calls().empty());
    EXPECT_FALSE(ServiceLoaded());
}

// While the page is busy (filled or renewed by the program) the buttons
// and lists are not the user's.
TEST_F(ProfilePageTest, NotificationsWhileBusyAreIgnored) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    Shared().ProfilePage.ProfilePageBusy = 1;
    EXPECT_TRUE(page.Click(3201));
    EXPECT_TRUE(page.SelectItem(3300, 1));
    EXPECT_TRUE(Writes(machine).empty());
    EXPECT_TRUE(machine.Calls("RQUpdateListItem").empty());
    EXPECT_FALSE(page.State(3407).visible);
    Shared().ProfilePage.ProfilePageBusy = 0;
    EXPECT_TRUE(page.SelectItem(3300, 2));
    EXPECT_EQ(Writes(machine).size(), 1u);
}

// A page whose worker cannot be started fills itself.
TEST_F(ProfilePageTest, WithoutAWorkerThePageFillsItself) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|FFFF|Unknown monitor", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    host::FaultSet({host::Role::Threads, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_TRUE(host::FaultStruck());
    host::FaultClear();
    EXPECT_EQ(ShownGroups(page), (std::vector<int>{0, 1}));
    EXPECT_EQ(Checked(page), (std::vector<int>{1}));
    EXPECT_EQ(page.Items(3301), MODEL_ITEMS);
    EXPECT_FALSE(page.State(3404).visible);
    EXPECT_TRUE(CloseProfilePage(page));
}

// A page destroyed while its worker waits for the page's thread: the worker
// holds the service until it ends, then gives it back. The worker's first
// show of a notice waits for the page's thread, which the test holds until
// the page is gone.
TEST_F(ProfilePageTest, APageDestroyedWhileItsWorkerRunsLeavesItTheService) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_EQ(AskPageData().result, 1u);
    const KrldWindowSystemApi* api = page.api();
    const KrldWindow dialog = api->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, RAVQ_DisplayTypeDlgProc,
                                              page.resourceFile().c_str(), 3100, nullptr);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(displaytype::ProfileWorkerRunning(dialog));
    api->DestroyWindow(dialog);
    EXPECT_TRUE(ServiceLoaded()) << "the worker still uses the service";
    EXPECT_TRUE(page.PumpUntil([] { return !ServiceLoaded(); })) << "the worker gives it back when it ends";
    EXPECT_EQ(machine.Calls().back(), "unload");
    EXPECT_FALSE(displaytype::ProfileWorkerRunning(dialog));
}

// Two offers in one process: each page holds its own reference, so the
// first page's destruction leaves the second its service.
TEST_F(ProfilePageTest, TwoPagesOfOneProcessEachHoldTheService) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness first;
    ASSERT_TRUE(OpenProfilePage(first));
    {
        PageHarness second;
        ASSERT_TRUE(OpenProfilePage(second));
        first.Destroy();
        EXPECT_TRUE(ServiceLoaded());
        EXPECT_TRUE(second.Click(3201));
        EXPECT_EQ(Writes(machine).size(), 1u);
        EXPECT_TRUE(CloseProfilePage(second));
    }
}

// A service call that throws in the worker ends the fill as a failure: the
// page is no longer busy, the busy notices go and the worker gives the
// service back as when it ends normally.
TEST_F(ProfilePageTest, AWorkerEndedByAnExceptionLeavesThePageIdleAndGivesTheServiceBack) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS + "throw RQGetListCount\n";
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_FALSE(machine.Calls("RQGetListCount").empty()) << "the worker reached the throwing call";
    EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 0u);
    EXPECT_FALSE(page.State(3404).visible);
    EXPECT_FALSE(page.State(3405).visible);
    page.Destroy();
    EXPECT_FALSE(ServiceLoaded()) << "the service went with the page";
}

// Undo and Default whose service call throws still end the busy time: the
// next click is the user's again.
TEST_F(ProfilePageTest, UndoOrDefaultEndedByAnExceptionLeaveThePageIdle) {
    struct Case {
        uint16_t button;
        const char* entry;
    };
    for (const Case& c : {Case{3401, "RAVQ_WriteProfile"}, Case{3402, "RAVQ_GetCurrentSystemData"}}) {
        SCOPED_TRACE(c.entry);
        ProfileMachineSetup setup;
        const std::string knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
        setup.knobs = knobs;
        ProfileMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        machine.ForgetCalls();
        machine.SetKnobs(knobs + "throw " + c.entry + "\n");
        EXPECT_TRUE(page.Click(c.button));
        EXPECT_EQ(machine.Calls(c.entry).size(), 1u) << "the call that threw";
        EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 0u);
        machine.SetKnobs(knobs);
        machine.ForgetCalls();
        EXPECT_TRUE(page.Click(3201));
        EXPECT_EQ(Writes(machine).size(), 1u) << "the click after is handled";
    }
}

// A service call that throws while the page-data query reads the service's
// data gives no page and keeps no reference: the service goes.
TEST_F(ProfilePageTest, AQueryWhoseServiceThrowsGivesNoPageAndReleasesTheService) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|M-A|Alder 15"}) + MODELS + "throw RAVQ_GetDIFData\n";
    ProfileMachine machine(setup);
    EXPECT_EQ(AskPageData().result, 0u);
    EXPECT_EQ(machine.Calls("RAVQ_GetDIFData").size(), 1u);
    EXPECT_FALSE(ServiceLoaded());
    EXPECT_EQ(machine.Calls().back(), "unload");
}

// A display whose identifier is none of the models' selects no item; Undo's
// renewal clears a selection the user made in that list.
TEST_F(ProfilePageTest, AnIdentifierNoModelHasSelectsNothingAndTheRenewalClearsAPick) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-Z|Zed 19", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_EQ(page.State(3300).selection, -1);
    EXPECT_EQ(page.State(3301).selection, 1);
    EXPECT_TRUE(page.SelectItem(3300, 0));
    ASSERT_EQ(page.State(3300).selection, 0);
    EXPECT_TRUE(page.Click(3401));
    EXPECT_EQ(page.State(3300).selection, -1) << "M-Z again, which no item is";
    EXPECT_EQ(Writes(machine).back(), Write("1|2", "M-Z|M-B", "Zed 19|Birch 17", "1,0"));
}

// Undo restores the selection and the lists, not the count: after Default
// reported a third display, Undo writes the three.
TEST_F(ProfilePageTest, UndoKeepsTheDisplayCount) {
    ProfileMachineSetup setup;
    const std::string two = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    setup.knobs = two;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    machine.SetKnobs(two + Displays({"3|M-A|Alder 15"}));
    EXPECT_TRUE(page.Click(3402));
    ASSERT_EQ(Shared().ProfilePage.DisplayCount, 3);
    machine.ForgetCalls();
    EXPECT_TRUE(page.Click(3401));
    EXPECT_EQ(Shared().ProfilePage.DisplayCount, 3);
    EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-A|M-B", "Alder 15|Birch 17", "1,0", 3)}));
}

// Default whose system query fails goes on as if it had answered: the
// lists as they are, renewed, written once, the notice hidden.
TEST_F(ProfilePageTest, DefaultIgnoresAFailingSystemQuery) {
    ProfileMachineSetup setup;
    const std::string knobs = "profile 1 2 5\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    setup.knobs = knobs;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_TRUE(page.SelectItem(3300, 1));
    ASSERT_TRUE(page.State(3407).visible);
    machine.SetKnobs("system 0\n" + knobs);
    machine.ForgetCalls();
    EXPECT_TRUE(page.Click(3402));
    EXPECT_EQ(machine.Calls("RAVQ_GetCurrentSystemData").size(), 1u);
    EXPECT_EQ(Writes(machine), (Lines{Write("1|2", "M-B|M-B", "Birch 17|Birch 17", "1,5")}));
    EXPECT_EQ(Checked(page), (std::vector<int>{0})) << "without the profile: the first display with a known monitor";
    EXPECT_EQ(page.State(3300).selection, 1);
    EXPECT_EQ(Shared().ProfilePage.ProfileValid, 1u);
    EXPECT_FALSE(page.State(3407).visible);
}

// Only Alt with the virtual-key flag and Backspace is Undo.
TEST_F(ProfilePageTest, BackspaceWithoutAltOrWithoutTheVirtualFlagDoesNothing) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_TRUE(page.SelectItem(3300, 1));
    machine.ForgetCalls();
    const uint32_t focus = page.FocusId();
    // Sent as they come: the window system's input sets the virtual-key
    // flag for every virtual key.
    const KrldWindowSystemApi* api = page.api();
    const KrldParam backspace = static_cast<KrldParam>(KRLD_VK_BACKSPACE) << 16;
    (void)api->SendMessage(page.dialog(), KRLD_MSG_CHAR, KRLD_KEY_VIRTUAL | KRLD_KEY_UP, backspace);
    (void)api->SendMessage(page.dialog(), KRLD_MSG_CHAR, KRLD_KEY_ALT | KRLD_KEY_UP, backspace);
    (void)page.Pump();
    EXPECT_TRUE(Writes(machine).empty());
    EXPECT_EQ(page.FocusId(), focus);
    EXPECT_TRUE(page.State(3407).visible);
    EXPECT_EQ(page.State(3300).selection, 1);
}

// Leaving the page and closing it write nothing: the service's calls after
// the page opened hold no write.
TEST_F(ProfilePageTest, DeactivationAndDestructionWriteNothing) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 1 0\n" + Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS;
    ProfileMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    EXPECT_TRUE(page.SelectItem(3300, 1));
    machine.ForgetCalls();
    EXPECT_TRUE(page.Deactivate());
    EXPECT_TRUE(CloseProfilePage(page));
    EXPECT_EQ(machine.Calls(), (Lines{"unload"}));
}

// The page's procedure with the notices first set as the template does not
// have them: the busy notices hidden, the change notice shown.
KrldResult ProcedureWithNoticesTurned(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        const KrldWindowSystemApi* api = QueryWindowSystem();
        for (uint16_t id : {3404, 3405}) api->ShowWindow(api->WindowFromId(window, id), 0);
        api->ShowWindow(api->WindowFromId(window, 3407), 1);
    }
    return RAVQ_DisplayTypeDlgProc(window, message, first, second);
}

// The initialisation hides the change notice; the worker shows both busy
// notices while it fills (held in the service's list count) and hides them
// when it is done.
TEST_F(ProfilePageTest, TheWorkerShowsTheBusyNoticesWhileItFills) {
    ProfileMachineSetup setup;
    setup.knobs = Displays({"1|M-A|Alder 15", "2|M-B|Birch 17"}) + MODELS + "hold RQGetListCount\n";
    ProfileMachine machine(setup);
    ASSERT_EQ(AskPageData().result, 1u);
    PageHarness page;
    ASSERT_TRUE(page.Load(3100, ProcedureWithNoticesTurned));
    EXPECT_FALSE(page.State(3407).visible) << "the initialisation hides the change notice";
    ASSERT_TRUE(page.PumpUntil([&] { return !machine.Calls("RQGetListCount").empty(); }));
    EXPECT_TRUE(page.State(3404).visible);
    EXPECT_TRUE(page.State(3405).visible);
    EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 1u);
    machine.machine().Write("ravqprof_go", "");
    EXPECT_TRUE(page.PumpUntil([&] { return !displaytype::ProfileWorkerRunning(page.dialog()); }));
    EXPECT_FALSE(page.State(3404).visible);
    EXPECT_FALSE(page.State(3405).visible);
    EXPECT_EQ(ShownGroups(page), (std::vector<int>{0, 1}));
    EXPECT_TRUE(CloseProfilePage(page));
}

}  // namespace
}  // namespace profiletest
