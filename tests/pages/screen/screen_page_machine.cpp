/*
 * Turns a PageMachineSetup into the host's TOML and the files under cfg, then attaches a test
 * machine to them. The other functions act on that machine: OpenPage asks for the page data and
 * loads the dialog it names into the harness, while DriverDefault and ReadVideoCfg read back what
 * the driver and "video.cfg" hold, so a test can compare before and after.
 */
#include "tests/pages/screen/screen_page_machine.h"

#include <sstream>

#include "core/host/host.h"
#include "koralind_winsys.h"

namespace screentest {

namespace {

std::string ResolutionToml(const DriverResolution& r, bool flags) {
    std::ostringstream text;
    text << "{ width = " << r.Width << ", height = " << r.Height << ", colors = " << r.Colors;
    // The cast makes the stream print a number; a byte-sized value would come out as a character.
    if (flags) text << ", flags = " << unsigned(r.Flags);
    text << " }";
    return text.str();
}

std::string HostToml(const PageMachineSetup& setup) {
    std::ostringstream text;
    text << "[host]\nmajor = 20\nminor = " << setup.minor << "\nboot_drive = \"C\"\n";
    text << krldtest::ModulesToml({"NEVRALUX"});
    // Left unset, the whole table is missing, which differs from aware = 0.
    if (setup.paletteAware) text << "\n[palette]\naware = " << *setup.paletteAware << "\n";
    text << "\n[display]\ndriver = \"KRLDSIM\"\nresolutions = [";
    for (size_t i = 0; i < setup.resolutions.size(); ++i) {
        text << (i == 0 ? "" : ", ") << ResolutionToml(setup.resolutions[i], true);
    }
    text << "]\n";
    if (setup.defaultResolution) text << "default = " << ResolutionToml(*setup.defaultResolution, false) << "\n";
    if (setup.device) text << "device = " << ResolutionToml(*setup.device, false) << "\n";
    // Comes last because a table header in it, such as [[display.capabilities]], ends [display];
    // default or device written after it would land in the wrong table.
    text << setup.extraToml;
    return text.str();
}

}  // namespace

std::string VideoCfgText(const PageMachineSetup& setup) {
    std::string text = "[Adapter]\r\nOEMString = \"" + std::string(configtest::ADAPTER_NAME) + "\"\r\n";
    if (!setup.monitor.empty()) text += configtest::MonitorSection(setup.monitor, setup.monitorModes);
    for (const ConfiguredEntry& entry : setup.configured) {
        text += configtest::AdapterModeSection(entry.modeId, entry.width, entry.height, entry.colors, entry.bits,
                                               entry.vertical);
    }
    // Without an id the section is left out and CurrentModeId is 255 after the attach.
    if (setup.currentModeId)
        text += "\r\n[CurrentDesktopMode]\r\n ModeId = " + std::to_string(*setup.currentModeId) + "\r\n";
    return text;
}

PageMachine::PageMachine(const PageMachineSetup& setup) : machine_(HostToml(setup)) {
    machine_.Write("cfg/kelfdata.nlx", configtest::KelfData(configtest::ADAPTER_NAME, setup.adapterModes));
    if (setup.monitorDif) machine_.Write("cfg/monitor.dif", *setup.monitorDif);
    machine_.Write("cfg/video.cfg", VideoCfgText(setup));
    std::string message;
    // A constructor cannot use ASSERT_EQ, which returns a value, so a failed attach is recorded
    // and the test runs on.
    EXPECT_EQ(machine_.Attach(&message), 0u) << message;
}

PageData AskPageData(const uint32_t* notebookFlag) {
    PageData data;
    char tab[256] = "";
    // Exactly "ScreenDlgProc", 13 characters, and its terminator.
    char procedure[14] = "";
    data.result =
        QueryScreenPageData(&data.module, &data.dialogId, tab, sizeof tab, &data.helpPanel, procedure, notebookFlag);
    data.tabText = tab;
    // strnlen stops at the array's end even if no terminator was written.
    data.procedure = std::string(procedure, strnlen(procedure, sizeof procedure));
    return data;
}

bool OpenPage(krldtest::PageHarness& harness, const uint32_t* notebookFlag) {
    const PageData data = AskPageData(notebookFlag);
    if (data.result != 1) return false;
    // The dialog comes from the module the page data names.
    char file[260] = "";
    // The name is compared only after a successful query; a mismatch fails the test and loads
    // nothing.
    if (QueryResourceFile(data.module, file, sizeof file) != 0 || harness.resourceFile() != file) {
        ADD_FAILURE() << "the page data's module is not the harness's KRLDMRI: " << file;
        return false;
    }
    return harness.Load(data.dialogId, ScreenDlgProc);
}

std::optional<uint32_t> EndedWith(krldtest::PageHarness& harness) { return harness.EndedWith(); }

std::optional<DriverResolution> DriverDefault() {
    DriverResolution r{};
    if (!host::DriverQueryDefaultResolution(&r)) return std::nullopt;
    return r;
}

ConfigFileView ReadVideoCfg(const std::string& path) {
    ConfigFileView view;
    AdapterInfo adapter{};
    MonitorData monitor{};
    AdapterModeInfo entries[16]{};
    uint32_t count = 0;
    EXPECT_EQ(ReadConfigFile(path.c_str(), &adapter, &monitor, entries, 16, &count, &view.currentModeId), 0u);
    // Only 16 slots exist, so a count of 20 still copies 16.
    view.modes.assign(entries, entries + (count < 16 ? count : 16));
    return view;
}

// With the default setup, id 6 finds the 1024 x 768 entry at 70; an id no entry has gives
// std::nullopt.
std::optional<AdapterModeInfo> CurrentEntry(const ConfigFileView& view) {
    for (const AdapterModeInfo& mode : view.modes) {
        if (mode.ModeId == view.currentModeId) return mode;
    }
    return std::nullopt;
}

}  // namespace screentest
