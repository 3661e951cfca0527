// A small machine for the Screen page's tests: the adapter-mode service with
// its data, a display driver, a monitor database and a "video.cfg", written
// by the test; and the page opened as the settings notebook opens it
// (QueryScreenPageData first, then the dialog it names, from the module it
// gives, with ScreenDlgProc) through the page harness.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "koralind.h"
#include "tests/config/config_fixture.h"
#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace screentest {

struct ConfiguredEntry {
    uint32_t modeId;
    uint16_t width;
    uint16_t height;
    uint32_t colors;
    uint8_t bits;
    uint32_t vertical;
};

struct PageMachineSetup {
    uint32_t minor = 40;                   // 30: the palette functions of ZYNDORA; 40: the newer layouts
    std::optional<uint32_t> paletteAware;  // [palette] aware
    std::vector<DriverResolution> resolutions = configtest::StandardDriver().resolutions;
    std::optional<DriverResolution> defaultResolution = DriverResolution{640, 480, 256, 0, RES_OFFERED, {}};
    std::optional<DriverResolution> device = DriverResolution{1024, 768, 256, 0, 0, {}};
    std::vector<configtest::AdapterMode> adapterModes = configtest::StandardModes();
    std::optional<std::string> monitorDif = configtest::StandardMonitorDif();
    std::string monitor = "Corvane 17";  // "" for none
    std::vector<configtest::MonitorModeText> monitorModes = {{640, 480, 72}, {800, 600, 72}, {1024, 768, 72}};
    std::vector<ConfiguredEntry> configured = {{1, 640, 480, 256, 8, 60},
                                               {3, 800, 600, 256, 8, 60},
                                               {6, 1024, 768, 256, 8, 70},
                                               {8, 1024, 768, 65536, 16, 60}};
    std::optional<uint32_t> currentModeId = 6;
    std::string extraToml;  // capabilities, say
};

std::string VideoCfgText(const PageMachineSetup& setup);

class PageMachine {
public:
    explicit PageMachine(const PageMachineSetup& setup = PageMachineSetup());
    krldtest::TestMachine& machine() { return machine_; }
    std::optional<std::string> VideoCfg() const { return krldtest::ReadFile(machine_.cfg() + "/video.cfg"); }
    std::string VideoCfgPath() const { return machine_.cfg() + "/video.cfg"; }

private:
    krldtest::TestMachine machine_;
};

// What QueryScreenPageData gave.
using krldtest::PageData;
PageData AskPageData(const uint32_t* notebookFlag);

// Opens the page in harness as the notebook does; false when the page data
// or the dialog could not be had.
bool OpenPage(krldtest::PageHarness& harness, const uint32_t* notebookFlag);
// The dialog's result when it was ended already (ProcessDialog returns at
// once then); std::nullopt while it runs on.
std::optional<uint32_t> EndedWith(krldtest::PageHarness& harness);

// The driver's default resolution as it answers now.
std::optional<DriverResolution> DriverDefault();
// "video.cfg" as the library's reader sees it: the configured modes and the
// current mode id.
struct ConfigFileView {
    std::vector<AdapterModeInfo> modes;
    uint16_t currentModeId = 0;
};
ConfigFileView ReadVideoCfg(const std::string& path);
// The configured entry the file's current mode id names.
std::optional<AdapterModeInfo> CurrentEntry(const ConfigFileView& view);

}  // namespace screentest
