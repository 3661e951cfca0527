// The profile page end to end with the real profile service RAVQPROF on a
// machine with two displays: the service reads them from the machine
// description and its models from "monitor.dif"; the page's changes land in
// the service's profile, which the next offer of the page shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "tests/config/config_fixture.h"
#include "tests/pages/displaytype/profile_page/profile_machine.h"

namespace profiletest {
namespace {

using krldtest::PageHarness;

// NEVRALUX is not loaded, so the adapter's modes cannot be had and the
// database's monitors go to the profile form.
std::string TwoDisplayMachine() {
    return "[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n" + krldtest::ModulesToml() +
           "\n[display]\ndriver = \"KRLDSIM\"\nresolutions = [{ width = 640, height = 480, colors = 256, flags = 1 }, "
           "{ width = 1024, height = 768, colors = 256, flags = 1 }]\n"
           "\n[[displays]]\nnumber = 1\nmonitor = \"Corvane 17\"\n"
           "\n[[displays]]\nnumber = 2\n";
}

std::vector<int> Checked(const PageHarness& page) {
    std::vector<int> checked;
    for (int k = 0; k < 8; ++k) {
        if (page.State(static_cast<uint16_t>(3200 + k)).check == KRLD_CHECK_ON) checked.push_back(k);
    }
    return checked;
}

TEST(ProfilePageRealService, TwoDisplaysTheirChangesAndTheNextOffer) {
    krldtest::TestMachine machine(TwoDisplayMachine(), krldtest::TestMachine::Description::AsWritten);
    machine.Write("cfg/monitor.dif", configtest::StandardMonitorDif());
    ASSERT_EQ(machine.Attach(), 0u);
    const std::vector<std::string> models = {"Corvane 17", "Brenwick 15", "Unknown monitor"};
    {
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        EXPECT_EQ(page.State(3200).text, "~1");
        EXPECT_EQ(page.State(3201).text, "~2");
        EXPECT_FALSE(page.State(3202).visible);
        EXPECT_EQ(page.Items(3300), models);
        EXPECT_EQ(page.Items(3301), models);
        EXPECT_EQ(page.State(3300).selection, 0);
        EXPECT_EQ(page.State(3301).selection, 2) << "display 2 has no known monitor";
        EXPECT_EQ(Checked(page), (std::vector<int>{0})) << "no profile yet: the first display with a known monitor";
        EXPECT_FALSE(machine.Read("host.toml.ravqprof").has_value()) << "nothing is written until a change";
        EXPECT_TRUE(page.Click(3201));
        EXPECT_TRUE(page.SelectItem(3301, 1));
        EXPECT_TRUE(page.State(3407).visible);
        EXPECT_TRUE(machine.Read("host.toml.ravqprof").has_value());
        EXPECT_TRUE(CloseProfilePage(page));
    }
    {
        // The next offer reads the profile: display 2 selected, with its model.
        PageHarness page;
        ASSERT_TRUE(OpenProfilePage(page));
        EXPECT_EQ(Shared().ProfilePage.ProfileValid, 1u);
        EXPECT_EQ(Checked(page), (std::vector<int>{1}));
        EXPECT_EQ(page.State(3300).selection, 0);
        EXPECT_EQ(page.State(3301).selection, 1);
        // Default: the system's own monitors, the first display with a known one.
        EXPECT_TRUE(page.Click(3402));
        EXPECT_EQ(page.State(3301).selection, 2);
        EXPECT_EQ(Checked(page), (std::vector<int>{0}));
        EXPECT_FALSE(page.State(3407).visible);
        EXPECT_TRUE(CloseProfilePage(page));
    }
}

// Eight displays whose monitors' names nearly fill the 640-byte name list:
// seven of 79 characters and one short. Choosing the long model for the
// short one's display changes the identifier but the service refuses the
// name; the choice does not take: the lists stay as they were, nothing is
// written, no notice shows, and the list shows the display's monitor again.
TEST(ProfilePageRealService, AChoiceWhoseNameDoesNotFitTheListDoesNotTake) {
    const std::string longName(79, 'L');
    std::string toml = TwoDisplayMachine();
    toml = toml.substr(0, toml.find("\n[[displays]]"));
    for (int d = 1; d <= 8; ++d) {
        toml +=
            "\n[[displays]]\nnumber = " + std::to_string(d) + "\nmonitor = \"" + (d == 8 ? "Short" : longName) + "\"\n";
    }
    krldtest::TestMachine machine(toml, krldtest::TestMachine::Description::AsWritten);
    machine.Write("cfg/monitor.dif",
                  "[Monitor]\nOEMString = \"Short\"\n[ModeInfo]\nXResolution = 640\n"
                  "[Monitor]\nOEMString = \"" +
                      longName + "\"\n[ModeInfo]\nXResolution = 640\n");
    ASSERT_EQ(machine.Attach(), 0u);
    PageHarness page;
    ASSERT_TRUE(OpenProfilePage(page));
    const ProfilePageData& data = Shared().ProfilePage;
    ASSERT_EQ(data.DisplayCount, 8);
    ASSERT_EQ(page.Items(3307), (std::vector<std::string>{"Short", longName, "Unknown monitor"}));
    ASSERT_EQ(page.State(3307).selection, 0);
    const std::string ids(data.DisplayMonitorIds), names(data.DisplayMonitorNames);
    EXPECT_TRUE(page.SelectItem(3307, 1));
    EXPECT_EQ(std::string(data.DisplayMonitorIds), ids);
    EXPECT_EQ(std::string(data.DisplayMonitorNames), names);
    EXPECT_FALSE(machine.Read("host.toml.ravqprof").has_value()) << "nothing is written";
    EXPECT_FALSE(page.State(3407).visible);
    EXPECT_EQ(page.State(3307).selection, 0) << "the display's monitor is selected again";
    EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 0u);
    // A choice that fits still takes.
    EXPECT_TRUE(page.SelectItem(3300, 0));
    EXPECT_TRUE(machine.Read("host.toml.ravqprof").has_value());
    EXPECT_TRUE(page.State(3407).visible);
    EXPECT_TRUE(CloseProfilePage(page));
}

}  // namespace
}  // namespace profiletest
