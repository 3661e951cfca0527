// The configuration tests' machines and text builders.
#include "tests/config/config_fixture.h"

#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>

#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/host.h"

namespace configtest {

// Builds the text files a configuration test starts from, runs a test machine on them and reads
// back the shared tables. Text comes from the builders: `KelfData` for adapter modes,
// `MonitorSection` for monitors, `HostToml` for the machine description. The `ConfigMachine`
// constructor writes these files under cfg/, and `Attach` comes after it, so the attach finds them
// in place. The table views and `MutexFreeForAnotherThread` work on the state behind `Shared()`,
// so they belong after a successful attach.
std::vector<AdapterMode> StandardModes() {
    return {
        {1, 640, 480, 256, 8, 60},  {2, 640, 480, 256, 8, 72},     {3, 800, 600, 256, 8, 60},
        {4, 800, 600, 256, 8, 72},  {5, 1024, 768, 256, 8, 60},    {6, 1024, 768, 256, 8, 70},
        {7, 1024, 768, 256, 8, 75}, {8, 1024, 768, 65536, 16, 60},
    };
}

// Each mode becomes one line of the adapter data; the first standard mode gives "mode 1 640x480 8
// 256 60 31 - -". Note that the bits come before the colors, the reverse of their order in
// `AdapterMode`.
std::string KelfData(const std::string& adapterName, const std::vector<AdapterMode>& modes) {
    // Three states: 255 is written as "?", any other nonzero value as "+", and 0 as "-".
    auto polarity = [](uint8_t value) { return value == 255 ? "?" : value != 0 ? "+" : "-"; };
    std::ostringstream text;
    text << "# adapter data of the configuration tests\nadapter \"" << adapterName << "\"\n";
    for (const AdapterMode& mode : modes) {
        // The `unsigned` casts matter: a `uint8_t` sent to a stream is written as a character, so
        // 8 bits would come out as a backspace.
        text << "mode " << mode.modeId << " " << mode.width << "x" << mode.height << " " << unsigned(mode.bitsPerPixel)
             << " " << mode.colors << " ";
        // Only the vertical rate has this "-" form; a horizontal value of 255 is written as the
        // number.
        if (mode.vertical == 255)
            text << "-";
        else
            text << unsigned(mode.vertical);
        text << " " << unsigned(mode.horizontal) << " " << polarity(mode.vPositive) << " " << polarity(mode.hPositive)
             << "\n";
    }
    return text.str();
}

// The horizontal rate of 48 and both positive polarities are fixed, so tests can vary only size
// and vertical rate. With no modes the result is a bare [Monitor] section.
std::string MonitorSection(const std::string& name, const std::vector<MonitorModeText>& modes) {
    std::ostringstream text;
    text << "[Monitor]\r\nOEMString = \"" << name << "\"\r\n";
    for (const MonitorModeText& mode : modes) {
        text << "[ModeInfo]\r\n\tXResolution = " << mode.width << "\r\n\tYResolution = " << mode.height
             << "\r\n\tVerticalRefresh = " << unsigned(mode.vertical) << "\r\n\tHorizontalRefresh = 48"
             << "\r\n\tVPolarityPositive = 1\r\n\tHPolarityPositive = 1\r\n";
    }
    return text.str();
}

std::string StandardMonitorDif() {
    return "[DIFVersion]\r\n1\r\n" + MonitorSection("Corvane 17", {{640, 480, 72}, {800, 600, 72}, {1024, 768, 72}}) +
           MonitorSection("Brenwick 15", {{640, 480, 60}, {800, 600, 56}});
}

// The leading blank line lets sections be appended directly to other text. `vertical` is 32 bits
// wide here, so a test can write a rate that would not fit in a byte.
std::string AdapterModeSection(uint32_t modeId, uint16_t width, uint16_t height, uint32_t colors, uint8_t bits,
                               uint32_t vertical) {
    std::ostringstream text;
    text << "\r\n[AdapterModeInfo]\r\n ModeId = " << modeId << "\r\n XResolution = " << width
         << "\r\n YResolution = " << height << "\r\n Colors = " << colors << "\r\n BitsPerPixel = " << unsigned(bits)
         << "\r\n VerticalRefresh = " << vertical << "\r\n HorizontalRefresh = 255\r\n";
    return text.str();
}

DriverResolution Resolution(uint32_t width, uint32_t height, uint32_t colors, uint8_t flags) {
    DriverResolution resolution{};
    resolution.Width = width;
    resolution.Height = height;
    resolution.Colors = colors;
    resolution.Flags = flags;
    return resolution;
}

// The eight standard modes reduce to these four combinations of size and colors, since the
// driver's list carries no refresh rates.
DriverSetup StandardDriver() {
    DriverSetup driver;
    driver.resolutions = {Resolution(640, 480, 256), Resolution(800, 600, 256), Resolution(1024, 768, 256),
                          Resolution(1024, 768, 65536)};
    driver.defaultResolution = Resolution(1024, 768, 256, RES_OFFERED | RES_DEFAULT);
    return driver;
}

namespace {

std::string ResolutionToml(const DriverResolution& resolution, bool withFlags) {
    std::ostringstream text;
    text << "{ width = " << resolution.Width << ", height = " << resolution.Height
         << ", colors = " << resolution.Colors;
    if (withFlags) text << ", flags = " << unsigned(resolution.Flags);
    text << " }";
    return text.str();
}

}  // namespace

std::string HostToml(bool nevraluxLoaded, const DriverSetup& driver) {
    std::ostringstream text;
    text << krldtest::TestMachine::DefaultHostToml();
    text << krldtest::ModulesToml(nevraluxLoaded ? std::vector<std::string>{"NEVRALUX"} : std::vector<std::string>{});
    if (driver.present) {
        text << "\n[display]\ndriver = \"KRLDSIM\"\nresolutions = [";
        // The separator precedes every element but the first, so an empty list gives "resolutions
        // = []".
        for (size_t i = 0; i < driver.resolutions.size(); ++i) {
            text << (i == 0 ? "" : ", ") << ResolutionToml(driver.resolutions[i], true);
        }
        text << "]\n";
        // The default must stay below the [display] header to belong to that table. It is written
        // without flags, so the `RES_DEFAULT` set by `StandardDriver` does not reach the text.
        if (driver.defaultResolution) text << "default = " << ResolutionToml(*driver.defaultResolution, false) << "\n";
    }
    return text.str();
}

// An optional without a value leaves its file out, while an empty string still creates an empty
// file.
ConfigMachine::ConfigMachine(const MachineFiles& files) : machine_(HostToml(files.nevraluxLoaded, files.driver)) {
    if (files.kelfData) machine_.Write("cfg/kelfdata.nlx", *files.kelfData);
    if (files.monitorDif) machine_.Write("cfg/monitor.dif", *files.monitorDif);
    if (files.videoCfg) machine_.Write("cfg/video.cfg", *files.videoCfg);
}

// `ASSERT_EQ` needs a void function and leaves only this one; the calling test goes on after a
// refused attach unless it checks for a fatal failure itself.
void ConfigMachine::Attach() {
    std::string message;
    ASSERT_EQ(machine_.Attach(&message), 0u) << message;
}

// The result is a copy, so a test can hold it and compare it with the table after a later change.
// A null table gives an empty vector.
std::vector<AdapterModeInfo> ConfiguredModes() {
    const AdapterModeInfo* table = ConfiguredModeEntries();
    if (table == nullptr) return {};
    return std::vector<AdapterModeInfo>(table, table + Shared().ConfiguredModeCount);
}

std::vector<AdapterModeInfo> AdapterModes() {
    const AdapterModeInfo* table = AdapterModeEntries();
    if (table == nullptr) return {};
    return std::vector<AdapterModeInfo>(table, table + PublishedAdapterModeCount());
}

// Horizontal rate and both polarities are set to `KRLD_NOT_GIVEN`; a test that expects another
// horizontal rate must set it on the result before comparing.
AdapterModeInfo Mode(uint32_t modeId, uint16_t width, uint16_t height, uint32_t colors, uint8_t bits,
                     uint8_t vertical) {
    AdapterModeInfo mode{};
    mode.ModeId = modeId;
    mode.XResolution = width;
    mode.YResolution = height;
    mode.Colors = colors;
    mode.BitsPerPixel = bits;
    mode.VerticalRefresh = vertical;
    mode.HorizontalRefresh = KRLD_NOT_GIVEN;
    mode.VPolarityPositive = KRLD_NOT_GIVEN;
    mode.HPolarityPositive = KRLD_NOT_GIVEN;
    return mode;
}

::testing::AssertionResult SameConfiguredMode(const AdapterModeInfo& actual, const AdapterModeInfo& expected) {
    auto describe = [](const AdapterModeInfo& m) {
        std::ostringstream text;
        text << "ModeId " << m.ModeId << ", " << m.XResolution << " x " << m.YResolution << " x " << m.Colors << " ("
             << unsigned(m.BitsPerPixel) << " bits) at " << unsigned(m.VerticalRefresh) << " Hz, "
             << unsigned(m.HorizontalRefresh) << " kHz";
        return text.str();
    };
    // The polarities are left out, so two modes that differ only there count as the same. The
    // seven fields compared are the ones `describe` prints, so a failure message shows the
    // difference.
    if (actual.ModeId == expected.ModeId && actual.XResolution == expected.XResolution &&
        actual.YResolution == expected.YResolution && actual.Colors == expected.Colors &&
        actual.BitsPerPixel == expected.BitsPerPixel && actual.VerticalRefresh == expected.VerticalRefresh &&
        actual.HorizontalRefresh == expected.HorizontalRefresh) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << describe(actual) << ", expected " << describe(expected);
}

std::string Golden(const std::string& name) {
    std::optional<std::string> text = krldtest::ReadFile(krldtest::SourceDirectory() + "/tests/config/golden/" + name);
    // This failure is not fatal: the test continues with an empty string and is still marked as
    // failed.
    if (!text) ADD_FAILURE() << "no golden file " << name;
    return text.value_or("");
}

bool MutexFreeForAnotherThread() {
    // The loop releases once per take still outstanding, so a mutex this thread took twice is
    // released twice. The answer stays false, because the mutex was not free on entry.
    if (host::MutexHeldByCaller(Shared().ConfigMutex)) {
        while (host::MutexHeldByCaller(Shared().ConfigMutex)) ReleaseConfigMutex();
        return false;
    }
    std::promise<bool> taken;
    std::future<bool> result = taken.get_future();
    std::thread other([&taken] {
        const host::Status status = TakeConfigMutex();
        // The release comes before the result is published, so the mutex is already free again
        // when the caller sees true.
        if (status == host::NO_ERROR) ReleaseConfigMutex();
        taken.set_value(status == host::NO_ERROR);
    });
    // A take that succeeds only after ten seconds still counts as false. The join comes before the
    // return in either case, because the thread uses `taken` by reference.
    const bool inTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    other.join();
    return inTime && result.get();
}

}  // namespace configtest
