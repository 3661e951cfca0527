// Reading "video.cfg": the keys of each section and what they store, syntax
// errors and their log, surplus sections, and the monitor section.
#include <chrono>
#include <cstring>
#include <thread>

#include "config/config_file.h"
#include "core/config_mutex.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

// An adapter with two distinct modes, one of them at 44 Hz, so that values
// cut to their field width still describe offered modes and no rebuild hides
// what was read.
MachineFiles TwoModeMachine(const std::string& videoCfg) {
    MachineFiles files;
    files.kelfData = KelfData(ADAPTER_NAME, {{1, 640, 480, 256, 8, 60}, {2, 1024, 768, 256, 8, 44}});
    files.videoCfg = videoCfg;
    return files;
}

const char* const ADAPTER_LINE = "[adapter]\r\noemstring = \"Tessaline VX 4\"\r\n";

TEST(ConfigReader, StoresEachKeyCutToItsFieldAndLeavesPolaritiesNotGiven) {
    const std::string text =
        std::string(ADAPTER_LINE) +
        "[AdapterModeInfo]\r\n ModeId = 65537\r\n XResolution = 640\r\n YResolution = 480\r\n"
        " Colors = 256\r\n BitsPerPixel = 8\r\n VerticalRefresh = 60\r\n"
        " VPolarityPositive = 1\r\n ScreenTop = 0\r\n"
        "[ADAPTERMODEINFO]\r\nmodeid=2 xresolution=1024 yresolution=768 colors=0x100 bitsperpixel=8"
        " verticalrefresh=300 horizontalrefresh=60 hpolaritypositive=0\r\n";
    ConfigMachine machine(TwoModeMachine(text));
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 2u);
    AdapterModeInfo first = Mode(1, 640, 480, 256, 8, 60);  // 65537 keeps its low 16 bits
    EXPECT_TRUE(SameConfiguredMode(modes[0], first));
    EXPECT_EQ(modes[0].VPolarityPositive, 255);
    EXPECT_EQ(modes[0].HPolarityPositive, 255);
    AdapterModeInfo second = Mode(2, 1024, 768, 256, 8, 44);  // 300 keeps its low 8 bits
    second.HorizontalRefresh = 60;
    EXPECT_TRUE(SameConfiguredMode(modes[1], second));
    EXPECT_EQ(modes[1].HPolarityPositive, 255);
    // Both modes are offered at their rates: nothing was rebuilt or rewritten.
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), text));
}

TEST(ConfigReader, ASyntaxErrorIsLoggedAndTheSectionKeepsWhatItRead) {
    // The missing "=" ends the first section after VerticalRefresh; the reader
    // goes on after the offending token, so the rest is read normally.
    const std::string text = std::string(ADAPTER_LINE) +
                             "[AdapterModeInfo]\r\nModeId = 1\r\nXResolution = 640\r\nYResolution = 480\r\n"
                             "Colors = 256\r\nBitsPerPixel = 8\r\nVerticalRefresh = 60\r\nHorizontalRefresh 31\r\n" +
                             AdapterModeSection(2, 1024, 768, 256, 8, 44) + "[CurrentDesktopMode]\r\nModeId = 2\r\n";
    ConfigMachine machine(TwoModeMachine(text));
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_TRUE(SameConfiguredMode(modes[0], Mode(1, 640, 480, 256, 8, 60)));
    EXPECT_EQ(Shared().CurrentModeId, 2);
    const std::optional<std::string> log = krldtest::ReadFile(machine.machine().cfg() + "/video.err");
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, "Error at line:   10, column:   21\r\n");
}

TEST(ConfigReader, TheErrorLogIsCutAtTheFirstDotOfThePath) {
    MachineFiles files = TwoModeMachine(std::string(ADAPTER_LINE) + "[CurrentDesktopMode]\r\nModeId 2\r\n");
    ConfigMachine machine(files);
    const std::string dotted = machine.machine().root() + "/cfg.d";
    krldtest::MakeDirectory(dotted);
    machine.machine().Write("cfg.d/video.cfg", *files.videoCfg);
    machine.machine().Write("cfg.d/monitor.dif", StandardMonitorDif());
    krldtest::ScopedEnv dpath("DPATH", dotted);
    machine.Attach();

    EXPECT_STREQ(Shared().ConfigFilePath, (dotted + "/video.cfg").c_str());
    EXPECT_TRUE(krldtest::FileExists(machine.machine().root() + "/cfg.err"));
    EXPECT_FALSE(krldtest::FileExists(dotted + "/video.err"));
}

TEST(ConfigReader, SectionsBeyondTheTableAreSkipped) {
    const std::string text = std::string(ADAPTER_LINE) + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                             AdapterModeSection(2, 1024, 768, 256, 8, 44) + AdapterModeSection(9, 800, 600, 256, 8, 72);
    ConfigMachine machine(TwoModeMachine(text));
    machine.Attach();

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].ModeId, 2u);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), text));
}

TEST(ConfigReader, TheMonitorKeepsItsLastTenModesNewestFirst) {
    std::vector<MonitorModeText> twelve;
    for (uint16_t i = 1; i <= 12; ++i) twelve.push_back({static_cast<uint16_t>(100 * i), static_cast<uint16_t>(i), 60});
    ConfigMachine machine(TwoModeMachine(std::string(ADAPTER_LINE) + MonitorSection("Long Lister", twelve)));
    machine.Attach();

    const MonitorData& monitor = Shared().CurrentConfig.Monitor;
    EXPECT_STREQ(monitor.OEMString, "Long Lister");
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_EQ(monitor.Modes[slot].XResolution, 100 * (12 - slot)) << "slot " << slot;
    }
}

// Names longer than their fields are cut to fit: the monitor's to its 127
// characters, the adapter's to the 255 a string token of the reader holds.
TEST(ConfigReader, NamesLongerThanTheyCanBeKeptAreCutToFit) {
    MachineFiles files = TwoModeMachine("[Adapter]\r\nOEMString = \"" + std::string(300, 'A') + "\"\r\n" +
                                        MonitorSection(std::string(200, 'M'), {{640, 480, 60}}));
    files.nevraluxLoaded = false;  // no adapter to compare with: the name read stays
    ConfigMachine machine(files);
    machine.Attach();

    const CurrentConfigRecord& config = Shared().CurrentConfig;
    EXPECT_EQ(std::string(config.Adapter.OEMString), std::string(255, 'A'));
    EXPECT_EQ(std::string(config.Monitor.OEMString), std::string(127, 'M'));
    EXPECT_EQ(config.Monitor.Modes[0].XResolution, 640) << "the section goes on after the long name";
    EXPECT_NE(config.Flags & CFG_PRESENT, 0u);
}

// The longest name the adapter-mode service gives survives "video.cfg": a
// later start finds the same adapter and neither rebuilds nor rewrites.
TEST(ConfigReader, TheLongestAdapterNameTheServiceGivesReadsBackWhole) {
    const std::string name(255, 'T');
    MachineFiles files;
    files.kelfData = KelfData(name, StandardModes());
    std::string written;
    {
        ConfigMachine first(files);
        first.Attach();
        written = first.VideoCfg().value_or("");
        ASSERT_NE(written.find("OEMString = \"" + name + "\"\r\n"), std::string::npos);
    }
    files.videoCfg = written;
    ConfigMachine second(files);
    second.Attach();
    EXPECT_EQ(std::string(Shared().CurrentConfig.Adapter.OEMString), name);
    EXPECT_TRUE(SameBytes(second.VideoCfg().value_or(""), written)) << "the same adapter: nothing rewritten";
}

TEST(ConfigReader, ALaterLoadTakesOnlyTheAdapterAndTheMonitor) {
    const std::string text = std::string(ADAPTER_LINE) + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                             AdapterModeSection(2, 1024, 768, 256, 8, 44) + "[CurrentDesktopMode]\r\nModeId = 1\r\n";
    ConfigMachine machine(TwoModeMachine(text));
    machine.Attach();

    machine.machine().Write(
        "cfg/video.cfg", "[Adapter]\r\nOEMString = \"Second\"\r\n" + MonitorSection("Brenwick 15", {{640, 480, 60}}) +
                             AdapterModeSection(2, 1024, 768, 256, 8, 44) + "[CurrentDesktopMode]\r\nModeId = 2\r\n");
    {
        MutexGuard guard;
        (void)LoadCurrentConfig(Shared().ConfigFilePath, &Shared().CurrentConfig);
    }
    EXPECT_STREQ(Shared().CurrentConfig.Adapter.OEMString, ADAPTER_NAME);  // another adapter: taken from the service
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Brenwick 15");
    EXPECT_EQ(Shared().CurrentConfig.Flags, 0u);
    // A rebuild (the adapter differed) makes the entries anew; the current
    // mode survives because the re-read did not take [CurrentDesktopMode].
    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(Shared().CurrentModeId, 1);
}

// A writer killed under ConfigMutex still holds the lock of its renamed file
// for a moment after the mutex has passed on; the next reader waits for it
// rather than take a file that names a monitor for an empty one.
TEST(ConfigReader, AReReadWaitsForALockAnotherStillHolds) {
    ConfigMachine machine;
    machine.Attach();
    ASSERT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u) << "the first start names no monitor";
    machine.machine().Write("cfg/video.cfg", std::string(ADAPTER_LINE) + MonitorSection("Brenwick 15", {{640, 480, 60}}));

    host::File holder;
    ASSERT_EQ(host::FileOpen(machine.VideoCfgPath().c_str(), host::OpenMode::OpenOrCreateReadWriteDenyWrite, &holder),
              0u);
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)host::FileClose(&holder);
    });
    AdapterInfo adapter{};
    MonitorData monitor{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "it waited for the lock";
    release.join();
    EXPECT_STREQ(monitor.OEMString, "Brenwick 15");
}

// The checker says when it read nothing: a file that cannot be opened,
// missing or a directory, gives the host's error number and no count.
TEST(ConfigCheckDataFile, AFileThatCannotBeOpenedGivesTheHostError) {
    ConfigMachine machine;
    machine.Attach();
    const std::string directory = machine.machine().cfg() + "/video-d.cfg";
    krldtest::MakeDirectory(directory);
    const std::string clean = machine.machine().cfg() + "/clean.cfg";
    krldtest::WriteFile(clean, "[Adapter]\r\nOEMString = \"X\"\r\n");
    struct Case {
        std::string path;
        uint32_t kind;
        uint32_t expected;
    };
    const Case cases[] = {
        {directory, KRLD_CHECK_CONFIG, host::ERROR_ACCESS_DENIED},
        {directory, KRLD_CHECK_DIF, host::ERROR_ACCESS_DENIED},
        {machine.machine().cfg() + "/absent.dif", KRLD_CHECK_DIF, host::ERROR_FILE_NOT_FOUND},
        {clean, KRLD_CHECK_CONFIG, 0},
    };
    for (const Case& c : cases) {
        uint32_t errors = 77;
        EXPECT_EQ(CheckDataFile(c.path.c_str(), c.kind, nullptr, nullptr, &errors), c.expected) << c.path;
        EXPECT_EQ(errors, 0u) << c.path;
    }
}

}  // namespace
}  // namespace configtest
