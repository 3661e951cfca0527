/*
 * Builds on disk the machine a refresh test runs against, and the texts that fill it. The
 * constructor turns a RefreshSetup into a host description, program images and configuration
 * files, and attaches the machine last. Index then looks names up in the shared MonitorTable, so
 * it depends on that attach having succeeded.
 */
#include "tests/pages/displaytype/refresh/refresh_machine.h"

#include <sstream>

#include "core/shared_data.h"

namespace refreshtest {

namespace {

std::string HostToml(const RefreshSetup& setup, const std::string& root) {
    std::ostringstream text;
    text << "[host]\nmajor = 20\nminor = 40\nboot_drive = \"" << setup.bootDrive << "\"\n";
    // The directory here has to stay the one Drive() returns, since the constructor puts the
    // programs there.
    text << "\n[drives]\n" << setup.bootDrive << " = \"" << root << "/drive\"\n";
    text << "\n[modules]\npath = [";
    // The optional entry brings its own comma, so the list is well formed without it.
    if (!setup.moduleDirectory.empty()) text << "\"" << setup.moduleDirectory << "\", ";
    text << "\"" << REFRESH_PROGRAM_DIR << "\", \"" << krldtest::ModuleDirectory() << "\"]\nloaded = [\"NEVRALUX\"]\n";
    // The tool tests work out the wait dialog's place from this device size: left (1024 - 260) / 2
    // = 382, bottom (768 - 70) / 2 = 349.
    text
        << "\n[display]\ndriver = \"KRLDSIM\"\n"
           "resolutions = [{ width = 640, height = 480, colors = 256 }, { width = 1024, height = 768, colors = 256 }]\n"
           "device = { width = 1024, height = 768, colors = 256 }\n";
    return text.str();
}

// Needs at least one monitor, because front() of an empty vector is undefined; the constructor
// checks first.
std::string VideoCfgText(const RefreshSetup& setup) {
    std::vector<configtest::MonitorModeText> modes;
    for (const ModeText& mode : setup.monitors.front().modes) modes.push_back({mode.width, mode.height, mode.vertical});
    return "[Adapter]\r\nOEMString = \"" + setup.adapterName + "\"\r\n" +
           configtest::MonitorSection(setup.monitors.front().name, modes) +
           configtest::AdapterModeSection(1, 640, 480, 256, 8, 60) + "\r\n[CurrentDesktopMode]\r\n ModeId = 1\r\n";
}

}  // namespace

std::string ChildImage() { return "KRLD-DOS-PROGRAM krld-refresh-test-child\n"; }

std::string DifText(const std::vector<MonitorText>& monitors) {
    std::ostringstream text;
    text << "[DIFVersion]\r\n1\r\n";
    // Monitors A (modes 1, 2) and B (mode 3) come out as B, 3, A, 2, 1.
    for (auto monitor = monitors.rbegin(); monitor != monitors.rend(); ++monitor) {
        text << "[Monitor]\r\nOEMString = \"" << monitor->name << "\"\r\n";
        for (auto mode = monitor->modes.rbegin(); mode != monitor->modes.rend(); ++mode) {
            // The rates are uint8_t, which a stream would print as characters: 72 would appear as
            // "H".
            text << "[ModeInfo]\r\n\tXResolution = " << mode->width << "\r\n\tYResolution = " << mode->height
                 << "\r\n\tVerticalRefresh = " << unsigned(mode->vertical)
                 << "\r\n\tHorizontalRefresh = " << unsigned(mode->horizontal)
                 << "\r\n\tVPolarityPositive = 1\r\n\tHPolarityPositive = 1\r\n";
        }
    }
    return text.str();
}

RefreshMachine::RefreshMachine(const RefreshSetup& setup) {
    // The drive's directory is inside the machine, so the description is
    // written again once the machine has its directory.
    machine_.Write("host.toml", HostToml(setup, machine_.root()));
    krldtest::MakeDirectory(Drive() + "/QEZ/BRUNK");
    if (setup.interpreterOnDrive) krldtest::WriteFile(Drive() + "/QEZ/BRUNK/COMMAND.COM", ChildImage());
    if (setup.toolOnDrive) krldtest::WriteFile(Drive() + "/QEZ/KELF.EXE", ChildImage());
    machine_.Write("cfg/kelfdata.nlx", configtest::KelfData(setup.adapterName, setup.adapterModes));
    if (!setup.monitors.empty()) machine_.Write("cfg/monitor.dif", DifText(setup.monitors));
    if (setup.videoCfg && !setup.monitors.empty()) machine_.Write("cfg/video.cfg", VideoCfgText(setup));
    std::string message;
    // EXPECT, since gtest's ASSERT macros cannot be used in a constructor; a failed attach is
    // recorded and the test goes on.
    EXPECT_EQ(machine_.Attach(&message), 0u) << message;
}

// The first exact match wins; a missing name fails the test without stopping it.
uint32_t RefreshMachine::Index(const std::string& name) const {
    for (uint32_t i = 0; i < Shared().MonitorCount; ++i) {
        if (name == Shared().MonitorTable[i].OEMString) return i;
    }
    ADD_FAILURE() << "no monitor \"" << name << "\" in MonitorTable";
    return NO_MONITOR_INDEX;
}

}  // namespace refreshtest
