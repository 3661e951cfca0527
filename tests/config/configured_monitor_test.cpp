// FindConfiguredMonitor: which slot of MonitorTable holds the configured
// monitor, with the stand-in slot 0 and the refusal of another adapter's
// configuration.
#include <cstring>

#include "config/configured_monitor.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

// Adapter and monitor names are parameters, so a test can make one of them disagree with the
// machine while the mode sections stay the same.
std::string ConfigNaming(const std::string& adapter, const std::string& monitor) {
    return "[Adapter]\r\nOEMString = \"" + adapter + "\"\r\n" + MonitorSection(monitor, {{1024, 768, 72}}) +
           AdapterModeSection(1, 640, 480, 256, 8, 60) + AdapterModeSection(3, 800, 600, 256, 8, 60) +
           AdapterModeSection(5, 1024, 768, 256, 8, 60) + AdapterModeSection(8, 1024, 768, 65536, 16, 60);
}

TEST(ConfigFindConfiguredMonitor, FindsTheConfiguredSlotAndForgetsThePick) {
    MachineFiles files;
    files.videoCfg = ConfigNaming(ADAPTER_NAME, "Corvane 17");
    ConfigMachine machine(files);
    machine.Attach();
    // A pick is made beforehand so that the check for NO_MONITOR_INDEX below shows the call
    // clearing it.
    Shared().SelectedMonitorIndex = 0;
    EXPECT_EQ(FindConfiguredMonitor(), 0u);
    // "monitor.dif" lists Corvane 17 first, so it is the second slot.
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 1u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
}

TEST(ConfigFindConfiguredMonitor, AMonitorOutsideTheDatabaseIsFoundInTheSpareSlot) {
    MachineFiles files;
    files.videoCfg = ConfigNaming(ADAPTER_NAME, "Mystery 21");
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(FindConfiguredMonitor(), 0u);
    // The table's last slot holds a configured monitor that the database does not list, so the
    // search still succeeds with a real index.
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, Shared().MonitorCount - 1);
}

TEST(ConfigFindConfiguredMonitor, AMonitorNotInTheTableStandsAtSlotZero) {
    MachineFiles files;
    files.videoCfg = ConfigNaming(ADAPTER_NAME, "Corvane 17");
    ConfigMachine machine(files);
    machine.Attach();
    // The name is changed after Attach has built the table, so no slot matches it, not even the
    // spare one. The call still returns 0, with slot 0 standing in.
    std::strcpy(Shared().CurrentConfig.Monitor.OEMString, "Never Listed");
    EXPECT_EQ(FindConfiguredMonitor(), 0u);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 0u);
}

TEST(ConfigFindConfiguredMonitor, NoConfigurationIsNoErrorAndGivesSlotZero) {
    ConfigMachine machine;  // no "video.cfg": no monitor configured
    machine.Attach();
    EXPECT_EQ(FindConfiguredMonitor(), 0u);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 0u);
}

TEST(ConfigFindConfiguredMonitor, AnotherAdaptersConfigurationIsRefused) {
    MachineFiles files;
    files.videoCfg = ConfigNaming(ADAPTER_NAME, "Corvane 17");
    ConfigMachine machine(files);
    machine.Attach();
    // Changed only after Attach, so the mismatch is met by FindConfiguredMonitor itself. The
    // monitor name still matches a slot; the adapter name alone causes the refusal.
    std::strcpy(Shared().CurrentConfig.Adapter.OEMString, "Old Adapter 2");
    Shared().SelectedMonitorIndex = 1;
    EXPECT_EQ(FindConfiguredMonitor(), ERR_NO_CONFIG);
    // A refusal leaves no index at all, unlike an unlisted monitor, which gets slot 0. The pick
    // made above is cleared here too.
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
}

TEST(ConfigFindConfiguredMonitor, WithoutTheAdapterTheNamesAreNotCompared) {
    MachineFiles files;
    files.nevraluxLoaded = false;
    files.videoCfg = ConfigNaming("Any Adapter At All", "Corvane 17");
    ConfigMachine machine(files);
    machine.Attach();
    // This is the precondition of the case: with adapter information present, the differing name
    // would be refused with ERR_NO_CONFIG, as in the test before.
    ASSERT_TRUE(Shared().SharedAdapterInfo.IsNull());
    EXPECT_EQ(FindConfiguredMonitor(), 0u);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 1u);
}

TEST(ConfigFindConfiguredMonitor, AnEmptyDatabaseGivesNoMonitorData) {
    MachineFiles files;
    files.monitorDif.reset();
    files.videoCfg = ConfigNaming(ADAPTER_NAME, "Corvane 17");
    ConfigMachine machine(files);
    machine.Attach();
    EXPECT_EQ(FindConfiguredMonitor(), ERR_NO_MONITOR_DATA);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
}

}  // namespace
}  // namespace configtest
