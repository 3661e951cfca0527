// The bundled sample machine: its description reads without fault and says
// what the sample promises, its adapter data parses, and a copy of it starts
// the library with every monitor of its database and the adapter's modes,
// with no syntax error logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "library/library_attach.h"
#include "platform/nevralux/adapter_data.h"
#include "tests/support/test_support.h"

namespace {

const std::string SAMPLE = KORALIND_SAMPLE_DIR;

const std::vector<std::string> SAMPLE_MONITORS = {"Quillmere QM-14",   "Quillmere QM-15 Plus",
                                                  "Harrowgate HG-17",  "Lumenfold LF-19 Studio",
                                                  "Tessary Optima 21", "Ambrith Fixed 640"};

TEST(SampleMachineTest, DescriptionSaysWhatTheSampleIs) {
    host::MachineDescription machine;
    std::string error;
    ASSERT_EQ(host::LoadMachineDescription(SAMPLE + "/host.toml", &machine, &error), 0u) << error;
    EXPECT_EQ(machine.versionMajor, 20u);
    EXPECT_EQ(machine.versionMinor, 40u);
    EXPECT_EQ(machine.bootDrive, 3u);
    ASSERT_EQ(machine.drives.count('C'), 1u);
    EXPECT_EQ(machine.drives.at('C'), machine.directory);
    EXPECT_TRUE(machine.modulePath.empty());
    EXPECT_EQ(machine.loadedModules, std::vector<std::string>{"NEVRALUX"});
    EXPECT_EQ(machine.environment.at("DPATH"), machine.directory + "/cfg");
    EXPECT_TRUE(machine.hasDisplayDriver);
    EXPECT_GE(machine.resolutions.size(), 6u);
    EXPECT_LE(machine.resolutions.size(), 10u);
    std::set<std::string> offered;
    for (const DriverResolution& resolution : machine.resolutions) {
        EXPECT_EQ(resolution.Flags, RES_OFFERED);
        offered.insert(std::to_string(resolution.Width) + "x" + std::to_string(resolution.Height) + "x" +
                       std::to_string(resolution.Colors));
    }
    for (const char* size : {"640x480", "800x600", "1024x768", "1280x1024"}) {
        for (const char* colors : {"256", "65536"}) {
            EXPECT_EQ(offered.count(std::string(size) + "x" + colors), 1u) << size << " " << colors;
        }
    }
    ASSERT_TRUE(machine.hasDefaultResolution);
    EXPECT_EQ(machine.defaultResolution.Width, 1024u);
    EXPECT_EQ(machine.defaultResolution.Height, 768u);
    EXPECT_EQ(machine.defaultResolution.Colors, 256u);
    EXPECT_NE(machine.deviceWidth, 0u);
    EXPECT_EQ(machine.paletteAware, 0u);
}

TEST(SampleMachineTest, AdapterDataParses) {
    auto text = krldtest::ReadFile(SAMPLE + "/cfg/kelfdata.nlx");
    ASSERT_TRUE(text.has_value());
    nevralux::AdapterData data;
    std::string error;
    ASSERT_TRUE(nevralux::ParseAdapterData(*text, &data, &error)) << error;
    EXPECT_FALSE(data.name.empty());
    std::set<uint32_t> bits;
    std::set<uint8_t> rates;
    for (const AdapterModeInfo& record : data.records) {
        bits.insert(record.BitsPerPixel);
        rates.insert(record.VerticalRefresh);
    }
    EXPECT_EQ(bits, (std::set<uint32_t>{4, 8, 16, 24}));
    EXPECT_GE(rates.size(), 4u);
}

TEST(SampleMachineTest, ACopyStartsTheLibrary) {
    // A test machine holding a copy of the sample, its description included.
    krldtest::TestMachine copy("", krldtest::TestMachine::Description::AsWritten);
    std::filesystem::copy(SAMPLE, copy.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    krldtest::ScopedEnv dpath("DPATH", std::nullopt);  // the description's DPATH applies
    krldtest::ScopedCwd cwd(copy.root());
    host::ReloadMachine();

    const auto configBefore = krldtest::ReadFile(copy / "cfg/video.cfg");
    ASSERT_TRUE(configBefore.has_value()) << "the sample ships its configuration";
    std::string message;
    ASSERT_EQ(AttachProcess(&message), 0u) << message;
    EXPECT_TRUE(Shared().CurrentConfig.Flags & CFG_PRESENT);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Lumenfold LF-19 Studio");
    uint32_t count = 0;
    EXPECT_EQ(QueryNumMonitors(&count), 0u);
    EXPECT_EQ(count, SAMPLE_MONITORS.size() + 1);
    std::vector<MonitorData> monitors(count);
    std::set<std::string> names;
    if (count > 0 && GetAllMonitors(monitors.data()) == 0) {
        for (uint32_t i = 0; i + 1 < count; ++i) names.insert(monitors[i].OEMString);
    }
    EXPECT_EQ(names, std::set<std::string>(SAMPLE_MONITORS.begin(), SAMPLE_MONITORS.end()));
    // The adapter's modes reached the library, less those its filter drops
    // (fewer than 8 bits per pixel, or no known refresh rate).
    nevralux::AdapterData data;
    ASSERT_TRUE(nevralux::ParseAdapterData(*krldtest::ReadFile(copy / "cfg/kelfdata.nlx"), &data, nullptr));
    uint32_t usable = 0;
    for (const AdapterModeInfo& record : data.records) {
        if (record.BitsPerPixel >= 8 && record.VerticalRefresh != 255) ++usable;
    }
    EXPECT_LT(usable, data.records.size());
    EXPECT_EQ(Shared().AdapterModeCount, usable);
    EXPECT_EQ(DetachProcess(), 0u);

    EXPECT_FALSE(krldtest::FileExists(copy / "cfg/monitor.err")) << "the sample's DIF has no syntax error";
    const auto configAfter = krldtest::ReadFile(copy / "cfg/video.cfg");
    ASSERT_TRUE(configAfter.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*configAfter, *configBefore))
        << "the shipped configuration is consistent with the adapter, so the start-up leaves it as it is";
}

}  // namespace
