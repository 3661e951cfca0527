// QueryAdapterModes over the NEVRALUX service and IsBasicDisplay over the
// simulated display driver.
#include <cstring>

#include "config/adapter_modes.h"
#include "core/host/faults.h"
#include "core/host/machine_description.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

// Modes 11 and 12 drop out, leaving 13 and 14 as listed: 1024 x 768 stays ahead of 640 x 480, so
// nothing is sorted by size.
TEST(ConfigQueryAdapterModes, KeepsTheUsableModesInTheServicesOrder) {
    MachineFiles files;
    files.kelfData = KelfData("Filter Card", {
                                                 {11, 640, 480, 16, 4, 60},    // fewer than 8 bits per pixel
                                                 {12, 800, 600, 256, 8, 255},  // no known refresh rate
                                                 {13, 1024, 768, 256, 8, 70},
                                                 {14, 640, 480, 256, 8, 60},
                                             });
    ConfigMachine machine(files);
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = AdapterModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].ModeId, 13u);
    EXPECT_EQ(modes[1].ModeId, 14u);
    // The mode's row gives only the vertical rate, 60 Hz. A 640 x 480 picture at that rate scans
    // about 31.5 thousand lines a second, kept here as the whole number 31.
    EXPECT_EQ(modes[1].HorizontalRefresh, 31);
    ASSERT_FALSE(Shared().SharedAdapterInfo.IsNull());
    EXPECT_STREQ(Shared().SharedAdapterInfo->OEMString, "Filter Card");

    // Known now: a second query asks nobody.
    host::FaultClear();
    EXPECT_EQ(QueryAdapterModes(), 0u);
    // The counts cover only the time since the clear. Zero for both roles means the answer came
    // from the tables already held, without even taking the shared mutex.
    EXPECT_EQ(host::FaultCallCount(host::Role::Modules), 0u);
    EXPECT_EQ(host::FaultCallCount(host::Role::SharedMutex), 0u);
}

TEST(ConfigQueryAdapterModes, NoUsableModeCreatesNothingAndTheNextCallAsksAgain) {
    MachineFiles files;
    files.kelfData = KelfData("Old Card", {{1, 640, 480, 16, 4, 60}, {2, 320, 200, 16, 4, 70}});
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(Shared().AdapterModeCount, 0u);
    EXPECT_TRUE(Shared().SharedAdapterInfo.IsNull());

    host::FaultClear();
    // An empty outcome is not remembered as an answer: the count stayed 0 after the attach, so
    // this call goes back to the service, as the module calls counted below show.
    EXPECT_EQ(QueryAdapterModes(), ERR_NO_ADAPTER_MODES);
    EXPECT_GT(host::FaultCallCount(host::Role::Modules), 0u);
    EXPECT_TRUE(Shared().SharedAdapterInfo.IsNull());
}

TEST(ConfigQueryAdapterModes, AnAdapterWithoutModesGivesNoAdapterModes) {
    MachineFiles files;
    // A card with an empty list, as opposed to one whose modes are all filtered out; both end in
    // the same error.
    files.kelfData = KelfData("Empty Card", {});
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(QueryAdapterModes(), ERR_NO_ADAPTER_MODES);
    EXPECT_TRUE(Shared().AdapterModeTable.IsNull());
}

TEST(ConfigQueryAdapterModes, TheServiceIsUsedOnlyWhenTheSystemLoadedIt) {
    MachineFiles files;
    files.nevraluxLoaded = false;
    ConfigMachine machine(files);
    machine.Attach();
    // The host's own error is passed on, which tells an absent service from one that has no usable
    // modes.
    EXPECT_EQ(QueryAdapterModes(), host::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(Shared().AdapterModeCount, 0u);
}

TEST(ConfigQueryAdapterModes, WithoutTheDataFileTheServiceIsAskedWithAnEmptyPath) {
    MachineFiles files;
    files.kelfData.reset();
    ConfigMachine machine(files);
    machine.Attach();
    // Our service describes nothing without its data: "file not found".
    EXPECT_EQ(QueryAdapterModes(), host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Shared().AdapterModeCount, 0u);
}

// A later caller creates the tables when start-up could not; a failure of
// either shared block leaves neither.
TEST(ConfigQueryAdapterModes, ASharedBlockThatCannotBeHadLeavesNeitherTable) {
    // Attaching without the service leaves the tables uncreated. Rewriting host.toml and reloading
    // then makes it available, so the queries below are the first to create them.
    MachineFiles files;
    files.nevraluxLoaded = false;
    ConfigMachine machine(files);
    machine.Attach();
    machine.machine().Write("host.toml", HostToml(true));
    host::ReloadMachine();

    // With call 2 failing, the first block has already been obtained and must be given back. That
    // cleanup also lets the next pass start from nothing.
    for (uint32_t call = 1; call <= 2; ++call) {
        host::FaultSet({host::Role::SharedMemory, call, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
        EXPECT_EQ(QueryAdapterModes(), host::ERROR_NOT_ENOUGH_MEMORY) << "shared block " << call;
        host::FaultClear();
        EXPECT_EQ(Shared().AdapterModeCount, 0u);
        EXPECT_TRUE(Shared().AdapterModeTable.IsNull());
        EXPECT_TRUE(Shared().SharedAdapterInfo.IsNull());
    }
    // With no fault set the same query succeeds, so the two failures left nothing behind that
    // blocks a retry.
    EXPECT_EQ(QueryAdapterModes(), 0u);
    EXPECT_EQ(Shared().AdapterModeCount, 8u);
}

struct DriverCase {
    // Doubles as the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    const char* why;
    DriverSetup driver;
    bool basic;
};

class IsBasicDisplayTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(IsBasicDisplayTest, Answers) {
    MachineFiles files;
    files.driver = GetParam().driver;
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(IsBasicDisplay(), GetParam().basic) << GetParam().why;
    if (GetParam().driver.present) {
        EXPECT_STREQ(Shared().DisplayDriverName, "KRLDSIM");
        EXPECT_EQ(Shared().DriverResolutionList.Count, GetParam().driver.resolutions.size());
    }
}

DriverSetup Driver(std::vector<DriverResolution> resolutions) {
    DriverSetup driver;
    driver.resolutions = std::move(resolutions);
    return driver;
}

DriverSetup NoDriver() {
    DriverSetup driver;
    driver.present = false;
    return driver;
}

// A lone 640 x 480 x 16 counts as basic, but a second resolution beside it makes the answer false.
// An empty list from a present driver is not basic, while having no driver at all is.
const DriverCase DRIVER_CASES[] = {
    {"Only640x480x16", Driver({Resolution(640, 480, 16)}), true},
    {"Only640x480x256", Driver({Resolution(640, 480, 256)}), false},
    {"TwoResolutions", Driver({Resolution(640, 480, 16), Resolution(800, 600, 16)}), false},
    {"NoResolution", Driver({}), false},
    {"NoDriverToAsk", NoDriver(), true},
};

std::string DriverCaseName(const ::testing::TestParamInfo<DriverCase>& param) { return param.param.why; }

INSTANTIATE_TEST_SUITE_P(ConfigDrivers, IsBasicDisplayTest, ::testing::ValuesIn(DRIVER_CASES), DriverCaseName);

}  // namespace
}  // namespace configtest
