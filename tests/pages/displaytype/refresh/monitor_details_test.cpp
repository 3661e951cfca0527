// The monitor details dialog (3270 and 3230) through the page harness: the
// lines of both lists byte for byte, sizes of five digits, the names and
// their limits, which monitor is shown, how it ends; and CentreDialog's
// placement of it on windows smaller and larger than it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/refresh/refresh_machine.h"
#include "tests/support/page_harness.h"

namespace refreshtest {
namespace {

using krldtest::PageHarness;

const std::string LONG_MONITOR_NAME(127, 'm');
const std::string LONG_ADAPTER_NAME = std::string(120, 'a') + std::string(30, 'z');

RefreshSetup DetailsSetup() {
    RefreshSetup setup;
    setup.adapterName = LONG_ADAPTER_NAME;
    setup.adapterModes = {{1, 640, 480, 256, 8, 60}, {2, 1024, 768, 65536, 16, 75}, {3, 10000, 7500, 16777216, 24, 60}};
    setup.monitors = {
        {"Plain 15", {{800, 600, 56, 35}}},
        {"Example", {{640, 480, 60, 31}, {1024, 0, 60, 48}, {10000, 7500, 60, 99}}},
        {LONG_MONITOR_NAME, {{1024, 768, 70, 56}}},
    };
    return setup;
}

// The lines of the adapter's modes above.
const std::vector<std::string> ADAPTER_LINES = {
    " 640 x  480      8             60Hz",
    "1024 x  768     16             75Hz",  // the example of the adapter's list, 35 bytes
    "10000 x 7500     24             60Hz",
};

struct DetailsView {
    std::string monitorName;
    std::vector<std::string> monitorLines;
    std::string adapterName;
    std::vector<std::string> adapterLines;
};

DetailsView Open(PageHarness& page, uint16_t dialogId) {
    displaytype::DialogCreationRecord record{sizeof(displaytype::DialogCreationRecord), KRLD_DESKTOP};
    DetailsView view;
    EXPECT_TRUE(page.Load(dialogId, displaytype::MonitorDetailsDlgProc, &record));
    view.monitorName = page.State(3271).text;
    view.monitorLines = page.Items(3272);
    view.adapterName = page.State(3273).text;
    view.adapterLines = page.Items(3274);
    return view;
}

// The dialog's result when it has ended; 0 while it runs on.
uint32_t EndedWith(PageHarness& page) { return page.EndedWith().value_or(0); }

class MonitorDetailsTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

TEST_F(MonitorDetailsTest, ListsTheUsedModesOfTheMonitorAndEveryModeOfTheAdapterInFixedColumns) {
    RefreshMachine machine(DetailsSetup());
    for (uint16_t dialogId : {displaytype::DLG_MONITOR_DETAILS_NEWER, displaytype::DLG_MONITOR_DETAILS_OLDER}) {
        SCOPED_TRACE(dialogId);
        Shared().SelectedMonitorIndex = machine.Index("Example");
        PageHarness page;
        const DetailsView view = Open(page, dialogId);
        EXPECT_EQ(view.monitorName, "Example");
        // The example of the monitor's list (44 bytes); the mode with no
        // height is not listed; a width of five digits moves the rest of
        // its line right by one column.
        const std::vector<std::string> monitorLines = {
            " 640 x  480        60Hz                31KHz",
            "10000 x 7500        60Hz                99KHz",
        };
        ASSERT_EQ(view.monitorLines.size(), monitorLines.size());
        for (size_t i = 0; i < monitorLines.size(); ++i)
            EXPECT_TRUE(krldtest::SameBytes(view.monitorLines[i], monitorLines[i])) << i;
        ASSERT_EQ(view.adapterLines.size(), ADAPTER_LINES.size());
        for (size_t i = 0; i < ADAPTER_LINES.size(); ++i)
            EXPECT_TRUE(krldtest::SameBytes(view.adapterLines[i], ADAPTER_LINES[i])) << i;
    }
}

// Entry fields hold 32 characters unless told otherwise: both get 128.
TEST_F(MonitorDetailsTest, TheNamesAreShownUpTo128Characters) {
    RefreshMachine machine(DetailsSetup());
    Shared().SelectedMonitorIndex = machine.Index(LONG_MONITOR_NAME);
    PageHarness page;
    const DetailsView view = Open(page, displaytype::DLG_MONITOR_DETAILS_NEWER);
    EXPECT_EQ(view.monitorName, LONG_MONITOR_NAME);
    EXPECT_EQ(view.adapterName, LONG_ADAPTER_NAME.substr(0, 128));
}

TEST_F(MonitorDetailsTest, ShowsThePickElseTheConfiguredMonitor) {
    RefreshMachine machine(DetailsSetup());
    struct Case {
        const char* selected;  // nullptr: no pick
        const char* configured;
        const char* shown;  // nullptr: none
    };
    const Case cases[] = {
        {"Plain 15", "Example", "Plain 15"},
        {nullptr, "Example", "Example"},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown == nullptr ? "none" : c.shown);
        Shared().SelectedMonitorIndex = c.selected ? machine.Index(c.selected) : NO_MONITOR_INDEX;
        Shared().ConfiguredMonitorIndex = c.configured ? machine.Index(c.configured) : NO_MONITOR_INDEX;
        PageHarness page;
        const DetailsView view = Open(page, displaytype::DLG_MONITOR_DETAILS_NEWER);
        EXPECT_EQ(view.monitorName, c.shown ? c.shown : "");
        EXPECT_EQ(view.monitorLines.size(), c.shown == nullptr ? 0u : std::string(c.shown) == "Example" ? 2u : 1u);
        EXPECT_EQ(view.adapterLines, ADAPTER_LINES) << "the adapter is shown whatever the monitor";
    }
}

TEST_F(MonitorDetailsTest, OkEndsItWith1AndOtherCommandsGoToDefaultProcessing) {
    RefreshMachine machine(DetailsSetup());
    Shared().SelectedMonitorIndex = machine.Index("Example");
    {
        PageHarness page;
        Open(page, displaytype::DLG_MONITOR_DETAILS_NEWER);
        ASSERT_TRUE(page.Click(1));
        EXPECT_EQ(EndedWith(page), 1u);
    }
    {
        PageHarness page;
        Open(page, displaytype::DLG_MONITOR_DETAILS_NEWER);
        ASSERT_TRUE(page.PressVirtualKey(KRLD_VK_ESC));  // the cancel command, which default processing ends with
        EXPECT_EQ(EndedWith(page), KRLD_DID_CANCEL);
    }
}

// The monitor-list page's details command with a resource module whose
// dialog 3270 is missing (KRLDMRI as built, less that dialog): nothing
// opens, and the page goes on.
TEST_F(MonitorDetailsTest, TheDetailsCommandDoesNothingWhenTheDialogCannotBeLoaded) {
    const std::optional<std::string> built = krldtest::ReadFile(krldtest::ModuleDirectory() + "/KRLDMRI.res");
    ASSERT_TRUE(built.has_value());
    const size_t start = built->find("[dialogs.\"3270\"]");
    const size_t end = built->find("[dialogs.", start + 1);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    krldtest::TempDir modules;
    krldtest::WriteFile(modules / "KRLDMRI.res", built->substr(0, start) + built->substr(end));
    RefreshSetup setup = DetailsSetup();
    setup.moduleDirectory = modules.path();
    RefreshMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(page.Load(displaytype::DLG_MONITOR_LIST_NEWER, DIF_DisplayTypeDlgProc));
    ASSERT_TRUE(page.PumpUntil([] { return displaytype::MonitorListWorkerDone(); }));
    ASSERT_EQ(Shared().ConfiguredMonitorIndex, machine.Index("Plain 15"));
    bool ran = false;
    page.WhenIdle([&page, &ran] {
        // A dialog that did open is ended, so the test goes on to fail.
        ran = true;
        const KrldWindowSystemApi* api = page.api();
        for (uint32_t i = 0; KrldWindow window = api->QueryChild(KRLD_DESKTOP, i); ++i) {
            KrldWindowState state{};
            if (api->QueryWindowState(window, &state) && state.owner == page.dialog()) api->DismissDialog(window, 1);
        }
    });
    ASSERT_TRUE(page.Click(displaytype::ID_MONITOR_DETAILS));
    EXPECT_FALSE(ran) << "a modal loop ran";
    EXPECT_EQ(page.StepsLeft(), 1u);
    EXPECT_TRUE(page.State(displaytype::ID_MONITOR_LIST).exists) << "the page goes on";
}

// ---- CentreDialog, on the details dialog (360 x 260) ----

TEST_F(MonitorDetailsTest, CentreDialogPlacesTheDialogAtTheCentreOfTheNamedWindow) {
    RefreshMachine machine(DetailsSetup());
    struct Case {
        const char* why;
        KrldRect parent;  // a top-level window holding the named one; empty: the named window is top-level
        KrldRect window;  // in the parent's coordinates; empty: the desktop (1024 x 768)
        int32_t x, y;
    };
    const Case cases[] = {
        {"the desktop", {}, {}, (1024 - 360) / 2, (768 - 260) / 2},
        {"a window smaller than the dialog: negative offsets", {}, {30, 40, 130, 90}, -100, -65},
        {"odd differences truncate toward zero (-259 / 2 = -129, -209 / 2 = -104)", {}, {30, 40, 131, 91}, -99, -64},
        {"the window's origin on the desktop, through its parent", {10, 20, 500, 500}, {5, 5, 365, 265}, 15, 25},
        {"positions are 16-bit", {}, {40000, 0, 40360, 260}, 40000 - 65536, 0},
    };
    const KrldWindowSystemApi* api = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PageHarness page;
        api = page.api();
        KrldWindow parent = KRLD_DESKTOP;
        KrldWindow named = KRLD_DESKTOP;
        if (c.parent.right != 0) {
            parent =
                api->CreateWindow(KRLD_DESKTOP, KRLD_CLASS_TEXT, "", KRLD_WS_VISIBLE, c.parent.left, c.parent.bottom,
                                  c.parent.right - c.parent.left, c.parent.top - c.parent.bottom, 0, 0, 0, nullptr);
            ASSERT_NE(parent, 0u);
        }
        if (c.window.right != 0) {
            named = api->CreateWindow(parent, KRLD_CLASS_TEXT, "", KRLD_WS_VISIBLE, c.window.left, c.window.bottom,
                                      c.window.right - c.window.left, c.window.top - c.window.bottom, 0, 0, 0, nullptr);
            ASSERT_NE(named, 0u);
        }
        displaytype::DialogCreationRecord record{sizeof(displaytype::DialogCreationRecord), named};
        ASSERT_TRUE(page.Load(displaytype::DLG_MONITOR_DETAILS_NEWER, displaytype::MonitorDetailsDlgProc, &record));
        KrldWindowPos pos{};
        ASSERT_TRUE(api->QueryWindowPos(page.dialog(), &pos));
        EXPECT_EQ(pos.x, c.x);
        EXPECT_EQ(pos.y, c.y);
        EXPECT_EQ(pos.width, 360) << "the size is kept";
        EXPECT_EQ(pos.height, 260);
        page.Destroy();
        if (named != KRLD_DESKTOP) api->DestroyWindow(named);
        if (parent != KRLD_DESKTOP) api->DestroyWindow(parent);
    }
}

}  // namespace
}  // namespace refreshtest
