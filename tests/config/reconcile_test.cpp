// Reconciliation of a read "video.cfg" with the adapter and the monitor
// database: when the configured modes are rebuilt, how refresh rates are
// chosen, the configured monitor's name and slot, and when the file is
// rewritten.
#include <cstring>

#include "config/config_file.h"
#include "config/reconcile.h"
#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/resources.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

// A file for the standard adapter whose four configured modes are all offered
// at their refresh rates; the current mode is 1024 x 768 x 256 at 70 Hz.
std::string ValidConfig(const std::string& adapterName, const std::string& monitorName = "Corvane 17") {
    return "// written by hand\r\n[Adapter]\r\nOEMString = \"" + adapterName + "\"\r\n" +
           MonitorSection(monitorName, {{1024, 768, 72}}) + AdapterModeSection(1, 640, 480, 256, 8, 60) +
           AdapterModeSection(4, 800, 600, 256, 8, 72) + AdapterModeSection(6, 1024, 768, 256, 8, 70) +
           AdapterModeSection(8, 1024, 768, 65536, 16, 60) + "\r\n[CurrentDesktopMode]\r\n ModeId = 6\r\n";
}

TEST(ConfigReconcile, FirstStartWithoutFileBuildsTheModesAndWritesTheFile) {
    ConfigMachine machine;
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 4u);
    // No monitor: every mode runs at the adapter's slowest rate.
    EXPECT_TRUE(SameConfiguredMode(modes[0], Mode(1, 640, 480, 256, 8, 60)));
    EXPECT_TRUE(SameConfiguredMode(modes[1], Mode(3, 800, 600, 256, 8, 60)));
    EXPECT_TRUE(SameConfiguredMode(modes[2], Mode(5, 1024, 768, 256, 8, 60)));
    EXPECT_TRUE(SameConfiguredMode(modes[3], Mode(8, 1024, 768, 65536, 16, 60)));
    EXPECT_EQ(Shared().CurrentModeId, NO_MODE_ID);
    EXPECT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
    // The file written at the derived path is found by the search after it.
    EXPECT_NE(Shared().CurrentConfig.Flags & CFG_FILE_FOUND, 0u);
    EXPECT_STREQ(Shared().ConfigFilePath, machine.VideoCfgPath().c_str());
    ASSERT_TRUE(machine.VideoCfg());
    EXPECT_TRUE(SameBytes(*machine.VideoCfg(), Golden("first_start.cfg")));
}

TEST(ConfigReconcile, ValidModesForTheSameAdapterAreKeptAndTheFileIsNotRewritten) {
    MachineFiles files;
    files.videoCfg = ValidConfig(ADAPTER_NAME);
    ConfigMachine machine(files);
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_TRUE(SameConfiguredMode(modes[1], Mode(4, 800, 600, 256, 8, 72)));
    EXPECT_TRUE(SameConfiguredMode(modes[2], Mode(6, 1024, 768, 256, 8, 70)));
    EXPECT_EQ(Shared().CurrentModeId, 6);
    EXPECT_EQ(Shared().CurrentConfig.Flags, CFG_PRESENT | CFG_FILE_FOUND);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg));
}

TEST(ConfigReconcile, AnotherAdapterTakesThePresentOneAndRebuildsKeepingTheCurrentMode) {
    MachineFiles files;
    files.videoCfg = ValidConfig("Old Adapter 2");
    ConfigMachine machine(files);
    machine.Attach();

    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig.Adapter, Shared().SharedAdapterInfo.get(), sizeof(AdapterInfo)), 0);
    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 4u);
    // Rebuilt from the adapter's first occurrences, at the fastest rate the
    // monitor (72 Hz everywhere it lists, nothing for 640 x 480 here) allows.
    EXPECT_TRUE(SameConfiguredMode(modes[0], Mode(1, 640, 480, 256, 8, 60)));
    EXPECT_TRUE(SameConfiguredMode(modes[1], Mode(3, 800, 600, 256, 8, 60)));
    EXPECT_TRUE(SameConfiguredMode(modes[2], Mode(5, 1024, 768, 256, 8, 70)));
    EXPECT_TRUE(SameConfiguredMode(modes[3], Mode(8, 1024, 768, 65536, 16, 60)));
    // 1024 x 768 at 8 bits per pixel was current (ModeId 6); its rebuilt
    // entry carries ModeId 5.
    EXPECT_EQ(Shared().CurrentModeId, 5);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(machine.VideoCfg().value_or("").find("OEMString = \"Tessaline VX 4\""), std::string::npos);
}

TEST(ConfigReconcile, AnotherAdapterIsTakenAlsoWhenTheModeCountAloneAsksForARebuild) {
    // Three configured modes for an adapter with four distinct ones, written
    // for another adapter: the rebuilt modes go with the present adapter.
    MachineFiles files;
    files.videoCfg = "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n" + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                     AdapterModeSection(3, 800, 600, 256, 8, 60) + AdapterModeSection(5, 1024, 768, 256, 8, 60);
    ConfigMachine machine(files);
    machine.Attach();

    EXPECT_STREQ(Shared().CurrentConfig.Adapter.OEMString, ADAPTER_NAME);
    EXPECT_EQ(ConfiguredModes().size(), 4u);
}

TEST(ConfigReconcile, AConfiguredRateTheAdapterLacksRebuilds) {
    MachineFiles files;
    std::string text = ValidConfig(ADAPTER_NAME);
    const std::string offered = AdapterModeSection(4, 800, 600, 256, 8, 72);
    text.replace(text.find(offered), offered.size(), AdapterModeSection(4, 800, 600, 256, 8, 75));
    files.videoCfg = text;
    ConfigMachine machine(files);
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_TRUE(SameConfiguredMode(modes[1], Mode(3, 800, 600, 256, 8, 60)));  // rebuilt: monitor lists no 800 x 600
    EXPECT_NE(machine.VideoCfg().value_or(""), text);
}

// The service's ModeIds have 32 bits, CurrentModeId and the file's ModeIds
// keep 16. The rebuild finds the current mode by its low 16 bits and carries
// it over as the low 16 bits of the new entry's ModeId, which keeps all 32.
TEST(ConfigReconcile, TheCurrentModeIsCarriedOverByTheLowBitsOfWideModeIds) {
    MachineFiles files;
    files.kelfData = KelfData(ADAPTER_NAME, {{131073, 640, 480, 256, 8, 60},   // low 16 bits: 1
                                             {131078, 1024, 768, 256, 8, 70},  // low 16 bits: 6
                                             {131080, 1024, 768, 65536, 16, 60}});
    // Written for another adapter; the current mode 65541 reads as 5.
    files.videoCfg = "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n" +
                     AdapterModeSection(65537, 640, 480, 256, 8, 60) +
                     AdapterModeSection(65541, 1024, 768, 256, 8, 60) +
                     AdapterModeSection(8, 1024, 768, 65536, 16, 60) + "[CurrentDesktopMode]\r\nModeId = 65541\r\n";
    ConfigMachine machine(files);
    machine.Attach();

    std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[1].ModeId, 131078u) << "the rebuilt entry keeps the service's ModeId whole";
    EXPECT_EQ(Shared().CurrentModeId, 6) << "1024 x 768 at 8 bits was current";
    EXPECT_NE(machine.VideoCfg().value_or("").find("ModeId                  =131078"), std::string::npos);
    EXPECT_NE(machine.VideoCfg().value_or("").find("[CurrentDesktopMode]\r\n\tModeId                  =    6"),
              std::string::npos);

    // A re-read for another adapter again rebuilds over the entries in
    // memory, whose ModeIds are wide: the current mode is still found.
    machine.machine().Write("cfg/video.cfg", "[Adapter]\r\nOEMString = \"Old Adapter 3\"\r\n");
    {
        MutexGuard guard;
        (void)LoadCurrentConfig(Shared().ConfigFilePath, &Shared().CurrentConfig);
    }
    modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[1].ModeId, 131078u);
    EXPECT_EQ(Shared().CurrentModeId, 6);
}

TEST(ConfigReconcile, ADanglingCurrentModeBecomesNoneOnRebuild) {
    MachineFiles files;
    files.videoCfg = "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                     "[CurrentDesktopMode]\r\nModeId = 42\r\n";
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(ConfiguredModes().size(), 4u);
    EXPECT_EQ(Shared().CurrentModeId, NO_MODE_ID);
}

// The refresh-rate rules against adapter rates 60, 70 and 75 Hz for
// 1024 x 768 x 256 (and only 60 for 1024 x 768 x 65536).
TEST(ConfigReconcile, RefreshRateChoice) {
    ConfigMachine machine;
    machine.Attach();
    MutexGuard guard;

    struct RebuildCase {
        const char* why;
        uint8_t wish;
        bool monitorNamed;
        uint8_t expected;
    };
    const RebuildCase rebuildCases[] = {
        {"72 allows 70, the fastest not above it", 72, true, 70},
        {"56 allows none: the slowest", 56, true, 60},
        {"the monitor does not list the resolution (wish 0)", 0, true, 60},
        {"no monitor: the slowest", 72, false, 60},
        {"the monitor gives no rate", 255, true, 255},
        {"exactly an offered rate", 75, true, 75},
    };
    for (const RebuildCase& c : rebuildCases) {
        AdapterModeInfo entry = Mode(5, 1024, 768, 256, 8, c.wish);
        ChooseRefreshOnRebuild(&entry, c.monitorNamed);
        EXPECT_EQ(entry.VerticalRefresh, c.expected) << c.why;
    }

    MonitorData monitor{};
    std::strcpy(monitor.OEMString, "Corvane 17");
    monitor.Modes[0] = MonitorMode{640, 480, 60, 31, 1, 1};
    monitor.Modes[1] = MonitorMode{1024, 768, 72, 56, 1, 1};
    struct MonitorCase {
        const char* why;
        AdapterModeInfo entry;
        uint8_t expected;
    };
    const MonitorCase monitorCases[] = {
        {"a configured 60 the monitor allows is kept", Mode(5, 1024, 768, 256, 8, 60), 60},
        {"a configured 75 above the monitor's 72 takes 70", Mode(5, 1024, 768, 256, 8, 75), 70},
        {"a configured 0 takes the best", Mode(5, 1024, 768, 256, 8, 0), 70},
        {"an unlisted resolution takes the slowest", Mode(3, 800, 600, 256, 8, 72), 60},
        {"only 60 is offered for 65536 colours", Mode(8, 1024, 768, 65536, 16, 75), 60},
    };
    for (const MonitorCase& c : monitorCases) {
        AdapterModeInfo entry = c.entry;
        ChooseRefreshForMonitor(&entry, monitor);
        EXPECT_EQ(entry.VerticalRefresh, c.expected) << c.why;
    }
}

TEST(ConfigReconcile, OtherTakesStringThreeOfTheResourceModuleAndRewrites) {
    MachineFiles files;
    files.videoCfg = ValidConfig(ADAPTER_NAME, "OTHER");
    ConfigMachine machine(files);
    machine.Attach();

    char expected[128] = {};
    ASSERT_GT(LoadResourceString(STR_DEFAULT_REFRESH, expected, sizeof expected), 0u);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, expected);
    EXPECT_NE(machine.VideoCfg().value_or("").find("OEMString = \"" + std::string(expected) + "\""), std::string::npos);
}

TEST(ConfigReconcile, OtherStaysAPlaceholderWhenStringThreeCannotBeLoaded) {
    MachineFiles files;
    files.videoCfg = ValidConfig(ADAPTER_NAME, "OTHER");
    ConfigMachine machine(files);
    host::FaultSet({host::Role::Strings, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    machine.Attach();
    host::FaultClear();

    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "OTHER");
    EXPECT_FALSE(krldtest::FileExists(machine.machine().cfg() + "/private.dif"));
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg));
}

TEST(ConfigReconcile, AnUnknownMonitorIsAppendedOnceAndThenFoundInTheSpareSlot) {
    MachineFiles files;
    files.videoCfg = ValidConfig(ADAPTER_NAME, "Mystery 21");
    ConfigMachine machine(files);
    machine.Attach();

    const std::string privateDif = machine.machine().cfg() + "/private.dif";
    const std::optional<std::string> appended = krldtest::ReadFile(privateDif);
    ASSERT_TRUE(appended);
    EXPECT_NE(appended->find("OEMString = \"Mystery 21\""), std::string::npos);
    ASSERT_EQ(Shared().MonitorCount, 3u);
    EXPECT_STREQ(Shared().MonitorTable[2].OEMString, "Mystery 21");
    EXPECT_EQ(Shared().MonitorTable[2].Modes[0].XResolution, 1024);
    // Valid modes, same adapter, name unchanged: no rewrite.
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg));

    // A later load finds it in the spare slot and appends nothing more.
    {
        MutexGuard guard;
        (void)LoadCurrentConfig(Shared().ConfigFilePath, &Shared().CurrentConfig);
    }
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), *appended));
}

TEST(ConfigReconcile, WithoutAdapterModesNothingIsBuiltAndNothingWritten) {
    MachineFiles files;
    files.nevraluxLoaded = false;
    files.videoCfg = ValidConfig(ADAPTER_NAME);
    ConfigMachine machine(files);
    machine.Attach();

    EXPECT_EQ(Shared().ConfiguredModeCapacity, 0u);
    EXPECT_TRUE(ConfiguredModes().empty());
    EXPECT_EQ(Shared().CurrentModeId, NO_MODE_ID);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Corvane 17");
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg));
}

}  // namespace
}  // namespace configtest
