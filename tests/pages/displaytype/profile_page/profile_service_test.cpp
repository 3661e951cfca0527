// The profile service as the page-data query loads it and reads its data:
// LoadProfileService with each entry point missing in turn and with a module
// that does not load, LoadProfileData's call sequence and arguments, the
// saved copies QueryProfileSystemData takes, and the unknown monitor's item.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/profile_page/profile_machine.h"

namespace profiletest {
namespace {

using Lines = std::vector<std::string>;

// The tests index this table by look-up order: the first compares the pointer in slot i with the
// name at i, and the next expects a missing name at index i to end the load after i + 1 look-ups.
const char* const ENTRY_NAMES[RAVQ_ENTRY_COUNT] = RAVQ_ENTRY_NAMES;

// The profile line's last two numbers come back as the two selection words, 2 and 7. A display
// line holds number, monitor identifier and name; a model line holds identifier and name.
const std::string TWO_DISPLAYS =
    "profile 1 2 7\n"
    "display 1|M-A|Alder 15\n"
    "display 2|M-B|Birch 17\n"
    "model M-A|Alder 15\n"
    "model M-B|Birch 17\n";

// Compares the whole table with a value-initialised one, so a single pointer left behind by a load
// that stopped half way is noticed. The fields need not be named one by one.
bool NoEntries() {
    const RavqEntryPoints& entries = Process().ProfileEntries;
    const RavqEntryPoints none{};
    return std::memcmp(&entries, &none, sizeof entries) == 0;
}

// Makes a string of the characters up to the terminator, so that the checks compare contents and
// not addresses, and bytes beyond the terminator do not count. The buffer must be terminated.
std::string Text(const char* buffer) { return std::string(buffer); }

TEST(ProfileService, LoadsTheThirteenEntryPointsInOrder) {
    ProfileMachine machine;
    // The number of module calls checked below is exact, so counting has to start here, after the
    // machine is set up.
    host::FaultClear();
    ASSERT_EQ(displaytype::LoadProfileService(), 1u);
    EXPECT_EQ(host::FaultCallCount(host::Role::Modules), 1u + RAVQ_ENTRY_COUNT) << "one load, thirteen look-ups";
    const RavqEntryPoints& entries = Process().ProfileEntries;
    // Listed in the order of ENTRY_NAMES, because the loop below pairs the two by index. The casts
    // give the differently typed function pointers one type to compare.
    const void* const got[RAVQ_ENTRY_COUNT] = {
        reinterpret_cast<void*>(entries.GetInstallData),       reinterpret_cast<void*>(entries.GetProfileData),
        reinterpret_cast<void*>(entries.GetCurrentSystemData), reinterpret_cast<void*>(entries.GetDIFData),
        reinterpret_cast<void*>(entries.WriteProfile),         reinterpret_cast<void*>(entries.AddListItem),
        reinterpret_cast<void*>(entries.GetListCount),         reinterpret_cast<void*>(entries.GetListItem),
        reinterpret_cast<void*>(entries.GetListItemIndex),     reinterpret_cast<void*>(entries.GetMaxListItemLength),
        reinterpret_cast<void*>(entries.InsertListItem),       reinterpret_cast<void*>(entries.InsertSortItem),
        reinterpret_cast<void*>(entries.UpdateListItem)};
    for (uint32_t i = 0; i < RAVQ_ENTRY_COUNT; ++i) {
        void* expected = nullptr;
        // Each name is looked up again, independently of the loader, to get the address expected.
        // This needs the module handle, so it comes before the release, and it comes after the
        // count check because these look-ups are module calls too.
        ASSERT_EQ(host::ModuleEntryByName(Process().ProfileService, ENTRY_NAMES[i], &expected), 0u);
        EXPECT_EQ(got[i], expected) << ENTRY_NAMES[i];
    }
    displaytype::ReleaseProfileService();
    EXPECT_FALSE(ServiceLoaded());
    EXPECT_EQ(Process().ProfileService, 0u);
    EXPECT_TRUE(NoEntries());
    EXPECT_EQ(machine.Calls(), (Lines{"load", "unload"}));
}

// A missing entry point stops the look-ups there and leaves nothing loaded.
TEST(ProfileService, AMissingEntryPointRefusesTheServiceAndLeavesNothingLoaded) {
    // Every turn has a machine of its own, so the recorded calls and the knobs of one missing name
    // do not reach the next.
    for (uint32_t missing = 0; missing < RAVQ_ENTRY_COUNT; ++missing) {
        SCOPED_TRACE(ENTRY_NAMES[missing]);
        ProfileMachineSetup setup;
        setup.knobs = std::string("missing ") + ENTRY_NAMES[missing] + "\n";
        ProfileMachine machine(setup);
        host::FaultClear();
        EXPECT_EQ(displaytype::LoadProfileService(), 0u);
        // With the first name missing (index 0) this is 2 calls, one load and one look-up; with
        // the last (index 12) it is 14, as many as a complete load makes.
        EXPECT_EQ(host::FaultCallCount(host::Role::Modules), 1u + (missing + 1))
            << "the load and the look-ups up to the missing one";
        EXPECT_FALSE(ServiceLoaded());
        EXPECT_EQ(Process().ProfileService, 0u);
        EXPECT_TRUE(NoEntries());
        EXPECT_EQ(machine.Calls(), (Lines{"load", "unload"}));
    }
}

TEST(ProfileService, AModuleThatDoesNotLoadGivesNoService) {
    krldtest::TempDir broken;
    krldtest::WriteFile(broken / "RAVQPROF.so", "not a module");
    ProfileMachineSetup setup;
    // The order matters: the directory with the unusable file comes first, and a service that
    // would load stands second. A loader that went on searching after the failure would therefore
    // succeed and fail this test.
    setup.modulePath = {broken.path(), RecordingServiceDirectory()};
    ProfileMachine machine(setup);
    EXPECT_EQ(displaytype::LoadProfileService(), 0u);
    EXPECT_FALSE(ServiceLoaded());
    EXPECT_EQ(Process().ProfileService, 0u);
    EXPECT_TRUE(NoEntries());
    EXPECT_TRUE(machine.Calls().empty()) << "the recording service behind it is never reached";
}

TEST(ProfileService, LoadProfileDataCallsTheServiceInOrderWithThePagesBuffers) {
    ProfileMachineSetup setup;
    setup.knobs = TWO_DISPLAYS;
    ProfileMachine machine(setup);
    ASSERT_EQ(displaytype::LoadProfileService(), 1u);
    EXPECT_EQ(displaytype::LoadProfileData(), 1u);
    // The unknown monitor is appended to both lists only after RAVQ_GetDIFData has filled them, so
    // it comes last at the same index in each: item 2 here, behind the two models. The system
    // query has use=1 because the profile was valid.
    EXPECT_EQ(machine.Calls(),
              (Lines{"load", "RAVQ_GetInstallData InstallBlockA InstallBlockB ProfileContext",
                     "RAVQ_GetProfileData ProfileContext ProfileBlockA ProfileBlockB DisplaySelection",
                     "RAVQ_GetCurrentSystemData ProfileContext DisplayCount DisplayNumbers DisplayMonitorIds "
                     "DisplayMonitorNames ProfileBlockA ProfileBlockB use=1",
                     "RAVQ_GetDIFData ProfileContext MonitorIds MonitorNames",
                     "RQAddListItem MonitorNames Unknown monitor", "RQAddListItem MonitorIds FFFF"}));
    const ProfilePageData& data = Shared().ProfilePage;
    EXPECT_EQ(data.ProfileValid, 1u);
    EXPECT_EQ(data.DisplaySelection[0], 2);
    EXPECT_EQ(data.DisplaySelection[1], 7);
    // Right after loading, the saved copies equal the live selection and display lists.
    EXPECT_EQ(data.SavedSelection[0], 2);
    EXPECT_EQ(data.SavedSelection[1], 7);
    EXPECT_EQ(data.DisplayCount, 2);
    EXPECT_EQ(Text(data.MonitorIds), "M-A\nM-B\nFFFF\n");
    EXPECT_EQ(Text(data.MonitorNames), "Alder 15\nBirch 17\nUnknown monitor\n");
    EXPECT_EQ(Text(data.SavedDisplayNumbers), "1\n2\n");
    EXPECT_EQ(Text(data.SavedDisplayMonitorIds), "M-A\nM-B\n");
    EXPECT_EQ(Text(data.SavedDisplayMonitorNames), "Alder 15\nBirch 17\n");
    displaytype::ReleaseProfileService();
}

TEST(ProfileService, WithoutAProfileTheSelectionIsNoneAndItsWordStays) {
    ProfileMachineSetup setup;
    setup.knobs = "display 1|M-A|Alder 15\n";
    ProfileMachine machine(setup);
    ASSERT_EQ(displaytype::LoadProfileService(), 1u);
    ProfilePageData& data = Shared().ProfilePage;
    // Two different values are planted to tell the words apart: the first must be replaced by -1,
    // the second must survive as 9.
    data.DisplaySelection[0] = 5;
    data.DisplaySelection[1] = 9;
    EXPECT_EQ(displaytype::QueryProfileSystemData(), 1u);
    EXPECT_EQ(data.ProfileValid, 0u);
    EXPECT_EQ(data.DisplaySelection[0], -1);
    EXPECT_EQ(data.DisplaySelection[1], 9);
    EXPECT_EQ(data.SavedSelection[0], -1);
    EXPECT_EQ(data.SavedSelection[1], 9);
    const Lines system = machine.Calls("RAVQ_GetCurrentSystemData");
    ASSERT_EQ(system.size(), 1u);
    // The text after the last space of the recorded call is its final argument.
    EXPECT_EQ(system[0].substr(system[0].rfind(' ') + 1), "use=0") << "the profile is not used";
    displaytype::ReleaseProfileService();
}

TEST(ProfileService, AFailedSystemQueryEmptiesTheSavedCopies) {
    ProfileMachineSetup setup;
    setup.knobs = "profile 1 2 7\nsystem 0\n";
    ProfileMachine machine(setup);
    ASSERT_EQ(displaytype::LoadProfileService(), 1u);
    ProfilePageData& data = Shared().ProfilePage;
    // Old text is planted in all three copies, so that finding them empty proves the failing query
    // cleared them.
    std::strcpy(data.SavedDisplayNumbers, "old\n");
    std::strcpy(data.SavedDisplayMonitorIds, "old\n");
    std::strcpy(data.SavedDisplayMonitorNames, "old\n");
    data.SavedSelection[0] = 4;
    data.SavedSelection[1] = 4;
    EXPECT_EQ(displaytype::QueryProfileSystemData(), 0u);
    // The profile itself was readable and named 2 and 7, yet the failure leaves -1 and 0 in the
    // saved selection, neither the profile's words nor the planted 4.
    EXPECT_EQ(data.SavedSelection[0], -1);
    EXPECT_EQ(data.SavedSelection[1], 0);
    EXPECT_EQ(Text(data.SavedDisplayNumbers), "");
    EXPECT_EQ(Text(data.SavedDisplayMonitorIds), "");
    EXPECT_EQ(Text(data.SavedDisplayMonitorNames), "");
    displaytype::ReleaseProfileService();
}

TEST(ProfileService, WithoutStringTwoTheUnknownMonitorIsAQuestionMark) {
    ProfileMachineSetup setup;
    setup.knobs = TWO_DISPLAYS;
    ProfileMachine machine(setup);
    ASSERT_EQ(displaytype::LoadProfileService(), 1u);
    // Set after the service is loaded and kept on from the first string call, so a second attempt
    // at the string would fail as well.
    host::FaultSet({host::Role::Strings, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_EQ(displaytype::LoadProfileData(), 1u);
    EXPECT_TRUE(host::FaultStruck());
    host::FaultClear();
    EXPECT_EQ(Text(Shared().ProfilePage.MonitorNames), "Alder 15\nBirch 17\n?\n");
    // Only the name falls back to the question mark. The identifier is still FFFF, at the same
    // index as its name.
    EXPECT_EQ(Text(Shared().ProfilePage.MonitorIds), "M-A\nM-B\nFFFF\n");
    displaytype::ReleaseProfileService();
}

}  // namespace
}  // namespace profiletest
