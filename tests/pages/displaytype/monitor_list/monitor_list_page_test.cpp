// The monitor-list Display type page through the page harness: the worker's
// list and preselection, the pick and its commit at deactivation (one write
// of "video.cfg", one MSG_MONITOR_CHANGED to this process's Screen page),
// Undo and Alt+Backspace, Undo with no configured monitor, a slot with an
// empty name, and a Screen page of another process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/configured_monitor.h"
#include "core/host/faults.h"
#include "core/host/machine.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/monitor_list/monitor_list_support.h"

namespace monitorlisttest {
namespace {

using krldtest::PageHarness;
using screentest::PageMachine;
using screentest::PageMachineSetup;
using namespace displaytype;

// The database keeps each file's monitors in reverse order.
const std::vector<std::string> BOTH = {"Brenwick 15", "Corvane 17"};

class MonitorListPageTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

PageMachineSetup Configured(const std::string& monitor) {
    PageMachineSetup setup;
    setup.monitor = monitor;
    return setup;
}

// The name of the "[Monitor]" that "video.cfg" holds now.
std::string FileMonitor(const PageMachine& machine) {
    const std::optional<std::string> text = machine.VideoCfg();
    if (!text) return "(no file)";
    const std::string key = "OEMString = \"";
    const size_t monitor = text->find("[Monitor]");
    if (monitor == std::string::npos) return "(no monitor)";
    const size_t start = text->find(key, monitor);
    if (start == std::string::npos) return "(no name)";
    const size_t end = text->find('"', start + key.size());
    return text->substr(start + key.size(), end - start - key.size());
}

const DisplayTypePageState& Page() { return Shared().DisplayTypePage; }

TEST_F(MonitorListPageTest, TheWorkerListsTheTableInOrderAndItsPreselectionIsNoPick) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    EXPECT_EQ(page.Items(ID_MONITOR_LIST), BOTH);
    const PageHarness::ControlState list = page.State(ID_MONITOR_LIST);
    EXPECT_TRUE(list.visible);
    EXPECT_EQ(list.selection, 1);
    for (uint16_t id : {ID_MONITOR_WAIT, ID_MONITOR_PLEASE_WAIT, ID_MONITOR_ERROR, ID_MONITOR_CHANGE_NOTICE}) {
        EXPECT_FALSE(page.State(id).visible) << id;
    }
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 1u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(Page().DisplayTypePageOpen, 1u);
    EXPECT_EQ(Page().DisplayTypePageOwner, host::OwnRegistrySlot());
    EXPECT_EQ(Page().MonitorListBusy, 0u);
    EXPECT_EQ(Page().MonitorChoicePending, 0u);

    ScreenStandIn screen;
    ConfigWrites writes(machine.machine().cfg());
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 0u);
    EXPECT_EQ(screen.changes(), 0u);

    page.Destroy();
    EXPECT_EQ(Page().DisplayTypePageOpen, 0u);
    EXPECT_EQ(Page().DisplayTypePageOwner, -1);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
}

// The first monitor stands in for a configured one the database lacks and
// for none at all.
TEST_F(MonitorListPageTest, AnUnknownOrMissingConfiguredMonitorPreselectsItemZero) {
    struct Case {
        const char* name;
        std::string monitor;  // "" for a file without "[Monitor]"
        const char* renamedTo;
    };
    const std::vector<Case> cases = {{"not in the database", "Corvane 17", "Never Listed"},
                                     {"none configured", "", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine(Configured(c.monitor));
        if (c.renamedTo) std::strcpy(Shared().CurrentConfig.Monitor.OEMString, c.renamedTo);
        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        EXPECT_EQ(page.State(ID_MONITOR_LIST).selection, 0);
        EXPECT_TRUE(page.State(ID_MONITOR_LIST).visible);
        EXPECT_FALSE(page.State(ID_MONITOR_ERROR).visible);
        EXPECT_EQ(Shared().ConfiguredMonitorIndex, 0u);
        EXPECT_EQ(Page().MonitorChoicePending, 0u);
    }
}

TEST_F(MonitorListPageTest, AConfigurationOfAnotherAdapterLeavesTheListHiddenAndShowsTheError) {
    PageMachine machine(Configured("Corvane 17"));
    std::strcpy(Shared().CurrentConfig.Adapter.OEMString, "Old Adapter 2");
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    EXPECT_FALSE(page.State(ID_MONITOR_LIST).visible);
    EXPECT_EQ(page.State(ID_MONITOR_LIST).count, 0);
    EXPECT_TRUE(page.State(ID_MONITOR_ERROR).visible);
    EXPECT_FALSE(page.State(ID_MONITOR_WAIT).visible);
    EXPECT_FALSE(page.State(ID_MONITOR_PLEASE_WAIT).visible);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(Page().MonitorListBusy, 0u);
}

// Without its worker the list stays empty and hidden, and the page says
// that the monitor cannot be determined; nothing waits on a busy flag.
TEST_F(MonitorListPageTest, AWorkerThatCannotStartLeavesTheErrorNotice) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    host::FaultSet({host::Role::Threads, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    ASSERT_TRUE(OpenMonitorList(page));
    EXPECT_TRUE(host::FaultStruck());
    host::FaultClear();
    EXPECT_EQ(page.State(ID_MONITOR_LIST).count, 0);
    EXPECT_FALSE(page.State(ID_MONITOR_LIST).visible);
    EXPECT_TRUE(page.State(ID_MONITOR_ERROR).visible);
    EXPECT_FALSE(page.State(ID_MONITOR_WAIT).visible);
    EXPECT_FALSE(page.State(ID_MONITOR_PLEASE_WAIT).visible);
    EXPECT_EQ(Page().MonitorListBusy, 0u);
}

TEST_F(MonitorListPageTest, APickIsCommittedOnceAtDeactivationWhileTheScreenPageIsThere) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    ScreenStandIn screen;
    ConfigWrites writes(machine.machine().cfg());
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    EXPECT_EQ(Shared().SelectedMonitorIndex, 0u);
    EXPECT_EQ(Page().MonitorChoicePending, 1u);
    EXPECT_TRUE(page.State(ID_MONITOR_CHANGE_NOTICE).visible);
    EXPECT_EQ(writes.Take(), 0u) << "a pick alone stores nothing";

    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 1u);
    EXPECT_EQ(screen.changes(), 1u);
    EXPECT_EQ(FileMonitor(machine), "Brenwick 15");
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Brenwick 15");
    EXPECT_EQ(Page().MonitorChoicePending, 0u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, 0u) << "the pick stays set once committed";

    ASSERT_TRUE(page.Activate());
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 0u);
    EXPECT_EQ(screen.changes(), 1u);
}

// A store that fails is not reported: the Screen page is told once all the
// same, and the pick is no longer pending.
TEST_F(MonitorListPageTest, AFailingStoreStillTellsTheScreenPageOnce) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    ScreenStandIn screen;
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    host::FaultSet({host::Role::Files, 1, host::FaultMode::FromThenOn, host::ERROR_WRITE_FAULT});
    ASSERT_TRUE(page.Deactivate());
    const bool struck = host::FaultStruck();
    host::FaultClear();
    EXPECT_TRUE(struck) << "the store met the fault";
    EXPECT_EQ(FileMonitor(machine), "Corvane 17") << "nothing was stored";
    EXPECT_EQ(screen.changes(), 1u);
    EXPECT_EQ(Page().MonitorChoicePending, 0u);
    ASSERT_TRUE(page.Activate());
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(screen.changes(), 1u);
}

// Enter and Esc, which end a dialog that passes their commands on, never end
// the page.
TEST_F(MonitorListPageTest, EnterAndEscNeverEndThePage) {
    PageMachine machine;
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    for (const uint32_t key : {KRLD_VK_ENTER, KRLD_VK_ESC}) {
        SCOPED_TRACE(key);
        (void)page.PressVirtualKey(key);
        EXPECT_FALSE(screentest::EndedWith(page).has_value());
        EXPECT_EQ(Page().DisplayTypePageOpen, 1u);
    }
}

// No Screen page, or one of another process (a post to its window would not
// reach it): nothing is stored and the pick waits; it is committed at the
// first deactivation with this process's Screen page.
TEST_F(MonitorListPageTest, WithoutThisProcesssScreenPageThePickStaysPending) {
    struct Case {
        const char* name;
        bool otherProcess;
    };
    for (const Case& c : {Case{"no Screen page", false}, Case{"a Screen page of another process", true}}) {
        SCOPED_TRACE(c.name);
        PageMachine machine(Configured("Corvane 17"));
        krldtest::HelperProcess holder;
        if (c.otherProcess) {
            holder = krldtest::StartHelper({"attach", "open-screen-page", "pause"}, machine.machine().Environment());
            ASSERT_TRUE(holder.WaitForLine("screen-page open")) << holder.seen;
            ASSERT_NE(Shared().ScreenPageWindow, 0u);
        }
        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        ConfigWrites writes(machine.machine().cfg());
        ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
        ASSERT_TRUE(page.Deactivate());
        EXPECT_EQ(writes.Take(), 0u);
        EXPECT_EQ(Page().MonitorChoicePending, 1u);
        EXPECT_EQ(FileMonitor(machine), "Corvane 17");
        if (c.otherProcess) {
            holder.Kill();
            holder.Wait();
        }

        ASSERT_TRUE(page.Activate());
        ScreenStandIn screen;
        ASSERT_TRUE(page.Deactivate());
        EXPECT_EQ(writes.Take(), 1u);
        EXPECT_EQ(screen.changes(), 1u);
        EXPECT_EQ(FileMonitor(machine), "Brenwick 15");
    }
}

// Undo, by the button or by Alt+Backspace, returns the pick to the
// configured monitor, which is stored again at the next deactivation even
// when nothing had changed.
TEST_F(MonitorListPageTest, UndoStoresTheConfiguredMonitorAgain) {
    struct Case {
        const char* name;
        bool pickFirst;
        bool byKey;
    };
    const std::vector<Case> cases = {{"button, no pick", false, false},
                                     {"button after a pick", true, false},
                                     {"Alt+Backspace after a pick", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine(Configured("Corvane 17"));
        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        ScreenStandIn screen;
        ConfigWrites writes(machine.machine().cfg());
        if (c.pickFirst) {
            ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
            ASSERT_TRUE(page.State(ID_MONITOR_CHANGE_NOTICE).visible);
        }
        if (c.byKey) {
            ASSERT_TRUE(page.PressVirtualKey(KRLD_VK_BACKSPACE, KRLD_KEY_ALT));
            EXPECT_EQ(page.FocusId(), ID_MONITOR_UNDO);
        } else {
            ASSERT_TRUE(page.Click(ID_MONITOR_UNDO));
        }
        EXPECT_EQ(page.State(ID_MONITOR_LIST).selection, 1);
        EXPECT_FALSE(page.State(ID_MONITOR_CHANGE_NOTICE).visible);
        EXPECT_EQ(Shared().SelectedMonitorIndex, 1u);
        EXPECT_EQ(Page().MonitorChoicePending, 1u);
        EXPECT_EQ(Page().MonitorListBusy, 0u);
        EXPECT_EQ(page.dialog() != 0 && page.State(ID_MONITOR_LIST).exists, true) << "Undo never ends the page";

        ASSERT_TRUE(page.Deactivate());
        EXPECT_EQ(writes.Take(), 1u);
        EXPECT_EQ(screen.changes(), 1u);
        EXPECT_EQ(FileMonitor(machine), "Corvane 17");
    }
}

// The page's procedure, recording the sources of the Undo commands it is
// given.
std::vector<KrldParam> undoSources;
KrldResult RecordingUndo(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_COMMAND && (first & 0xFFFFu) == ID_MONITOR_UNDO) undoSources.push_back(second);
    return DIF_DisplayTypeDlgProc(window, message, first, second);
}

// Alt+Backspace is the Undo button's command, given as from that push
// button, whether the key is pressed or released.
TEST_F(MonitorListPageTest, AltBackspaceGivesUndoAsFromItsPushButton) {
    for (const uint32_t flags : {KRLD_KEY_ALT, KRLD_KEY_ALT | KRLD_KEY_UP}) {
        SCOPED_TRACE(flags);
        PageMachine machine(Configured("Corvane 17"));
        PageHarness page;
        ASSERT_TRUE(page.Load(DLG_MONITOR_LIST_NEWER, RecordingUndo));
        ASSERT_TRUE(page.PumpUntil([] { return MonitorListWorkerDone(); }));
        ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
        undoSources.clear();
        ASSERT_TRUE(page.PressVirtualKey(KRLD_VK_BACKSPACE, flags));
        EXPECT_EQ(undoSources, std::vector<KrldParam>{KRLD_CMDSRC_PUSHBUTTON});
        EXPECT_EQ(Shared().SelectedMonitorIndex, 1u) << "Undo acted";
        EXPECT_EQ(page.FocusId(), ID_MONITOR_UNDO);
    }
}

// With no configured monitor known there is nothing to return to and
// nothing to store: Undo leaves no pick pending.
TEST_F(MonitorListPageTest, UndoWithoutAConfiguredMonitorMakesNothingPending) {
    PageMachine machine(Configured("Corvane 17"));
    std::strcpy(Shared().CurrentConfig.Adapter.OEMString, "Old Adapter 2");
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    ASSERT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
    ScreenStandIn screen;
    ConfigWrites writes(machine.machine().cfg());
    ASSERT_TRUE(page.Click(ID_MONITOR_UNDO));
    EXPECT_EQ(Page().MonitorChoicePending, 0u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_FALSE(page.State(ID_MONITOR_LIST).visible);
    EXPECT_TRUE(page.State(ID_MONITOR_ERROR).visible);
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 0u);
    EXPECT_EQ(screen.changes(), 0u);
}

// While the worker still fills the list (its busy flag set) there is no
// configured monitor to return to, and the flag is not Undo's to clear.
TEST_F(MonitorListPageTest, UndoWhileTheListIsBeingFilledDoesNothing) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    Shared().DisplayTypePage.MonitorListBusy = 1;  // as the worker holds it while it fills
    ASSERT_TRUE(page.Click(ID_MONITOR_UNDO));
    EXPECT_EQ(Page().MonitorListBusy, 1u);
    EXPECT_EQ(Page().MonitorChoicePending, 0u);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    Shared().DisplayTypePage.MonitorListBusy = 0;
}

// A Screen page initialised while a pick is pending looks the configured
// monitor up afresh, which forgets the pick: the deactivation then has no
// slot to store.
TEST_F(MonitorListPageTest, APickForgottenByAnotherLookUpIsNotStored) {
    PageMachine machine(Configured("Corvane 17"));
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    ScreenStandIn screen;
    ConfigWrites writes(machine.machine().cfg());
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    ASSERT_EQ(FindConfiguredMonitor(), 0u);
    ASSERT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 0u);
    EXPECT_EQ(screen.changes(), 0u);
    EXPECT_EQ(Page().MonitorChoicePending, 0u);
    EXPECT_EQ(FileMonitor(machine), "Corvane 17");
}

// A monitor whose quoted name is empty is not listed; the items after it
// still name their own slots, both ways.
TEST_F(MonitorListPageTest, AnUnnamedSlotKeepsPositionsAndSlotsAligned) {
    PageMachineSetup setup = Configured("Corvane 17");
    setup.monitorDif = "[DIFVersion]\r\n1\r\n" +
                       configtest::MonitorSection("Corvane 17", {{640, 480, 72}, {800, 600, 72}, {1024, 768, 72}}) +
                       configtest::MonitorSection("", {{640, 480, 60}}) +
                       configtest::MonitorSection("Brenwick 15", {{640, 480, 60}, {800, 600, 56}});
    // In the table: Brenwick 15, the unnamed one, Corvane 17, the spare slot.
    PageMachine machine(setup);
    ASSERT_EQ(Shared().MonitorTable.get()[1].OEMString[0], '\0');
    ASSERT_STREQ(Shared().MonitorTable.get()[2].OEMString, "Corvane 17");
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    EXPECT_EQ(page.Items(ID_MONITOR_LIST), BOTH);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, 2u);
    EXPECT_EQ(page.State(ID_MONITOR_LIST).selection, 1);

    ScreenStandIn screen;
    ConfigWrites writes(machine.machine().cfg());
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    EXPECT_EQ(Shared().SelectedMonitorIndex, 0u);
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(FileMonitor(machine), "Brenwick 15");
    ASSERT_TRUE(page.Activate());
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 1));
    EXPECT_EQ(Shared().SelectedMonitorIndex, 2u);
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(FileMonitor(machine), "Corvane 17");
    ASSERT_TRUE(page.Activate());
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    ASSERT_TRUE(page.Click(ID_MONITOR_UNDO));
    EXPECT_EQ(page.State(ID_MONITOR_LIST).selection, 1);
    EXPECT_EQ(Shared().SelectedMonitorIndex, 2u);
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(writes.Take(), 3u);
    EXPECT_EQ(screen.changes(), 3u);
    EXPECT_EQ(FileMonitor(machine), "Corvane 17");
}

// A machine whose adapter data falls short of two monitors: "Halvard 21"
// (configured) wants 1024 x 768 at 85 Hz and "Ostrel 19" 800 x 600 at 85,
// where the adapter has 75 and 72 at most. In the table: Ostrel 19,
// Halvard 21, Brenwick 15, Corvane 17, the spare.
PageMachineSetup ShortOfDataSetup() {
    PageMachineSetup setup;
    setup.monitorDif = configtest::StandardMonitorDif() +
                       configtest::MonitorSection("Halvard 21", {{640, 480, 75}, {1024, 768, 85}}) +
                       configtest::MonitorSection("Ostrel 19", {{800, 600, 85}});
    setup.monitor = "Halvard 21";
    setup.monitorModes = {{640, 480, 75}, {1024, 768, 85}};
    return setup;
}
const std::vector<std::string> FOUR = {"Ostrel 19", "Halvard 21", "Brenwick 15", "Corvane 17"};

std::string QuestionText() {
    char text[256] = "";
    EXPECT_GT(LoadResourceString(STR_ASK_REFRESH, text, sizeof text), 0u);
    return text;
}

// Closing the page with a pick other than the configured monitor checks the
// adapter data once (the question, answered No: nothing runs); with the
// configured monitor re-picked (which the adapter data falls short of
// too), after Undo, or with no pick, nothing is checked.
TEST_F(MonitorListPageTest, ClosingAfterADifferentPickChecksTheAdapterDataOnce) {
    struct Case {
        const char* name;
        std::vector<int32_t> picks;
        bool undo;
        size_t questions;
    };
    const std::vector<Case> cases = {{"Ostrel 19 picked", {0}, false, 1},
                                     {"Ostrel 19, then the configured monitor again", {0, 1}, false, 0},
                                     {"Ostrel 19, then Undo", {0}, true, 0},
                                     {"no pick", {}, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine(ShortOfDataSetup());
        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        ASSERT_EQ(page.Items(ID_MONITOR_LIST), FOUR);
        ASSERT_EQ(Shared().ConfiguredMonitorIndex, 1u);
        for (int32_t position : c.picks) ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, position));
        if (c.undo) {
            ASSERT_TRUE(page.Click(ID_MONITOR_UNDO));
        }
        page.AnswerNext(KRLD_ANSWER_NO);
        const uint32_t sessionsBefore = host::FaultCallCount(host::Role::Sessions);
        page.Destroy();
        const std::vector<KrldMessageBoxRecord> boxes = page.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.questions);
        if (c.questions == 1) {
            EXPECT_EQ(std::string(boxes[0].text), QuestionText());
        }
        EXPECT_EQ(host::FaultCallCount(host::Role::Sessions), sessionsBefore) << "answered No, nothing runs";
        EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
        EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
    }
}

// While the closing page's question is up the page is still the machine's:
// open, claimed by this process, its indexes as they were; a second page
// is not offered meanwhile. After it, the page is given up and both
// indexes are reset.
TEST_F(MonitorListPageTest, ThePageStaysClaimedWhileItsClosingQuestionIsUp) {
    PageMachine machine(ShortOfDataSetup());
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, 0));
    const uint32_t selected = Shared().SelectedMonitorIndex;
    const uint32_t configured = Shared().ConfiguredMonitorIndex;
    ASSERT_NE(selected, configured);
    struct Seen {
        bool asked = false;
        uint32_t open = 0;
        int32_t owner = -1;
        uint32_t selected = 0;
        uint32_t configured = 0;
    } seen;
    page.AnswerNextWith([&seen](const KrldMessageBoxRecord&) {
        const SharedData& shared = Shared();
        seen = {true, Page().DisplayTypePageOpen, Page().DisplayTypePageOwner, shared.SelectedMonitorIndex,
                shared.ConfiguredMonitorIndex};
        return KRLD_ANSWER_NO;
    });
    page.Destroy();
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.open, 1u);
    EXPECT_EQ(seen.owner, host::OwnRegistrySlot());
    EXPECT_EQ(seen.selected, selected);
    EXPECT_EQ(seen.configured, configured);
    EXPECT_EQ(Page().DisplayTypePageOpen, 0u);
    EXPECT_EQ(Page().DisplayTypePageOwner, -1);
    EXPECT_EQ(Shared().SelectedMonitorIndex, NO_MONITOR_INDEX);
    EXPECT_EQ(Shared().ConfiguredMonitorIndex, NO_MONITOR_INDEX);
}

// What a modal details dialog shows, read while it runs, then closed.
struct DetailsSeen {
    bool opened = false;
    KrldWindow owner = 0;
    std::string monitor;
};

void ReadAndCloseDetails(const PageHarness& page, DetailsSeen* seen) {
    const KrldWindowSystemApi* api = page.api();
    for (uint32_t i = 0;; ++i) {
        const KrldWindow child = api->QueryChild(KRLD_DESKTOP, i);
        if (child == 0) break;
        KrldWindowState state{};
        if (child == page.dialog() || !api->QueryWindowState(child, &state) || state.owner != page.dialog()) continue;
        seen->opened = true;
        seen->owner = state.owner;
        char text[256] = "";
        api->QueryWindowText(api->WindowFromId(child, 3271), text, sizeof text);
        seen->monitor = text;
        api->DismissDialog(child, 1);
        return;
    }
}

// Details shows the pick, else the configured monitor, in dialog 3270 owned
// by the page, run until it is closed; with neither known it opens nothing.
TEST_F(MonitorListPageTest, DetailsOpensTheMonitorDetailsDialogModally) {
    struct Case {
        const char* name;
        bool otherAdapter;
        std::vector<int32_t> picks;
        const char* shown;  // nullptr: no dialog
    };
    const std::vector<Case> cases = {{"the configured monitor", false, {}, "Halvard 21"},
                                     {"the pick", false, {0}, "Ostrel 19"},
                                     {"neither known", true, {}, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine(ShortOfDataSetup());
        if (c.otherAdapter) std::strcpy(Shared().CurrentConfig.Adapter.OEMString, "Old Adapter 2");
        PageHarness page;
        ASSERT_TRUE(OpenMonitorList(page));
        for (int32_t position : c.picks) ASSERT_TRUE(page.SelectItem(ID_MONITOR_LIST, position));
        DetailsSeen seen;
        page.WhenIdle([&page, &seen] { ReadAndCloseDetails(page, &seen); });
        ASSERT_TRUE(page.Click(ID_MONITOR_DETAILS));
        EXPECT_EQ(seen.opened, c.shown != nullptr);
        if (c.shown) {
            EXPECT_EQ(page.StepsLeft(), 0u);
            EXPECT_EQ(seen.owner, page.dialog());
            EXPECT_EQ(seen.monitor, c.shown);
        } else {
            EXPECT_EQ(page.StepsLeft(), 1u) << "no modal loop ran";
        }
        EXPECT_TRUE(page.State(ID_MONITOR_LIST).exists) << "the command never ends the page";
    }
}

// On an older host the details are dialog 3230, on the desktop and owned by
// the page.
TEST_F(MonitorListPageTest, DetailsOnAnOlderHostIsDialog3230OwnedByThePage) {
    PageMachine machine(ShortOfDataSetup());
    PageHarness page;
    ASSERT_TRUE(OpenMonitorList(page));
    Shared().NewerHost = 0;
    KrldWindowState seen{};
    page.WhenIdle([&page, &seen] {
        const KrldWindowSystemApi* api = page.api();
        for (uint32_t i = 0;; ++i) {
            const KrldWindow child = api->QueryChild(KRLD_DESKTOP, i);
            if (child == 0) break;
            KrldWindowState state{};
            if (child == page.dialog() || !api->QueryWindowState(child, &state) || state.owner != page.dialog())
                continue;
            seen = state;
            api->DismissDialog(child, 1);
            return;
        }
    });
    ASSERT_TRUE(page.Click(ID_MONITOR_DETAILS));
    EXPECT_EQ(page.StepsLeft(), 0u);
    EXPECT_EQ(seen.id, DLG_MONITOR_DETAILS_OLDER);
    EXPECT_EQ(seen.parent, KRLD_DESKTOP);
    EXPECT_EQ(seen.owner, page.dialog());
}

}  // namespace
}  // namespace monitorlisttest
