// The dialogs of KRLDMRI as the window system loads them, through the page
// harness: each dialog of each page in both host forms comes up visible and
// shows every control the page code names, of a kind that fits its role,
// hidden and disabled as the code expects; the first focus and Tab order
// follow the tab stops; the details dialog's OK is pressed by Enter; the
// profile page's display buttons are one choice group. And the harness
// itself: a click on a push button reaches the procedure as a command, a
// message box is answered from the script and recorded, a help panel of the
// module is displayed and recorded, the driver's escapes and a profile entry
// are read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/host.h"
#include "koralind.h"
#include "koralind_driver.h"
#include "tests/support/krldmri_expected.h"
#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::PageHarness;
using krldtest::Role;
using krldtest::Start;

const KrldWindowSystemApi* Api() { return QueryWindowSystem(); }

// A page that does nothing of its own.
KrldResult TrivialProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return Api()->DefaultDialogProc(window, message, first, second);
}

bool KindFits(Role role, uint32_t kind) {
    switch (role) {
        case Role::Text:
            return kind == KRLD_KIND_TEXT;
        case Role::PushButton:
            return kind == KRLD_KIND_PUSHBUTTON;
        case Role::CheckBox:
            return kind == KRLD_KIND_CHECKBOX;
        case Role::Choice:
            return kind == KRLD_KIND_CHOICE;
        case Role::List:
            return kind == KRLD_KIND_LISTBOX;
        case Role::Entry:
            return kind == KRLD_KIND_ENTRY;
        case Role::Any:
            return true;
    }
    return false;
}

class KrldmriDialogsTest : public ::testing::Test {
protected:
    krldtest::TestMachine machine_;
    // The machine's answers must not stand in for the script.
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

TEST_F(KrldmriDialogsTest, EveryDialogShowsTheControlsItsPageNames) {
    for (const krldtest::ExpectedDialog& expected : krldtest::ExpectedDialogs()) {
        for (uint16_t id : {expected.newer, expected.older}) {
            SCOPED_TRACE(std::string(expected.name) + ", dialog " + std::to_string(id));
            PageHarness page;
            ASSERT_TRUE(page.ready());
            ASSERT_TRUE(page.Load(id, TrivialProc)) << "the window system refuses the template";
            EXPECT_FALSE(page.ControlIds().empty());
            KrldWindowState dialog{};
            ASSERT_TRUE(page.api()->QueryWindowState(page.dialog(), &dialog));
            EXPECT_EQ(dialog.kind, static_cast<uint32_t>(KRLD_KIND_DIALOG));
            EXPECT_EQ(dialog.id, id);
            EXPECT_TRUE(dialog.visible) << "shown as the notebook shows its page";
            for (const krldtest::ExpectedControl& wanted : expected.controls) {
                const PageHarness::ControlState state = page.State(wanted.id);
                if (!state.exists) {
                    ADD_FAILURE() << "control " << wanted.id << " is missing";
                    continue;
                }
                EXPECT_TRUE(KindFits(wanted.role, state.kind)) << "control " << wanted.id << " kind " << state.kind;
                if (wanted.start != Start::Either) {
                    EXPECT_EQ(state.visible, wanted.start == Start::Shown) << "control " << wanted.id << " visible";
                }
                EXPECT_EQ(state.enabled, !wanted.disabled) << "control " << wanted.id << " enabled";
            }
        }
    }
}

// The Screen page's initial state in full, as the page's initialisation
// finds it: the refresh controls, the notice and the monitor name hidden,
// the Driver settings button disabled, the rest shown and enabled.
TEST_F(KrldmriDialogsTest, ScreenPageStartsAsThePageExpects) {
    struct Case {
        uint16_t id;
        bool visible;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {102, true, true},  {103, true, true},   {104, true, false},  {1001, false, true},
        {1002, true, true}, {1003, false, true}, {1004, false, true}, {1005, false, true},
        {1006, true, true}, {1010, false, true}, {1011, false, true},
    };
    for (uint16_t dialog : {1000, 1050}) {
        PageHarness page;
        ASSERT_TRUE(page.Load(dialog, TrivialProc)) << dialog;
        for (const Case& wanted : cases) {
            SCOPED_TRACE("dialog " + std::to_string(dialog) + " control " + std::to_string(wanted.id));
            const PageHarness::ControlState state = page.State(wanted.id);
            ASSERT_TRUE(state.exists);
            EXPECT_EQ(state.visible, wanted.visible);
            EXPECT_EQ(state.enabled, wanted.enabled);
        }
        EXPECT_EQ(page.State(1006).check, KRLD_CHECK_OFF);
        EXPECT_EQ(page.State(1002).count, 0);
    }
}

// The eight display buttons of the profile page are one choice group: with
// all shown (as the worker shows them), checking one unchecks the other
// seven, and Tab enters the group at its first button.
TEST_F(KrldmriDialogsTest, DisplayButtonsAreOneChoiceGroup) {
    for (uint16_t dialog : {3100, 3150}) {
        SCOPED_TRACE(dialog);
        PageHarness page;
        ASSERT_TRUE(page.Load(dialog, TrivialProc));
        for (uint16_t k = 0; k < 8; ++k) {
            ASSERT_TRUE(page.api()->ShowWindow(page.Control(static_cast<uint16_t>(3200 + k)), 1));
            ASSERT_TRUE(page.api()->ShowWindow(page.Control(static_cast<uint16_t>(3300 + k)), 1));
        }
        for (uint16_t pressed : {3200, 3205, 3207, 3201}) {
            ASSERT_TRUE(page.Click(pressed));
            for (uint16_t k = 0; k < 8; ++k) {
                const auto id = static_cast<uint16_t>(3200 + k);
                EXPECT_EQ(page.State(id).check, id == pressed ? KRLD_CHECK_ON : KRLD_CHECK_OFF)
                    << "after " << pressed << ", button " << id;
            }
        }
        page.api()->SetFocus(page.Control(3401));
        page.PressVirtualKey(KRLD_VK_TAB);
        page.PressVirtualKey(KRLD_VK_TAB);
        EXPECT_EQ(page.FocusId(), 3200) << "past Undo and Default, Tab wraps to the display buttons";
        page.PressVirtualKey(KRLD_VK_TAB);
        EXPECT_EQ(page.FocusId(), 3300) << "then to the first list";
    }
}

// The first tab stop gets the first focus; Tab visits the visible, enabled
// tab stops in template order and wraps; Shift+Tab goes back the same way. Hidden (1004) and disabled (104)
// controls of the Screen page are passed over.
TEST_F(KrldmriDialogsTest, TabVisitsTheTabStopsInOrder) {
    struct Case {
        uint16_t dialog;
        std::vector<uint16_t> stops;
    };
    const std::vector<Case> cases = {
        {1000, {1002, 1006, 102, 103}},
        {3270, {3271, 3272, 3273, 3274, 1}},
        {3230, {3271, 3272, 3273, 3274, 1}},
    };
    for (const Case& wanted : cases) {
        SCOPED_TRACE(wanted.dialog);
        PageHarness page;
        ASSERT_TRUE(page.Load(wanted.dialog, TrivialProc));
        EXPECT_EQ(page.FocusId(), wanted.stops.front()) << "the first tab stop has the first focus";
        std::vector<uint16_t> forward;
        for (size_t i = 0; i < wanted.stops.size(); ++i) {
            page.PressVirtualKey(KRLD_VK_TAB);
            forward.push_back(page.FocusId());
        }
        std::vector<uint16_t> expected(wanted.stops.begin() + 1, wanted.stops.end());
        expected.push_back(wanted.stops.front());
        EXPECT_EQ(forward, expected);
        std::vector<uint16_t> backward;
        for (size_t i = 0; i < wanted.stops.size(); ++i) {
            page.PressVirtualKey(KRLD_VK_BACKTAB, KRLD_KEY_SHIFT);
            backward.push_back(page.FocusId());
        }
        expected.assign(wanted.stops.rbegin(), wanted.stops.rend());
        EXPECT_EQ(backward, expected);
    }
}

// ---- A page that records what reaches it ----

struct Seen {
    uint32_t message;
    KrldParam first;
    KrldParam second;
};
std::vector<Seen> seen;
uint32_t answerGot = 0;

// Records commands and control notifications and swallows commands (a page
// is never dismissed by one); command 102 asks a question first, as a page
// asks before a refresh run.
KrldResult RecordingProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_COMMAND || message == KRLD_MSG_CONTROL) seen.push_back({message, first, second});
    if (message == KRLD_MSG_COMMAND) {
        if ((first & 0xFFFFu) == 102) {
            answerGot =
                Api()->MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "Refresh now?", "KELF", 0,
                                  KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE);
        }
        return 0;
    }
    return Api()->DefaultDialogProc(window, message, first, second);
}

TEST_F(KrldmriDialogsTest, ClickOnAPushButtonReachesTheProcedureAsACommand) {
    seen.clear();
    PageHarness page;
    ASSERT_TRUE(page.Load(1000, RecordingProc));
    seen.clear();
    EXPECT_TRUE(page.Click(103));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, KRLD_MSG_COMMAND);
    EXPECT_EQ(seen[0].first & 0xFFFFu, 103u);
    EXPECT_EQ(seen[0].second, KRLD_CMDSRC_PUSHBUTTON);
    EXPECT_NE(page.dialog(), 0u);
    EXPECT_TRUE(page.State(1002).exists) << "a swallowed command leaves the page open";

    // A disabled button takes no click; a check box notifies a selection.
    seen.clear();
    page.Click(104);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(page.Click(1006));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, KRLD_MSG_CONTROL);
    EXPECT_EQ(seen[0].first & 0xFFFFFFFFu, 1006u | (KRLD_NOTIFY_SELECT << 16));
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
}

TEST_F(KrldmriDialogsTest, DoubleClickOnAPushButtonGivesTwoCommandsAndOnACheckBoxANotification) {
    PageHarness page;
    ASSERT_TRUE(page.Load(1000, RecordingProc));
    seen.clear();
    EXPECT_TRUE(page.DoubleClick(103));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, KRLD_MSG_COMMAND);
    EXPECT_EQ(seen[1].first & 0xFFFFu, 103u);
    seen.clear();
    EXPECT_TRUE(page.DoubleClick(1006));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first & 0xFFFFFFFFu, 1006u | (KRLD_NOTIFY_SELECT << 16));
    EXPECT_EQ(seen[1].first & 0xFFFFFFFFu, 1006u | (KRLD_NOTIFY_DOUBLE_CLICK << 16));
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
    EXPECT_FALSE(page.DoubleClick(1002)) << "a list is no button";
}

// The details dialog's OK is its default button: Enter in the name field
// presses it, and the procedure hears command 1.
TEST_F(KrldmriDialogsTest, DetailsOkIsTheDefaultButtonThatEnterPresses) {
    for (uint16_t dialog : {3270, 3230}) {
        SCOPED_TRACE(dialog);
        PageHarness page;
        ASSERT_TRUE(page.Load(dialog, RecordingProc));
        const PageHarness::ControlState ok = page.State(1);
        ASSERT_TRUE(ok.exists);
        EXPECT_EQ(ok.kind, static_cast<uint32_t>(KRLD_KIND_PUSHBUTTON));
        EXPECT_NE(ok.style & KRLD_BS_DEFAULT, 0u);
        ASSERT_EQ(page.FocusId(), 3271);
        seen.clear();
        page.PressVirtualKey(KRLD_VK_ENTER);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, KRLD_MSG_COMMAND);
        EXPECT_EQ(seen[0].first & 0xFFFFu, 1u);
        EXPECT_EQ(seen[0].second, KRLD_CMDSRC_PUSHBUTTON);
    }
}

// A page whose command 103 runs the details dialog modally, as the
// monitor-list page does; the dialog passes its commands on, so OK ends it
// with 1 and Esc with 2.
PageHarness* modalHarness = nullptr;
KrldWindow modalDialog = 0;
uint32_t modalResult = 0;

KrldResult DetailsProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) modalDialog = window;
    return Api()->DefaultDialogProc(window, message, first, second);
}

KrldResult ModalCommandProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_COMMAND) {
        if ((first & 0xFFFFu) == 103) {
            modalResult = Api()->DialogBox(KRLD_DESKTOP, window, DetailsProc, modalHarness->resourceFile().c_str(),
                                           3270, nullptr);
        }
        return 0;
    }
    return Api()->DefaultDialogProc(window, message, first, second);
}

TEST_F(KrldmriDialogsTest, ScriptedStepsDriveAModalDialogInsideTheCommandThatRunsIt) {
    struct Case {
        const char* reason;
        uint32_t virtualKey;  // 0: click OK
        uint32_t result;
    };
    const Case cases[] = {{"OK", 0, 1}, {"Esc cancels", KRLD_VK_ESC, KRLD_DID_CANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PageHarness page;
        modalHarness = &page;
        modalDialog = 0;
        modalResult = 0;
        ASSERT_TRUE(page.Load(1000, ModalCommandProc));
        KrldWindowState shown{};
        uint16_t focusInModal = 0;
        page.WhenIdle([&] {
            // Only reads: the harness wakes the loop for the next step.
            ASSERT_NE(modalDialog, 0u);
            Api()->QueryWindowState(modalDialog, &shown);
            KrldWindowState focus{};
            if (Api()->QueryWindowState(Api()->QueryFocus(), &focus)) focusInModal = focus.id;
        });
        page.WhenIdle([&] {
            if (c.virtualKey != 0) {
                EXPECT_TRUE(page.PressVirtualKey(c.virtualKey));
            } else {
                EXPECT_TRUE(Api()->InputClick(Api()->WindowFromId(modalDialog, 1)));
            }
        });
        EXPECT_TRUE(page.Click(103));
        EXPECT_EQ(page.StepsLeft(), 0u);
        EXPECT_EQ(shown.visible, 1) << "the modal dialog was on the screen while its loop ran";
        EXPECT_STREQ(shown.text, "Monitor details");
        EXPECT_EQ(focusInModal, 3271);
        EXPECT_EQ(modalResult, c.result) << "the command returned the dialog's result";
        modalHarness = nullptr;
    }
}

// What the monitor-list page commits on: the activation changes the
// notebook gives it when it turns away from the page and back.
std::vector<KrldParam> activations;

KrldResult ActivationProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_ACTIVATE) activations.push_back(first);
    return Api()->DefaultDialogProc(window, message, first, second);
}

TEST_F(KrldmriDialogsTest, DeactivateAndActivateReachThePageAsActivationChanges) {
    PageHarness page;
    ASSERT_TRUE(page.Load(3250, ActivationProc));
    activations.clear();
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(activations, std::vector<KrldParam>{0}) << "the page lost the activation";
    EXPECT_NE(page.api()->QueryActiveWindow(), page.dialog());
    ASSERT_TRUE(page.Deactivate());
    EXPECT_EQ(activations, std::vector<KrldParam>{0}) << "a second turn away changes nothing";
    ASSERT_TRUE(page.Activate());
    EXPECT_EQ(activations, (std::vector<KrldParam>{0, 1})) << "and took it back";
    EXPECT_EQ(page.api()->QueryActiveWindow(), page.dialog());
}

TEST_F(KrldmriDialogsTest, MessageBoxAnswersComeFromTheScriptAndAreRecorded) {
    PageHarness page;
    ASSERT_TRUE(page.Load(1000, RecordingProc));
    page.AnswerNext(KRLD_ANSWER_YES);
    answerGot = 0;
    ASSERT_TRUE(page.Click(102));
    EXPECT_EQ(answerGot, KRLD_ANSWER_YES);
    answerGot = 0;
    ASSERT_TRUE(page.Click(102));
    EXPECT_EQ(answerGot, KRLD_ANSWER_NO) << "past the script the cautious answer";

    const std::vector<KrldMessageBoxRecord> boxes = page.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_STREQ(boxes[0].text, "Refresh now?");
    EXPECT_STREQ(boxes[0].title, "KELF");
    EXPECT_EQ(boxes[0].style, KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE);
    EXPECT_EQ(boxes[0].answer, KRLD_ANSWER_YES);
    EXPECT_EQ(boxes[1].answer, KRLD_ANSWER_NO);
}

// The module's own help panels, displayed as a page's help request would.
TEST_F(KrldmriDialogsTest, HelpPanelsOfTheModuleAreDisplayedAndRecorded) {
    PageHarness page;
    ASSERT_TRUE(page.Load(1000, TrivialProc));
    for (uint16_t panel : {9150, 30507, 9152}) {
        SCOPED_TRACE(panel);
        static const KrldHelpSubtable empty = {1, {0}};
        const KrldHelpTableEntry table[2] = {{1000, panel, &empty}, {0, 0, nullptr}};
        KrldHelpInit init{};
        init.size = sizeof init;
        init.helpTable = table;
        init.windowTitle = "Help";
        init.helpLibrary = "KRLDMRI.res";
        const size_t before = page.HelpDisplays().size();
        const KrldHelp help =
            page.api()->CreateHelpInstance(page.api()->Initialize(), &init, page.resourceFile().c_str());
        ASSERT_NE(help, 0u) << init.errorCode;
        ASSERT_TRUE(page.api()->PostHelpMessage(help, KRLD_HM_DISPLAY_HELP, panel, KRLD_HELP_PANEL_ID));
        page.Pump();
        const std::vector<KrldHelpDisplayRecord> displays = page.HelpDisplays();
        ASSERT_EQ(displays.size(), before + 1);
        EXPECT_EQ(displays.back().panel, panel);
        EXPECT_GT(std::string(displays.back().title).size(), 0u);
        EXPECT_GT(std::string(displays.back().text).size(), 100u);
        page.api()->DestroyHelpInstance(help);
    }
}

// The driver's escapes are read back from the harness's making on: what an
// earlier harness saw is not shown again.
TEST(KrldmriHarnessTest, EscapesAreThoseSinceTheHarnessWasMade) {
    krldtest::TestMachine machine(krldtest::TestMachine::DefaultHostToml() + R"([display]
driver = "PRISMWELL"
device = { width = 1024, height = 768, colors = 256 }

[[display.capabilities]]
name = "Hardware pointer"
type = "onoff"
current = true
)");
    const auto listCapabilities = [] {
        host::PresentationSpace space = 0;
        host::DeviceHandle device = 0;
        ASSERT_TRUE(host::DriverOpenPresentationSpace(&space));
        ASSERT_TRUE(host::DriverQuerySpaceDevice(space, &device));
        std::vector<uint8_t> reply(4 + 10 * sizeof(DriverCapability));
        uint32_t size = static_cast<uint32_t>(reply.size());
        EXPECT_EQ(host::DriverEscape(device, ESC_LIST_CAPABILITIES, 0, nullptr, &size, reply.data()),
                  host::ESCAPE_DONE);
        (void)host::DriverReleasePresentationSpace(space);
    };
    {
        PageHarness first;
        listCapabilities();
        ASSERT_EQ(first.Escapes().size(), 1u);
        EXPECT_EQ(first.Escapes()[0].code, ESC_LIST_CAPABILITIES);
        EXPECT_EQ(first.Escapes()[0].result, host::ESCAPE_DONE);
    }
    PageHarness second;
    EXPECT_TRUE(second.Escapes().empty());
    listCapabilities();
    listCapabilities();
    EXPECT_EQ(second.Escapes().size(), 2u);
}

TEST_F(KrldmriDialogsTest, ProfileValueReadsWhatWasWritten) {
    PageHarness page;
    ASSERT_TRUE(page.ready());
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::nullopt);
    const uint32_t value = 1;
    ASSERT_TRUE(page.api()->WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", &value, sizeof value));
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\x01\0\0\0", 4));
}

TEST_F(KrldmriDialogsTest, ProfileWritesAreSeenEachInTurn) {
    PageHarness page;
    ASSERT_TRUE(page.ready());
    const uint32_t on = 1, off = 0;
    ASSERT_TRUE(page.api()->WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", &on, sizeof on));
    ASSERT_TRUE(page.api()->WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", &off, sizeof off));
    ASSERT_TRUE(page.api()->WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", nullptr, 0));
    EXPECT_FALSE(page.api()->WriteProfileData(nullptr, "x", &on, sizeof on)) << "refused: not recorded";
    const std::vector<PageHarness::ProfileWrite> writes = page.ProfileWrites();
    ASSERT_EQ(writes.size(), 3u) << "the value now is the last of three writes";
    EXPECT_EQ(writes[0].application, "QW_Lanternfold:Options");
    EXPECT_EQ(writes[0].key, "ZLTPaletteAware");
    EXPECT_FALSE(writes[0].removed);
    EXPECT_EQ(writes[0].bytes, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(writes[1].bytes, std::string("\0\0\0\0", 4));
    EXPECT_TRUE(writes[2].removed);
    EXPECT_EQ(writes[2].bytes, "");
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::nullopt);
}

}  // namespace
