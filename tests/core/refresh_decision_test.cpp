// The adapter-data refresh decision and the refresh tool's arguments: plain
// functions over the records, checked against tables of monitors and
// adapter modes built here; and the tool export that explains the decision
// for a monitor of a machine's database.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/host/errors.h"
#include "core/shared_data.h"
#include "koralind_host.h"
#include "pages/displaytype/refresh_decision.h"
#include "tests/support/test_support.h"

namespace {

using displaytype::DecideAdapterRefresh;
using displaytype::FormatToolRefresh;
using displaytype::IsStandardResolution;
using displaytype::RefreshDecision;
using displaytype::RefreshReason;

// Checks the refresh decision on two levels: as a plain function over hand-built records, and
// through ExplainAdapterRefresh on a started machine whose files describe a similar adapter. Lists
// of Size feed both: Monitor and Adapter turn them into records, DifMonitor turns them into the
// text of a monitor section. The machine tests put their files in place before Attach, since
// start-up fills the shared tables from them, then compare the export's record with fixed values
// and with DecideAdapterRefresh over those same tables. They also check that asking leaves the
// shared state and the files as they were.
struct Size {
    uint16_t width;
    uint16_t height;
    uint8_t rate;
};

// Slot i gets the i-th entry, so a modeIndex in the tables below is a position in the list. The
// record starts zeroed, which leaves the slots after the list at 0 x 0, the form of an empty mode.
// The list may have at most KRLD_MONITOR_MODES entries.
MonitorData Monitor(const std::vector<Size>& modes) {
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, "Test monitor");
    for (size_t i = 0; i < modes.size(); ++i) {
        monitor.Modes[i].XResolution = modes[i].width;
        monitor.Modes[i].YResolution = modes[i].height;
        monitor.Modes[i].VerticalRefresh = modes[i].rate;
        monitor.Modes[i].HorizontalRefresh = 255;
        monitor.Modes[i].VPolarityPositive = 255;
        monitor.Modes[i].HPolarityPositive = 255;
    }
    return monitor;
}

// Ids count from 1 in list order, and each mode has the same 8 bits and 256 colors, so the cases
// differ in size and rate only. An empty list gives an empty table, the case of an adapter without
// modes.
std::vector<AdapterModeInfo> Adapter(const std::vector<Size>& modes) {
    std::vector<AdapterModeInfo> table;
    uint32_t id = 1;
    for (const Size& size : modes) {
        AdapterModeInfo mode{};
        mode.ModeId = id++;
        mode.XResolution = size.width;
        mode.YResolution = size.height;
        mode.VerticalRefresh = size.rate;
        mode.BitsPerPixel = 8;
        mode.Colors = 256;
        table.push_back(mode);
    }
    return table;
}

// The adapter of most cases: 640 x 480 and 800 x 600 up to 72 Hz, 1024 x 768
// up to 75 Hz (the highest not last), 1280 x 1024 at 60 Hz, no 1600 x 1200.
const std::vector<Size> ADAPTER = {{640, 480, 60},  {640, 480, 72},  {800, 600, 72},  {800, 600, 60},
                                   {1024, 768, 60}, {1024, 768, 75}, {1024, 768, 70}, {1280, 1024, 60}};

// The refused sizes include mixed pairs, such as 1600 x 1024 with the width of one standard size
// and the height of another, and pairs turned round, such as 480 x 640. Width and height must
// therefore be matched together and in order.
TEST(RefreshDecision, StandardResolutionsAreTheFivePairsOnly) {
    const struct {
        uint16_t width, height;
        bool standard;
    } cases[] = {
        {640, 480, true},   {800, 600, true},    {1024, 768, true}, {1280, 1024, true}, {1600, 1200, true},
        {1280, 960, false}, {1024, 600, false},  {640, 400, false}, {480, 640, false},  {1200, 1600, false},
        {0, 0, false},      {1600, 1024, false}, {320, 200, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStandardResolution(c.width, c.height), c.standard) << c.width << " x " << c.height;
    }
}

TEST(RefreshDecision, TableOfMonitorsAgainstTheAdapter) {
    struct Case {
        const char* name;
        std::vector<Size> monitor;
        std::vector<Size> adapter;
        RefreshReason reason;
        // Slot of the monitor mode that decided; KRLD_MONITOR_MODES, one past the last slot, when
        // no mode is in need.
        uint32_t modeIndex;
        // Highest rate the adapter has for that size, given for RateTooHigh only and 0 otherwise.
        // The comparison must be unsigned: as a signed byte 200 would be -56, so among 100, 200
        // and 90 the highest would come out as 100, and a monitor rate of 120 would ask for a
        // refresh it does not need.
        uint8_t adapterBest;
    };
    // Slots are taken in order and the first one in need decides. A mode with a zero width or
    // height is passed over. The others are held against the adapter's modes of the same width and
    // height: with none, a standard size gives StandardMissing and another size gives nothing;
    // with some, a rate above their highest gives RateTooHigh. For 1024 x 768 at 85 in slot 2 the
    // adapter has 60, 75 and 70, and 85 > 75 gives RateTooHigh, 2, 75; at 75 it is covered. A rate
    // not given is 255 and is compared like any other.
    const std::vector<Case> cases = {
        {"rates no higher than the adapter's",
         {{640, 480, 60}, {800, 600, 56}, {1024, 768, 70}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rates equal to the adapter's highest",
         {{640, 480, 72}, {800, 600, 72}, {1024, 768, 75}, {1280, 1024, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"1024 x 768 at 85 where the adapter reaches 75",
         {{640, 480, 60}, {800, 600, 60}, {1024, 768, 85}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         2,
         75},
        {"1600 x 1200 missing", {{640, 480, 60}, {1600, 1200, 60}}, ADAPTER, RefreshReason::StandardMissing, 1, 0},
        {"1280 x 960 missing and not standard",
         {{640, 480, 60}, {1280, 960, 70}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rate not given with the size present", {{800, 600, 255}}, ADAPTER, RefreshReason::RateTooHigh, 0, 72},
        {"rate not given with a standard size missing",
         {{1600, 1200, 255}},
         ADAPTER,
         RefreshReason::StandardMissing,
         0,
         0},
        {"an empty mode before a needing one",
         {{0, 0, 0}, {1024, 768, 85}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         1,
         75},
        {"a mode with a width but no height is empty",
         {{1600, 0, 60}, {640, 480, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"a half-empty mode asks for nothing, even over an adapter record of its size",
         {{1024, 0, 85}, {640, 480, 60}},
         {{1024, 0, 60}, {640, 480, 60}},
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"a mode with a height but no width is empty",
         {{0, 1200, 60}, {640, 480, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"the first needing mode wins: a rate before a missing size",
         {{640, 480, 60}, {800, 600, 75}, {1600, 1200, 60}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         1,
         72},
        {"the first needing mode wins: a missing size before a rate",
         {{1600, 1200, 60}, {800, 600, 75}},
         ADAPTER,
         RefreshReason::StandardMissing,
         0,
         0},
        {"rates compared unsigned: 200 over 100",
         {{1024, 768, 200}},
         {{1024, 768, 100}},
         RefreshReason::RateTooHigh,
         0,
         100},
        {"rates compared unsigned: the adapter's 200 is its highest",
         {{1024, 768, 120}},
         {{1024, 768, 100}, {1024, 768, 200}, {1024, 768, 90}},
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rates compared unsigned: 200 over the adapter's 100 after 90",
         {{1024, 768, 200}},
         {{1024, 768, 90}, {1024, 768, 100}},
         RefreshReason::RateTooHigh,
         0,
         100},
        {"the height matters: 1280 x 960 does not match 1280 x 1024",
         {{1280, 960, 60}, {1280, 1024, 60}},
         {{1280, 960, 60}},
         RefreshReason::StandardMissing,
         1,
         0},
        {"no adapter modes: the first standard size",
         {{1280, 960, 60}, {800, 600, 60}},
         {},
         RefreshReason::StandardMissing,
         1,
         0},
        {"every slot used, the last one needing",
         {{640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {1024, 768, 76}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         9,
         75},
        {"an empty monitor", {}, ADAPTER, RefreshReason::None, KRLD_MONITOR_MODES, 0},
    };
    for (const Case& c : cases) {
        const MonitorData monitor = Monitor(c.monitor);
        const std::vector<AdapterModeInfo> adapter = Adapter(c.adapter);
        const RefreshDecision decision =
            DecideAdapterRefresh(monitor, adapter.data(), static_cast<uint32_t>(adapter.size()));
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_EQ(decision.modeIndex, c.modeIndex) << c.name;
        EXPECT_EQ(decision.adapterBest, c.adapterBest) << c.name;
    }
}

// The five refresh arguments the tool gets, in the order of the widths.
std::string Arguments(const MonitorData& monitor) {
    std::string line;
    for (uint16_t width : {640, 800, 1024, 1280, 1600}) {
        char text[4];
        // Filled with a non-zero byte so that a missing terminator shows. Four bytes are just
        // enough for the longest text, 255 and its terminator.
        std::memset(text, 'x', sizeof text);
        FormatToolRefresh(monitor, width, text);
        line += (line.empty() ? "" : " ") + std::string(text, strnlen(text, sizeof text));
        EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr) << "width " << width;
    }
    return line;
}

TEST(RefreshDecision, ToolArgumentsByteForByte) {
    struct Case {
        const char* name;
        std::vector<Size> monitor;
        std::string arguments;
    };
    // Each argument is the rate of the first mode with that width, whatever its height, or -1 when
    // no mode has it. In the second case the 1280 x 960 mode at 70 comes before 1280 x 1024 at 60
    // and gives 70; turned round, the pair gives 60. Unlike the decision, this step looks at
    // neither heights nor the adapter.
    const std::vector<Case> cases = {
        {"the example: up to 1024, no wider mode", {{640, 480, 60}, {800, 600, 72}, {1024, 768, 75}}, "60 72 75 -1 -1"},
        {"two 1280-wide modes: the first one's rate",
         {{1280, 960, 70}, {1280, 1024, 60}, {1600, 1200, 60}},
         "-1 -1 -1 70 60"},
        {"two 1280-wide modes the other way round", {{1280, 1024, 60}, {1280, 960, 70}}, "-1 -1 -1 60 -1"},
        {"no 1600 mode", {{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 1024, 60}}, "60 60 60 60 -1"},
        {"a rate not given is 255", {{640, 480, 255}, {1600, 1200, 255}}, "255 -1 -1 -1 255"},
        {"heights are not compared", {{640, 400, 70}, {800, 480, 9}, {1024, 600, 100}}, "70 9 100 -1 -1"},
        {"an empty slot before a width counts for nothing", {{0, 0, 0}, {800, 600, 56}}, "-1 56 -1 -1 -1"},
        {"an empty monitor", {}, "-1 -1 -1 -1 -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Arguments(Monitor(c.monitor)), c.arguments) << c.name;
}

TEST(RefreshDecision, OneArgumentWrittenWithItsTerminatorOnly) {
    struct Case {
        uint8_t rate;
        const char bytes[4];  // the output buffer afterwards, its fourth byte untouched when short
    };
    const Case cases[] = {{255, {'2', '5', '5', '\0'}},
                          {70, {'7', '0', '\0', '#'}},
                          {0, {'0', '\0', '#', '#'}},
                          {9, {'9', '\0', '#', '#'}}};
    for (const Case& c : cases) {
        // The second 1280-wide mode must never be used: with a rate of 0 in the first, the text is
        // 0 and not 60, so a zero rate does not count as a missing mode.
        const MonitorData monitor = Monitor({{1280, 960, c.rate}, {1280, 1024, 60}});
        char text[4];
        std::memset(text, '#', sizeof text);
        FormatToolRefresh(monitor, 1280, text);
        // All four bytes are compared, so anything written past the terminator shows: 70 takes
        // three bytes and the last # has to stay.
        EXPECT_EQ(std::memcmp(text, c.bytes, sizeof text), 0) << "rate " << unsigned{c.rate};
    }
    char text[4];
    std::memset(text, '#', sizeof text);
    FormatToolRefresh(Monitor({{640, 480, 60}}), 1600, text);
    const char none[4] = {'-', '1', '\0', '#'};
    EXPECT_EQ(std::memcmp(text, none, sizeof text), 0);
}

// ---- ExplainAdapterRefresh on a machine ----

// The adapter: 640 x 480 and 800 x 600 up to 72 Hz, 1024 x 768 up to 75 Hz,
// 1280 x 1024 at 60 Hz, no 1600 x 1200.
const char* ADAPTER_DATA =
    "adapter \"Quillon VX\"\n"
    "mode 1 640x480 8 256 60 31 - -\n"
    "mode 2 640x480 8 256 72 37 - -\n"
    "mode 3 800x600 8 256 72 48 + +\n"
    "mode 4 1024x768 8 256 60 48 - -\n"
    "mode 5 1024x768 8 256 75 60 - -\n"
    "mode 6 1024x768 8 256 70 56 - -\n"
    "mode 7 1280x1024 8 256 60 64 + +\n";

// Writes one [Monitor] section with a [ModeInfo] block for each mode, in list order. The text
// serves in monitor.dif and, after an [Adapter] section, as the monitor of video.cfg.
// HorizontalRefresh is a fixed 40, so a mode taken from the database can be told from a cleared
// one.
std::string DifMonitor(const std::string& name, const std::vector<Size>& modes) {
    std::string text = "[Monitor]\r\nOEMString = \"" + name + "\"\r\n";
    for (const Size& mode : modes) {
        text += "[ModeInfo]\r\n\tXResolution = " + std::to_string(mode.width) +
                "\r\n\tYResolution = " + std::to_string(mode.height) +
                "\r\n\tVerticalRefresh = " + std::to_string(mode.rate) +
                "\r\n\tHorizontalRefresh = 40\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n";
    }
    return text;
}

// SetUp writes the files but leaves attaching to each test, since start-up reads them and a test
// may have to add a video.cfg first. NEVRALUX has to be among the modules when the machine is
// constructed; without that service the adapter data goes unused and the mode table stays empty.
class RefreshCheckExport : public ::testing::Test {
protected:
    RefreshCheckExport() : machine(krldtest::TestMachine::DefaultHostToml() + krldtest::ModulesToml({"NEVRALUX"})) {}
    void SetUp() override {
        machine.Write("cfg/kelfdata.nlx", ADAPTER_DATA);
        machine.Write("cfg/monitor.dif",
                      "[DIFVersion]\r\n1\r\n" +
                          DifMonitor("Covered 15", {{640, 480, 60}, {800, 600, 72}, {1024, 768, 75}}) +
                          DifMonitor("Faster 17", {{640, 480, 60}, {1024, 768, 85}}) +
                          DifMonitor("Wide 21", {{1600, 1200, 60}, {1280, 960, 70}, {640, 480, 72}}));
    }
    // The monitor's slot in the machine's table.
    uint32_t IndexOf(const std::string& name) {
        // Looks the slot up by name, so the tests need not know in which order start-up stores the
        // monitors. It may be called only after Attach, when the table is filled.
        const SharedData& shared = Shared();
        for (uint32_t i = 0; i < shared.MonitorCount; ++i) {
            if (name == shared.MonitorTable.get()[i].OEMString) return i;
        }
        ADD_FAILURE() << "no monitor " << name;
        return 0;
    }
    krldtest::TestMachine machine;
};

TEST_F(RefreshCheckExport, ExplainsEachMonitorAndChangesNothing) {
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(Shared().MonitorCount, 4u) << "three monitors and the spare slot";
    const std::optional<std::string> configBefore = machine.Read("cfg/video.cfg");
    struct Case {
        const char* name;
        uint32_t needed;
        uint32_t reason;
        Size mode;  // the mode concerned; 0 x 0 none
        uint32_t adapterBest;
        const char* arguments;
    };
    // Covered 15 equals the adapter's highest rates at 72 and 75 and so needs nothing. Faster 17
    // asks 85 of a size that reaches 75. Wide 21 has a 1600 x 1200 the adapter lacks; its 1280 x
    // 960 is lacking too but not standard, and its 640 x 480 at 72 is covered. No monitor has more
    // than one mode in need, so the order of the slots cannot change the outcome.
    const Case cases[] = {
        {"Covered 15", 0, KRLD_ADAPTER_COVERS, {0, 0, 0}, 0, "60 72 75 -1 -1"},
        {"Faster 17", 1, KRLD_ADAPTER_RATE_TOO_HIGH, {1024, 768, 85}, 75, "60 -1 85 -1 -1"},
        {"Wide 21", 1, KRLD_ADAPTER_STANDARD_MISSING, {1600, 1200, 60}, 0, "72 -1 -1 70 60"},
    };
    for (const Case& c : cases) {
        const uint32_t index = IndexOf(c.name);
        KrldRefreshCheck check;
        // The fill pattern makes a field that the call leaves unset show up as a wrong value
        // rather than as a chance zero.
        std::memset(&check, 0xAB, sizeof check);
        ASSERT_EQ(ExplainAdapterRefresh(index, &check), 0u) << c.name;
        EXPECT_STREQ(check.MonitorName, c.name);
        EXPECT_EQ(check.Needed, c.needed) << c.name;
        EXPECT_EQ(check.Reason, c.reason) << c.name;
        EXPECT_EQ(check.AdapterBest, c.adapterBest) << c.name;
        EXPECT_EQ(check.AdapterModeCount, 7u) << c.name;
        EXPECT_STREQ(check.RefreshArguments, c.arguments) << c.name;
        EXPECT_EQ(check.Mode.XResolution, c.mode.width) << c.name;
        EXPECT_EQ(check.Mode.YResolution, c.mode.height) << c.name;
        EXPECT_EQ(check.Mode.VerticalRefresh, c.mode.rate) << c.name;
        const MonitorData& slot = Shared().MonitorTable.get()[index];
        if (c.needed) {
            ASSERT_LT(check.ModeIndex, KRLD_MONITOR_MODES) << c.name;
            EXPECT_EQ(std::memcmp(&check.Mode, &slot.Modes[check.ModeIndex], sizeof check.Mode), 0) << c.name;
        } else {
            EXPECT_EQ(check.ModeIndex, KRLD_MONITOR_MODES) << c.name;
            // Any mode of this database would have 40 here, so 0 shows that the record's mode was
            // cleared.
            EXPECT_EQ(check.Mode.HorizontalRefresh, 0) << c.name;
        }
        // The very decision CheckAdapterRefresh takes over the machine's tables.
        const RefreshDecision decision =
            DecideAdapterRefresh(slot, Shared().AdapterModeTable.get(), Shared().AdapterModeCount);
        EXPECT_EQ(check.ModeIndex, decision.modeIndex) << c.name;
        EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX) << c.name << ": the look picks no monitor";
        EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX) << c.name;
    }
    EXPECT_EQ(machine.Read("cfg/video.cfg"), configBefore);
}

TEST_F(RefreshCheckExport, TakesTheSpareSlotAndRefusesAnIndexPastItAndNullRecords) {
    ASSERT_EQ(machine.Attach(), 0u);
    // The spare slot is below MonitorCount, as for CheckAdapterRefresh; with
    // no configured monitor outside the database it is empty: nothing to do.
    KrldRefreshCheck check;
    std::memset(&check, 0xAB, sizeof check);
    // Three monitors take slots 0 to 2, so 3 is the spare slot and the last index below
    // MonitorCount.
    ASSERT_EQ(ExplainAdapterRefresh(3, &check), 0u);
    EXPECT_STREQ(check.MonitorName, "");
    EXPECT_EQ(check.Needed, 0u);
    EXPECT_EQ(check.Reason, KRLD_ADAPTER_COVERS);
    EXPECT_EQ(check.ModeIndex, KRLD_MONITOR_MODES);
    EXPECT_STREQ(check.RefreshArguments, "-1 -1 -1 -1 -1");
    // 4 equals MonitorCount and is the first index out of range. A refused call still has to
    // replace the fill pattern with an empty answer, so a caller that overlooks the error reads
    // that nothing is needed.
    for (uint32_t index : {4u, 5u, NO_MONITOR_INDEX, 0xFFFFFFFFu}) {
        std::memset(&check, 0xAB, sizeof check);
        EXPECT_EQ(ExplainAdapterRefresh(index, &check), ERR_INVALID_PARAMETER) << index;
        EXPECT_EQ(check.Needed, 0u) << index;
        EXPECT_EQ(check.ModeIndex, KRLD_MONITOR_MODES) << index;
        EXPECT_EQ(check.MonitorName[0], '\0') << index;
    }
    // Index 0 is valid, so the refusal can only come from the missing record.
    EXPECT_EQ(ExplainAdapterRefresh(0, nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
}

TEST_F(RefreshCheckExport, ExplainsTheSpareSlotHoldingAConfiguredMonitorTheDatabaseLacks) {
    // Start-up puts a configured monitor the database lacks into the spare
    // slot, where CheckAdapterRefresh examines it for that index.
    machine.Write("cfg/video.cfg",
                  "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n" + DifMonitor("Stranger 15", {{1600, 1200, 60}}));
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(Shared().MonitorCount, 4u);
    ASSERT_STREQ(Shared().MonitorTable.get()[3].OEMString, "Stranger 15");
    KrldRefreshCheck check{};
    ASSERT_EQ(ExplainAdapterRefresh(3, &check), 0u);
    EXPECT_STREQ(check.MonitorName, "Stranger 15");
    // The adapter data ends at 1280 x 1024, so the monitor's only mode, in slot 0, is a standard
    // size the adapter lacks.
    EXPECT_EQ(check.Reason, KRLD_ADAPTER_STANDARD_MISSING);
    EXPECT_EQ(check.ModeIndex, 0u);
    EXPECT_STREQ(check.RefreshArguments, "-1 -1 -1 -1 60");
}

// Without adapter modes the check decides over the empty table: every
// standard size counts as missing. The look decides the same and asks the
// adapter for nothing: whether the service is not loaded, or its data has
// come since start-up, the library's table stays as it is.
TEST(RefreshCheckExportAdapter, DecidesOverTheAdapterModesAsTheyStandAndAsksForNone) {
    struct Case {
        const char* name;
        const char* modules;
        // When true, the service is loaded but its file is written only after Attach; when false,
        // the file is there but the service is not. Either way one half is lacking at start-up,
        // and the mode table begins empty.
        bool dataAfterStart;
    };
    const Case cases[] = {
        {"service not loaded", "", false},
        {"data written after start-up", "NEVRALUX", true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> modules =
            c.modules[0] != '\0' ? std::vector<std::string>{c.modules} : std::vector<std::string>{};
        krldtest::TestMachine machine(krldtest::TestMachine::DefaultHostToml() + krldtest::ModulesToml(modules));
        if (!c.dataAfterStart) machine.Write("cfg/kelfdata.nlx", ADAPTER_DATA);
        machine.Write("cfg/monitor.dif",
                      "[DIFVersion]\r\n1\r\n" + DifMonitor("Odd 15", {{1280, 960, 70}, {1024, 768, 60}}));
        ASSERT_EQ(machine.Attach(), 0u) << c.name;
        ASSERT_EQ(Shared().AdapterModeCount, 0u) << c.name;
        // Written between start-up and the look: a look that asked the adapter would now find
        // seven modes, and the checks on the count and the table below would catch it.
        if (c.dataAfterStart) machine.Write("cfg/kelfdata.nlx", ADAPTER_DATA);
        KrldRefreshCheck check;
        std::memset(&check, 0xAB, sizeof check);
        ASSERT_EQ(ExplainAdapterRefresh(0, &check), 0u) << c.name;
        EXPECT_EQ(check.AdapterModesKnown, 0u) << c.name;
        EXPECT_EQ(check.AdapterModeCount, 0u) << c.name;
        EXPECT_EQ(check.Needed, 1u) << c.name;
        EXPECT_EQ(check.Reason, KRLD_ADAPTER_STANDARD_MISSING) << c.name;
        // The database holds the modes in the reverse of the file's order.
        EXPECT_EQ(check.ModeIndex, 0u) << c.name;
        // 1280 x 960 is lacking but not standard, so the decision falls on 1024 x 768, listed
        // second in the file and held in slot 0.
        EXPECT_EQ(check.Mode.XResolution, 1024) << c.name;
        EXPECT_STREQ(check.RefreshArguments, "-1 -1 60 70 -1") << c.name;
        const RefreshDecision decision =
            DecideAdapterRefresh(Shared().MonitorTable.get()[0], Shared().AdapterModeTable.get(), 0);
        EXPECT_EQ(check.ModeIndex, decision.modeIndex) << c.name;
        EXPECT_EQ(Shared().AdapterModeCount, 0u) << c.name << ": the look asked the adapter";
        EXPECT_TRUE(Shared().AdapterModeTable.IsNull()) << c.name;
    }
}

// CheckAdapterRefresh first needs GetCurrentCfg to give a configuration:
// one with a monitor in memory, or else a "video.cfg" that names one. The
// look tells whether it would, loading, rewriting and logging nothing.
TEST(RefreshCheckExportConfiguration, TellsWhetherTheCheckFindsAConfiguration) {
    // The cases keep pointers into this string, so it has to live as long as they do.
    const std::string named =
        "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n" + DifMonitor("Covered 15", {{640, 480, 60}});
    struct Case {
        const char* name;
        const char* atStart;  // "video.cfg" at start-up; null: none (start-up writes one without a monitor)
        const char* later;    // written after start-up; null: left as it is
        uint32_t configuration;
        // Expected twice: in the record's ConfigError and as the result of GetCurrentCfg at the
        // end, which ties the look to the real step.
        uint32_t error;
    };
    // In the third case memory holds no monitor but the file, replaced after start-up, names one,
    // so the answer is KRLD_CONFIG_IN_FILE and not KRLD_CONFIG_PRESENT. The last file has an
    // adapter and a broken line but no monitor: it counts as no configuration, and its syntax
    // error must not bring a video.err into being.
    const Case cases[] = {
        {"none", nullptr, nullptr, KRLD_CONFIG_MISSING, ERR_NO_CONFIG},
        {"read at start-up", named.c_str(), nullptr, KRLD_CONFIG_PRESENT, 0},
        {"named after start-up", nullptr, named.c_str(), KRLD_CONFIG_IN_FILE, 0},
        {"no monitor and a syntax error", nullptr, "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n= =\r\n",
         KRLD_CONFIG_MISSING, ERR_NO_CONFIG},
    };
    for (const Case& c : cases) {
        krldtest::TestMachine machine(krldtest::TestMachine::DefaultHostToml() + krldtest::ModulesToml({"NEVRALUX"}));
        machine.Write("cfg/kelfdata.nlx", ADAPTER_DATA);
        machine.Write("cfg/monitor.dif", "[DIFVersion]\r\n1\r\n" + DifMonitor("Covered 15", {{640, 480, 60}}));
        if (c.atStart != nullptr) machine.Write("cfg/video.cfg", c.atStart);
        ASSERT_EQ(machine.Attach(), 0u) << c.name;
        if (c.later != nullptr) machine.Write("cfg/video.cfg", c.later);
        // Both are taken after the later write and before the look, so a difference afterwards can
        // only come from the look.
        const uint32_t flags = Shared().CurrentConfig.Flags;
        const std::optional<std::string> file = machine.Read("cfg/video.cfg");
        KrldRefreshCheck check;
        std::memset(&check, 0xAB, sizeof check);
        ASSERT_EQ(ExplainAdapterRefresh(0, &check), 0u) << c.name;
        EXPECT_EQ(check.Configuration, c.configuration) << c.name;
        EXPECT_EQ(check.ConfigError, c.error) << c.name;
        // The decision is told all the same.
        EXPECT_EQ(check.Reason, KRLD_ADAPTER_COVERS) << c.name;
        EXPECT_EQ(check.AdapterModesKnown, 1u) << c.name;
        EXPECT_EQ(Shared().CurrentConfig.Flags, flags) << c.name << ": the look loaded the configuration";
        EXPECT_EQ(machine.Read("cfg/video.cfg"), file) << c.name;
        EXPECT_FALSE(machine.Read("cfg/video.err")) << c.name;
        // The check's own first step agrees.
        AdapterInfo adapter{};
        MonitorData monitor{};
        // This call comes last because it may load the file and so change the very flags checked
        // above.
        EXPECT_EQ(GetCurrentCfg(&adapter, &monitor), c.error) << c.name;
    }
}

TEST_F(RefreshCheckExport, IsInTheExportTableByNameAndOrdinal) {
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t module = 0;
    ASSERT_EQ(KrhLoadModule("KORALIND", nullptr, 0, &module), 0u);
    void* byOrdinal = nullptr;
    void* byName = nullptr;
    // The query takes an ordinal with a null name, or 0 with a name. Both must give the address of
    // the function linked here, so a renumbered or misnamed entry in the export table is caught.
    ASSERT_EQ(KrhQueryProcAddr(module, 112, nullptr, &byOrdinal), 0u);
    ASSERT_EQ(KrhQueryProcAddr(module, 0, "ExplainAdapterRefresh", &byName), 0u);
    EXPECT_EQ(byOrdinal, reinterpret_cast<void*>(&ExplainAdapterRefresh));
    EXPECT_EQ(byName, reinterpret_cast<void*>(&ExplainAdapterRefresh));
}

}  // namespace
