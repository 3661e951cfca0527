// What the configuration tests share: a machine with the adapter-mode
// service, a display driver and a monitor database, written as real files;
// builders for adapter data, DIF and "video.cfg" text; and views of the
// shared tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "tests/support/test_support.h"

namespace configtest {

// One mode of the adapter data file "kelfdata.nlx".
struct AdapterMode {
    uint32_t modeId;
    uint16_t width;
    uint16_t height;
    uint32_t colors;
    uint8_t bitsPerPixel;
    uint8_t vertical;
    uint8_t horizontal = 31;
    uint8_t vPositive = 0;
    uint8_t hPositive = 0;
};

inline const char* const ADAPTER_NAME = "Tessaline VX 4";

// Eight modes, four distinct: 640 x 480 x 256 at 60 (1) and 72 (2),
// 800 x 600 x 256 at 60 (3) and 72 (4), 1024 x 768 x 256 at 60 (5), 70 (6)
// and 75 (7), 1024 x 768 x 65536 at 60 (8).
std::vector<AdapterMode> StandardModes();
std::string KelfData(const std::string& adapterName, const std::vector<AdapterMode>& modes);

// "Corvane 17" (640 x 480, 800 x 600 and 1024 x 768, all at 72 Hz) and
// "Brenwick 15" (640 x 480 at 60, 800 x 600 at 56).
std::string StandardMonitorDif();
struct MonitorModeText {
    uint16_t width;
    uint16_t height;
    uint8_t vertical;
};
std::string MonitorSection(const std::string& name, const std::vector<MonitorModeText>& modes);
// One "[AdapterModeInfo]" section as a person would write it.
std::string AdapterModeSection(uint32_t modeId, uint16_t width, uint16_t height, uint32_t colors, uint8_t bits,
                               uint32_t vertical);

// The display driver of the machine description.
struct DriverSetup {
    bool present = true;
    std::vector<DriverResolution> resolutions;
    std::optional<DriverResolution> defaultResolution;
};
DriverResolution Resolution(uint32_t width, uint32_t height, uint32_t colors, uint8_t flags = RES_OFFERED);
DriverSetup StandardDriver();  // the adapter's resolutions, default 1024 x 768 x 256

// A machine description; nevraluxLoaded says whether the system has
// loaded the adapter-mode service.
std::string HostToml(bool nevraluxLoaded, const DriverSetup& driver = StandardDriver());

// The usual machine: service loaded, standard adapter data and driver,
// standard monitor database in cfg/; nothing attached yet.
struct MachineFiles {
    bool nevraluxLoaded = true;
    DriverSetup driver = StandardDriver();
    std::optional<std::string> kelfData = KelfData(ADAPTER_NAME, StandardModes());
    std::optional<std::string> monitorDif = StandardMonitorDif();
    std::optional<std::string> videoCfg;
};

class ConfigMachine {
public:
    explicit ConfigMachine(const MachineFiles& files = MachineFiles());
    krldtest::TestMachine& machine() { return machine_; }
    // Attaches; fails the test when the attach is refused.
    void Attach();
    std::string VideoCfgPath() const { return machine_.cfg() + "/video.cfg"; }
    std::optional<std::string> VideoCfg() const { return krldtest::ReadFile(VideoCfgPath()); }

private:
    krldtest::TestMachine machine_;
};

// Copies of the shared tables.
std::vector<AdapterModeInfo> ConfiguredModes();
std::vector<AdapterModeInfo> AdapterModes();
AdapterModeInfo Mode(uint32_t modeId, uint16_t width, uint16_t height, uint32_t colors, uint8_t bits, uint8_t vertical);
// Compares the fields "video.cfg" carries.
::testing::AssertionResult SameConfiguredMode(const AdapterModeInfo& actual, const AdapterModeInfo& expected);

// True when a thread other than this one can take ConfigMutex. A mutex this
// thread leaked is released here afterwards, so a failing run cannot hang
// the tests after it.
bool MutexFreeForAnotherThread();

std::string Golden(const std::string& name);  // a file of tests/config/golden

}  // namespace configtest
