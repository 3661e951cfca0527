// Behaviours of the configuration that cross its parts: where SetCurrentCfg
// writes after a re-read, the desktop-mode fallback by colours meeting a
// configured entry, what a "[Monitor]" section that fails leaves, which
// sections make the load rewrite the file, the spare slot of the database
// a ModeId carried by two configured entries, and a display-driver probe
// that fails.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/adapter_modes.h"
#include "config/config_file.h"
#include "config/config_interface.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/resources.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

const std::string ADAPTER_SECTION = "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n";

// Four configured modes, all offered at their rates by the standard adapter
// (so no rebuild), the current mode 6; the monitor sections go before them.
std::string ConfigWithMonitors(const std::string& monitorSections) {
    return ADAPTER_SECTION + monitorSections + AdapterModeSection(1, 640, 480, 256, 8, 60) +
           AdapterModeSection(4, 800, 600, 256, 8, 72) + AdapterModeSection(6, 1024, 768, 256, 8, 70) +
           AdapterModeSection(8, 1024, 768, 65536, 16, 60) + "\r\n[CurrentDesktopMode]\r\n ModeId = 6\r\n";
}

// A section that the parser drops: its only mode lacks a number.
std::string FaultyMonitorSection(const std::string& name) {
    return "[Monitor]\r\nOEMString = \"" + name +
           "\"\r\n[ModeInfo]\r\n\tXResolution = 800\r\n\tYResolution = \r\n\tVerticalRefresh = 60\r\n";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

std::string StringThree() {
    char name[128] = {};
    EXPECT_GT(LoadResourceString(STR_DEFAULT_REFRESH, name, sizeof name), 0u);
    return name;
}

// A "video.cfg" found in the current directory and read again by
// GetCurrentCfg leaves CFG_FILE_FOUND clear, so the next SetCurrentCfg
// derives the path from "monitor.dif" and writes there; the file it read
// stays as it was.
TEST(ConfigPins, SetCurrentCfgAfterAReReadWritesBesideMonitorDif) {
    ConfigMachine machine;
    machine.Attach();
    ASSERT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u) << "the first start names no monitor";
    // Only the current directory has a "video.cfg" now.
    ASSERT_EQ(std::remove(machine.VideoCfgPath().c_str()), 0);
    const std::string found = machine.machine().cwd() + "/video.cfg";
    const std::string text = ConfigWithMonitors(MonitorSection("Corvane 17", {{1024, 768, 72}}));
    krldtest::WriteFile(found, text);

    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    ASSERT_STREQ(monitor.OEMString, "Corvane 17");
    EXPECT_STREQ(Shared().ConfigFilePath, found.c_str()) << "read where it was found";
    EXPECT_EQ(Shared().CurrentConfig.Flags, CFG_PRESENT);

    MonitorData chosen{};
    std::strcpy(chosen.OEMString, "Brenwick 15");
    chosen.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 0};
    ASSERT_EQ(SetCurrentCfg(&adapter, &chosen), 0u);
    EXPECT_STREQ(Shared().ConfigFilePath, machine.VideoCfgPath().c_str());
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or("(none)"), ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(machine.VideoCfg().value_or("").find("OEMString = \"Brenwick 15\""), std::string::npos);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(found).value_or("(gone)"), text)) << "the file read is not touched";
}

// The driver runs 1152 x 864 x 256, which the adapter lacks; the fallback by
// colours picks the adapter's first 256-colour mode, 640 x 480 at 60 Hz
// (ModeId 1). The configured 640 x 480 x 256 entry is another record, at
// 72 Hz with ModeId 2 and no horizontal rate or polarities: it is what the
// caller gets and what becomes current.
TEST(ConfigPins, TheFallbackByColoursGivesTheConfiguredEntryOfItsResolution) {
    MachineFiles files;
    files.driver.defaultResolution = Resolution(1152, 864, 256);
    files.driver.resolutions.push_back(Resolution(1152, 864, 256));
    files.videoCfg = ADAPTER_SECTION + AdapterModeSection(2, 640, 480, 256, 8, 72) +
                     AdapterModeSection(3, 800, 600, 256, 8, 60) + AdapterModeSection(5, 1024, 768, 256, 8, 60) +
                     AdapterModeSection(8, 1024, 768, 65536, 16, 60);
    ConfigMachine machine(files);
    machine.Attach();
    const std::vector<AdapterModeInfo> before = ConfiguredModes();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_TRUE(SameConfiguredMode(before[0], Mode(2, 640, 480, 256, 8, 72)));
    ASSERT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg)) << "no rebuild at start-up";

    DesktopModeRecord record;
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(std::memcmp(&record.Mode, &before[0], sizeof(AdapterModeInfo)), 0) << "the configured entry, whole";
    EXPECT_EQ(record.Mode.ModeId, 2u);
    EXPECT_EQ(record.Mode.VerticalRefresh, 72);
    const std::string head(reinterpret_cast<const char*>(&record), offsetof(DesktopModeRecord, Mode));
    EXPECT_EQ(head, std::string(head.size(), '\x5A')) << "the caller's part of the record";
    EXPECT_EQ(Shared().CurrentModeId, 2);

    const std::vector<AdapterModeInfo> after = ConfiguredModes();
    ASSERT_EQ(after.size(), 4u) << "nothing appended";
    EXPECT_EQ(std::memcmp(after.data(), before.data(), 4 * sizeof(AdapterModeInfo)), 0);
    DriverResolution now{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&now));
    EXPECT_EQ(now.Width, 640u);
    EXPECT_EQ(now.Height, 480u);
    EXPECT_EQ(now.Colors, 256u);
    const std::string written = machine.VideoCfg().value_or("");
    EXPECT_TRUE(SameBytes(written, ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(written.find("[CurrentDesktopMode]\r\n\tModeId                  =    2"), std::string::npos);
}

// With two configured entries of the fallback's resolution (both rates the
// adapter offers, so no rebuild), the first in table order is the one given.
TEST(ConfigPins, TheFallbackByColoursTakesTheFirstConfiguredEntryOfItsResolution) {
    MachineFiles files;
    files.driver.defaultResolution = Resolution(1152, 864, 256);
    files.driver.resolutions.push_back(Resolution(1152, 864, 256));
    files.videoCfg = ADAPTER_SECTION + AdapterModeSection(2, 640, 480, 256, 8, 72) +
                     AdapterModeSection(1, 640, 480, 256, 8, 60) + AdapterModeSection(3, 800, 600, 256, 8, 60) +
                     AdapterModeSection(5, 1024, 768, 256, 8, 60);
    ConfigMachine machine(files);
    machine.Attach();
    const std::vector<AdapterModeInfo> before = ConfiguredModes();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg)) << "no rebuild at start-up";

    DesktopModeRecord record{};
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(std::memcmp(&record.Mode, &before[0], sizeof(AdapterModeInfo)), 0) << "the first such entry, whole";
    EXPECT_EQ(record.Mode.ModeId, 2u);
    EXPECT_EQ(Shared().CurrentModeId, 2);
}

// What each run of "[Monitor]" sections leaves as the configured monitor, and
// whether the load rewrites the file: a section that fails gives back the
// last one accepted before it; a renamed "OTHER" in any section rewrites.
TEST(ConfigPins, MonitorSectionsOfOneFile) {
    const std::string other = StringThree();
    ASSERT_NE(other, "OTHER");
    const struct {
        const char* why;
        std::string sections;
        std::string monitor;  // the name configured afterwards
        uint16_t firstWidth;  // its Modes[0].XResolution
        bool rewritten;
        size_t logLines;
    } cases[] = {
        {"a faulty section gives back the one before it",
         MonitorSection("Corvane 17", {{1024, 768, 72}}) + FaultyMonitorSection("Fault 9"), "Corvane 17", 1024, false,
         2},
        {"the last accepted one, not the first",
         MonitorSection("Corvane 17", {{1024, 768, 72}}) + MonitorSection("Brenwick 15", {{640, 480, 60}}) +
             FaultyMonitorSection("Fault 9"),
         "Brenwick 15", 640, false, 2},
        {"a faulty section first is forgotten by a later good one",
         FaultyMonitorSection("Fault 9") + MonitorSection("Brenwick 15", {{800, 600, 56}}), "Brenwick 15", 800, false,
         2},
        {"two good sections: the second",
         MonitorSection("Corvane 17", {{1024, 768, 72}}) + MonitorSection("Brenwick 15", {{640, 480, 60}}),
         "Brenwick 15", 640, false, 0},
        {"OTHER renamed in the first section rewrites though the second is kept",
         MonitorSection("OTHER", {{1024, 768, 72}}) + MonitorSection("Corvane 17", {{800, 600, 72}}), "Corvane 17", 800,
         true, 0},
        {"OTHER renamed in the last section rewrites",
         MonitorSection("Corvane 17", {{800, 600, 72}}) + MonitorSection("OTHER", {{1024, 768, 72}}), other, 1024, true,
         0},
        {"OTHER given back after a faulty section is renamed again",
         MonitorSection("OTHER", {{1024, 768, 72}}) + FaultyMonitorSection("Fault 9"), other, 1024, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MachineFiles files;
        files.videoCfg = ConfigWithMonitors(c.sections);
        ConfigMachine machine(files);
        machine.Attach();
        const MonitorData& monitor = Shared().CurrentConfig.Monitor;
        EXPECT_EQ(std::string(monitor.OEMString), c.monitor);
        EXPECT_EQ(monitor.Modes[0].XResolution, c.firstWidth);
        EXPECT_EQ(monitor.Modes[1].XResolution, 0u) << "one mode: the record was cleared before the copy";
        EXPECT_NE(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
        const std::string text = machine.VideoCfg().value_or("");
        if (c.rewritten) {
            EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig)));
            EXPECT_NE(text, *files.videoCfg);
        } else {
            EXPECT_TRUE(SameBytes(text, *files.videoCfg)) << "not rewritten";
        }
        const std::string log = krldtest::ReadFile(machine.machine().cfg() + "/video.err").value_or("");
        EXPECT_EQ(Count(log, "Error at line:"), c.logLines);
        machine.machine().Detach();
    }
}

// Two configured monitors that the database lacks, one after the other:
// both are appended to "private.dif", and the second takes the same spare
// slot, the last of the table, over the first.
TEST(ConfigPins, ASecondUnknownMonitorTakesTheSameSpareSlot) {
    MachineFiles files;
    files.videoCfg = ConfigWithMonitors(MonitorSection("Mystery 21", {{1024, 768, 72}}) +
                                        MonitorSection("Enigma 22", {{800, 600, 60}}));
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_EQ(Shared().MonitorCount, 3u) << "two monitors and the spare slot";
    EXPECT_STREQ(Shared().MonitorTable[0].OEMString, "Brenwick 15");
    EXPECT_STREQ(Shared().MonitorTable[1].OEMString, "Corvane 17");
    EXPECT_EQ(Shared().MonitorTable[1].Modes[0].XResolution, 1024) << "the database's own slots are kept";
    EXPECT_STREQ(Shared().MonitorTable[2].OEMString, "Enigma 22");
    EXPECT_EQ(Shared().MonitorTable[2].Modes[0].XResolution, 800);
    EXPECT_EQ(Shared().MonitorTable[2].Modes[1].XResolution, 0u) << "the whole record replaced";
    const std::string privateDif = krldtest::ReadFile(machine.machine().cfg() + "/private.dif").value_or("");
    const size_t first = privateDif.find("OEMString = \"Mystery 21\"");
    const size_t second = privateDif.find("OEMString = \"Enigma 22\"");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(Count(privateDif, "[Monitor]"), 2u);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Enigma 22");
}

// Two configured entries carry the current ModeId 6; the file has fewer
// entries than the adapter has distinct modes, so the table is rebuilt. The
// current mode follows the last of the two entries.
TEST(ConfigPins, ACurrentModeIdOfTwoEntriesFollowsTheLastInTheRebuild) {
    const struct {
        const char* why;
        std::string entries;
        uint16_t expected;  // the new ModeId of that entry's mode
    } cases[] = {
        {"640 x 480 then 1024 x 768",
         AdapterModeSection(6, 640, 480, 256, 8, 60) + AdapterModeSection(6, 1024, 768, 256, 8, 70), 5},
        {"1024 x 768 then 640 x 480",
         AdapterModeSection(6, 1024, 768, 256, 8, 70) + AdapterModeSection(6, 640, 480, 256, 8, 60), 1},
        {"800 x 600 last, after 1024 x 768 x 65536",
         AdapterModeSection(6, 1024, 768, 65536, 16, 60) + AdapterModeSection(6, 800, 600, 256, 8, 60), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MachineFiles files;
        files.videoCfg = ADAPTER_SECTION + c.entries + "\r\n[CurrentDesktopMode]\r\n ModeId = 6\r\n";
        ConfigMachine machine(files);
        machine.Attach();
        const std::vector<AdapterModeInfo> modes = ConfiguredModes();
        ASSERT_EQ(modes.size(), 4u) << "rebuilt from the adapter";
        EXPECT_EQ(modes[0].ModeId, 1u);
        EXPECT_EQ(Shared().CurrentModeId, c.expected);
        EXPECT_NE(machine.VideoCfg().value_or("").find("[CurrentDesktopMode]\r\n\tModeId                  =    " +
                                                       std::to_string(c.expected)),
                  std::string::npos);
        machine.machine().Detach();
    }
}

// A driver with the one resolution 640 x 480 x 256 is not the basic one; a
// probe that cannot finish says it is: a failed allocation of the 32-byte
// list, or a failure of any of the three driver queries.
TEST(ConfigPins, IsBasicDisplayTakesAProbeThatFailsForTheBasicDriver) {
    MachineFiles files;
    files.driver.resolutions = {Resolution(640, 480, 256)};
    files.driver.defaultResolution.reset();
    ConfigMachine machine(files);
    machine.Attach();
    const struct {
        const char* why;
        std::optional<host::FaultRule> fault;
        bool basic;
    } cases[] = {
        {"no fault", std::nullopt, false},
        {"the driver's name", host::FaultRule{host::Role::DisplayDriver, 1, host::FaultMode::Once, 5}, true},
        {"the header query", host::FaultRule{host::Role::DisplayDriver, 2, host::FaultMode::Once, 5}, true},
        {"the list buffer", host::FaultRule{host::Role::PrivateMemory, 1, host::FaultMode::Once, 8}, true},
        {"the second query", host::FaultRule{host::Role::DisplayDriver, 3, host::FaultMode::Once, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.fault) host::FaultSet(*c.fault);
        EXPECT_EQ(IsBasicDisplay(), c.basic);
        if (c.fault) {
            EXPECT_TRUE(host::FaultStruck());
        }
        host::FaultClear();
    }
    // Without a fault the probe makes exactly these calls.
    host::FaultClear();
    EXPECT_FALSE(IsBasicDisplay());
    EXPECT_EQ(host::FaultCallCount(host::Role::DisplayDriver), 3u);
    EXPECT_EQ(host::FaultCallCount(host::Role::PrivateMemory), 1u) << "the one list buffer";
}

}  // namespace
}  // namespace configtest
