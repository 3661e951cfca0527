// The bundled sample machine: its description reads without fault and says
// what the sample promises, its adapter data parses, a copy of it starts the
// library with every monitor of its database and the adapter's modes, with
// no syntax error logged, and its driver's capabilities, with their help
// library in the build's module directory, answer the escapes on a copy.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "library/library_attach.h"
#include "platform/nevralux/adapter_data.h"
#include "tests/support/test_support.h"

namespace {

// The sample's own directory. The tests that only read use it directly, while those that start the
// library or call the driver work on a copy, so that nothing they store lands here.
const std::string SAMPLE = KORALIND_SAMPLE_DIR;

// Must match the database's OEMString values exactly. The order is free, because the names are
// compared as a set, but each may appear once only: the size of this list also gives the expected
// monitor count.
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
    // Asserted before the lookup below, since at() throws for a missing key.
    ASSERT_EQ(machine.drives.count('C'), 1u);
    EXPECT_EQ(machine.drives.at('C'), machine.directory);
    EXPECT_TRUE(machine.modulePath.empty());
    EXPECT_EQ(machine.loadedModules, std::vector<std::string>{"NEVRALUX"});
    EXPECT_EQ(machine.environment.at("DPATH"), machine.directory + "/cfg");
    EXPECT_TRUE(machine.hasDisplayDriver);
    EXPECT_GE(machine.resolutions.size(), 6u);
    EXPECT_LE(machine.resolutions.size(), 10u);
    // Holds keys such as "640x480x256". The loops below need four sizes at two colour counts,
    // eight entries in all, so with the upper bound of 10 the sample has room for at most two
    // further resolutions.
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
    // The result is optional, so its presence is asserted before it is dereferenced for the
    // parser.
    auto text = krldtest::ReadFile(SAMPLE + "/cfg/kelfdata.nlx");
    ASSERT_TRUE(text.has_value());
    nevralux::AdapterData data;
    std::string error;
    ASSERT_TRUE(nevralux::ParseAdapterData(*text, &data, &error)) << error;
    EXPECT_FALSE(data.name.empty());
    // Sets reduce the records to their distinct values. The depths must match exactly, so a new
    // depth in the data fails here as well as a lost one. The 4-bit records are needed: they give
    // the library's filter something to drop in ACopyStartsTheLibrary.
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
    // Overwriting lets the sample's files replace files of the same name already in the test
    // machine's directory. Without that option the copy would fail on the first one it met.
    std::filesystem::copy(SAMPLE, copy.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    krldtest::ScopedEnv dpath("DPATH", std::nullopt);  // the description's DPATH applies
    krldtest::ScopedCwd cwd(copy.root());
    // Reloaded only once the files, the environment and the working directory are in place, so
    // that the attach below works with the copy's description and not with the machine in use
    // before.
    host::ReloadMachine();

    // Read before the attach, because the start-up may rewrite this file. The bytes are compared
    // again after the detach.
    const auto configBefore = krldtest::ReadFile(copy / "cfg/video.cfg");
    ASSERT_TRUE(configBefore.has_value()) << "the sample ships its configuration";
    std::string message;
    ASSERT_EQ(AttachProcess(&message), 0u) << message;
    EXPECT_TRUE(Shared().CurrentConfig.Flags & CFG_PRESENT);
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Lumenfold LF-19 Studio");
    uint32_t count = 0;
    EXPECT_EQ(QueryNumMonitors(&count), 0u);
    // The library reports one entry more than the database's monitors: six names give a count of
    // 7. The loop below therefore reads indexes 0 to 5 and leaves out the last entry.
    EXPECT_EQ(count, SAMPLE_MONITORS.size() + 1);
    std::vector<MonitorData> monitors(count);
    std::set<std::string> names;
    // GetAllMonitors is given no buffer size, so the vector must already have room for the
    // reported count. If the call fails, names stays empty and the comparison below reports it.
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
        // Repeats the library's filter on the raw records to get the expected count. A 4-bit
        // record is dropped at any rate and an 8-bit one with rate 255 is dropped too, while a
        // 16-bit one at 60 counts.
        if (record.BitsPerPixel >= 8 && record.VerticalRefresh != 255) ++usable;
    }
    // Makes sure the sample has records to drop. If all were usable, the count below would match
    // even with no filter at work.
    EXPECT_LT(usable, data.records.size());
    EXPECT_EQ(Shared().AdapterModeCount, usable);
    EXPECT_EQ(DetachProcess(), 0u);

    EXPECT_FALSE(krldtest::FileExists(copy / "cfg/monitor.err")) << "the sample's DIF has no syntax error";
    const auto configAfter = krldtest::ReadFile(copy / "cfg/video.cfg");
    ASSERT_TRUE(configAfter.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*configAfter, *configBefore))
        << "the shipped configuration is consistent with the adapter, so the start-up leaves it as it is";
}

TEST(SampleMachineTest, DriverCapabilitiesShowEveryKind) {
    host::MachineDescription machine;
    std::string error;
    ASSERT_EQ(host::LoadMachineDescription(SAMPLE + "/host.toml", &machine, &error), 0u) << error;
    std::set<uint32_t> types;
    bool helped = false, notice = false, withoutDefault = false;
    std::set<std::string> libraries;
    for (const host::CapabilityDescription& capability : machine.capabilities) {
        types.insert(capability.type);
        // Panel number 0 stands for no help. Libraries are collected only from capabilities that
        // have a panel, so the others cannot add a name to the set.
        if (capability.helpPanel != 0) {
            helped = true;
            libraries.insert(capability.helpLibrary);
        }
        notice = notice || capability.notice;
        withoutDefault = withoutDefault || !capability.hasDefault;
    }
    EXPECT_EQ(types, (std::set<uint32_t>{CAP_ONOFF, CAP_NUMBER, CAP_TEXT}));
    EXPECT_TRUE(helped) << "one capability has a help panel";
    EXPECT_TRUE(notice) << "one shows the notice";
    EXPECT_TRUE(withoutDefault) << "one has no default";
    EXPECT_EQ(libraries, std::set<std::string>{"ORRIDISP.HLP"});

    // The help library is placed in the build's module directory as it is in
    // the source tree, and holds a titled panel for every panel named.
    const std::string source = krldtest::SourceDirectory() + "/platform/orridisp/ORRIDISP.HLP";
    const auto placed = krldtest::ReadFile(krldtest::ModuleDirectory() + "/ORRIDISP.HLP");
    ASSERT_TRUE(placed.has_value()) << "not in the module directory";
    EXPECT_TRUE(krldtest::SameBytes(*placed, *krldtest::ReadFile(source)));
    // The help library is TOML text despite its extension. Its panels are keyed by their number
    // written as a string, so panel 12 would be looked up as "12" under "panels". A missing key
    // gives an empty view, which the is_table check turns into a failure.
    const toml::table help = toml::parse_file(source);
    for (const host::CapabilityDescription& capability : machine.capabilities) {
        if (capability.helpPanel == 0) continue;
        SCOPED_TRACE(capability.name);
        const toml::node_view<const toml::node> panel = help["panels"][std::to_string(capability.helpPanel)];
        ASSERT_TRUE(panel.is_table());
        // A title that is missing or is not a string falls back to the empty string, so it fails
        // in the same way as an empty one.
        EXPECT_FALSE(panel["title"].value_or(std::string()).empty());
        EXPECT_FALSE(panel["text"].value_or(std::string()).empty());
    }
}

TEST(SampleMachineTest, ACopyAnswersTheCapabilityEscapes) {
    krldtest::TestMachine copy("", krldtest::TestMachine::Description::AsWritten);
    std::filesystem::copy(SAMPLE, copy.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    host::ReloadMachine();
    const std::vector<host::CapabilityDescription>& capabilities = host::CurrentMachine().capabilities;
    ASSERT_FALSE(capabilities.empty());

    host::PresentationSpace space = 0;
    host::DeviceHandle device = 0;
    // The device handle comes from the presentation space, so the space stays open until the last
    // escape has been made.
    ASSERT_TRUE(host::DriverOpenPresentationSpace(&space));
    ASSERT_TRUE(host::DriverQuerySpaceDevice(space, &device));
    // The list is a 4-byte head followed by one DriverCapability for each capability. The size
    // goes in as the room available and comes back as the bytes used; equality shows that the
    // driver lists as many as the description has.
    std::vector<uint8_t> list(4 + capabilities.size() * sizeof(DriverCapability));
    uint32_t size = static_cast<uint32_t>(list.size());
    ASSERT_EQ(host::DriverEscape(device, ESC_LIST_CAPABILITIES, 0, nullptr, &size, list.data()), 1);
    EXPECT_EQ(size, list.size());
    // Each capability fills, and applying its own default (or its current
    // value when it has none) is taken and kept in the copy's state.
    for (size_t i = 0; i < capabilities.size(); ++i) {
        SCOPED_TRACE(capabilities[i].name);
        DriverCapability record{};
        // Copied out because a record at offset 4 + i * sizeof record need not be aligned for its
        // type, and because the buffer addresses are then written into this private record.
        std::memcpy(&record, list.data() + 4 + i * sizeof record, sizeof record);
        // The listed record tells how large its buffers must be: 3 choices of 4 bytes need 12. A
        // capability without choices still gets one byte, so there is a real buffer to register.
        std::vector<uint8_t> choices(std::max<uint32_t>(1, record.ChoiceCount * record.ValueSize));
        std::vector<uint8_t> current(record.ValueSize), defaultValue(record.ValueSize);
        // The driver reaches the three buffers through the addresses stored in the record here.
        // The vectors must keep their storage until those addresses are unregistered at the end of
        // the pass.
        ASSERT_EQ(host::Register16BitBuffer(choices.data(), static_cast<uint32_t>(choices.size()), &record.Choices),
                  0u);
        ASSERT_EQ(host::Register16BitBuffer(current.data(), record.ValueSize, &record.CurrentValue), 0u);
        ASSERT_EQ(host::Register16BitBuffer(defaultValue.data(), record.ValueSize, &record.DefaultValue), 0u);
        EXPECT_EQ(host::DriverEscape(device, ESC_FILL_CAPABILITY, sizeof record, &record, nullptr, nullptr), 1);
        // The apply escape takes the new value from the CurrentValue buffer. Both vectors hold
        // ValueSize bytes, so this changes the contents and not the size of the registered buffer.
        if (record.HasDefault) current = defaultValue;
        EXPECT_EQ(host::DriverEscape(device, ESC_APPLY_CAPABILITY, sizeof record, &record, nullptr, nullptr), 1);
        (void)host::Unregister16BitBuffer(record.Choices);
        (void)host::Unregister16BitBuffer(record.CurrentValue);
        (void)host::Unregister16BitBuffer(record.DefaultValue);
    }
    EXPECT_TRUE(host::DriverReleasePresentationSpace(space));
    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    // One stored entry for each capability shows that every apply was recorded, even where it only
    // gave back the current value.
    EXPECT_EQ(state.capabilities.size(), capabilities.size());
    EXPECT_TRUE(krldtest::FileExists(copy / "host.toml.state"));
    EXPECT_FALSE(krldtest::FileExists(SAMPLE + "/host.toml.state")) << "the source tree's sample is never written";
}

}  // namespace
