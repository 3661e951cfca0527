// GetCurrentDesktopMode, its QEZ form and SetCurrentDesktopMode: the mode the
// driver runs as a configured mode, the fallbacks, the driver's default
// resolution and the file; and SetCurrentDesktopMode reached by ordinal.
#include <cstring>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "config/mode_tables.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

// Builds a machine whose driver reports the given default. The default is also put in the driver's
// resolution list if it is not there yet, so the two agree. With nullopt the list stays as the
// fixture made it and the driver has no default to report.
MachineFiles WithDriverDefault(std::optional<DriverResolution> defaultResolution) {
    MachineFiles files;
    files.driver.defaultResolution = defaultResolution;
    if (!defaultResolution) return files;
    bool listed = false;
    for (const DriverResolution& r : files.driver.resolutions) {
        // Only width, height and colours decide whether a resolution is listed; a difference in
        // its other fields does not add a second entry.
        listed = listed || (r.Width == defaultResolution->Width && r.Height == defaultResolution->Height &&
                            r.Colors == defaultResolution->Colors);
    }
    if (!listed) files.driver.resolutions.push_back(*defaultResolution);
    return files;
}

// Asks the driver through the host layer, so tests see what a call really left there and not what
// the files were set up with. EXPECT is used because a fatal ASSERT cannot stand in a function
// that returns a value.
DriverResolution DriverDefault() {
    DriverResolution resolution{};
    EXPECT_TRUE(host::DriverQueryDefaultResolution(&resolution));
    return resolution;
}

TEST(ConfigGetCurrentDesktopMode, ReturnsTheConfiguredModeOfTheDriversResolution) {
    ConfigMachine machine;  // driver default 1024 x 768 x 256
    machine.Attach();
    const std::string before = machine.VideoCfg().value_or("");
    DesktopModeRecord record{};
    // A marker outside Mode: the call fills in the mode and must leave this word as the caller set
    // it.
    record.CallerWord = 7;
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    // The driver's 1024 x 768 x 256 carries no refresh rate; the 60 and the ModeId 5 come from the
    // configured entry of that resolution.
    EXPECT_TRUE(SameConfiguredMode(record.Mode, Mode(5, 1024, 768, 256, 8, 60)));
    EXPECT_EQ(record.CallerWord, 7u);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), before)) << "nothing changed, nothing written";
}

TEST(ConfigGetCurrentDesktopMode, ADriverWithoutDefaultIsTakenAs640x480x256) {
    ConfigMachine machine(WithDriverDefault(std::nullopt));
    machine.Attach();
    DesktopModeRecord record{};
    // With no answer from the driver the query goes on with 640 x 480 x 256, which leads to ModeId
    // 1. The QEZ form below has no such substitute and returns 0.
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_TRUE(SameConfiguredMode(record.Mode, Mode(1, 640, 480, 256, 8, 60)));

    DesktopModeRecord qez{};
    EXPECT_EQ(GetCurrentQEZDesktopMode(&qez), 0u) << "the QEZ form needs the driver's answer";
}

TEST(ConfigGetCurrentDesktopMode, WithoutTheServiceOnlyTheQezFormAnswers) {
    MachineFiles files;
    files.nevraluxLoaded = false;
    files.driver.defaultResolution = Resolution(800, 600, 65536);
    files.driver.resolutions.push_back(Resolution(800, 600, 65536));
    ConfigMachine machine(files);
    machine.Attach();

    DesktopModeRecord record{};
    // The plain form has to turn the driver's resolution into a mode, and without the service it
    // returns 0 although the driver has an answer.
    EXPECT_EQ(GetCurrentDesktopMode(&record), 0u);

    // Markers in two fields that the driver's answer does not supply. They must survive the call,
    // which shows that the QEZ form does not clear the whole record.
    record.Mode.ModeId = 77;
    record.Mode.HorizontalRefresh = 33;
    ASSERT_EQ(GetCurrentQEZDesktopMode(&record), 1u);
    EXPECT_EQ(record.Mode.XResolution, 800);
    EXPECT_EQ(record.Mode.YResolution, 600);
    EXPECT_EQ(record.Mode.Colors, 65536u);
    EXPECT_EQ(record.Mode.BitsPerPixel, 0);
    EXPECT_EQ(record.Mode.VerticalRefresh, 0);
    EXPECT_EQ(record.Mode.ModeId, 77u) << "the other fields stay as the caller gave them";
    EXPECT_EQ(record.Mode.HorizontalRefresh, 33);
}

// The driver runs 1152 x 864 x 256, which the adapter does not offer. The query then keeps the 256
// colours, gives up the size and takes the first mode that fits, ModeId 1. Although it is a query,
// it changes the current mode, the driver's default and the file.
TEST(ConfigGetCurrentDesktopMode, AnUnofferedResolutionFallsBackByColours) {
    ConfigMachine machine(WithDriverDefault(Resolution(1152, 864, 256)));
    machine.Attach();
    DesktopModeRecord record{};
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);

    // The adapter's first 256-colour mode, as configured.
    EXPECT_TRUE(SameConfiguredMode(record.Mode, Mode(1, 640, 480, 256, 8, 60)));
    EXPECT_EQ(Shared().CurrentModeId, 1);
    // The driver is told of the replacement, so its default moves from 1152 x 864 to 640 x 480 and
    // agrees with the mode just returned.
    const DriverResolution now = DriverDefault();
    EXPECT_EQ(now.Width, 640u);
    EXPECT_EQ(now.Height, 480u);
    EXPECT_EQ(now.Colors, 256u);
    // The file must equal the text composed from the shared configuration, so memory and disk hold
    // the same state after the change.
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(machine.VideoCfg()->find("[CurrentDesktopMode]"), std::string::npos);
}

TEST(ConfigGetCurrentDesktopMode, AnAdapterModeMissingFromTheTableIsAddedWhenThereIsRoom) {
    ConfigMachine machine(WithDriverDefault(Resolution(1024, 768, 65536)));
    machine.Attach();
    // Drop the last configured entry (1024 x 768 x 65536) to make room.
    Shared().ConfiguredModeCount = 3;
    DesktopModeRecord record{};
    // The driver's 1024 x 768 x 65536 is now missing from the three configured entries but is
    // offered as ModeId 8. The query answers from the adapter's modes and appends that mode at
    // index 3, which brings the count from 3 back to 4.
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(record.Mode.ModeId, 8u);
    EXPECT_EQ(Shared().ConfiguredModeCount, 4u);
    EXPECT_EQ(ConfiguredModes()[3].ModeId, 8u);
    // Only the fallback by colours sets the current mode in these queries; an offered mode that is
    // merely added to the table leaves it unset.
    EXPECT_EQ(Shared().CurrentModeId, NO_MODE_ID) << "the current mode is not changed";
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
}

TEST(ConfigGetCurrentDesktopMode, AFullTableStillAnswersButAddsAndWritesNothing) {
    // Four valid entries, 640 x 480 twice: the table is full and lacks
    // 1024 x 768 x 65536, which the driver runs.
    MachineFiles files = WithDriverDefault(Resolution(1024, 768, 65536));
    files.videoCfg = "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                     AdapterModeSection(2, 640, 480, 256, 8, 72) + AdapterModeSection(3, 800, 600, 256, 8, 60) +
                     AdapterModeSection(5, 1024, 768, 256, 8, 60);
    ConfigMachine machine(files);
    machine.Attach();
    // The case depends on there being no room; with a free entry the mode would be appended, as in
    // the test above.
    ASSERT_EQ(Shared().ConfiguredModeCount, Shared().ConfiguredModeCapacity);

    DesktopModeRecord record{};
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(record.Mode.ModeId, 8u);
    EXPECT_EQ(Shared().ConfiguredModeCount, 4u);
    // The comparison is with the text the test supplied, so neither the start-up nor the query has
    // rewritten the file.
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), *files.videoCfg));
}

// Four valid entries, 640 x 480 twice: the table is full and lacks
// 1024 x 768 x 65536 (ModeId 8).
std::string FullTableConfig() {
    // The second 640 x 480 entry differs only in ModeId and rate; it takes up the place that
    // ModeId 8 would need. Tests using this text assert that count equals capacity before they
    // rely on it.
    return "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" + AdapterModeSection(1, 640, 480, 256, 8, 60) +
           AdapterModeSection(2, 640, 480, 256, 8, 72) + AdapterModeSection(3, 800, 600, 256, 8, 60) +
           AdapterModeSection(5, 1024, 768, 256, 8, 60);
}

// An absent ConfiguredModeTable: start-up finds no adapter data, so no
// adapter modes are known when the configuration is loaded and the table is
// not created. The data file appears afterwards; the next desktop-mode query
// asks the service again (AdapterModeCount is still 0) and gets the modes,
// but only a load creates the configured table.
void PlaceAdapterDataAfterStartUp(ConfigMachine& machine) {
    // Call this after Attach and before the first mode query. Data written before start-up would
    // be found by it, and the table would then exist, so both conditions are checked before the
    // file is placed.
    ASSERT_EQ(PublishedAdapterModeCount(), 0u);
    ASSERT_EQ(ConfiguredModeEntries(), nullptr);
    machine.machine().Write("cfg/kelfdata.nlx", KelfData(ADAPTER_NAME, StandardModes()));
}

MachineFiles WithoutAdapterData(std::optional<DriverResolution> defaultResolution) {
    // The driver's side is set up as usual; only the adapter's data file is taken away, so the
    // driver still has an answer while the adapter's modes are unknown.
    MachineFiles files = WithDriverDefault(defaultResolution);
    files.kelfData.reset();
    return files;
}

TEST(ConfigGetCurrentDesktopMode, WithoutAConfiguredTableAnswersAndWritesOnlyWhatChanged) {
    {
        SCOPED_TRACE("the driver runs an adapter mode: nothing changes, nothing is written");
        ConfigMachine machine(WithoutAdapterData(Resolution(1024, 768, 256)));
        machine.Attach();
        PlaceAdapterDataAfterStartUp(machine);
        DesktopModeRecord record{};
        ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
        ASSERT_EQ(AdapterModes().size(), 8u) << "the service was asked again";
        // In this fixture the adapter's modes stand in ModeId order from 1, so index 4 is ModeId
        // 5. The bytes are compared because the answer here is the adapter's own record, with no
        // configured entry to take it from.
        EXPECT_EQ(std::memcmp(&record.Mode, &AdapterModes()[4], sizeof(AdapterModeInfo)), 0) << "ModeId 5, whole";
        EXPECT_EQ(ConfiguredModeEntries(), nullptr);
        EXPECT_EQ(Shared().CurrentModeId, NO_MODE_ID);
        // The machine started without the file, so its absence proves that the query wrote
        // nothing.
        EXPECT_FALSE(machine.VideoCfg());
    }
    {
        SCOPED_TRACE("the fallback by colours sets the current mode and writes");
        ConfigMachine machine(WithoutAdapterData(Resolution(1152, 864, 256)));
        machine.Attach();
        PlaceAdapterDataAfterStartUp(machine);
        DesktopModeRecord record{};
        ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
        EXPECT_EQ(std::memcmp(&record.Mode, &AdapterModes()[0], sizeof(AdapterModeInfo)), 0) << "ModeId 1, whole";
        // The fallback does not create the table either; it records its choice in CurrentModeId
        // alone.
        EXPECT_EQ(ConfiguredModeEntries(), nullptr);
        EXPECT_EQ(Shared().CurrentModeId, 1);
        EXPECT_EQ(DriverDefault().Width, 640u);
        const std::string text = machine.VideoCfg().value_or("");
        EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig)));
        // Without a configured table there are no mode entries to write, so the file names the
        // current mode but has no section for its details.
        EXPECT_EQ(text.find("[AdapterModeInfo]"), std::string::npos);
        EXPECT_NE(text.find("[CurrentDesktopMode]\r\n\tModeId                  =    1"), std::string::npos);
    }
}

TEST(ConfigGetCurrentDesktopMode, TheFallbackByColoursWithAFullTableSetsTheCurrentModeAndWrites) {
    // This joins the two earlier cases: the adapter does not offer 1152 x 864, and the
    // 65536-colour mode it falls back to, ModeId 8, has no place in the full table.
    MachineFiles files = WithDriverDefault(Resolution(1152, 864, 65536));
    files.videoCfg = FullTableConfig();
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_EQ(Shared().ConfiguredModeCount, Shared().ConfiguredModeCapacity);

    DesktopModeRecord record{};
    ASSERT_EQ(GetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(std::memcmp(&record.Mode, &AdapterModes()[7], sizeof(AdapterModeInfo)), 0) << "ModeId 8, whole";
    // The current mode may be one that the configured table does not hold. A full table stops the
    // entry from being added, not the mode from being chosen.
    EXPECT_EQ(Shared().CurrentModeId, 8);
    EXPECT_EQ(Shared().ConfiguredModeCount, 4u) << "no room: nothing appended";
    const DriverResolution now = DriverDefault();
    EXPECT_EQ(now.Width, 1024u);
    EXPECT_EQ(now.Height, 768u);
    EXPECT_EQ(now.Colors, 65536u);
    const std::string text = machine.VideoCfg().value_or("");
    // The full table alone led to no write in the earlier query. Here the current mode has
    // changed, so the file has to follow.
    EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(text, *files.videoCfg) << "the file was rewritten";
    EXPECT_NE(text.find("[CurrentDesktopMode]\r\n\tModeId                  =    8"), std::string::npos);
}

TEST(ConfigSetCurrentDesktopMode, WithAFullTableTheModeIsMadeCurrentWithoutAnEntry) {
    MachineFiles files;
    files.videoCfg = FullTableConfig();
    ConfigMachine machine(files);
    machine.Attach();
    ASSERT_EQ(Shared().ConfiguredModeCount, Shared().ConfiguredModeCapacity);
    // A copy taken before the call, so that the entries can be compared byte for byte and an
    // overwritten one would show.
    const std::vector<AdapterModeInfo> before = ConfiguredModes();

    DesktopModeRecord record{};
    // ModeId is given as 0 and the result is 8: the mode is found by its resolution, colours and
    // rate, not by the caller's ModeId.
    record.Mode = Mode(0, 1024, 768, 65536, 16, 60);
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(Shared().CurrentModeId, 8);
    const std::vector<AdapterModeInfo> after = ConfiguredModes();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(std::memcmp(after.data(), before.data(), 4 * sizeof(AdapterModeInfo)), 0) << "the entries as they were";
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_NE(text.find("[CurrentDesktopMode]\r\n\tModeId                  =    8"), std::string::npos);
    EXPECT_EQ(DriverDefault().Width, 1024u) << "an offered mode leaves the driver's default alone";
}

TEST(ConfigSetCurrentDesktopMode, WithoutAConfiguredTableTheModeIsMadeCurrent) {
    ConfigMachine machine(WithoutAdapterData(Resolution(1024, 768, 256)));
    machine.Attach();
    PlaceAdapterDataAfterStartUp(machine);
    DesktopModeRecord query{};
    ASSERT_EQ(GetCurrentDesktopMode(&query), 1u);  // brings the adapter's modes
    // No file may exist yet, so that the text read below can only come from SetCurrentDesktopMode.
    ASSERT_FALSE(machine.VideoCfg());

    DesktopModeRecord record{};
    record.Mode = Mode(0, 800, 600, 256, 8, 72);
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    // The adapter offers 800 x 600 x 256 at 60 and at 72; the requested 72 selects ModeId 4 rather
    // than ModeId 3.
    EXPECT_EQ(Shared().CurrentModeId, 4);
    EXPECT_EQ(ConfiguredModeEntries(), nullptr);
    const std::string text = machine.VideoCfg().value_or("");
    EXPECT_TRUE(SameBytes(text, ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_EQ(text.find("[AdapterModeInfo]"), std::string::npos);
    EXPECT_NE(text.find("[CurrentDesktopMode]\r\n\tModeId                  =    4"), std::string::npos);
}

TEST(ConfigSetCurrentDesktopMode, CarriesTheChosenRateIntoTheConfiguredEntry) {
    ConfigMachine machine;
    machine.Attach();
    DesktopModeRecord record{};
    record.Mode = Mode(0, 800, 600, 256, 8, 72);
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);

    const std::vector<AdapterModeInfo> modes = ConfiguredModes();
    // Still four entries: the 800 x 600 x 256 entry is replaced in its place at index 1, not
    // joined by a second one for the new rate.
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[1].ModeId, 4u);
    EXPECT_EQ(modes[1].VerticalRefresh, 72);
    EXPECT_EQ(std::memcmp(&modes[1], &AdapterModes()[3], sizeof(AdapterModeInfo)), 0) << "the adapter's record, whole";
    EXPECT_EQ(Shared().CurrentModeId, 4);
    EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
    EXPECT_EQ(DriverDefault().Width, 1024u) << "an offered mode leaves the driver's default alone";
}

TEST(ConfigSetCurrentDesktopMode, WithoutAnExactMatchTakesTheFirstModeOfTheColours) {
    ConfigMachine machine;
    machine.Attach();
    DesktopModeRecord record{};
    // The size and colours are offered, but the rate has to match as well. With 255 the exact
    // search fails and the first 256-colour mode, ModeId 1, is taken, so even the resolution
    // changes to 640 x 480.
    record.Mode = Mode(0, 800, 600, 256, 8, 255);  // no usable adapter mode has refresh 255
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    EXPECT_EQ(Shared().CurrentModeId, 1);
    const DriverResolution now = DriverDefault();
    EXPECT_EQ(now.Width, 640u);
    EXPECT_EQ(now.Height, 480u);
    EXPECT_EQ(now.Colors, 256u);

    // The fallback needs at least one mode of the requested colours. With none the call returns 0,
    // and ModeId 1 from the previous call stays current.
    record.Mode = Mode(0, 800, 600, 16777216, 24, 60);
    EXPECT_EQ(SetCurrentDesktopMode(&record), 0u) << "no adapter mode has these colours";
    EXPECT_EQ(Shared().CurrentModeId, 1);
}

// The fallback changes the width, height and colours of the driver's
// default and hands back the rest of the record as the driver gave it.
TEST(ConfigSetCurrentDesktopMode, TheFallbackKeepsTheDriversOtherFields) {
    ConfigMachine machine;
    machine.Attach();
    // The size and colours equal the driver's present default, so only the extra fields are new.
    // They are given distinctive values so that a record rebuilt from zeros would be noticed.
    DriverResolution told = Resolution(1024, 768, 256, RES_OFFERED | RES_DEFAULT | 0x05);
    told.DriverWord = 0xA5C3E1F7u;
    told.DriverBytes[0] = 7;
    told.DriverBytes[1] = 0;
    told.DriverBytes[2] = 254;
    // The driver must hold this record before the call, because the fallback reads the default,
    // alters three fields and sets it again.
    ASSERT_TRUE(host::DriverSetDefaultResolution(&told));

    DesktopModeRecord record{};
    record.Mode = Mode(0, 800, 600, 256, 8, 255);  // no exact match: the first 256-colour mode
    ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);
    const DriverResolution now = DriverDefault();
    EXPECT_EQ(now.Width, 640u);
    EXPECT_EQ(now.Height, 480u);
    EXPECT_EQ(now.Colors, 256u);
    EXPECT_EQ(now.DriverWord, told.DriverWord);
    EXPECT_EQ(now.Flags, told.Flags);
    // The bytes are compared as a block, so the 0 in the middle is checked like the others and
    // does not end the comparison.
    EXPECT_EQ(std::memcmp(now.DriverBytes, told.DriverBytes, sizeof told.DriverBytes), 0);
}

TEST(ConfigSetCurrentDesktopMode, IsReachedByOrdinalTwoAndHasNoName) {
    ConfigMachine machine;
    machine.Attach();
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad("KORALIND", nullptr, 0, &module), 0u);
    void* entry = nullptr;
    ASSERT_EQ(host::ModuleEntryByOrdinal(module, KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE, &entry), 0u);
    // The ordinal must lead to the very function the other tests call directly, so what they show
    // holds for callers by ordinal as well.
    EXPECT_EQ(entry, reinterpret_cast<void*>(&SetCurrentDesktopMode));
    void* named = nullptr;
    // The lookup by name has to fail: a caller that wants this function must use the ordinal.
    EXPECT_NE(host::ModuleEntryByName(module, "SetCurrentDesktopMode", &named), 0u);

    DesktopModeRecord record{};
    record.Mode = Mode(0, 1024, 768, 256, 8, 75);
    // Calling through the pointer also checks that the function type fits. The rate 75 picks
    // ModeId 7 among the 1024 x 768 x 256 modes, where 60 would give ModeId 5.
    EXPECT_EQ(reinterpret_cast<SetCurrentDesktopModeFn>(entry)(&record), 1u);
    EXPECT_EQ(Shared().CurrentModeId, 7);
    (void)host::ModuleRelease(module);
}

}  // namespace
}  // namespace configtest
