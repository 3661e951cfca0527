// The settings notebook over the real window system and the library's real
// pages, in this process: which pages it shows and how it found them, the
// page turn as the pages hear it (the page left loses the activation, the
// page entered gains it, so the Display type page commits its pick and the
// Screen page rebuilds its lists), the focus a page keeps, help for each
// page, and the close that destroys the pages (and so commits the Screen
// page's choice).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "koralind_host.h"
#include "settings/notebook.h"
#include "tests/pages/screen/screen_page_machine.h"

namespace {

using krld::settings::NotebookLibrary;
using krld::settings::SettingsNotebook;
using krldtest::PageHarness;
using screentest::PageMachine;

// The screen page's lists: 1002 resolutions, 1004 refresh rates; 3256 the
// monitor list; 1006 the palette check box.
constexpr uint16_t RESOLUTIONS = 1002;
constexpr uint16_t REFRESH_RATES = 1004;
constexpr uint16_t PALETTE = 1006;
constexpr uint16_t MONITORS = 3256;

NotebookLibrary TheLibrary() {
    NotebookLibrary library;
    library.QueryScreenPageData = QueryScreenPageData;
    library.QueryDisplayTypePageData = QueryDisplayTypePageData;
    library.QueryResourceFile = QueryResourceFile;
    library.LoadModule = KrhLoadModule;
    library.QueryProcAddr = KrhQueryProcAddr;
    library.FreeModule = KrhFreeModule;
    return library;
}

class NotebookTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
    PageMachine machine_;
    PageHarness harness_;
    SettingsNotebook notebook_{harness_.api(), TheLibrary()};

    const KrldWindowSystemApi* api() { return harness_.api(); }

    void OpenAndSettle() {
        std::string error;
        ASSERT_TRUE(notebook_.Open(&error)) << error;
        ASSERT_EQ(notebook_.pages().size(), 2u);
        // The monitor list fills on its worker, which sends to the page.
        ASSERT_TRUE(harness_.PumpUntil([] { return Shared().DisplayTypePage.MonitorListBusy == 0; }));
        harness_.Pump();
    }
    KrldWindow Page(size_t index) { return notebook_.pages()[index].dialog; }
    KrldWindowState StateOf(KrldWindow window) {
        KrldWindowState state{};
        api()->QueryWindowState(window, &state);
        return state;
    }
    KrldWindow Control(size_t page, uint16_t id) { return api()->WindowFromId(Page(page), id); }
    std::vector<std::string> Items(size_t page, uint16_t id) {
        const KrldWindow list = Control(page, id);
        std::vector<std::string> items;
        const auto count = static_cast<int32_t>(api()->SendMessage(list, KRLD_LM_QUERY_COUNT, 0, 0));
        for (int32_t i = 0; i < count; ++i) {
            char text[256] = "";
            api()->SendMessage(list, KRLD_LM_QUERY_ITEM_TEXT, static_cast<KrldParam>(i | (sizeof text << 16)),
                               reinterpret_cast<KrldParam>(text));
            items.push_back(text);
        }
        return items;
    }
    int32_t Selection(size_t page, uint16_t id) {
        return static_cast<int32_t>(api()->SendMessage(Control(page, id), KRLD_LM_QUERY_SELECTION, 0, 0));
    }
    void Key(uint32_t virtualKey, uint32_t flags = 0) {
        ASSERT_TRUE(api()->InputKey(KRLD_KEY_VIRTUAL | flags, 0, virtualKey));
        harness_.Pump();
    }
};

TEST_F(NotebookTest, ShowsTheScreenPageFirstAndTheDisplayTypePageUnderItsOwnTab) {
    OpenAndSettle();
    const screentest::PageData screen = screentest::AskPageData(&krld::settings::NOTEBOOK_PALETTE_FLAG);
    ASSERT_EQ(screen.result, 1u);
    const auto& pages = notebook_.pages();
    EXPECT_EQ(pages[0].tab, screen.tabText);
    EXPECT_EQ(pages[0].dialogId, screen.dialogId);
    EXPECT_EQ(pages[0].procedureName, "ScreenDlgProc");
    EXPECT_EQ(pages[1].tab, "Display type");
    EXPECT_EQ(pages[1].procedureName, "DIF_DisplayTypeDlgProc");
    EXPECT_EQ(pages[1].dialogId, 3250);

    // Each page is the library's own: recorded as the machine's pages.
    EXPECT_EQ(Shared().ScreenPageWindow, Page(0));
    EXPECT_EQ(Shared().DisplayTypePage.DisplayTypePageOpen, 1u);

    // The Screen page on top, active, its first stop focused; the other hidden.
    EXPECT_EQ(notebook_.top(), 0u);
    EXPECT_TRUE(StateOf(Page(0)).visible);
    EXPECT_FALSE(StateOf(Page(1)).visible);
    EXPECT_EQ(api()->QueryActiveWindow(), Page(0));
    EXPECT_TRUE(notebook_.Active());
    EXPECT_EQ(api()->QueryFocus(), Control(0, RESOLUTIONS));
    // The notebook's flag enables the palette check box.
    EXPECT_TRUE(StateOf(Control(0, PALETTE)).enabled);
    EXPECT_EQ(Items(1, MONITORS), (std::vector<std::string>{"Brenwick 15", "Corvane 17"}));
}

TEST_F(NotebookTest, APickCommittedAtThePageTurnReachesTheScreenPage) {
    OpenAndSettle();
    const std::vector<std::string> ratesBefore = Items(0, REFRESH_RATES);

    notebook_.Next();
    harness_.Pump();
    EXPECT_EQ(notebook_.top(), 1u);
    EXPECT_EQ(api()->QueryActiveWindow(), Page(1));
    EXPECT_TRUE(StateOf(Page(1)).visible);
    EXPECT_FALSE(StateOf(Page(0)).visible);
    EXPECT_EQ(api()->QueryFocus(), Control(1, MONITORS));

    // A person picks Brenwick 15 (the configured monitor is Corvane 17).
    ASSERT_TRUE(api()->InputSelectItem(Control(1, MONITORS), 0));
    harness_.Pump();
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, "Corvane 17") << "the pick is committed only when the page is left";

    notebook_.Previous();
    harness_.Pump();
    EXPECT_EQ(api()->QueryActiveWindow(), Page(0));
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, "Brenwick 15");
    // The Screen page heard of the new monitor: its refresh rates are
    // Brenwick 15's now.
    EXPECT_NE(Items(0, REFRESH_RATES), ratesBefore);
}

TEST_F(NotebookTest, APageKeepsTheControlAPersonLeftItOn) {
    OpenAndSettle();
    Key(KRLD_VK_TAB);
    const KrldWindow left = api()->QueryFocus();
    ASSERT_NE(left, Control(0, RESOLUTIONS));
    notebook_.TurnTo(1);
    harness_.Pump();
    notebook_.TurnTo(0);
    harness_.Pump();
    EXPECT_EQ(api()->QueryFocus(), left);
}

TEST_F(NotebookTest, F1ShowsThePanelOfThePageOnTop) {
    OpenAndSettle();
    Key(KRLD_VK_F1);
    notebook_.Next();
    harness_.Pump();
    Key(KRLD_VK_F1);
    const std::vector<KrldHelpDisplayRecord> shown = harness_.HelpDisplays();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].panel, notebook_.pages()[0].helpPanel);
    EXPECT_EQ(shown[0].panel, 9150u);
    EXPECT_EQ(shown[1].panel, 30507u);
    EXPECT_STREQ(shown[0].windowTitle, krld::settings::NOTEBOOK_TITLE);
    EXPECT_NE(shown[0].text[0], '\0');
}

TEST_F(NotebookTest, TheCloseDestroysThePagesAndTheScreenPageCommitsItsChoice) {
    OpenAndSettle();
    const int32_t before = Selection(0, RESOLUTIONS);
    ASSERT_GE(before, 0);
    // Down in the resolution list, which has the focus.
    Key(KRLD_VK_DOWN);
    const int32_t picked = Selection(0, RESOLUTIONS);
    ASSERT_EQ(picked, before + 1) << "the list has a resolution below the current one";
    char pickedText[64] = "";
    api()->SendMessage(Control(0, RESOLUTIONS), KRLD_LM_QUERY_ITEM_TEXT,
                       static_cast<KrldParam>(picked | (sizeof pickedText << 16)),
                       reinterpret_cast<KrldParam>(pickedText));

    const KrldWindow frame = notebook_.frame();
    notebook_.Close();
    harness_.Pump();
    EXPECT_FALSE(notebook_.open());
    KrldWindowState gone{};
    EXPECT_EQ(api()->QueryWindowState(frame, &gone), 0);
    EXPECT_EQ(Shared().ScreenPageWindow, 0u);
    EXPECT_EQ(Shared().DisplayTypePage.DisplayTypePageOpen, 0u);

    // The mode now current is the one picked.
    const screentest::ConfigFileView file = screentest::ReadVideoCfg(machine_.VideoCfgPath());
    const std::optional<AdapterModeInfo> current = screentest::CurrentEntry(file);
    ASSERT_TRUE(current.has_value());
    const std::string shown = std::to_string(current->XResolution) + " x " + std::to_string(current->YResolution);
    EXPECT_EQ(std::string(pickedText).rfind(shown, 0), 0u) << pickedText << " vs " << shown;
}

// The Display type page shows its list only once its worker has filled it:
// a page entered meanwhile has its focus on its first stop then (Undo), and
// the focus follows to the list when it appears, unless a person has given
// a key since.
TEST_F(NotebookTest, TheFocusFollowsToAListShownAfterThePageWasEntered) {
    OpenAndSettle();
    const KrldWindow list = Control(1, MONITORS);
    // The list as it is while the worker fills it.
    api()->ShowWindow(list, 0);
    notebook_.Next();
    harness_.Pump();
    const KrldWindow first = api()->QueryFocus();
    ASSERT_NE(first, list);
    ASSERT_EQ(StateOf(first).id, 3257) << "Undo, the first stop shown";
    api()->ShowWindow(list, 1);
    notebook_.SettleFocus();
    EXPECT_EQ(api()->QueryFocus(), list);

    // A key given since the page was entered: the focus stays where it is.
    notebook_.Previous();
    harness_.Pump();
    api()->ShowWindow(list, 0);
    notebook_.Next();
    harness_.Pump();
    ASSERT_EQ(StateOf(api()->QueryFocus()).id, 3257);
    notebook_.KeyGiven();
    Key(KRLD_VK_TAB);
    const KrldWindow moved = api()->QueryFocus();
    ASSERT_EQ(StateOf(moved).id, 3265) << "Details, after Undo";
    api()->ShowWindow(list, 1);
    notebook_.SettleFocus();
    EXPECT_EQ(api()->QueryFocus(), moved);
}

// Closed at once after it opened, while the Display type page's worker may
// still be sending to its page: when Close returns no thread of a page is
// left (one still sending would be using the window system while the
// process exits).
TEST_F(NotebookTest, NoThreadOfAPageOutlivesTheClose) {
    const uint32_t before = api()->QueryAnchoredThreadCount();
    for (int round = 0; round < 5; ++round) {
        std::string error;
        ASSERT_TRUE(notebook_.Open(&error)) << error;
        notebook_.Close();
        EXPECT_EQ(api()->QueryAnchoredThreadCount(), before) << "round " << round;
    }
}

// Closing on the page where a monitor was picked keeps the pick: the page
// loses the activation before it goes, as when a person turns away from it.
TEST_F(NotebookTest, ClosingOnTheDisplayTypePageCommitsItsPick) {
    OpenAndSettle();
    notebook_.Next();
    harness_.Pump();
    ASSERT_TRUE(api()->InputSelectItem(Control(1, MONITORS), 0));
    harness_.Pump();
    notebook_.Close();
    harness_.Pump();
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_STREQ(monitor.OEMString, "Brenwick 15");
    EXPECT_EQ(Shared().DisplayTypePage.DisplayTypePageOpen, 0u);
}

// A notebook of another process holds the Screen page: this notebook's
// Screen page ends itself at its load and is not shown; the Display type
// page is the notebook's only page.
TEST_F(NotebookTest, APageHeldByAnotherNotebookIsNotShown) {
    krldtest::HelperProcess holder = krldtest::StartPageHolder("open-screen-page", machine_.machine().Environment());
    ASSERT_TRUE(holder.WaitForLine("screen-page open")) << holder.seen;
    const uint32_t theirs = Shared().ScreenPageWindow;
    std::string error;
    ASSERT_TRUE(notebook_.Open(&error)) << error;
    // The Display type page is still offered, alone.
    ASSERT_EQ(notebook_.pages().size(), 1u);
    EXPECT_EQ(notebook_.pages()[0].procedureName, "DIF_DisplayTypeDlgProc");
    EXPECT_EQ(api()->QueryActiveWindow(), Page(0));
    EXPECT_TRUE(StateOf(Page(0)).visible);
    harness_.Pump();
    EXPECT_EQ(Shared().ScreenPageWindow, theirs) << "the other notebook's page is left alone";
    notebook_.Close();
    EXPECT_EQ(Shared().ScreenPageWindow, theirs);
    holder.Kill();
    holder.Wait();
}

// Both pages held by a notebook of another process: nothing to show, so the
// notebook does not open, says why, and leaves the other's pages alone.
TEST_F(NotebookTest, WithBothPagesHeldElsewhereItDoesNotOpen) {
    krldtest::HelperProcess holder = krldtest::StartHelper(
        {"attach", "open-screen-page", "open-monitor-list-page", "pause"}, machine_.machine().Environment());
    ASSERT_TRUE(holder.WaitForLine("monitor-list-page open")) << holder.seen;
    const uint32_t theirs = Shared().ScreenPageWindow;
    std::string error;
    EXPECT_FALSE(notebook_.Open(&error));
    EXPECT_EQ(error,
              "no page could be shown: each ended itself as it loaded (the display settings may be open in another "
              "notebook on this machine)");
    EXPECT_FALSE(notebook_.open());
    harness_.Pump();
    EXPECT_EQ(Shared().ScreenPageWindow, theirs);
    EXPECT_EQ(Shared().DisplayTypePage.DisplayTypePageOpen, 1u) << "their Display type page is still open";
    holder.Kill();
    holder.Wait();
}

}  // namespace
