// GetCurrentCfg, SetCurrentCfg and KRLD16Request: the refresh fill, the
// re-read while no configuration is present, the order of argument checks,
// what is stored and what is written.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

const std::string CORVANE_CFG =
    "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" +
    MonitorSection("Corvane 17", {{1024, 768, 72}, {640, 480, 66}}) + AdapterModeSection(1, 640, 480, 256, 8, 72) +
    AdapterModeSection(3, 800, 600, 256, 8, 60) + AdapterModeSection(5, 1024, 768, 256, 8, 70) +
    AdapterModeSection(9, 1024, 768, 65536, 16, 60);

MonitorData NamedMonitor(const char* name) {
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, name);
    monitor.Modes[0] = MonitorMode{800, 600, 72, 48, 1, 1};
    monitor.Modes[1] = MonitorMode{1024, 768, 72, 56, 1, 1};
    return monitor;
}

AdapterInfo NamedAdapter(const char* name) {
    AdapterInfo adapter{};
    adapter.ServiceWord = 0x51;
    std::strcpy(adapter.OEMString, name);
    return adapter;
}

// Configured 1024 x 768 entries at 70 Hz (ModeId 5) and 60 Hz (ModeId 9):
// the current mode decides which rate the caller's copy shows.
TEST(ConfigGetCurrentCfg, FillsTheConfiguredRefreshRates) {
    MachineFiles files;
    files.kelfData = KelfData(ADAPTER_NAME, {{1, 640, 480, 256, 8, 72},
                                             {3, 800, 600, 256, 8, 60},
                                             {5, 1024, 768, 256, 8, 70},
                                             {9, 1024, 768, 65536, 16, 60}});
    files.videoCfg = CORVANE_CFG;
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_EQ(ConfiguredModes().size(), 4u);

    struct Case {
        uint16_t currentModeId;
        uint8_t expected;
        const char* why;
    };
    const Case cases[] = {
        {9, 60, "the current mode's entry ends the search"},
        {5, 70, "the current mode is the first match"},
        {NO_MODE_ID, 60, "no current mode: the last match"},
    };
    for (const Case& c : cases) {
        Shared().CurrentModeId = c.currentModeId;
        AdapterInfo adapter{};
        MonitorData monitor{};
        ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
        EXPECT_STREQ(adapter.OEMString, ADAPTER_NAME);
        EXPECT_STREQ(monitor.OEMString, "Corvane 17");
        // The monitor's modes come newest first: 640 x 480, then 1024 x 768.
        EXPECT_EQ(monitor.Modes[1].XResolution, 1024);
        EXPECT_EQ(monitor.Modes[1].VerticalRefresh, c.expected) << c.why;
        EXPECT_EQ(monitor.Modes[0].VerticalRefresh, 72) << "640 x 480 is configured at 72";
    }
    // The configuration in memory is not changed by the fill.
    EXPECT_EQ(Shared().CurrentConfig.Monitor.Modes[1].VerticalRefresh, 72);
}

// The service's ModeIds have 32 bits; CurrentModeId keeps 16. The fill
// compares the low 16 bits, and with no current mode (255) an entry whose
// low 16 bits happen to be 255 does not end the search.
TEST(ConfigGetCurrentCfg, TheFillComparesTheLowSixteenBitsOfWideModeIds) {
    MachineFiles files;
    files.kelfData = KelfData(ADAPTER_NAME, {{65541, 1024, 768, 256, 8, 70},     // low 16 bits: 5
                                             {65791, 1024, 768, 65536, 16, 60},  // low 16 bits: 255
                                             {9, 1024, 768, 16777216, 24, 75}});
    ConfigMachine machine(files);  // no file: the modes are built from the adapter, ModeIds whole
    machine.Attach();
    const AdapterInfo namedAdapter = NamedAdapter(ADAPTER_NAME);
    const MonitorData namedMonitor = NamedMonitor("Corvane 17");  // 1024 x 768 at 72 in slot 1
    ASSERT_EQ(SetCurrentCfg(&namedAdapter, &namedMonitor), 0u);
    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    ASSERT_EQ(modes.size(), 3u);
    ASSERT_EQ(modes[1].ModeId, 65791u);
    ASSERT_EQ(modes[1].VerticalRefresh, 60);

    struct Case {
        uint16_t currentModeId;
        uint8_t expected;
        const char* why;
    };
    const Case cases[] = {
        {5, 70, "ModeId 65541 is the current mode 5"},
        {NO_MODE_ID, 75, "no current mode: the last match, past ModeId 65791"},
        {9, 75, "the current mode is the last entry"},
    };
    for (const Case& c : cases) {
        Shared().CurrentModeId = c.currentModeId;
        AdapterInfo adapter{};
        MonitorData monitor{};
        ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
        EXPECT_EQ(monitor.Modes[1].VerticalRefresh, c.expected) << c.why;
    }
}

TEST(ConfigGetCurrentCfg, AResolutionNoEntryHasKeepsTheMonitorsRate) {
    MachineFiles files;
    files.videoCfg =
        "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" + MonitorSection("Corvane 17", {{1280, 1024, 66}});
    ConfigMachine machine(files);
    machine.Attach();
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_EQ(monitor.Modes[0].VerticalRefresh, 66);
}

TEST(ConfigGetCurrentCfg, WithoutConfigurationGivesNoConfigAndNullPointersComeFirst) {
    MachineFiles files;
    files.nevraluxLoaded = false;
    ConfigMachine machine(files);
    machine.Attach();
    AdapterInfo adapter{};
    MonitorData monitor{};
    monitor.OEMString[0] = 'x';
    EXPECT_EQ(GetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG);
    EXPECT_EQ(monitor.OEMString[0], 'x') << "the buffers are not touched";
    EXPECT_EQ(GetCurrentCfg(nullptr, &monitor), ERR_INVALID_PARAMETER);
    EXPECT_EQ(GetCurrentCfg(&adapter, nullptr), ERR_INVALID_PARAMETER);
}

TEST(ConfigGetCurrentCfg, ReReadsTheFileWhileNoConfigurationIsPresent) {
    MachineFiles files;
    files.videoCfg = "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n";  // no monitor: nothing present
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);

    machine.machine().Write("cfg/video.cfg", CORVANE_CFG);
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, "Corvane 17");
    EXPECT_EQ(Shared().CurrentConfig.Flags, CFG_PRESENT) << "the load leaves CFG_FILE_FOUND clear";

    // Present now: the file is not read again.
    machine.machine().Write("cfg/video.cfg",
                            "[Adapter]\r\nOEMString = \"X\"\r\n" + MonitorSection("Brenwick 15", {{640, 480, 60}}));
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, "Corvane 17");
}

TEST(ConfigSetCurrentCfg, StoresBothHalvesChoosesRatesAndWrites) {
    ConfigMachine machine;
    machine.Attach();
    const AdapterInfo adapter = NamedAdapter("Tessaline VX 4");
    const MonitorData monitor = NamedMonitor("Pellory 19");
    ASSERT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);

    EXPECT_NE(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig.Adapter, &adapter, sizeof adapter), 0);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig.Monitor, &monitor, sizeof monitor), 0);
    // Configured at 60 (no monitor at the first start); the new monitor
    // allows 72 for 800 x 600 and 1024 x 768, so 60 is kept everywhere.
    for (const AdapterModeInfo& entry : ConfiguredModes()) EXPECT_EQ(entry.VerticalRefresh, 60);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(machine.VideoCfg()->find("[Monitor]\r\nOEMString = \"Pellory 19\""), std::string::npos);
    // Not added to the database.
    EXPECT_FALSE(krldtest::FileExists(machine.machine().cfg() + "/private.dif"));
}

TEST(ConfigSetCurrentCfg, ANullPointerStoresTheOtherHalfAndWritesNothing) {
    MachineFiles files;
    files.nevraluxLoaded = false;  // so that start-up writes no file
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_FALSE(machine.VideoCfg());

    const AdapterInfo adapter = NamedAdapter("Solo Adapter");
    EXPECT_EQ(SetCurrentCfg(&adapter, nullptr), ERR_INVALID_PARAMETER);
    EXPECT_STREQ(Shared().CurrentConfig.Adapter.OEMString, "Solo Adapter");
    const MonitorData monitor = NamedMonitor("Solo Monitor");
    EXPECT_EQ(SetCurrentCfg(nullptr, &monitor), ERR_INVALID_PARAMETER);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Solo Monitor");
    EXPECT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
    EXPECT_FALSE(machine.VideoCfg());
}

// An empty monitor name leaves CFG_PRESENT as it was, clear or set.
TEST(ConfigSetCurrentCfg, AnEmptyMonitorNameWritesNoMonitorSection) {
    ConfigMachine machine;
    machine.Attach();
    const AdapterInfo adapter = NamedAdapter("Tessaline VX 4");
    const MonitorData unnamed{};
    ASSERT_EQ(SetCurrentCfg(&adapter, &unnamed), 0u);
    EXPECT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u) << "clear stays clear";

    const MonitorData named = NamedMonitor("Pellory 19");
    ASSERT_EQ(SetCurrentCfg(&adapter, &named), 0u);
    ASSERT_NE(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
    ASSERT_NE(machine.VideoCfg().value_or("").find("[Monitor]"), std::string::npos);

    ASSERT_EQ(SetCurrentCfg(&adapter, &unnamed), 0u);
    EXPECT_NE(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u) << "set stays set";
    EXPECT_EQ(machine.VideoCfg().value_or("[Monitor]").find("[Monitor]"), std::string::npos);
    EXPECT_EQ(machine.VideoCfg()->rfind("[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n\r\n\r\n[AdapterModeInfo]", 0),
              0u);
}

TEST(ConfigSetCurrentCfg, WithoutADerivablePathStoresButDoesNotWrite) {
    MachineFiles files;
    files.monitorDif.reset();
    files.nevraluxLoaded = false;
    ConfigMachine machine(files);
    machine.Attach();
    const AdapterInfo adapter = NamedAdapter("Tessaline VX 4");
    const MonitorData monitor = NamedMonitor("Pellory 19");
    const std::string pathBefore = Shared().ConfigFilePath;
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Pellory 19");
    EXPECT_EQ(Shared().ConfigFilePath, pathBefore) << "a failed derivation keeps the path";
    EXPECT_FALSE(machine.VideoCfg());
    EXPECT_FALSE(krldtest::FileExists(machine.machine().cwd() + "/video.cfg"));
}

// A monitor database whose path does not name "monitor.dif" in that case (as
// a host whose file names ignore case could report it) gives no "video.cfg"
// path. ConfigFilePath keeps the path it had, so the desktop-mode writes that
// follow go to "video.cfg" and never over the monitor database.
TEST(ConfigSetCurrentCfg, AFailedDerivationLeavesThePathAndTheMonitorDatabaseAlone) {
    ConfigMachine machine;
    machine.Attach();
    // A re-read clears CFG_FILE_FOUND, so the next SetCurrentCfg derives.
    AdapterInfo adapterOut{};
    MonitorData monitorOut{};
    ASSERT_EQ(GetCurrentCfg(&adapterOut, &monitorOut), ERR_NO_CONFIG);
    ASSERT_EQ(Shared().CurrentConfig.Flags & CFG_FILE_FOUND, 0u);
    const std::string database = machine.machine().cfg() + "/MONITOR.DIF";
    krldtest::WriteFile(database, StandardMonitorDif());
    std::strcpy(Shared().MonitorDifPath, database.c_str());
    const std::string pathBefore = Shared().ConfigFilePath;
    ASSERT_EQ(pathBefore, machine.VideoCfgPath());

    const AdapterInfo adapter = NamedAdapter(ADAPTER_NAME);
    const MonitorData monitor = NamedMonitor("Pellory 19");
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG);
    EXPECT_EQ(Shared().ConfigFilePath, pathBefore);

    DesktopModeRecord record{};
    record.Mode = Mode(0, 800, 600, 256, 8, 72);
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(database).value_or(""), StandardMonitorDif()));
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
}

TEST(ConfigSetCurrentCfg, RefusesNamesTheFileCannotCarry) {
    ConfigMachine machine;
    machine.Attach();
    const std::string before = machine.VideoCfg().value_or("");
    CurrentConfigRecord stored = Shared().CurrentConfig;

    struct Case {
        const char* adapterName;
        const char* monitorName;
        const char* why;
    };
    const Case cases[] = {
        {"Tessaline \"VX\" 4", "Pellory 19", "a quote in the adapter name would end it early"},
        {"Tessaline VX 4", "Pellory \"19\"", "a quote in the monitor name would end it early"},
    };
    for (const Case& c : cases) {
        const AdapterInfo adapter = NamedAdapter(c.adapterName);
        const MonitorData monitor = NamedMonitor(c.monitorName);
        EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), ERR_INVALID_PARAMETER) << c.why;
        EXPECT_EQ(std::memcmp(&Shared().CurrentConfig, &stored, sizeof stored), 0) << c.why;
        EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), before)) << c.why;
    }
    // A bad name beside a null pointer: still nothing stored.
    const MonitorData bad = NamedMonitor("Bad \"Name\"");
    EXPECT_EQ(SetCurrentCfg(nullptr, &bad), ERR_INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig, &stored, sizeof stored), 0);
}

TEST(ConfigSetCurrentCfg, NamesThatFillTheirFieldsAreCutToFit) {
    ConfigMachine machine;
    machine.Attach();
    AdapterInfo adapter{};
    std::memset(adapter.OEMString, 'A', sizeof adapter.OEMString);  // no terminator anywhere
    MonitorData monitor = NamedMonitor("");
    std::memset(monitor.OEMString, 'M', sizeof monitor.OEMString);
    ASSERT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_EQ(std::strlen(Shared().CurrentConfig.Adapter.OEMString), 403u);
    EXPECT_EQ(std::strlen(Shared().CurrentConfig.Monitor.OEMString), 127u);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_NE(text.find("OEMString = \"" + std::string(403, 'A') + "\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("OEMString = \"" + std::string(127, 'M') + "\"\r\n"), std::string::npos);
}

// The bytes after a name's terminator belong to the service (the adapter's)
// or the caller (the monitor's) and are stored whole, the field's last byte
// included: only a name without a terminator within its field is cut.
TEST(ConfigSetCurrentCfg, TheBytesAfterAShortNamesTerminatorAreKeptWhole) {
    ConfigMachine machine;
    machine.Attach();
    AdapterInfo adapter = NamedAdapter("Short");
    for (size_t i = 6; i < sizeof adapter.OEMString; ++i) adapter.OEMString[i] = static_cast<char>(0x40 + i % 61);
    MonitorData monitor = NamedMonitor("Pellory 19");
    for (size_t i = 11; i < sizeof monitor.OEMString; ++i) monitor.OEMString[i] = static_cast<char>(0x21 + i % 90);
    ASSERT_NE(adapter.OEMString[KRLD_ADAPTER_NAME_SIZE - 1], '\0') << "byte 407 of the record is set";
    ASSERT_NE(monitor.OEMString[KRLD_MONITOR_NAME_SIZE - 1], '\0') << "byte 127 of the record is set";

    ASSERT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig.Adapter, &adapter, sizeof adapter), 0);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig.Monitor, &monitor, sizeof monitor), 0);
    AdapterInfo adapterBack{};
    MonitorData monitorBack{};
    ASSERT_EQ(GetCurrentCfg(&adapterBack, &monitorBack), 0u);
    EXPECT_EQ(std::memcmp(&adapterBack, &adapter, sizeof adapter), 0);
    EXPECT_EQ(std::memcmp(monitorBack.OEMString, monitor.OEMString, sizeof monitor.OEMString), 0);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_NE(text.find("OEMString = \"Short\"\r\n"), std::string::npos) << "the file holds the name alone";
    EXPECT_NE(text.find("OEMString = \"Pellory 19\"\r\n"), std::string::npos);
}

// A write that fails is reported with the host's number of the failed
// step; the data is stored in memory all the same, and the old file stays.
TEST(ConfigSetCurrentCfg, AFailedWriteGivesTheHostErrorAndKeepsTheData) {
    struct Case {
        const char* why;
        bool directory;  // "video.cfg" is a directory
        host::FaultRule rule;
        host::Status expected;
    };
    const Case cases[] = {
        {"video.cfg is a directory: the rename is refused",
         true,
         {host::Role::Any, UINT32_MAX, host::FaultMode::Once, 0},
         host::ERROR_ACCESS_DENIED},
        // Files call 1 resolves a link named "video.cfg", call 2 creates
        // the temporary file, 3 and 4 place and write the text.
        {"a read-only file system refuses the temporary file and the file in place",
         false,
         {host::Role::Files, 2, host::FaultMode::FromThenOn, host::ERROR_WRITE_PROTECT},
         host::ERROR_WRITE_PROTECT},
        {"a full disk refuses the text",
         false,
         {host::Role::Files, 4, host::FaultMode::Once, host::ERROR_DISK_FULL},
         host::ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConfigMachine machine;
        machine.Attach();
        if (c.directory) {
            std::remove(machine.VideoCfgPath().c_str());
            krldtest::MakeDirectory(machine.VideoCfgPath());
        }
        const std::optional<std::string> before = machine.VideoCfg();
        const AdapterInfo adapter = NamedAdapter(ADAPTER_NAME);
        const MonitorData monitor = NamedMonitor("Pellory 19");
        host::FaultSet(c.rule);
        EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), c.expected);
        host::FaultClear();
        EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Pellory 19") << "stored all the same";
        EXPECT_NE(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
        EXPECT_EQ(machine.VideoCfg(), before) << "the old file stays";
        EXPECT_FALSE(krldtest::FileExists(machine.VideoCfgPath() + ".new"));
    }
}

// The lock on "video.cfg.new" of a writer killed under ConfigMutex outlives
// it for a moment (here another open of the file stands for it): the write
// waits for it, boundedly, and never skips silently.
TEST(ConfigSetCurrentCfg, WaitsForALockOnTheTemporaryFile) {
    ConfigMachine machine;
    machine.Attach();
    const std::string temporary = machine.VideoCfgPath() + ".new";
    const AdapterInfo adapter = NamedAdapter(ADAPTER_NAME);
    {
        host::File holder;
        ASSERT_EQ(host::FileOpen(temporary.c_str(), host::OpenMode::CreateOrReplaceWriteDenyWrite, &holder), 0u);
        std::thread release([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            (void)host::FileClose(&holder);
        });
        const MonitorData monitor = NamedMonitor("Pellory 19");
        EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
        release.join();
        EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
        EXPECT_NE(machine.VideoCfg()->find("OEMString = \"Pellory 19\""), std::string::npos);
    }
    {
        const std::string before = machine.VideoCfg().value_or("");
        host::File holder;
        ASSERT_EQ(host::FileOpen(temporary.c_str(), host::OpenMode::CreateOrReplaceWriteDenyWrite, &holder), 0u);
        const MonitorData monitor = NamedMonitor("Corvane 17");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), host::ERROR_SHARING_VIOLATION);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(host::LOCK_WAIT_MS));
        EXPECT_TRUE(krldtest::FileExists(temporary)) << "another's temporary file is not removed";
        (void)host::FileClose(&holder);
        EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), before)) << "the old file is intact";
        EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex));
    }
}

// A named monitor whose ten slots are all empty would be dropped by the
// next start's reader: refused before anything is stored, as a bad name is.
// An empty name means no monitor and needs none.
TEST(ConfigSetCurrentCfg, RefusesANamedMonitorWithoutModes) {
    ConfigMachine machine;
    machine.Attach();
    const std::string before = machine.VideoCfg().value_or("");
    const CurrentConfigRecord stored = Shared().CurrentConfig;
    const AdapterInfo adapter = NamedAdapter("Other Adapter");
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, "Hollow 15");
    monitor.Modes[0] = MonitorMode{800, 0, 72, 48, 1, 1};
    monitor.Modes[9] = MonitorMode{0, 600, 72, 48, 1, 1};
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), ERR_INVALID_PARAMETER);
    EXPECT_EQ(SetCurrentCfg(nullptr, &monitor), ERR_INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&Shared().CurrentConfig, &stored, sizeof stored), 0) << "nothing stored";
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), before)) << "nothing written";
}

// One rule for both writers: only the bytes a file keeps are looked at. A
// quote in the last byte of a full field is cut off, so SetCurrentCfg takes
// the record as AddMonitorData does.
TEST(ConfigSetCurrentCfg, AQuoteInTheByteTheCutDropsIsAccepted) {
    ConfigMachine machine;
    machine.Attach();
    AdapterInfo adapter{};
    std::memset(adapter.OEMString, 'A', sizeof adapter.OEMString);
    adapter.OEMString[KRLD_ADAPTER_NAME_SIZE - 1] = '"';
    MonitorData monitor = NamedMonitor("");
    std::memset(monitor.OEMString, 'M', sizeof monitor.OEMString);
    monitor.OEMString[KRLD_MONITOR_NAME_SIZE - 1] = '"';
    ASSERT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_EQ(std::string(Shared().CurrentConfig.Monitor.OEMString), std::string(127, 'M'));
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_NE(text.find("OEMString = \"" + std::string(403, 'A') + "\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("OEMString = \"" + std::string(127, 'M') + "\"\r\n"), std::string::npos);

    const std::string privateDif = machine.machine().cfg() + "/private.dif";
    ASSERT_EQ(AddMonitorData(privateDif.c_str(), &monitor), 0u);
    EXPECT_NE(krldtest::ReadFile(privateDif).value_or("").find("OEMString = \"" + std::string(127, 'M') + "\"\r\n"),
              std::string::npos);

    // A quote among the kept bytes is refused by both.
    monitor.OEMString[KRLD_MONITOR_NAME_SIZE - 2] = '"';
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), ERR_INVALID_PARAMETER);
    EXPECT_EQ(AddMonitorData(privateDif.c_str(), &monitor), ERR_INVALID_PARAMETER);
}

bool AllZero(const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (at[i] != 0) return false;
    }
    return true;
}

// 16-bit callers pass their buffers as 16:16 addresses from the selector
// table; zero stays zero. Each buffer must hold its whole record.
TEST(ConfigKRLD16Request, CarriesOutOnlyTheOneRequest) {
    MachineFiles files;
    files.videoCfg = CORVANE_CFG;
    ConfigMachine machine(files);
    machine.Attach();

    AdapterInfo adapter{};
    MonitorData monitor{};
    uint32_t adapter16 = 0, monitor16 = 0, spare16 = 0, shortAdapter16 = 0, shortMonitor16 = 0;
    uint32_t spare = 0;
    std::vector<char> shortAdapter(sizeof(AdapterInfo) - 1), shortMonitor(sizeof(MonitorData) - 1);
    ASSERT_EQ(host::Register16BitBuffer(&adapter, sizeof adapter, &adapter16), 0u);
    ASSERT_EQ(host::Register16BitBuffer(&monitor, sizeof monitor, &monitor16), 0u);
    ASSERT_EQ(host::Register16BitBuffer(&spare, sizeof spare, &spare16), 0u);
    ASSERT_EQ(
        host::Register16BitBuffer(shortAdapter.data(), static_cast<uint32_t>(shortAdapter.size()), &shortAdapter16),
        0u);
    ASSERT_EQ(
        host::Register16BitBuffer(shortMonitor.data(), static_cast<uint32_t>(shortMonitor.size()), &shortMonitor16),
        0u);

    struct Case {
        uint32_t a1, a2, a3, a4;
        const char* why;
    };
    const Case refused[] = {
        {spare16, 0, adapter16, monitor16, "argument 1 must be null"},
        {0, 1, adapter16, monitor16, "argument 2 must be 0"},
        {0, 0, 0, monitor16, "argument 3 is needed"},
        {0, 0, adapter16, 0, "argument 4 is needed"},
        {0, 0, adapter16, 0x7FFF0000u, "an address the selector table does not know"},
        {0, 0, shortAdapter16, monitor16, "407 bytes cannot take the 408 of an AdapterInfo"},
        {0, 0, adapter16, shortMonitor16, "207 bytes cannot take the 208 of a MonitorData"},
        {0, 0, adapter16 + 1, monitor16, "408 bytes from offset 1 run past the buffer"},
        {0, 0, spare16, monitor16, "a 4-byte buffer as the AdapterInfo"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(KRLD16Request(c.a1, c.a2, c.a3, c.a4), ERR_INVALID_PARAMETER) << c.why;
        EXPECT_TRUE(AllZero(&adapter, sizeof adapter)) << c.why;
        EXPECT_TRUE(AllZero(&monitor, sizeof monitor)) << c.why;
        EXPECT_TRUE(AllZero(shortAdapter.data(), shortAdapter.size())) << c.why;
        EXPECT_TRUE(AllZero(shortMonitor.data(), shortMonitor.size())) << c.why;
        EXPECT_EQ(spare, 0u) << c.why;
    }

    ASSERT_EQ(KRLD16Request(0, 0, adapter16, monitor16), 0u);
    AdapterInfo adapter32{};
    MonitorData monitor32{};
    ASSERT_EQ(GetCurrentCfg(&adapter32, &monitor32), 0u);
    EXPECT_EQ(std::memcmp(&adapter, &adapter32, sizeof adapter), 0);
    EXPECT_EQ(std::memcmp(&monitor, &monitor32, sizeof monitor), 0);

    for (uint32_t address : {adapter16, monitor16, spare16, shortAdapter16, shortMonitor16}) {
        (void)host::Unregister16BitBuffer(address);
    }
}

// The arguments are checked before ConfigMutex is taken: a refused request
// gives 87 even when the mutex cannot be had; a valid one reports the
// mutex's failure.
TEST(ConfigKRLD16Request, ARefusedRequestDoesNotReachTheMutex) {
    MachineFiles files;
    files.videoCfg = CORVANE_CFG;
    ConfigMachine machine(files);
    machine.Attach();
    AdapterInfo adapter{};
    MonitorData monitor{};
    uint32_t adapter16 = 0, monitor16 = 0;
    ASSERT_EQ(host::Register16BitBuffer(&adapter, sizeof adapter, &adapter16), 0u);
    ASSERT_EQ(host::Register16BitBuffer(&monitor, sizeof monitor, &monitor16), 0u);

    constexpr host::Status MUTEX_FAILURE = host::ERROR_GEN_FAILURE;
    host::FaultSet({host::Role::SharedMutex, 1, host::FaultMode::FromThenOn, MUTEX_FAILURE});
    EXPECT_EQ(KRLD16Request(0, 1, adapter16, monitor16), ERR_INVALID_PARAMETER);
    EXPECT_EQ(KRLD16Request(0, 0, adapter16, 0), ERR_INVALID_PARAMETER);
    EXPECT_EQ(host::FaultCallCount(host::Role::SharedMutex), 0u) << "a refused request takes no mutex";
    EXPECT_EQ(KRLD16Request(0, 0, adapter16, monitor16), MUTEX_FAILURE);
    EXPECT_TRUE(host::FaultStruck()) << "the valid request asked for the mutex";
    host::FaultClear();
    EXPECT_TRUE(AllZero(&adapter, sizeof adapter));

    ASSERT_EQ(KRLD16Request(0, 0, adapter16, monitor16), 0u);
    EXPECT_STREQ(monitor.OEMString, "Corvane 17");
    (void)host::Unregister16BitBuffer(adapter16);
    (void)host::Unregister16BitBuffer(monitor16);
}

}  // namespace
}  // namespace configtest
