// "video.cfg" beside a monitor database that fills its part of SharedHeap:
// the configured monitor is still read, and a rewrite keeps its "[Monitor]";
// re-reads never use up the configuration reserve; and a read that does run
// out of it (an absurd file) leaves the file as it is through every rewrite
// until SetCurrentCfg stores a monitor.
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

const char* const CONFIGURED_NAME = "Vellum 21";

// Ten modes, three of them the adapter's resolutions.
MonitorData TenModeMonitor(const char* name) {
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, name);
    const MonitorMode modes[KRLD_MONITOR_MODES] = {
        {640, 480, 72, 31, 0, 0},   {800, 600, 72, 37, 1, 1},   {1024, 768, 70, 56, 1, 0}, {1152, 864, 70, 64, 1, 1},
        {1280, 1024, 60, 64, 0, 1}, {1600, 1200, 60, 75, 1, 1}, {320, 200, 70, 31, 0, 0},  {720, 400, 70, 31, 0, 1},
        {1280, 960, 60, 60, 1, 0},  {1400, 1050, 60, 65, 1, 1},
    };
    std::memcpy(monitor.Modes, modes, sizeof modes);
    return monitor;
}

AdapterInfo Adapter() {
    AdapterInfo adapter{};
    std::strcpy(adapter.OEMString, ADAPTER_NAME);
    return adapter;
}

std::string OneModeMonitors(uint32_t first, uint32_t count) {
    std::string text;
    for (uint32_t i = first; i < first + count; ++i)
        text += MonitorSection("Filler " + std::to_string(i), {{640, 480, 60}});
    return text;
}

// The configured monitor first in "monitor.dif", so that the database keeps
// it, then more monitors than the heap holds (1274
// of one mode, docs/dif-format.md), in both files.
MachineFiles FullDatabase(const std::string& videoCfg) {
    MachineFiles files;
    files.monitorDif =
        StandardMonitorDif() + MonitorSection(CONFIGURED_NAME, {{640, 480, 72}}) + OneModeMonitors(0, 900);
    files.videoCfg = videoCfg;
    return files;
}
const uint32_t MONITORS_OFFERED = 2 + 1 + 900 + 600;
void WritePrivateDif(ConfigMachine& machine) { machine.machine().Write("cfg/private.dif", OneModeMonitors(900, 600)); }

MachineFiles SmallDatabase(const std::string& videoCfg) {
    MachineFiles files;
    files.monitorDif = StandardMonitorDif() + MonitorSection(CONFIGURED_NAME, {{640, 480, 72}});
    files.videoCfg = videoCfg;
    return files;
}

// "video.cfg" as the library writes it for the ten-mode monitor.
std::string WrittenConfig() {
    ConfigMachine machine(SmallDatabase(""));
    machine.Attach();
    const AdapterInfo adapter = Adapter();
    const MonitorData monitor = TenModeMonitor(CONFIGURED_NAME);
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_NE(text.find("[Monitor]"), std::string::npos);
    return text;
}

// The "[Monitor]" piece of a written file: from its header up to the line
// break that ends the monitor.
std::string MonitorPiece(const std::string& text) {
    const size_t start = text.find("[Monitor]");
    const size_t end = text.find("\r\n\r\n[AdapterModeInfo]");
    if (start == std::string::npos || end == std::string::npos || end < start) return "<no [Monitor] piece>";
    return text.substr(start, end - start);
}

void ExpectDatabaseFull() {
    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    ASSERT_LT(count - 1, MONITORS_OFFERED) << "the database must fill the heap";
}

DesktopModeRecord ChosenMode() {
    DesktopModeRecord record{};
    record.Mode = Mode(0, 800, 600, 256, 8, 60);
    return record;
}

TEST(ConfigReserve, AFullDatabaseLeavesTheConfiguredMonitorReadable) {
    const std::string written = WrittenConfig();
    MonitorData expected{};
    {
        ConfigMachine reference(SmallDatabase(written));
        reference.Attach();
        AdapterInfo adapter{};
        ASSERT_EQ(GetCurrentCfg(&adapter, &expected), 0u);
    }

    ConfigMachine machine(FullDatabase(written));
    WritePrivateDif(machine);
    machine.Attach();
    ExpectDatabaseFull();
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, CONFIGURED_NAME);
    EXPECT_STREQ(adapter.OEMString, ADAPTER_NAME);
    EXPECT_EQ(std::memcmp(&monitor, &expected, sizeof monitor), 0)
        << "name and ten modes as a machine with a small database reads them";
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), written)) << "the start-up had nothing to rewrite";
}

TEST(ConfigReserve, AFullDatabaseLeavesTheMonitorInTheFileThroughADesktopModeRewrite) {
    const std::string written = WrittenConfig();
    std::string expected;
    {
        ConfigMachine reference(SmallDatabase(written));
        reference.Attach();
        DesktopModeRecord record = ChosenMode();
        ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
        expected = reference.VideoCfg().value_or("");
    }

    ConfigMachine machine(FullDatabase(written));
    WritePrivateDif(machine);
    machine.Attach();
    ExpectDatabaseFull();
    DesktopModeRecord record = ChosenMode();
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_NE(text, written) << "the desktop mode was written";
    // A read delivers the modes newest first, so every rewrite puts the
    // file's "[ModeInfo]" subsections in reverse order: the piece to match
    // is the one the small database's machine wrote.
    const std::string piece = MonitorPiece(text);
    EXPECT_TRUE(SameBytes(piece, MonitorPiece(expected)));
    EXPECT_EQ(piece.rfind("[Monitor]\r\nOEMString = \"Vellum 21\"\r\n", 0), 0u);
    size_t modes = 0;
    for (size_t at = piece.find("[ModeInfo]"); at != std::string::npos; at = piece.find("[ModeInfo]", at + 1)) ++modes;
    EXPECT_EQ(modes, 10u);
    EXPECT_TRUE(SameBytes(text, expected)) << "the file a machine with a small database writes";
}

// Thirty named monitors without a mode: each is dropped with a log line
// after its node was taken, so every read takes 30 nodes and keeps none.
std::string ConfigWithoutAValidMonitor() {
    std::string text = "[Adapter]\r\nOEMString = \"" + std::string(ADAPTER_NAME) + "\"\r\n";
    for (int i = 0; i < 30; ++i) text += "[Monitor]\r\nOEMString = \"Broken " + std::to_string(i) + "\"\r\n";
    return text;
}

TEST(ConfigReserve, ReReadsWithoutAMonitorNeverUseUpTheReserve) {
    const std::string written = WrittenConfig();
    ConfigMachine machine(SmallDatabase(ConfigWithoutAValidMonitor()));
    machine.Attach();
    // 200 reads of 30 nodes take thirty times the whole heap if nothing
    // gives their nodes back.
    for (int read = 0; read < 200; ++read) {
        machine.machine().Write("cfg/video.cfg", ConfigWithoutAValidMonitor());  // the start-up rewrote it
        AdapterInfo adapter{};
        MonitorData monitor{};
        ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG) << "read " << read;
    }

    machine.machine().Write("cfg/video.cfg", written);
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u) << "the read after them still has its nodes";
    EXPECT_STREQ(monitor.OEMString, CONFIGURED_NAME);
    EXPECT_EQ(monitor.Modes[9].XResolution, 640) << "all ten modes, the file's first one last";
}

// A monitor that is in no DIF file, with 2000 "[ModeInfo]" subsections
// before its ten real ones: more nodes than the reserve has. No configured
// modes, so the start-up's reconciliation rebuilds them and wants to write.
std::string AbsurdConfig() {
    std::string text = "[Adapter]\r\nOEMString = \"" + std::string(ADAPTER_NAME) + "\"\r\n" +
                       "[Monitor]\r\nOEMString = \"Quillon 19\"\r\n";
    for (int i = 0; i < 2000; ++i) text += "[ModeInfo]\r\n\tXResolution = 320\r\n\tYResolution = 200\r\n";
    const MonitorData monitor = TenModeMonitor("Quillon 19");
    for (const MonitorMode& mode : monitor.Modes) {
        text += "[ModeInfo]\r\n\tXResolution = " + std::to_string(mode.XResolution) +
                "\r\n\tYResolution = " + std::to_string(mode.YResolution) + "\r\n";
    }
    return text;
}

TEST(ConfigReserve, AReadThatRunsOutKeepsTheFileUntilSetCurrentCfgStoresAMonitor) {
    const std::string absurd = AbsurdConfig();
    ConfigMachine machine(FullDatabase(absurd));
    WritePrivateDif(machine);
    const std::string privateDif = machine.machine().Read("cfg/private.dif").value_or("");
    machine.Attach();
    ExpectDatabaseFull();
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), absurd)) << "the reconciliation's rewrite kept the file";
    EXPECT_TRUE(SameBytes(machine.machine().Read("cfg/private.dif").value_or(""), privateDif))
        << "a monitor cut short is not added to the database";

    DesktopModeRecord record = ChosenMode();
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), absurd)) << "the desktop-mode rewrite kept the file";

    const AdapterInfo adapter = Adapter();
    const MonitorData monitor = TenModeMonitor(CONFIGURED_NAME);
    ASSERT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig))) << "the caller's monitor is written";
    EXPECT_NE(text.find("OEMString = \"Vellum 21\""), std::string::npos);
    EXPECT_NE(text.find("[CurrentDesktopMode]\r\n\tModeId                  =    3"), std::string::npos)
        << "with the desktop mode set while the file was kept";
}

// A configured monitor that the full database could not hold is missing
// from MonitorTable though the file has it: it takes the spare slot, but
// is not appended to "private.dif" once more at every start-up.
TEST(ConfigReserve, AMonitorBeyondAFullDatabaseIsNotAppendedAgainAtEachStart) {
    const std::string written = WrittenConfig();
    MachineFiles files = FullDatabase(written);
    files.monitorDif = StandardMonitorDif() + OneModeMonitors(0, 900);
    // Last in the file, so beyond what the heap holds.
    const std::string privateDif = OneModeMonitors(900, 600) + MonitorSection(CONFIGURED_NAME, {{640, 480, 72}});
    for (int start = 0; start < 2; ++start) {
        ConfigMachine machine(files);
        machine.machine().Write("cfg/private.dif", privateDif);
        machine.Attach();
        ExpectDatabaseFull();
        AdapterInfo adapter{};
        MonitorData monitor{};
        ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
        EXPECT_STREQ(monitor.OEMString, CONFIGURED_NAME);
        uint32_t count = 0;
        ASSERT_EQ(QueryNumMonitors(&count), 0u);
        EXPECT_STREQ(Shared().MonitorTable.get()[count - 1].OEMString, CONFIGURED_NAME) << "it takes the spare slot";
        EXPECT_TRUE(SameBytes(machine.machine().Read("cfg/private.dif").value_or(""), privateDif))
            << "start-up " << start << " appended the monitor again";
    }
}

}  // namespace
}  // namespace configtest
