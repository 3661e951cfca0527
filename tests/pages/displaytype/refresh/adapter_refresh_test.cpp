// CheckAdapterRefresh on machines of its own: the decision over the
// adapter's modes (seen as the question asked, or not), a given index and
// its run flag, the question with Yes and No, and the paths that do
// nothing: no configuration, an index past the table, no question string.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/refresh/refresh_machine.h"
#include "tests/support/page_harness.h"

namespace refreshtest {
namespace {

using krldtest::PageHarness;

constexpr uint32_t ASK = KRLD_NO_MONITOR_INDEX;
constexpr uint32_t QUESTION_STYLE =
    KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_DEFAULT_BUTTON1 | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE;

// The adapter (configtest::StandardModes): 640 x 480 up to 72 Hz, 800 x 600
// up to 72, 1024 x 768 up to 75; nothing wider.
const std::vector<MonitorText> MONITORS = {
    {"Even 17", {{640, 480, 72}, {800, 600, 72}, {1024, 768, 75}}},  // configured
    {"Fast 19", {{640, 480, 60}, {1024, 768, 85}}},
    {"Wide 21", {{640, 480, 60}, {1600, 1200, 60}}},
    {"Two 1280", {{640, 480, 60}, {800, 600, 72}, {1024, 768, 75}, {1280, 960, 70}, {1280, 1024, 60}}},
    {"Odd 20", {{640, 480, 60}, {1280, 960, 70}}},
    {"Unrated 15", {{640, 480, 60}, {1024, 768, 255}}},
};

RefreshSetup MonitorsSetup() {
    RefreshSetup setup;
    setup.monitors = MONITORS;
    return setup;
}

class AdapterRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { host::FaultClear(); }
    void TearDown() override { host::FaultClear(); }
    // Nothing of the queues and sessions was called: no run.
    static uint32_t SessionCalls() { return host::FaultCallCount(host::Role::Sessions); }
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

std::string QuestionText() {
    char text[256] = "";
    EXPECT_GT(host::LoadString(Process().ResourceModule, displaytype::STRING_REFRESH_QUESTION, text, sizeof text), 0u);
    return text;
}

// The decision, seen through the question: the monitor is picked with a
// given index (which runs nothing), then checked as the page checks it,
// and the question is asked exactly when a refresh is needed.
TEST_F(AdapterRefreshTest, AsksExactlyWhenTheAdapterLacksWhatTheMonitorNeeds) {
    struct Case {
        const char* monitor;
        bool needed;
        const char* why;
    };
    const Case cases[] = {
        {"Even 17", false, "every rate no higher than the adapter's best at that size (75 equals 75)"},
        {"Fast 19", true, "1024 x 768 at 85 where the adapter reaches 75"},
        {"Wide 21", true, "1600 x 1200 is standard and the adapter has it not at all"},
        {"Odd 20", false, "1280 x 960 is missing but not standard"},
        {"Unrated 15", true, "a rate not given (255) at a size the adapter has"},
    };
    RefreshMachine machine(MonitorsSetup());
    PageHarness notebook;
    ASSERT_TRUE(notebook.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.monitor) + ": " + c.why);
        const size_t boxesBefore = notebook.MessageBoxes().size();
        EXPECT_EQ(displaytype::CheckAdapterRefresh(machine.Index(c.monitor), 0), 0u);
        notebook.AnswerNext(KRLD_ANSWER_NO);
        EXPECT_EQ(displaytype::CheckAdapterRefresh(ASK, 0), c.needed ? KRLD_ANSWER_NO : 0u);
        EXPECT_EQ(notebook.MessageBoxes().size() - boxesBefore, c.needed ? 1u : 0u);
    }
    EXPECT_EQ(SessionCalls(), 0u);
}

TEST_F(AdapterRefreshTest, AGivenIndexIsPickedAndNothingRunsWithoutTheRunFlag) {
    RefreshMachine machine(MonitorsSetup());
    PageHarness notebook;
    ASSERT_EQ(machine.Index("Two 1280"), 3u);  // needs a refresh: no 1280 x 1024
    EXPECT_EQ(displaytype::CheckAdapterRefresh(3, 0), 0u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, 3u);
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(SessionCalls(), 0u);
}

TEST_F(AdapterRefreshTest, AnsweredNoTheQuestionIsAllThatHappens) {
    RefreshMachine machine(MonitorsSetup());
    PageHarness notebook;
    ASSERT_EQ(displaytype::CheckAdapterRefresh(3, 0), 0u);
    notebook.AnswerNext(KRLD_ANSWER_NO);
    EXPECT_EQ(displaytype::CheckAdapterRefresh(ASK, 0), KRLD_ANSWER_NO) << "the answer is returned unchanged";
    const std::vector<KrldMessageBoxRecord> boxes = notebook.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::string(boxes[0].text), QuestionText());
    EXPECT_EQ(std::string(boxes[0].title), "KELF");
    EXPECT_EQ(boxes[0].style, QUESTION_STYLE);
    EXPECT_EQ(Shared().SelectedMonitorIndex, 3u);
    EXPECT_EQ(SessionCalls(), 0u);
}

// Asked without a pick (SelectedMonitorIndex 65535) there is no monitor to
// examine.
TEST_F(AdapterRefreshTest, AskedWithNoPickDoesNothing) {
    RefreshMachine machine(MonitorsSetup());
    PageHarness notebook;
    ASSERT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(displaytype::CheckAdapterRefresh(ASK, 1), 0u);
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(SessionCalls(), 0u);
}

TEST_F(AdapterRefreshTest, WithoutAConfigurationItGivesGetCurrentCfgsErrorAndDoesNothing) {
    RefreshSetup setup = MonitorsSetup();
    setup.videoCfg = false;
    RefreshMachine machine(setup);
    PageHarness notebook;
    AdapterInfo adapter{};
    MonitorData monitor{};
    const uint32_t expected = GetCurrentCfg(&adapter, &monitor);
    ASSERT_NE(expected, 0u);
    for (uint32_t run : {0u, 1u}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(displaytype::CheckAdapterRefresh(3, run), expected);
        EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX) << "the index is not taken";
        Shared().SelectedMonitorIndex = 3;
        EXPECT_EQ(displaytype::CheckAdapterRefresh(ASK, run), expected);
        Shared().SelectedMonitorIndex = NO_MONITOR_INDEX;
    }
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(SessionCalls(), 0u);
}

TEST_F(AdapterRefreshTest, AnIndexPastTheTableIsRefusedWithNothingChanged) {
    RefreshMachine machine(MonitorsSetup());
    PageHarness notebook;
    ASSERT_EQ(displaytype::CheckAdapterRefresh(1, 0), 0u);
    const uint32_t count = Shared().MonitorCount;  // the monitors and the spare slot
    for (uint32_t index : {count, count + 1, ASK - 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(displaytype::CheckAdapterRefresh(index, 1), ERR_INVALID_PARAMETER);
        EXPECT_EQ(Shared().SelectedMonitorIndex, 1u);
    }
    EXPECT_EQ(displaytype::CheckAdapterRefresh(count - 1, 0), 0u) << "the spare slot is a slot of the table";
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(SessionCalls(), 0u);
}

// A resource module of the test's own, without string 4.
TEST_F(AdapterRefreshTest, WithoutTheQuestionStringNothingIsAskedAndNothingRuns) {
    krldtest::TempDir modules;
    krldtest::WriteFile(modules / "KRLDMRI.res", "[strings]\n\"0\" = \"Screen\"\n\"5\" = \"Failed: \"\n");
    RefreshSetup setup = MonitorsSetup();
    setup.moduleDirectory = modules.path();
    RefreshMachine machine(setup);
    PageHarness notebook;
    ASSERT_EQ(displaytype::CheckAdapterRefresh(3, 0), 0u);
    notebook.AnswerNext(KRLD_ANSWER_YES);
    EXPECT_EQ(displaytype::CheckAdapterRefresh(ASK, 0), 0u);
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(SessionCalls(), 0u);
}

// A process that attached to a running machine has not loaded the resource
// module: the check loads it before it asks. The machine's answer is No.
TEST_F(AdapterRefreshTest, AProcessThatAttachedLaterIsAskedToo) {
    RefreshMachine machine(MonitorsSetup());
    ASSERT_EQ(displaytype::CheckAdapterRefresh(3, 0), 0u);
    std::map<std::string, std::string> environment = machine.machine().Environment();
    environment["KORALIND_ANSWERS"] = std::to_string(KRLD_ANSWER_NO);
    const krldtest::HelperResult other = krldtest::RunHelper({"attach", "check-adapter-refresh:65535:0"}, environment);
    ASSERT_EQ(other.exitCode, 0) << other.output;
    EXPECT_NE(other.output.find("check-adapter-refresh " + std::to_string(KRLD_ANSWER_NO) + "\n"), std::string::npos)
        << other.output;
    EXPECT_EQ(SessionCalls(), 0u);
}

// Outside programs reach it by ordinal 1 only.
TEST_F(AdapterRefreshTest, IsReachedByOrdinalOneAndHasNoName) {
    RefreshMachine machine(MonitorsSetup());
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad("KORALIND", nullptr, 0, &module), 0u);
    void* entry = nullptr;
    ASSERT_EQ(host::ModuleEntryByOrdinal(module, KRLD_ORDINAL_CHECK_ADAPTER_REFRESH, &entry), 0u);
    void* named = nullptr;
    EXPECT_EQ(host::ModuleEntryByName(module, "CheckAdapterRefresh", &named), host::ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<CheckAdapterRefreshFn>(entry)(3, 0), 0u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, 3u);
    (void)host::ModuleRelease(module);
}

}  // namespace
}  // namespace refreshtest
