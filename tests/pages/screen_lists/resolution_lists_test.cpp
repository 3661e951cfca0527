// The Screen page's lists on a real dialog: dialog 1000 of KRLDMRI loaded
// through the page harness with a procedure that leaves everything to the
// default processing, the routines called with that dialog, and the lists
// read back from the window system. FormatText as a table of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/mode_tables.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/screen/resolution_lists.h"
#include "tests/config/config_fixture.h"
#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace {

using configtest::ADAPTER_NAME;
using configtest::AdapterMode;
using configtest::ConfigMachine;
using configtest::MachineFiles;
using krldtest::PageHarness;

// ---- FormatText ----

TEST(ScreenFormatText, FillsThePlaceholdersAndCutsAtTheDestination) {
    // texts holds the values for %0, %1 and %2 in that order; a null text leaves its placeholder
    // standing in the result. size is the capacity passed to FormatText and counts the terminator,
    // so size 8 leaves room for seven characters: "1024 x 768" is cut to "1024 x ".
    struct Case {
        const char* name;
        const char* format;
        const char* texts[3];
        uint32_t size;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"three texts", "%0 x %1, %2 colours", {"800", "600", "256"}, 260, "800 x 600, 256 colours"},
        {"no third text", "%0 of %1", {"2", "5", nullptr}, 260, "2 of 5"},
        {"absent placeholder then a last %", "%2%", {nullptr, nullptr, nullptr}, 260, "%2%"},
        {"a last % alone", "100%", {"x", "y", "z"}, 260, "100%"},
        {"absent texts stay placeholders", "%0/%1/%2", {nullptr, "b", nullptr}, 260, "%0/b/%2"},
        {"other characters after %", "%3 %% %a", {"x", "y", "z"}, 260, "%3 %% %a"},
        {"a text used twice", "%1%1", {"x", "ab", nullptr}, 260, "abab"},
        {"cut inside a text", "%0 x %1", {"1024", "768", nullptr}, 8, "1024 x "},
        {"cut inside the format", "abcdef", {nullptr, nullptr, nullptr}, 4, "abc"},
        {"cut between % and its character", "ab%3", {nullptr, nullptr, nullptr}, 4, "ab%"},
        {"size 1: only the terminator", "%0", {"800", nullptr, nullptr}, 1, ""},
        {"empty format", "", {"800", nullptr, nullptr}, 260, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char destination[260];
        // The known filler makes a write past size visible, because a zeroed buffer would hide a
        // terminator put one place too far.
        std::memset(destination, 'Q', sizeof destination);
        FormatText(destination, c.size, c.format, c.texts[0], c.texts[1], c.texts[2]);
        EXPECT_STREQ(destination, c.expected);
        // Nothing beyond the size is written.
        if (c.size < sizeof destination) {
            // Index size is the first byte FormatText may not touch. With size 260 that index lies
            // outside the array, hence the condition around the check.
            EXPECT_EQ(destination[c.size], 'Q');
        }
    }
}

TEST(ScreenFormatText, SizeZeroWritesNothing) {
    char destination[4] = {'Q', 'Q', 'Q', 'Q'};
    FormatText(destination, 0, "%0", "800", nullptr, nullptr);
    // The buffer holds no terminator when nothing was written, so the string is built with an
    // explicit length of 4.
    EXPECT_EQ(std::string(destination, 4), "QQQQ");
}

// ---- The machine ----

// 1024 x 768 x 256 at 60, 72, 75, 85 and 72 again; one mode at each of the
// smaller sizes; 1024 x 768 x 65536 at 60.
std::vector<AdapterMode> ListModes() {
    // Mode 7 repeats the rate of mode 4 after the 85 Hz mode, so the rates are neither sorted nor
    // unique. The refresh tests expect the list in this table order with both 72 entries, and
    // their positions change if a row is moved or added.
    return {
        {1, 640, 480, 256, 8, 60},  {2, 800, 600, 256, 8, 60},     {3, 1024, 768, 256, 8, 60},
        {4, 1024, 768, 256, 8, 72}, {5, 1024, 768, 256, 8, 75},    {6, 1024, 768, 256, 8, 85},
        {7, 1024, 768, 256, 8, 72}, {8, 1024, 768, 65536, 16, 60},
    };
}

// The adapter section carries the same ADAPTER_NAME as the KELF data, so configuration and adapter
// agree until a test changes the name. Modes 3 and 8 both give 1024 x 768 in different colours;
// RefreshListTakesTheFirstConfiguredEntry depends on the 256 colour one coming first.
std::string VideoCfg() {
    return "[Adapter]\r\nOEMString = \"" + std::string(ADAPTER_NAME) + "\"\r\n" +
           configtest::MonitorSection("Corvane 17", {{640, 480, 72}, {800, 600, 72}, {1024, 768, 72}}) +
           configtest::AdapterModeSection(1, 640, 480, 256, 8, 60) +
           configtest::AdapterModeSection(2, 800, 600, 256, 8, 60) +
           configtest::AdapterModeSection(3, 1024, 768, 256, 8, 60) +
           configtest::AdapterModeSection(8, 1024, 768, 65536, 16, 60);
}

// The defaults describe a complete machine, so {} in a case table means that nothing is missing.
// Each flag set to false takes away one source of data: adapter modes, monitors or configuration.
struct MachineSetup {
    bool nevralux = true;
    bool monitorDif = true;
    bool videoCfg = true;
};

// monitorDif keeps the default contents of MachineFiles unless it is cleared here, while videoCfg
// is filled in only on request. The KELF data is always present; with nevralux false it is the
// loaded flag alone that differs.
MachineFiles FilesFor(const MachineSetup& setup) {
    MachineFiles files;
    files.nevraluxLoaded = setup.nevralux;
    files.kelfData = configtest::KelfData(ADAPTER_NAME, ListModes());
    if (!setup.monitorDif) files.monitorDif.reset();
    if (setup.videoCfg) files.videoCfg = VideoCfg();
    return files;
}

// No page handler reacts to messages, so list contents come from the routine under test or from
// entries a test appended itself.
KrldResult PassOn(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return QueryWindowSystem()->DefaultDialogProc(window, message, first, second);
}

// Slot 0 of the monitor table becomes the chosen monitor, with these modes.
void ChooseMonitor(const std::vector<MonitorMode>& modes) {
    SharedData& shared = Shared();
    // The macro returns from the function on failure, which is why this helper has to be void.
    ASSERT_GT(shared.MonitorCount, 0u);
    MonitorData& monitor = shared.MonitorTable[0];
    // Modes left over from the loaded monitor would otherwise follow the new ones and could supply
    // a limit for a size the test means to be absent. The list passed in must fit into Modes, as
    // the copy has no bound of its own.
    std::memset(monitor.Modes, 0, sizeof monitor.Modes);
    for (size_t i = 0; i < modes.size(); ++i) monitor.Modes[i] = modes[i];
    shared.SelectedMonitorIndex = 0;
}

// The vertical rate acts as the limit for its size: At(1024, 768, 75) lets 60, 72 and 75 through
// and drops 85. The horizontal rate is the same for every mode, so it never makes the difference
// between cases.
MonitorMode At(uint16_t width, uint16_t height, uint8_t vertical) {
    MonitorMode mode{};
    mode.XResolution = width;
    mode.YResolution = height;
    mode.VerticalRefresh = vertical;
    mode.HorizontalRefresh = 255;
    return mode;
}

// Returns a pointer into the live table, so a write through it changes what the list routines read
// next. The first match in table order wins; the result is null when there is no table or no
// match.
AdapterModeInfo* Configured(uint16_t width, uint16_t height, uint32_t colors) {
    AdapterModeInfo* table = ConfiguredModeEntries();
    for (uint32_t i = 0; table != nullptr && i < Shared().ConfiguredModeCount; ++i) {
        if (SameResolutionAndColors(table[i], width, height, colors)) return &table[i];
    }
    return nullptr;
}

// The machine must be attached before the page is loaded, and the page must be gone before the
// machine. Start keeps the first order and the member order below keeps the second. A test that
// calls Start again has to reset page_ and then machine_ first.
class ScreenListsTest : public ::testing::Test {
protected:
    void Start(const MachineSetup& setup = MachineSetup()) {
        machine_.emplace(FilesFor(setup));
        machine_->Attach();
        page_.emplace();
        ASSERT_TRUE(page_->ready());
        ASSERT_TRUE(page_->Load(1000, PassOn));
        // BuildRefreshList shows this text as its first entry when the configured rate is 255, and
        // the expected items spell it out.
        std::strcpy(Shared().ScreenPage.defaultRefreshText, "Default");
    }
    KrldWindow dialog() { return page_->dialog(); }
    std::vector<std::string> Items(uint16_t id) { return page_->Items(id); }
    // An entry position counted from 0, or -1 when nothing is selected.
    int32_t Selection(uint16_t id) { return page_->State(id).selection; }

    // Declared first, so it is in place before the machine and page are created and is destroyed
    // after both. Members go in reverse order, which also takes page_ down before machine_.
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
    std::optional<ConfigMachine> machine_;
    std::optional<PageHarness> page_;
};

// ---- IsModeAllowed ----

TEST_F(ScreenListsTest, IsModeAllowedFollowsTheAdapterAndTheChosenMonitor) {
    // monitor is used only when monitorChosen is true. expected is the return value: 1 for
    // allowed, 0 for refused.
    struct Case {
        const char* name;
        MachineSetup setup;
        bool otherAdapter;
        bool monitorChosen;
        std::vector<MonitorMode> monitor;
        uint32_t width, height, colors;
        uint32_t expected;
    };
    const std::vector<MonitorMode> corvane = {At(640, 480, 72), At(1024, 768, 72)};
    // A mode passes when the adapter has one of that size and colours at a rate within the limit,
    // and the first monitor mode of that size sets the limit. With 55 before 85 the limit is 55,
    // below the lowest adapter rate of 60, so the answer is 0. The cases with missing data ask for
    // 1600 x 1200, which neither adapter nor monitor has: a 1 there can only mean that the check
    // was skipped.
    const std::vector<Case> cases = {
        {"within the limit", {}, false, true, corvane, 1024, 768, 256, 1},
        {"no adapter mode of that size", {}, false, true, corvane, 1600, 1200, 256, 0},
        {"no adapter mode of those colours", {}, false, true, corvane, 1024, 768, 16777216, 0},
        {"monitor lacks the size: limit 0", {}, false, true, corvane, 800, 600, 256, 0},
        {"first matching mode gives the limit",
         {},
         false,
         true,
         {At(1024, 768, 55), At(1024, 768, 85)},
         1024,
         768,
         256,
         0},
        {"first matching mode allows", {}, false, true, {At(1024, 768, 60), At(1024, 768, 50)}, 1024, 768, 256, 1},
        {"refresh 255 lets every rate pass", {}, false, true, {At(1024, 768, 255)}, 1024, 768, 256, 1},
        {"no configuration", {true, true, false}, false, true, corvane, 1600, 1200, 256, 1},
        {"another adapter", {}, true, true, corvane, 1600, 1200, 256, 1},
        {"no adapter modes", {false, true, true}, false, true, corvane, 1600, 1200, 256, 1},
        {"no monitors", {true, false, true}, false, false, {}, 1600, 1200, 256, 1},
        {"no monitor chosen", {}, false, false, corvane, 1600, 1200, 256, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page goes first because its dialog was loaded on this machine. On the first pass
        // both are empty and the resets do nothing.
        page_.reset();
        machine_.reset();
        Start(c.setup);
        if (c.monitorChosen) ChooseMonitor(c.monitor);
        // Both indices are cleared, so neither a selected nor a configured monitor remains to give
        // a limit.
        if (!c.monitorChosen) Shared().SelectedMonitorIndex = Shared().ConfiguredMonitorIndex = NO_MONITOR_INDEX;
        // Changed after Start, so the configuration stays loaded and only its adapter name stops
        // matching the machine.
        if (c.otherAdapter) std::strcpy(Shared().CurrentConfig.Adapter.OEMString, "Old Adapter 2");
        EXPECT_EQ(IsModeAllowed(c.width, c.height, c.colors), c.expected);
    }
}

// ---- BuildRefreshList ----

TEST_F(ScreenListsTest, RefreshListPrefersTheConfiguredRateElseTheHighestAllowed) {
    // limit is the monitor's vertical rate for 1024 x 768, configured the rate written into the
    // configuration entry. result is the rate the routine returns, 0 when no rate is left.
    struct Case {
        const char* name;
        uint8_t limit;
        int configured;  // -1: no configured entry for the resolution
        std::vector<std::string> items;
        int32_t selection;
        uint8_t result;
    };
    // Limit 75 drops only the 85 from 60, 72, 75, 85, 72, which puts 75 at position 2. Limit 72
    // leaves 60, 72, 72, and as no configured rate fits, the earlier 72 at position 1 is taken. A
    // configured 255 sets the limit aside: all five rates follow the default entry although the
    // limit is 60.
    const std::vector<Case> cases = {
        {"configured 75 allowed", 75, 75, {"60", "72", "75", "72"}, 2, 75},
        {"configured 85 above the limit", 75, 85, {"60", "72", "75", "72"}, 2, 75},
        {"highest of equals: the first", 72, 85, {"60", "72", "72"}, 1, 72},
        {"configured 60 among higher", 85, 60, {"60", "72", "75", "85", "72"}, 0, 60},
        {"none allowed", 50, 75, {}, -1, 0},
        {"configured 255: the default entry and every rate",
         60,
         255,
         {"Default", "60", "72", "75", "85", "72"},
         0,
         255},
        {"no configured entry: the highest allowed", 75, -1, {"60", "72", "75", "72"}, 2, 75},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 640 x 480 mode stands first so that the limit has to be found by size. Taking 72
        // from the first slot would lose the 85 expected with limit 85.
        ChooseMonitor({At(640, 480, 72), At(1024, 768, c.limit)});
        AdapterModeInfo* entry = Configured(1024, 768, 256);
        ASSERT_NE(entry, nullptr);
        if (c.configured >= 0) {
            entry->VerticalRefresh = static_cast<uint8_t>(c.configured);
        } else {
            entry->XResolution = 1023;  // the configuration has no 1024 x 768 x 256
        }
        // The list is not emptied between passes, so the exact comparison of items also shows that
        // the routine clears the previous entries.
        EXPECT_EQ(BuildRefreshList(dialog(), 1024, 768, 256), c.result);
        EXPECT_EQ(Items(ID_REFRESH_LIST), c.items);
        EXPECT_EQ(Selection(ID_REFRESH_LIST), c.selection);
        // Undoes the change to 1023 so that Configured finds the entry again in the next pass.
        entry->XResolution = 1024;
    }
}

// Of two configured entries of the resolution the first one's rate counts.
TEST_F(ScreenListsTest, RefreshListTakesTheFirstConfiguredEntry) {
    Start();
    ChooseMonitor({At(1024, 768, 75)});
    AdapterModeInfo* first = Configured(1024, 768, 256);
    // Both pointers are fetched before Colors is changed; once the two entries look alike, a
    // search for 256 colours stops at the first.
    AdapterModeInfo* second = Configured(1024, 768, 65536);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_LT(first, second);
    first->VerticalRefresh = 72;
    second->Colors = 256;
    second->VerticalRefresh = 60;
    // If the second entry counted, the result would be 60 at position 0.
    EXPECT_EQ(BuildRefreshList(dialog(), 1024, 768, 256), 72);
    // 72 is listed twice (60, 72, 75, 72): each is selected in turn, the
    // last stays.
    EXPECT_EQ(Selection(ID_REFRESH_LIST), 3);
}

TEST_F(ScreenListsTest, RefreshListWithoutAChosenMonitorIsLeftAlone) {
    Start();
    // The entry makes an untouched list distinguishable from one that was cleared and left empty.
    ASSERT_GE(QueryWindowSystem()->SendMessage(page_->Control(ID_REFRESH_LIST), KRLD_LM_APPEND,
                                               reinterpret_cast<KrldParam>("kept"), 0),
              0);
    Shared().SelectedMonitorIndex = Shared().ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    EXPECT_EQ(BuildRefreshList(dialog(), 1024, 768, 256), 0);
    EXPECT_EQ(Items(ID_REFRESH_LIST), std::vector<std::string>{"kept"});
}

// ---- BuildResolutionList ----

constexpr uint8_t OFFERED = RES_OFFERED;
// Both bits are needed for a default that can be listed. RES_DEFAULT alone marks a record that is
// neither shown nor selected, which the first resolution case uses.
constexpr uint8_t DEFAULT = RES_OFFERED | RES_DEFAULT;

DriverResolution Record(uint32_t width, uint32_t height, uint32_t colors, uint8_t flags) {
    return configtest::Resolution(width, height, colors, flags);
}

// The current texts, the expected items and the text rebuilt at the end of the test all follow
// this pattern, so they have to change together with it.
const char* const FORMAT = "%0 x %1, %2";

TEST_F(ScreenListsTest, ResolutionListSelectsAsThePageExpects) {
    // selectedBefore and selectedIndex are record indices, while selection is a position in the
    // list box. selectedBefore matters for the rebuild cases, where it names the chosen record;
    // the others pass -1.
    struct Case {
        const char* name;
        std::vector<DriverResolution> records;
        uint32_t rebuild;
        const char* currentBefore;
        int32_t selectedBefore;
        std::vector<MonitorMode> configuredMonitor;  // rebuild: the monitor GetCurrentCfg gives
        std::vector<std::string> items;
        int32_t selection;
        int32_t selectedIndex;
        int32_t secondIndex;
        std::string currentAfter;
        std::string defaultAfter;
        uint16_t width, height;
        uint32_t colors;
    };
    // With empty current text, record 1 is the first default and its text becomes the current one,
    // so record 2 no longer matches, yet it still overwrites defaultText. In the rebuild cases
    // record 2, 1024 x 768, is the chosen one although currentText says 640 x 480. If the new
    // monitor has that size, record 2 stays selected and currentText is unchanged; if not, the
    // default record 1 is taken and its text is copied to currentText.
    const std::vector<Case> cases = {
        {"not offered is never listed, even as the default",
         {Record(640, 480, 256, OFFERED), Record(800, 600, 256, RES_DEFAULT), Record(1024, 768, 256, OFFERED)},
         0,
         "",
         -1,
         {},
         {"640 x 480, 256", "1024 x 768, 256"},
         -1,
         -1,
         99,
         "",
         "untouched",
         0,
         0,
         0},
        {"empty current text takes the first default; the last default is defaultText",
         {Record(640, 480, 256, OFFERED), Record(800, 600, 256, DEFAULT), Record(1024, 768, 256, DEFAULT)},
         0,
         "",
         -1,
         {},
         {"640 x 480, 256", "800 x 600, 256", "1024 x 768, 256"},
         1,
         1,
         1,
         "800 x 600, 256",
         "1024 x 768, 256",
         800,
         600,
         256},
        {"ties: the last match stays selected",
         {Record(1024, 768, 256, OFFERED), Record(800, 600, 256, DEFAULT), Record(1024, 768, 256, OFFERED)},
         0,
         "1024 x 768, 256",
         -1,
         {},
         {"1024 x 768, 256", "800 x 600, 256", "1024 x 768, 256"},
         2,
         2,
         2,
         "1024 x 768, 256",
         "800 x 600, 256",
         1024,
         768,
         256},
        {"no match: the default, and currentText becomes its text",
         {Record(640, 480, 256, OFFERED), Record(800, 600, 256, DEFAULT)},
         0,
         "1600 x 1200, 256",
         -1,
         {},
         {"640 x 480, 256", "800 x 600, 256"},
         1,
         1,
         1,
         "800 x 600, 256",
         "800 x 600, 256",
         800,
         600,
         256},
        {"rebuild: the new monitor has the chosen size",
         {Record(640, 480, 256, OFFERED), Record(800, 600, 256, DEFAULT), Record(1024, 768, 256, OFFERED)},
         1,
         "640 x 480, 256",
         2,
         {At(1024, 768, 72)},
         {"640 x 480, 256", "800 x 600, 256", "1024 x 768, 256"},
         2,
         2,
         2,
         "640 x 480, 256",
         "800 x 600, 256",
         1024,
         768,
         256},
        {"rebuild: the new monitor lacks the chosen size, the default is selected",
         {Record(640, 480, 256, OFFERED), Record(800, 600, 256, DEFAULT), Record(1024, 768, 256, OFFERED)},
         1,
         "640 x 480, 256",
         2,
         {At(640, 480, 60)},
         {"640 x 480, 256", "800 x 600, 256", "1024 x 768, 256"},
         1,
         1,
         1,
         "800 x 600, 256",
         "800 x 600, 256",
         800,
         600,
         256},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every mode allowed: the lists' own selection rules alone decide.
        Shared().SelectedMonitorIndex = Shared().ConfiguredMonitorIndex = NO_MONITOR_INDEX;
        MonitorData& configured = Shared().CurrentConfig.Monitor;
        // All cases share one loaded page, so the modes of the previous case have to be wiped
        // before the new ones are copied in.
        std::memset(configured.Modes, 0, sizeof configured.Modes);
        for (size_t i = 0; i < c.configuredMonitor.size(); ++i) configured.Modes[i] = c.configuredMonitor[i];

        char currentText[LIST_TEXT_SIZE] = {};
        // Like the 99 in secondIndex, this marker shows whether the routine wrote the output at
        // all: the first case, with nothing to select, expects both back unchanged.
        char defaultText[LIST_TEXT_SIZE] = "untouched";
        std::strcpy(currentText, c.currentBefore);
        // -7 is no valid record index, so a slot that was not filled cannot pass for record 0.
        std::vector<int32_t> listToRecord(c.records.size(), -7);
        int32_t selectedIndex = c.selectedBefore;
        int32_t secondIndex = 99;
        uint16_t width = 0;
        uint16_t height = 0;
        uint32_t colors = 0;
        BuildResolutionList(dialog(), c.records.data(), static_cast<uint32_t>(c.records.size()), FORMAT, currentText,
                            defaultText, listToRecord.data(), &selectedIndex, &secondIndex, &width, &height, &colors,
                            c.rebuild);
        EXPECT_EQ(Items(ID_RESOLUTION_LIST), c.items);
        EXPECT_EQ(Selection(ID_RESOLUTION_LIST), c.selection);
        EXPECT_EQ(selectedIndex, c.selectedIndex);
        EXPECT_EQ(secondIndex, c.secondIndex);
        EXPECT_EQ(std::string(currentText), c.currentAfter);
        EXPECT_EQ(std::string(defaultText), c.defaultAfter);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(colors, c.colors);
        // Each listed position names its record.
        for (size_t p = 0; p < c.items.size(); ++p) {
            // Position and record index part ways once a record is left out: in the first case
            // position 1 stands for record 2.
            const DriverResolution& record = c.records[static_cast<size_t>(listToRecord[p])];
            EXPECT_EQ(c.items[p], std::to_string(record.Width) + " x " + std::to_string(record.Height) + ", " +
                                      std::to_string(record.Colors));
        }
    }
}

TEST_F(ScreenListsTest, ResolutionListLeavesOutWhatTheMonitorCannotShowAndEmptiesTheRefreshList) {
    Start();
    // 800 x 600 is an adapter mode this monitor lacks, and 1280 x 1024 is missing from both.
    // Records 1 and 3 are therefore left out although they are flagged as offered.
    ChooseMonitor({At(640, 480, 72), At(1024, 768, 72)});
    // An entry from an earlier resolution, there to show that building the resolution list clears
    // the refresh list too.
    ASSERT_GE(QueryWindowSystem()->SendMessage(page_->Control(ID_REFRESH_LIST), KRLD_LM_APPEND,
                                               reinterpret_cast<KrldParam>("stale"), 0),
              0);
    const std::vector<DriverResolution> records = {Record(640, 480, 256, OFFERED), Record(800, 600, 256, OFFERED),
                                                   Record(1024, 768, 256, DEFAULT), Record(1280, 1024, 256, OFFERED)};
    char currentText[LIST_TEXT_SIZE] = {};
    char defaultText[LIST_TEXT_SIZE] = {};
    int32_t listToRecord[4] = {};
    int32_t selectedIndex = -1, secondIndex = -1;
    uint16_t width = 0, height = 0;
    uint32_t colors = 0;
    BuildResolutionList(dialog(), records.data(), 4, FORMAT, currentText, defaultText, listToRecord, &selectedIndex,
                        &secondIndex, &width, &height, &colors, 0);
    EXPECT_EQ(Items(ID_RESOLUTION_LIST), (std::vector<std::string>{"640 x 480, 256", "1024 x 768, 256"}));
    EXPECT_EQ(listToRecord[1], 2);
    // The empty current text selects the default, which is record 2 but only position 1 in the
    // list, so the value has to be the record index.
    EXPECT_EQ(selectedIndex, 2);
    EXPECT_TRUE(Items(ID_REFRESH_LIST).empty());
}

}  // namespace
