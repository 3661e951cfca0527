// Dialogs from templates: a template that breaks a rule is refused whole and
// leaves no window; a good one gives its controls their initial states and
// the first focus; the dialog's keys move the focus in tab order, press the
// default button and ask to close; a character reaches the dialog's
// procedure before default processing.
#include <string>
#include <vector>

#include "tests/winsys/winsys_fixture.h"

namespace {

using winsystest::WinsysTest;

// A dialog procedure is a plain function with no fixture to hand, so RecordingProc reaches the API
// through this pointer; SetUp copies it from the fixture before a test body loads anything.
const KrldWindowSystemApi* api = nullptr;

// Holds both what RecordingProc notes down and the switches that steer it. GoogleTest builds a new
// fixture for each test, so counts start at zero there, but they add up when one test runs two
// dialogs.
struct Seen {
    KrldParam initFocus = 0;
    KrldParam initData = 0;
    // Overwritten at each character, so after several keys it tells only where the focus was when
    // the last one arrived.
    KrldWindow focusAtChar = 0;
    std::vector<uint32_t> charKeys;  // virtual keys the dialog procedure saw
    int commands = 0;
    uint32_t lastCommand = 0;
    KrldParam lastSource = 0;
    int closes = 0;
    // Takes both commands and closes away from default processing, while swallowCommands takes
    // commands alone and lets closes through.
    bool swallow = false;
    bool swallowCommands = false;
    // A control id despite its type: RecordingProc narrows it to 16 bits and looks the window up.
    // Zero means the procedure leaves the focus alone.
    KrldWindow setFocusTo = 0;
};
// Points at the running test's record, and is null again once TearDown is done. RecordingProc
// dereferences it unchecked, so a dialog using that procedure may only get messages between SetUp
// and TearDown.
Seen* seen = nullptr;

// Notes each message of interest first and then passes it to DefaultDialogProc, so tests see the
// stock behaviour unless a swallow switch cuts it off. Initialisation is the exception: it is
// answered here and never reaches the default.
KrldResult RecordingProc(KrldWindow dialog, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_INIT_DIALOG:
            seen->initFocus = first;
            seen->initData = second;
            if (seen->setFocusTo != 0) {
                (void)api->SetFocus(api->WindowFromId(dialog, static_cast<uint16_t>(seen->setFocusTo)));
                // Nonzero tells the loader that the focus has been placed. With 0 it puts the
                // focus on the first usable tab stop, which for STATES would be 22.
                return 1;
            }
            return 0;
        case KRLD_MSG_CHAR:
            // The virtual key sits in bits 16 to 31 of the second parameter. Cutting to 32 bits
            // before the shift drops anything higher.
            seen->charKeys.push_back(static_cast<uint32_t>(second) >> 16);
            // Must be read before DefaultDialogProc runs, because that call is what moves the
            // focus for Tab.
            seen->focusAtChar = api->QueryFocus();
            break;
        case KRLD_MSG_COMMAND:
            ++seen->commands;
            // The command id is the low 16 bits of the first parameter; the second tells what kind
            // of source sent it.
            seen->lastCommand = static_cast<uint32_t>(first) & 0xFFFFu;
            seen->lastSource = second;
            // Returning here keeps the command from default processing, which would otherwise end
            // the dialog with the command's id. The command has been counted by then, so tests can
            // still wait for it.
            if (seen->swallow || seen->swallowCommands) return 0;
            break;
        case KRLD_MSG_CLOSE:
            ++seen->closes;
            // Only the full swallow switch is asked here. A dialog with swallowCommands set still
            // hands its closes on, so a close made out of Esc would show in the count and dismiss
            // it.
            if (seen->swallow) return 0;
            break;
        default:
            break;
    }
    return api->DefaultDialogProc(dialog, message, first, second);
}

class WinsysDialogs : public WinsysTest {
protected:
    void SetUp() override {
        WinsysTest::SetUp();
        api = ws;
        seen = &seen_;
    }
    // The base class cleans up first, while the record is still attached, so a message that
    // reaches RecordingProc during that cleanup has somewhere to be written.
    void TearDown() override {
        WinsysTest::TearDown();
        seen = nullptr;
    }
    // A failed query is reported but does not stop the test. The caller then goes on with a struct
    // that started zeroed, so further mismatches for the same control may follow from the first.
    KrldWindowState StateOf(KrldWindow dialog, uint16_t id) {
        KrldWindowState state{};
        EXPECT_EQ(ws->QueryWindowState(ws->WindowFromId(dialog, id), &state), 1) << "control " << id;
        return state;
    }
    // Gives 0xFFFF when the focus window's state cannot be read. No control in these templates has
    // that id, so it cannot pass for a real one.
    uint16_t FocusId() {
        KrldWindowState state{};
        if (ws->QueryWindowState(ws->QueryFocus(), &state) == 0) return 0xFFFF;
        return state.id;
    }
    Seen seen_;
};

// Builds a resource file with one dialog, 500. The header lines land directly under the table's
// name and so become its keys; controls are the comma-separated inline tables of its array.
std::string Dialog(const std::string& header, const std::string& controls) {
    return "[strings]\n0 = \"x\"\n\n[dialogs.\"500\"]\n" + header + "\ncontrols = [\n" + controls + "\n]\n";
}

// The sound half for rows that break the other half. The control fills 0 to 20 of 100 across and 0
// to 10 of 50 up, so it can't be the reason for a refusal.
const std::string GOOD_HEADER = "title = \"Good\"\nwidth = 100\nheight = 50";
const std::string GOOD_CONTROL = "{ id = 1, kind = \"button\", text = \"OK\", x = 0, y = 0, width = 20, height = 10 }";

// Each row spoils one thing in an otherwise good template, so a load that succeeds points to the
// one rule that was not enforced.
TEST_F(WinsysDialogs, BrokenTemplatesAreRefusedWhole) {
    struct Case {
        const char* reason;
        std::string header;
        std::string controls;
    };
    // Has no title, which is no fault in itself: ORDER below has none either and loads.
    const std::string size = "width = 100\nheight = 50";
    // The edge rows overstep by a little: 90 + 20 = 110 against a width of 100, and 45 + 10 = 55
    // against a height of 50. In the overflow rows one number is the largest signed 64-bit value
    // and the other is 1, so a check that simply adds them could wrap to a negative sum and let
    // the control in. Id 70000 cut to 16 bits would become 4464 and look valid, so the range has
    // to be checked before narrowing.
    const std::vector<Case> cases = {
        {"no width", "height = 50", GOOD_CONTROL},
        {"zero height", "width = 100\nheight = 0", GOOD_CONTROL},
        {"width given as text", "width = \"100\"\nheight = 50", GOOD_CONTROL},
        {"a key dialogs do not have", size + "\ncolour = 1", GOOD_CONTROL},
        {"title not a text", size + "\ntitle = 3", GOOD_CONTROL},
        {"a control that is not a table", size, "1"},
        {"unknown kind", size, "{ id = 1, kind = \"slider\", x = 0, y = 0, width = 20, height = 10 }"},
        {"no kind", size, "{ id = 1, x = 0, y = 0, width = 20, height = 10 }"},
        {"no id", size, "{ kind = \"button\", x = 0, y = 0, width = 20, height = 10 }"},
        {"id above 65535", size, "{ id = 70000, kind = \"button\", x = 0, y = 0, width = 20, height = 10 }"},
        {"negative id", size, "{ id = -1, kind = \"button\", x = 0, y = 0, width = 20, height = 10 }"},
        {"the same nonzero id twice", size,
         GOOD_CONTROL + ",\n{ id = 1, kind = \"text\", x = 30, y = 0, width = 20, height = 10 }"},
        {"zero width", size, "{ id = 1, kind = \"button\", x = 0, y = 0, width = 0, height = 10 }"},
        {"negative height", size, "{ id = 1, kind = \"button\", x = 0, y = 0, width = 10, height = -1 }"},
        {"past the right edge", size, "{ id = 1, kind = \"button\", x = 90, y = 0, width = 20, height = 10 }"},
        {"past the top edge", size, "{ id = 1, kind = \"button\", x = 0, y = 45, width = 20, height = 10 }"},
        {"left of the dialog", size, "{ id = 1, kind = \"button\", x = -1, y = 0, width = 20, height = 10 }"},
        {"a place and width whose sum overflows", size,
         "{ id = 1, kind = \"button\", x = 9223372036854775807, y = 0, width = 1, height = 10 }"},
        {"a place and height whose sum overflows", size,
         "{ id = 1, kind = \"button\", x = 0, y = 1, width = 20, height = 9223372036854775807 }"},
        {"no x", size, "{ id = 1, kind = \"button\", y = 0, width = 20, height = 10 }"},
        {"a flag given as a number", size,
         "{ id = 1, kind = \"button\", x = 0, y = 0, width = 20, height = 10, hidden = 1 }"},
        {"text given as a number", size,
         "{ id = 1, kind = \"button\", text = 5, x = 0, y = 0, width = 20, height = 10 }"},
        {"checked on a push button", size,
         "{ id = 1, kind = \"button\", x = 0, y = 0, width = 20, height = 10, checked = true }"},
        {"a key controls do not have", size,
         "{ id = 1, kind = \"button\", x = 0, y = 0, width = 20, height = 10, colour = \"red\" }"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        const std::string file = WriteResource("broken.res", Dialog(row.header, row.controls));
        EXPECT_EQ(ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 500, nullptr), 0u);
        // Asks for the desktop's first child, so it holds only while no other window stands there.
        // That is why the load that succeeds comes at the end of the test.
        EXPECT_EQ(ws->QueryChild(KRLD_DESKTOP, 0), 0u) << "no window left behind";
    }
    // Files and ids that give no template.
    const std::string good = WriteResource("good.res", Dialog(GOOD_HEADER, GOOD_CONTROL));
    // The table header is never closed, so the text fails to parse as TOML before any dialog is
    // looked up.
    WriteResource("not-toml.res", "[dialogs\n");
    EXPECT_EQ(ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, (machine_ / "not-toml.res").c_str(), 500, nullptr), 0u);
    EXPECT_EQ(ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, (machine_ / "missing.res").c_str(), 500, nullptr), 0u);
    EXPECT_EQ(ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, good.c_str(), 501, nullptr), 0u) << "no such dialog";
    EXPECT_EQ(ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, nullptr, 500, nullptr), 0u);
    // DialogBox returns a dialog's result rather than a window, so its failure has a value of its
    // own instead of 0.
    EXPECT_EQ(ws->DialogBox(KRLD_DESKTOP, 0, nullptr, nullptr, 500, nullptr), KRLD_DIALOG_ERROR);
    // The same template unbroken loads; labels with id 0 may repeat.
    const std::string labels = GOOD_CONTROL +
                               ",\n{ id = 0, kind = \"text\", text = \"a\", x = 30, y = 0, width = 20, height = 10 }"
                               ",\n{ id = 0, kind = \"text\", text = \"b\", x = 60, y = 0, width = 20, height = 10 }";
    const std::string fine = WriteResource("fine.res", Dialog(GOOD_HEADER, labels));
    // The procedure is null here as well, which shows that it was not the null procedure that made
    // the loads above fail.
    EXPECT_NE(ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, fine.c_str(), 500, nullptr), 0u);
}

// The order of the controls matters to several tests. 22 is the first tab stop that is visible and
// enabled, since 21 is disabled. 23 opens a group that 24 belongs to, 25 opens the next, and 31
// stands in that one although it is a choice button like 23 and 24.
const char* const STATES = R"(
[dialogs."400"]
title = "States"
width = 300
height = 100
controls = [
  { id = 20, kind = "text", text = "Notice", x = 0, y = 80, width = 100, height = 10, hidden = true },
  { id = 21, kind = "button", text = "~Open", x = 0, y = 60, width = 40, height = 15, disabled = true, tabstop = true },
  { id = 22, kind = "checkbox", text = "On", x = 50, y = 60, width = 40, height = 15, checked = true, tabstop = true },
  { id = 23, kind = "choice", text = "A", x = 100, y = 60, width = 40, height = 15, checked = true, group = true, tabstop = true },
  { id = 24, kind = "choice", text = "B", x = 150, y = 60, width = 40, height = 15 },
  { id = 25, kind = "3state", text = "C", x = 200, y = 60, width = 40, height = 15, group = true },
  { id = 26, kind = "default-button", text = "OK", x = 0, y = 0, width = 40, height = 15, tabstop = true },
  { id = 27, kind = "listbox", x = 50, y = 0, width = 100, height = 50 },
  { id = 28, kind = "entry", text = "typed", x = 160, y = 0, width = 60, height = 15 },
  { id = 29, kind = "group", text = "Frame", x = 230, y = 0, width = 60, height = 50 },
  { id = 30, kind = "notebook", x = 0, y = 20, width = 40, height = 30 },
  { id = 31, kind = "choice", text = "D", x = 250, y = 60, width = 40, height = 15 },
]
)";

TEST_F(WinsysDialogs, ControlsStartInTheirTemplatesStates) {
    const std::string file = WriteResource("states.res", STATES);
    // Only its address counts: it must come back unchanged as the second parameter of the
    // initialisation message.
    int data = 0;
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, &data);
    ASSERT_NE(dialog, 0u);
    KrldWindowState state{};
    ASSERT_EQ(ws->QueryWindowState(dialog, &state), 1);
    EXPECT_EQ(state.kind, KRLD_KIND_DIALOG);
    EXPECT_STREQ(state.className, KRLD_CLASS_DIALOG);
    EXPECT_STREQ(state.text, "States");
    EXPECT_EQ(state.id, 400);
    EXPECT_EQ(state.rect.right - state.rect.left, 300);
    EXPECT_EQ(state.rect.top - state.rect.bottom, 100);
    EXPECT_EQ(state.visible, 0) << "shown when it is run";

    struct Expected {
        uint16_t id;
        uint32_t kind;
        int visible, enabled;
        uint32_t styleBits;  // of KRLD_WS_GROUP, KRLD_WS_TABSTOP and the low 16
        const char* text;
    };
    // Several template kinds share one window kind and differ only in style: "3state" is a
    // checkbox with KRLD_BS_3STATE, and "default-button" a push button with KRLD_BS_DEFAULT. The
    // checked state is no part of the style and is asked for by message further down.
    const Expected expected[] = {
        {20, KRLD_KIND_TEXT, 0, 1, 0, "Notice"},
        {21, KRLD_KIND_PUSHBUTTON, 1, 0, KRLD_WS_TABSTOP | KRLD_BS_PUSHBUTTON, "~Open"},
        {22, KRLD_KIND_CHECKBOX, 1, 1, KRLD_WS_TABSTOP | KRLD_BS_CHECKBOX, "On"},
        {23, KRLD_KIND_CHOICE, 1, 1, KRLD_WS_GROUP | KRLD_WS_TABSTOP | KRLD_BS_CHOICE, "A"},
        {24, KRLD_KIND_CHOICE, 1, 1, KRLD_BS_CHOICE, "B"},
        {25, KRLD_KIND_CHECKBOX, 1, 1, KRLD_WS_GROUP | KRLD_BS_3STATE, "C"},
        {26, KRLD_KIND_PUSHBUTTON, 1, 1, KRLD_WS_TABSTOP | KRLD_BS_DEFAULT, "OK"},
        {27, KRLD_KIND_LISTBOX, 1, 1, 0, ""},
        {28, KRLD_KIND_ENTRY, 1, 1, 0, "typed"},
        {29, KRLD_KIND_GROUP, 1, 1, 0, "Frame"},
        {30, KRLD_KIND_NOTEBOOK, 1, 1, 0, ""},
        {31, KRLD_KIND_CHOICE, 1, 1, KRLD_BS_CHOICE, "D"},
    };
    for (const Expected& control : expected) {
        SCOPED_TRACE(control.id);
        const KrldWindowState got = StateOf(dialog, control.id);
        EXPECT_EQ(got.kind, control.kind);
        EXPECT_EQ(got.visible, control.visible);
        EXPECT_EQ(got.enabled, control.enabled);
        // The mask limits the comparison to the group and tab stop bits and the low 16, so other
        // high style bits may be set without failing the row.
        EXPECT_EQ(got.style & (KRLD_WS_GROUP | KRLD_WS_TABSTOP | 0xFFFFu), control.styleBits);
        EXPECT_STREQ(got.text, control.text);
        EXPECT_EQ(got.parent, dialog);
        EXPECT_EQ(got.owner, dialog);
    }
    // Heights count upwards from the bottom edge: y = 60 with height 15 gives bottom 60 and top
    // 75.
    const KrldWindowState open = StateOf(dialog, 21);
    EXPECT_EQ(open.rect.left, 0);
    EXPECT_EQ(open.rect.bottom, 60);
    EXPECT_EQ(open.rect.right, 40);
    EXPECT_EQ(open.rect.top, 75);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 22), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_ON);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 23), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_ON);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 24), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_OFF);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 25), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_OFF);
    // The first focus: the first visible, enabled tab stop (21 is disabled).
    EXPECT_EQ(seen_.initFocus, ws->WindowFromId(dialog, 22));
    EXPECT_EQ(seen_.initData, reinterpret_cast<KrldParam>(&data)) << "the creation data";
    EXPECT_EQ(FocusId(), 22);
    // Positions count from 0 and include the hidden 20. Twelve controls take 0 to 11, so 12 is the
    // first position that yields no window.
    EXPECT_EQ(ws->QueryChild(dialog, 0), ws->WindowFromId(dialog, 20)) << "children in template order";
    EXPECT_EQ(ws->QueryChild(dialog, 10), ws->WindowFromId(dialog, 30));
    EXPECT_EQ(ws->QueryChild(dialog, 11), ws->WindowFromId(dialog, 31));
    EXPECT_EQ(ws->QueryChild(dialog, 12), 0u);
}

TEST_F(WinsysDialogs, AnInitialisationThatSetsTheFocusKeepsIt) {
    const std::string file = WriteResource("states.res", STATES);
    // Must be set before the load, because the initialisation message arrives during LoadDialog.
    seen_.setFocusTo = 26;
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, nullptr);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(FocusId(), 26);
}

// Only 10, 14 and 16 can be reached by Tab. 11 is a text in spite of its tabstop key, 12 is
// hidden, 13 is disabled, and 15 and 17 are no tab stops. 17 is still the default button, so Enter
// can press it without the focus ever getting there.
const char* const ORDER = R"(
[dialogs."300"]
width = 200
height = 100
controls = [
  { id = 10, kind = "button", text = "First", x = 0, y = 0, width = 20, height = 10, tabstop = true, group = true },
  { id = 11, kind = "text", text = "label", x = 0, y = 20, width = 20, height = 10, tabstop = true },
  { id = 12, kind = "button", text = "Hidden", x = 30, y = 0, width = 20, height = 10, tabstop = true, hidden = true },
  { id = 13, kind = "checkbox", text = "Off", x = 60, y = 0, width = 20, height = 10, tabstop = true, disabled = true },
  { id = 14, kind = "entry", x = 90, y = 0, width = 20, height = 10, tabstop = true },
  { id = 15, kind = "button", text = "No stop", x = 120, y = 0, width = 20, height = 10 },
  { id = 16, kind = "listbox", x = 150, y = 0, width = 40, height = 50, tabstop = true },
  { id = 17, kind = "default-button", text = "OK", x = 0, y = 60, width = 20, height = 10 },
]
)";

TEST_F(WinsysDialogs, TabAndShiftTabMoveAmongVisibleEnabledTabStops) {
    const std::string file = WriteResource("order.res", ORDER);
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 300, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    ASSERT_EQ(FocusId(), 10);
    std::vector<uint16_t> forward, backward;
    // Three steps go once round the ring of three and end on 10 again, so the backward run starts
    // from the same place. Each key is pumped before the focus is read, since input is only queued
    // until then.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_TAB), 1);
        (void)ws->PumpMessages(anchor, 0);
        forward.push_back(FocusId());
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ws->InputKey(KRLD_KEY_SHIFT, 0, KRLD_VK_TAB), 1);
        (void)ws->PumpMessages(anchor, 0);
        backward.push_back(FocusId());
    }
    // Sent without the Shift flag. The focus is back on 10, so one step backwards wraps to 16.
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_BACKTAB), 1);
    (void)ws->PumpMessages(anchor, 0);
    EXPECT_EQ(forward, (std::vector<uint16_t>{14, 16, 10})) << "text, hidden, disabled and no-stop passed over";
    EXPECT_EQ(backward, (std::vector<uint16_t>{16, 14, 10}));
    EXPECT_EQ(FocusId(), 16) << "Shift+Tab as its own virtual key";
}

TEST_F(WinsysDialogs, ACharacterReachesTheDialogProcedureBeforeDefaultProcessing) {
    const std::string file = WriteResource("order.res", ORDER);
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 300, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    const KrldWindow first = ws->QueryFocus();
    // Alt+Backspace goes first as a key that leaves the focus where it is; both keys must reach
    // the procedure, in the order they were typed.
    ASSERT_EQ(ws->InputKey(KRLD_KEY_ALT, 0, KRLD_VK_BACKSPACE), 1);
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_TAB), 1);
    EXPECT_TRUE(seen_.charKeys.empty()) << "nothing happens before the thread handles its messages";
    EXPECT_EQ(ws->PumpMessages(anchor, 0), 2u);
    EXPECT_EQ(seen_.charKeys, (std::vector<uint32_t>{KRLD_VK_BACKSPACE, KRLD_VK_TAB}));
    // The record keeps only the last character's focus, so this value belongs to Tab, not to
    // Backspace.
    EXPECT_EQ(seen_.focusAtChar, first) << "the procedure saw Tab while the focus had not moved yet";
    EXPECT_EQ(FocusId(), 14) << "and default processing then moved it";
}

TEST_F(WinsysDialogs, EnterPressesTheDefaultButtonAndEscGivesTheCancelCommand) {
    const std::string order = WriteResource("order.res", ORDER);
    KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, order.c_str(), 300, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    ASSERT_EQ(FocusId(), 10) << "the focus is on another push button";
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_ENTER), 1);
    // Runs the dialog's message loop until something ends it, so the queued Enter is handled
    // inside this call. 17 shows that the default button was pressed and not 10, which had the
    // focus.
    EXPECT_EQ(ws->ProcessDialog(dialog), 17u) << "the default button's command ends the dialog with its id";
    EXPECT_EQ(seen_.commands, 1);
    // The window outlives its loop and has to be destroyed by the caller.
    EXPECT_EQ(ws->DestroyWindow(dialog), 1);

    const std::string file = WriteResource("states.res", STATES);
    dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_ESC), 1);
    EXPECT_EQ(ws->ProcessDialog(dialog), KRLD_DID_CANCEL) << "Esc's cancel command ends it with 2";
    // One command from the first dialog and one from this one, as both write to the same record.
    EXPECT_EQ(seen_.commands, 2);
    EXPECT_EQ(seen_.lastCommand, KRLD_DID_CANCEL);
    // No control in STATES has the cancel id, so the command comes from the key itself and not
    // from a button.
    EXPECT_EQ(seen_.lastSource, KRLD_CMDSRC_OTHER);
    EXPECT_EQ(seen_.closes, 0) << "Esc is no close request";
}

TEST_F(WinsysDialogs, APageThatSwallowsCommandsButPassesClosesOnIsNotEndedByEsc) {
    const std::string file = WriteResource("states.res", STATES);
    seen_.swallowCommands = true;
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_ESC), 1);
    // Waits for Esc's command to arrive; the pump after it handles whatever that command may have
    // queued, so a late close would be seen by the checks below.
    ASSERT_TRUE(PumpUntil([&] { return seen_.commands == 1; }));
    (void)ws->PumpMessages(anchor, 0);
    KrldWindowState state{};
    ASSERT_EQ(ws->QueryWindowState(dialog, &state), 1);
    EXPECT_EQ(state.visible, 1) << "Esc did not dismiss the page";
    EXPECT_EQ(seen_.closes, 0);
}

TEST_F(WinsysDialogs, ADialogThatSwallowsCommandsAndClosesIsNotEndedByEnterOrEsc) {
    const std::string file = WriteResource("states.res", STATES);
    seen_.swallow = true;
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    // All four messages are queued before any is handled. Enter and Esc each make a command and
    // InputClose makes a close, which gives the counts of 2 and 1 waited for below.
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_ENTER), 1);
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_ESC), 1);
    ASSERT_EQ(ws->InputClose(dialog), 1);
    ASSERT_EQ(ws->PostMessage(dialog, KRLD_MSG_USER, 0, 0), 1);
    // The last post runs after the others; the loop is still running then.
    ASSERT_TRUE(PumpUntil([&] { return seen_.closes == 1 && seen_.commands == 2; }));
    EXPECT_EQ(seen_.commands, 2) << "Enter's and Esc's";
    // Dismissing before the loop is entered works too: the result 77 is kept, and ProcessDialog
    // returns it.
    EXPECT_EQ(ws->DismissDialog(dialog, 77), 1);
    EXPECT_EQ(ws->ProcessDialog(dialog), 77u) << "only its own dismissal ends it";
}

TEST_F(WinsysDialogs, ArrowsMoveAmongTheChoiceButtonsOfAGroup) {
    const std::string file = WriteResource("states.res", STATES);
    // Starts on the checked button of the first group, so that each Down has a known place to move
    // from.
    seen_.setFocusTo = 23;
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, RecordingProc, file.c_str(), 400, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_DOWN), 1);
    (void)ws->PumpMessages(anchor, 0);
    // 24 is no tab stop, yet the arrow reaches it: arrows go by group, not by tab stops. The move
    // also carries the check mark from 23 to 24.
    EXPECT_EQ(FocusId(), 24);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 24), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_ON);
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 23), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_OFF);
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_DOWN), 1);
    (void)ws->PumpMessages(anchor, 0);
    EXPECT_EQ(FocusId(), 23) << "wraps within the group; 25 starts the next one, with 31";
    // An arrow checks the button it lands on, so a mark here would mean that the walk had left its
    // group.
    EXPECT_EQ(ws->SendMessage(ws->WindowFromId(dialog, 31), KRLD_BM_QUERY_CHECK, 0, 0), KRLD_CHECK_OFF);
}

}  // namespace
