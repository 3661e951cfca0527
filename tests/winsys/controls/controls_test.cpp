// The built-in controls through the window system's table, as a page sees
// them: messages sent by code, input given through the input path and
// handled by the thread's loop, and what the owner hears (notifications,
// commands, characters handed on).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/host/host.h"
#include "koralind_winsys.h"
#include "tests/support/test_support.h"
#include "tests/winsys/winsys_fixture.h"

namespace {

// What the owner window heard.
struct Heard {
    // The raw message as the procedure received it. The two parameters depend on the message: a
    // control notice carries id and code in the first and the control's handle in the second,
    // while a character carries its flags in the first and the character with its virtual key in
    // the second. Notice, Command and Char below build the same layouts for the expected side.
    uint32_t message;
    KrldParam first;
    KrldParam second;
    // All three values must match, so comparing two lists of Heard checks the number, the order
    // and the full content of the messages at once.
    bool operator==(const Heard& other) const {
        return message == other.message && first == other.first && second == other.second;
    }
};

// Shared by the window procedures and the tests, without a lock. It can stay so because the
// procedures run on the thread that owns the window, which is the main thread in these tests;
// AWorkerThreadFillsAListOnTheOwnersThread checks this through heardOn.
std::vector<Heard> heard;
// The threads the owner heard them on.
std::vector<std::thread::id> heardOn;

// A window procedure is a plain function with no place for the fixture, so it reaches the window
// system through this pointer. It must be set before a window with one of these procedures exists
// and stay set until the last one is gone.
const KrldWindowSystemApi* table = nullptr;

// The four messages a control may give its owner are recorded and swallowed. A character therefore
// ends here: an Enter handed on by a control shows up as a character and presses nothing, unlike
// in a dialog.
KrldResult OwnerProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CONTROL || message == KRLD_MSG_COMMAND || message == KRLD_MSG_CHAR ||
        message == KRLD_MSG_HELP) {
        // Message and thread are added in step, but TakeHeard empties only the first list. After a
        // take, the indexes of heard and heardOn no longer belong together.
        heard.push_back({message, first, second});
        heardOn.push_back(std::this_thread::get_id());
        return 0;
    }
    return table->DefaultWindowProc(window, message, first, second);
}

// A dialog procedure that records the same and leaves the rest to default
// processing, so Enter, Esc and Tab act as in a page.
KrldResult DialogProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Characters are left out here, unlike in OwnerProcedure. They must reach DefaultDialogProc,
    // which turns an Enter into a press of the default button; the test then hears the resulting
    // command instead of the key.
    if (message == KRLD_MSG_CONTROL || message == KRLD_MSG_COMMAND) {
        heard.push_back({message, first, second});
        return 0;
    }
    return table->DefaultDialogProc(window, message, first, second);
}

// Packs the id into the low 16 bits and the notification code into the high 16, so id 1002 (0x3ea)
// with a code of 1 would give 0x103ea. The shift is done in 32 bits, so a code must fit in 16
// bits.
Heard Notice(uint16_t id, uint32_t code, KrldWindow control) {
    return {KRLD_MSG_CONTROL, static_cast<KrldParam>(id | (code << 16)), control};
}
// The source is the push button one however the press came about: Space, a click, a sent
// KRLD_BM_CLICK and an Enter that presses a dialog's default button are all expected in this form.
Heard Command(uint16_t id) { return {KRLD_MSG_COMMAND, id, KRLD_CMDSRC_PUSHBUTTON}; }
// The flags stand alone in the first parameter; the second holds the character in its low 16 bits
// and the virtual key in the high 16. A plain 'l' gives 0x6c, and a key without a character leaves
// the low half 0.
Heard Char(uint32_t flags, uint32_t character, uint32_t virtualKey) {
    return {KRLD_MSG_CHAR, flags, static_cast<KrldParam>(character | (virtualKey << 16))};
}

// Writes a list for failure messages, since gtest has no printer for Heard and would show only its
// bytes.
std::string Describe(const std::vector<Heard>& list) {
    std::string text;
    for (const Heard& h : list) {
        // The lambda is called on the spot and supplies the rest of the entry, closing bracket
        // included. The message number is decimal and the parameters are hexadecimal, so that the
        // packed halves can be read apart.
        text += "(" + std::to_string(h.message) + ", 0x" + [&] {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%llx, 0x%llx)", static_cast<unsigned long long>(h.first),
                          static_cast<unsigned long long>(h.second));
            return std::string(buffer);
        }();
    }
    return text.empty() ? "nothing" : text;
}

// Each test gets the window system fresh (winsys_fixture.h) and an owner
// window of its own on the main thread, which records what it hears.
class ControlsTest : public winsystest::WinsysTest {
protected:
    // The order matters: the base class provides ws, table must point to it before OwnerProcedure
    // can be called, and the lists are emptied before the owner window is created. A failed ASSERT
    // here makes gtest skip the test's body.
    void SetUp() override {
        WinsysTest::SetUp();
        ASSERT_NE(ws, nullptr);
        table = ws;
        heard.clear();
        heardOn.clear();
        ASSERT_TRUE(ws->RegisterClass(anchor, "test.owner", OwnerProcedure, 0, 0));
        owner_ = ws->CreateWindow(KRLD_DESKTOP, "test.owner", "owner", KRLD_WS_VISIBLE, 0, 0, 400, 300, 0, KRLD_TOP, 1,
                                  nullptr);
        ASSERT_NE(owner_, 0u);
    }
    // The base class goes first, while table is still set, so a message that reaches a procedure
    // during its teardown still finds the window system.
    void TearDown() override {
        WinsysTest::TearDown();
        table = nullptr;
        heard.clear();
    }

    // Creates a visible control with the owner window as both its parent and its owner, so its
    // notices arrive in OwnerProcedure. The check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value; a failed creation goes on with handle 0.
    KrldWindow Control(const char* className, uint16_t id, uint32_t style, const char* text = "", int32_t x = 10,
                       int32_t y = 10, int32_t width = 100, int32_t height = 20) {
        KrldWindow control = ws->CreateWindow(owner_, className, text, style | KRLD_WS_VISIBLE, x, y, width, height,
                                              owner_, KRLD_TOP, id, nullptr);
        EXPECT_NE(control, 0u) << className;
        return control;
    }
    // A send is carried out before it returns and gives the control's own answer, with no Pump
    // needed. The Input calls, by contrast, only post, and their effect shows after Pump.
    KrldResult Send(KrldWindow window, uint32_t message, KrldParam first = 0, KrldParam second = 0) {
        return ws->SendMessage(window, message, first, second);
    }
    // Lets the thread's loop handle what the input path posted.
    void Pump() { ws->PumpMessages(anchor, 0); }
    // Copies and empties the list, so a check sees just what was heard since the previous take. A
    // test that takes nothing between two actions will find the messages of both.
    std::vector<Heard> TakeHeard() {
        std::vector<Heard> result = heard;
        heard.clear();
        return result;
    }
    // The buffer starts as an empty string, so a query that writes nothing reads as "". The
    // longest text given to a control here has 40 characters, well below the 512.
    std::string Text(KrldWindow window) {
        char buffer[512] = "";
        ws->QueryWindowText(window, buffer, sizeof buffer);
        return buffer;
    }
    // The structure is zeroed first, so after a failed query the caller sees zeros next to the
    // reported failure and not leftover memory.
    KrldWindowState State(KrldWindow window) {
        KrldWindowState state{};
        EXPECT_TRUE(ws->QueryWindowState(window, &state));
        return state;
    }

    // Made anew for each test by SetUp. Tests that hide, disable or take the focus from it must
    // put back what a later step of the same test relies on.
    KrldWindow owner_ = 0;
};

// Passes a pointer as a message parameter. The receiver reads the caller's memory, so this suits
// sends, which finish before the caller's buffer or string goes away. A null pointer becomes 0,
// which the tests use for "no text" and "no rectangle".
KrldParam Ptr(const void* pointer) { return reinterpret_cast<KrldParam>(pointer); }

// ---- Kinds and focus ----

TEST_F(ControlsTest, KindsByClassAndStyle) {
    struct Case {
        const char* className;
        uint32_t style;
        uint32_t kind;
    };
    // For buttons the style decides the kind, for the other classes the class alone. Two rows
    // share a kind on purpose: KRLD_BS_DEFAULT leaves a push button a push button, and a 3-state
    // button reports itself as a check box.
    const Case cases[] = {
        {KRLD_CLASS_TEXT, 0, KRLD_KIND_TEXT},
        {KRLD_CLASS_GROUP, 0, KRLD_KIND_GROUP},
        {KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON, KRLD_KIND_PUSHBUTTON},
        {KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON | KRLD_BS_DEFAULT, KRLD_KIND_PUSHBUTTON},
        {KRLD_CLASS_BUTTON, KRLD_BS_CHECKBOX, KRLD_KIND_CHECKBOX},
        {KRLD_CLASS_BUTTON, KRLD_BS_3STATE, KRLD_KIND_CHECKBOX},
        {KRLD_CLASS_BUTTON, KRLD_BS_CHOICE, KRLD_KIND_CHOICE},
        {KRLD_CLASS_LISTBOX, 0, KRLD_KIND_LISTBOX},
        {KRLD_CLASS_ENTRY, 0, KRLD_KIND_ENTRY},
        {KRLD_CLASS_NOTEBOOK, 0, KRLD_KIND_NOTEBOOK},
    };
    // Counted up for each case, since all the controls live side by side under the one owner until
    // teardown; the ten cases use ids 100 to 109.
    uint16_t id = 100;
    for (const Case& c : cases) {
        KrldWindow control = Control(c.className, id++, c.style);
        EXPECT_EQ(State(control).kind, c.kind) << c.className << " style " << c.style;
    }
}

TEST_F(ControlsTest, TabPassesOverTextAndGroup) {
    // A dialog's default processing moves the focus with Tab; the list hands
    // Tab on to it, and the focus may not rest on a text or a group frame
    // even when they carry a tab stop.
    KrldWindow dialog = ws->CreateWindow(KRLD_DESKTOP, KRLD_CLASS_DIALOG, "dialog", KRLD_WS_VISIBLE, 0, 0, 300, 200, 0,
                                         KRLD_TOP, 2, nullptr);
    ASSERT_NE(dialog, 0u);
    // Every child gets the tab stop style, text and group included. That the Tab key passes over
    // those two can then come only from their class and not from a missing style.
    auto child = [&](const char* className, uint16_t id, uint32_t style) {
        KrldWindow control = ws->CreateWindow(dialog, className, "", style | KRLD_WS_VISIBLE | KRLD_WS_TABSTOP, 10, 10,
                                              50, 20, dialog, KRLD_TOP, id, nullptr);
        EXPECT_NE(control, 0u) << className;
        return control;
    };
    KrldWindow list = child(KRLD_CLASS_LISTBOX, 10, 0);
    child(KRLD_CLASS_TEXT, 11, 0);
    child(KRLD_CLASS_GROUP, 12, 0);
    KrldWindow entry = child(KRLD_CLASS_ENTRY, 13, 0);
    KrldWindow button = child(KRLD_CLASS_BUTTON, 14, KRLD_BS_CHECKBOX);
    KrldWindow notebook = child(KRLD_CLASS_NOTEBOOK, 15, 0);
    ASSERT_TRUE(ws->SetFocus(list));
    // The focus follows the order of creation. The first Tab goes from the list (10) past the text
    // (11) and the group (12) to the entry field (13); the last one wraps round from the notebook
    // to the list.
    for (KrldWindow expected : {entry, button, notebook, list}) {
        // The key is posted to the control with the focus, which hands it to the dialog, and the
        // dialog's default processing moves the focus. That happens only in Pump, so the focus is
        // read after it.
        ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB));
        Pump();
        EXPECT_EQ(ws->QueryFocus(), expected);
    }
    // The dialog sits on the desktop, not under the owner window, so the test removes it itself.
    ws->DestroyWindow(dialog);
}

TEST_F(ControlsTest, TextAndGroupHandCharactersToTheOwner) {
    // The tilde stays in the text that is read back. Alt with the marked letter 'l' is not acted
    // on by the control either; it reaches the owner unchanged.
    for (const char* className : {KRLD_CLASS_TEXT, KRLD_CLASS_GROUP}) {
        KrldWindow control = Control(className, 12, 0, "~Label");
        EXPECT_EQ(Text(control), "~Label");
        Send(control, KRLD_MSG_CHAR, KRLD_KEY_CHAR | KRLD_KEY_ALT, 'l');
        // A sent character has the same layout as Char builds: the virtual key in the high 16 bits
        // and here no character, so the low half is 0.
        Send(control, KRLD_MSG_CHAR, KRLD_KEY_VIRTUAL, KRLD_VK_SPACE << 16);
        EXPECT_EQ(TakeHeard(), (std::vector<Heard>{Char(KRLD_KEY_CHAR | KRLD_KEY_ALT, 'l', 0),
                                                   Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_SPACE)}))
            << className;
    }
}

// ---- List box ----

TEST_F(ControlsTest, ListSearchCodes) {
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 1002, 0);
    // Four items at indexes 0 to 3, with "800 x 600" at both 1 and 3, so that a search can show
    // which of two equal items it takes and whether it heeds the start.
    for (const char* item : {"640 x 480", "800 x 600", "Default", "800 x 600"}) Send(list, KRLD_LM_APPEND, Ptr(item));
    struct Case {
        const char* reason;
        KrldParam start;
        const char* text;
        KrldResult expected;
    };
    // Two failures are told apart: KRLD_LIST_NONE means a proper search that met no match,
    // KRLD_LIST_ERROR a bad argument. With four items, start 4 equals the count and is already an
    // error. From start 2 the equal item at 1 is passed over and 3 is found.
    const Case cases[] = {
        {"found", 0, "Default", 2},
        {"the first of equal items", 0, "800 x 600", 1},
        {"case counts", 0, "default", KRLD_LIST_NONE},
        {"whole text only", 0, "800", KRLD_LIST_NONE},
        {"a null text", 0, nullptr, KRLD_LIST_ERROR},
        {"a start past the end", 4, "Default", KRLD_LIST_ERROR},
        {"a start of -1", static_cast<KrldParam>(-1), "Default", KRLD_LIST_ERROR},
        {"a start inside the list", 2, "800 x 600", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Send(list, KRLD_LM_SEARCH, c.start, Ptr(c.text)), c.expected) << c.reason;
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), KRLD_LIST_NONE) << "a search selects nothing";
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(ControlsTest, ListMessagesAnswerAsDescribed) {
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 1004, 0);
    // An append answers with the index of the new item, so the three calls give 0, 1 and 2.
    EXPECT_EQ(Send(list, KRLD_LM_APPEND, Ptr("60")), 0u);
    EXPECT_EQ(Send(list, KRLD_LM_APPEND, Ptr("72")), 1u);
    EXPECT_EQ(Send(list, KRLD_LM_APPEND, Ptr("1024 x 768")), 2u);
    // A null text is refused and adds nothing, which the count of 3 on the next line confirms.
    EXPECT_EQ(Send(list, KRLD_LM_APPEND, 0), KRLD_LIST_ERROR);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_COUNT), 3u);
    char buffer[8];
    // The first parameter packs the item index in the low 16 bits and the buffer size in the high
    // 16, here 2 | 8 << 16 = 0x80002. The item has 10 characters; 7 fit beside the terminating
    // zero, and the answer counts the characters copied without that zero.
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_ITEM_TEXT, 2 | (sizeof buffer << 16), Ptr(buffer)), 7u);
    EXPECT_STREQ(buffer, "1024 x ");
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_ITEM_TEXT, 1 | (sizeof buffer << 16), Ptr(buffer)), 2u);
    EXPECT_STREQ(buffer, "72");
    // Index 3 is one past the last item. The answer 0 is the same as an empty text would be
    // expected to give, not KRLD_LIST_ERROR.
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_ITEM_TEXT, 3 | (sizeof buffer << 16), Ptr(buffer)), 0u);
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, 1, 1), 1u);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), 1u);
    // Emptying the list also drops the selection set just above; otherwise item 1 would still
    // count as selected in a list without items.
    EXPECT_EQ(Send(list, KRLD_LM_DELETE_ALL), 1u);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_COUNT), 0u);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), KRLD_LIST_NONE);
}

TEST_F(ControlsTest, ListSelectionNotifiesFromASendAndFromTheInputPath) {
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 1002, 0);
    for (const char* item : {"a", "b", "c"}) Send(list, KRLD_LM_APPEND, Ptr(item));

    EXPECT_EQ(Send(list, KRLD_LM_SELECT, 2, 1), 1u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1002, KRLD_NOTIFY_SELECT, list)}) << "a send notifies at once";
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, 2, 1), 1u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1002, KRLD_NOTIFY_SELECT, list)})
        << "selecting the selected item again still notifies";
    // With three items, 3 is the first index out of range. The -2 arrives as a huge unsigned value
    // and must not be mistaken for KRLD_LIST_NONE, which has a meaning of its own to this message.
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, 3, 1), 0u);
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, static_cast<KrldParam>(-2), 1), 0u);
    // The second parameter says whether to select (1) or deselect (0). KRLD_LIST_NONE clears the
    // selection only together with 1; with 0 it is refused like an index out of range.
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, KRLD_LIST_NONE, 0), 0u);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), 2u) << "out of range changes nothing";
    EXPECT_TRUE(TakeHeard().empty()) << "out of range notifies no one";
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, KRLD_LIST_NONE, 1), 1u);
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), KRLD_LIST_NONE) << "selecting no item clears the selection";
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1002, KRLD_NOTIFY_SELECT, list)}) << "a selection was cleared";
    // The answer is 1 although nothing changed: success says that the request was valid, while the
    // notice depends on there having been a selection to clear.
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, KRLD_LIST_NONE, 1), 1u);
    EXPECT_TRUE(TakeHeard().empty()) << "nothing to clear, no one told";
    // Puts the selection on item 2, so the move to item 0 by the input path is a visible change.
    // The notice of this send is then thrown away, to leave the list empty for the checks that
    // follow.
    EXPECT_EQ(Send(list, KRLD_LM_SELECT, 2, 1), 1u);
    (void)TakeHeard();

    ASSERT_TRUE(ws->InputSelectItem(list, 0));
    EXPECT_TRUE(TakeHeard().empty()) << "the input path posts; nothing happens before the loop runs";
    Pump();
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), 0u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1002, KRLD_NOTIFY_SELECT, list)});
}

// A person clicks only what is on the screen and takes input: a hidden or
// disabled list, or one inside a hidden or disabled window, takes no click
// of an item, gains no focus and tells its owner nothing.
TEST_F(ControlsTest, TheInputPathClicksNoItemOfAListThatTakesNoInput) {
    struct Case {
        const char* reason;
        bool onTheOwner;  // the change is made to the window around the list
        bool hide;        // hidden, else disabled
    };
    const Case cases[] = {
        {"a hidden list", false, true},
        {"a disabled list", false, false},
        {"a list in a hidden window", true, true},
        {"a list in a disabled window", true, false},
    };
    for (const Case& c : cases) {
        // The tab stop style makes the list one that could take the focus, so the focus check
        // below is not met just because of a missing style.
        KrldWindow list = Control(KRLD_CLASS_LISTBOX, 1002, KRLD_WS_TABSTOP);
        for (const char* item : {"a", "b"}) Send(list, KRLD_LM_APPEND, Ptr(item));
        // When the owner is the window changed, the list's own style is untouched. The refusal
        // then has to come from looking at the windows around the list too.
        const KrldWindow changed = c.onTheOwner ? owner_ : list;
        if (c.hide) {
            ws->ShowWindow(changed, 0);
        } else {
            ws->EnableWindow(changed, 0);
        }
        // The refusal is told at once by the return value. Pump runs all the same, to show that
        // nothing was posted in spite of that answer.
        EXPECT_EQ(ws->InputSelectItem(list, 1), 0) << c.reason;
        EXPECT_EQ(ws->InputClick(list), 0) << c.reason;
        Pump();
        // The query is a send, which the list answers even while hidden or disabled; only input is
        // turned away.
        EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), KRLD_LIST_NONE) << c.reason;
        EXPECT_NE(ws->QueryFocus(), list) << c.reason;
        EXPECT_TRUE(TakeHeard().empty()) << c.reason;
        // Both changes are undone whichever one was made. The owner serves all four cases, so
        // leaving it hidden or disabled would make the later cases pass or fail for the wrong
        // reason.
        ws->ShowWindow(changed, 1);
        ws->EnableWindow(changed, 1);
        ws->DestroyWindow(list);
    }
}

TEST_F(ControlsTest, ListKeysMoveTheSelectionAndNotify) {
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 1004, KRLD_WS_TABSTOP);
    for (const char* item : {"60", "72", "75"}) Send(list, KRLD_LM_APPEND, Ptr(item));
    ASSERT_TRUE(ws->SetFocus(list));
    // One key and what must hold after it: the selected index and the complete list of messages
    // the owner heard, where an empty list means silence.
    struct Step {
        const char* reason;
        uint32_t flags;
        uint32_t virtualKey;
        KrldResult selection;
        std::vector<Heard> heard;
    };
    const Heard select = Notice(1004, KRLD_NOTIFY_SELECT, list);
    // The steps run on one list and build on each other, so they cannot be reordered. With three
    // items the selection goes none, 0, 1, 2, 2, 1, 0 and then stays at 0 for the release and the
    // keys that belong to the owner.
    const std::vector<Step> steps = {
        {"Down with none selected takes the first", KRLD_KEY_VIRTUAL, KRLD_VK_DOWN, 0, {select}},
        {"Down moves on", KRLD_KEY_VIRTUAL, KRLD_VK_DOWN, 1, {select}},
        {"End takes the last", KRLD_KEY_VIRTUAL, KRLD_VK_END, 2, {select}},
        {"Down on the last moves nothing and tells no one", KRLD_KEY_VIRTUAL, KRLD_VK_DOWN, 2, {}},
        {"Up moves back", KRLD_KEY_VIRTUAL, KRLD_VK_UP, 1, {select}},
        {"Home takes the first", KRLD_KEY_VIRTUAL, KRLD_VK_HOME, 0, {select}},
        {"a release is taken quietly", KRLD_KEY_VIRTUAL | KRLD_KEY_UP, KRLD_VK_DOWN, 0, {}},
        {"Enter notifies enter and goes on to the owner",
         KRLD_KEY_VIRTUAL,
         KRLD_VK_ENTER,
         0,
         {Notice(1004, KRLD_NOTIFY_ENTER, list), Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER)}},
        {"Alt+Backspace goes to the owner",
         KRLD_KEY_VIRTUAL | KRLD_KEY_ALT,
         KRLD_VK_BACKSPACE,
         0,
         {Char(KRLD_KEY_VIRTUAL | KRLD_KEY_ALT, 0, KRLD_VK_BACKSPACE)}},
        {"Tab goes to the owner", KRLD_KEY_VIRTUAL, KRLD_VK_TAB, 0, {Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB)}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(ws->InputKey(step.flags, 0, step.virtualKey)) << step.reason;
        Pump();
        EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), step.selection) << step.reason;
        // Taken into a variable first, because the comparison and Describe both need the list and
        // a second take would come back empty.
        std::vector<Heard> got = TakeHeard();
        EXPECT_EQ(got, step.heard) << step.reason << ": heard " << Describe(got);
    }
}

// ---- Buttons ----

TEST_F(ControlsTest, PushButtonGivesItsOwnerACommand) {
    KrldWindow undo = Control(KRLD_CLASS_BUTTON, 102, KRLD_BS_PUSHBUTTON | KRLD_WS_TABSTOP, "~Undo");
    ASSERT_TRUE(ws->SetFocus(undo));
    // Space is given here as a keyboard gives it, with both the character and the virtual key. It
    // must press the button once and not once for each of the two flags.
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR, ' ', KRLD_VK_SPACE));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Command(102)}) << "Space on the focused button";
    // The same key with KRLD_KEY_UP added. If the release counted too, each stroke of Space would
    // give the owner two commands.
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR | KRLD_KEY_UP, ' ', KRLD_VK_SPACE));
    Pump();
    EXPECT_TRUE(TakeHeard().empty()) << "the release presses nothing";
    ASSERT_TRUE(ws->InputClick(undo));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Command(102)}) << "a click";
    // The answer 1 says that the press was carried out; a disabled or hidden button gives 0, as
    // HiddenOrDisabledButtonsTakeNoClick shows.
    EXPECT_EQ(Send(undo, KRLD_BM_CLICK), 1u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Command(102)}) << "a click sent by code";
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER)})
        << "Enter is the dialog's, which presses the default button";
    // After three presses the check state is still 0: a push button keeps no state between
    // presses.
    EXPECT_EQ(Send(undo, KRLD_BM_QUERY_CHECK), 0u);
}

TEST_F(ControlsTest, AHelpButtonAsksItsOwnerForHelp) {
    KrldWindow help = Control(KRLD_CLASS_BUTTON, 104, KRLD_BS_PUSHBUTTON | KRLD_BS_HELP | KRLD_WS_TABSTOP, "~Help");
    EXPECT_EQ(State(help).kind, KRLD_KIND_PUSHBUTTON);
    // The help request takes the place of the command. It carries the button's id in the first
    // parameter and 0 in the second, with no push button source as in Command.
    const Heard helpRequest{KRLD_MSG_HELP, 104, 0};
    ASSERT_TRUE(ws->InputClick(help));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{helpRequest}) << "a click asks for help, no command";
    ASSERT_TRUE(ws->SetFocus(help));
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR, ' ', KRLD_VK_SPACE));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{helpRequest}) << "Space too";
    // The focus is still on the button when it is disabled. The press is then sent by code, so it
    // is the button itself that refuses it, not the input path.
    ASSERT_TRUE(ws->EnableWindow(help, 0));
    EXPECT_EQ(Send(help, KRLD_BM_CLICK), 0u);
    EXPECT_TRUE(TakeHeard().empty()) << "disabled, it takes no press";
}

TEST_F(ControlsTest, ADoubleClickOnAButtonClicksAndTellsTheOwner) {
    // The four controls are placed so that none overlaps another: the buttons stand at y 10, 40
    // and 70 with a height of 20, and the list begins at x 150.
    KrldWindow undo = Control(KRLD_CLASS_BUTTON, 102, KRLD_BS_PUSHBUTTON, "~Undo");
    KrldWindow box = Control(KRLD_CLASS_BUTTON, 103, KRLD_BS_CHECKBOX, "~On", 10, 40);
    KrldWindow choice = Control(KRLD_CLASS_BUTTON, 105, KRLD_BS_CHOICE | KRLD_WS_GROUP, "~Fast", 10, 70);
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 106, 0, "", 150, 10);
    ASSERT_TRUE(ws->InputDoubleClick(undo));
    Pump();
    // A push button has no notice for a double click, so a quick pair of presses is not lost but
    // counts as two commands.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{Command(102), Command(102)})) << "the second press is a second command";
    ASSERT_TRUE(ws->InputDoubleClick(box));
    Pump();
    // A check box treats the presses differently: the first toggles it and gives the select
    // notice, the second only gives the double click notice. Were both to toggle, the box would
    // end up as it began.
    EXPECT_EQ(TakeHeard(),
              (std::vector<Heard>{Notice(103, KRLD_NOTIFY_SELECT, box), Notice(103, KRLD_NOTIFY_DOUBLE_CLICK, box)}));
    EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), KRLD_CHECK_ON) << "toggled once";
    ASSERT_TRUE(ws->InputDoubleClick(choice));
    Pump();
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{Notice(105, KRLD_NOTIFY_SELECT, choice),
                                               Notice(105, KRLD_NOTIFY_DOUBLE_CLICK, choice)}));
    EXPECT_FALSE(ws->InputDoubleClick(list)) << "only a button";
    ASSERT_TRUE(ws->EnableWindow(box, 0));
    EXPECT_FALSE(ws->InputDoubleClick(box)) << "a disabled button takes none";
    Pump();
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(ControlsTest, HiddenOrDisabledButtonsTakeNoClick) {
    struct Case {
        const char* reason;
        uint32_t style;
    };
    const Case cases[] = {
        {"push button", KRLD_BS_PUSHBUTTON}, {"check box", KRLD_BS_CHECKBOX}, {"choice button", KRLD_BS_CHOICE}};
    for (const Case& c : cases) {
        // Each kind of button is tried disabled (0) and then hidden (1), with a new button each
        // time so that no state is carried over.
        for (int hide = 0; hide < 2; ++hide) {
            KrldWindow button = Control(KRLD_CLASS_BUTTON, 200, c.style);
            if (hide) {
                ws->ShowWindow(button, 0);
            } else {
                ws->EnableWindow(button, 0);
            }
            // The click is sent by code and so goes past the checks of the input path. The button
            // has to look at its own state, answer 0, keep its check and tell no one.
            EXPECT_EQ(Send(button, KRLD_BM_CLICK), 0u) << c.reason << (hide ? " hidden" : " disabled");
            EXPECT_EQ(Send(button, KRLD_BM_QUERY_CHECK), 0u) << c.reason;
            EXPECT_TRUE(TakeHeard().empty()) << c.reason << (hide ? " hidden" : " disabled");
            ws->DestroyWindow(button);
        }
    }
}

// The boxes start at 0 and the expected list holds the state after each click. A check box goes 1,
// 0, 1; a 3-state box goes 1, 2, 0, 1, and its fourth click shows that the cycle closes.
TEST_F(ControlsTest, CheckBoxStates) {
    struct Case {
        const char* reason;
        uint32_t style;
        std::vector<KrldResult> afterClicks;
    };
    const Case cases[] = {
        {"a check box toggles", KRLD_BS_CHECKBOX, {1, 0, 1}},
        {"a 3-state box cycles", KRLD_BS_3STATE, {1, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        KrldWindow box = Control(KRLD_CLASS_BUTTON, 1006, c.style | KRLD_WS_TABSTOP);
        for (KrldResult expected : c.afterClicks) {
            ASSERT_TRUE(ws->InputClick(box));
            Pump();
            EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), expected) << c.reason;
            // One click gives one select notice whatever the new state is. The notice does not
            // carry the state, so an owner has to ask for it with KRLD_BM_QUERY_CHECK.
            EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1006, KRLD_NOTIFY_SELECT, box)}) << c.reason;
        }
        ws->DestroyWindow(box);
    }
}

TEST_F(ControlsTest, SetCheckGivesAnyStateWithoutNotifying) {
    // KRLD_BM_SET_CHECK answers with the state it replaced. The box starts at 0, so the calls
    // answer 0, then 2, then 1; the last one asks for state 3, which is unknown, and leaves the
    // box at 1.
    for (uint32_t style : {KRLD_BS_CHECKBOX, KRLD_BS_3STATE}) {
        KrldWindow box = Control(KRLD_CLASS_BUTTON, 1103, style);
        EXPECT_EQ(Send(box, KRLD_BM_SET_CHECK, KRLD_CHECK_INDETERMINATE), 0u) << "the previous state";
        EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), 2u);
        EXPECT_EQ(Send(box, KRLD_BM_SET_CHECK, KRLD_CHECK_ON), 2u);
        EXPECT_EQ(Send(box, KRLD_BM_SET_CHECK, 3), 1u) << "an unknown state is ignored";
        EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), 1u);
        EXPECT_TRUE(TakeHeard().empty()) << "setting notifies no one";
        ws->DestroyWindow(box);
    }
    // A two-state box can be put into state 2 by code though clicks never lead there. The way out
    // is fixed by this check: the next click clears the box and does not check it.
    KrldWindow box = Control(KRLD_CLASS_BUTTON, 1103, KRLD_BS_CHECKBOX);
    Send(box, KRLD_BM_SET_CHECK, KRLD_CHECK_INDETERMINATE);
    Send(box, KRLD_BM_CLICK);
    EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), 0u) << "a click takes an indeterminate check box to 0";
}

TEST_F(ControlsTest, ChoiceButtonsUncheckTheirGroupOnly) {
    // Group A: 1, 2, 3 (a text in between does not end it); group B: 4, 5.
    KrldWindow a1 = Control(KRLD_CLASS_BUTTON, 1, KRLD_BS_CHOICE | KRLD_WS_GROUP | KRLD_WS_TABSTOP);
    KrldWindow a2 = Control(KRLD_CLASS_BUTTON, 2, KRLD_BS_CHOICE);
    // Only a control with the group style starts a new group. This text has none, so the third
    // button still belongs with the first two.
    Control(KRLD_CLASS_TEXT, 0, 0, "between");
    KrldWindow a3 = Control(KRLD_CLASS_BUTTON, 3, KRLD_BS_CHOICE);
    KrldWindow b4 = Control(KRLD_CLASS_BUTTON, 4, KRLD_BS_CHOICE | KRLD_WS_GROUP | KRLD_WS_TABSTOP);
    KrldWindow b5 = Control(KRLD_CLASS_BUTTON, 5, KRLD_BS_CHOICE);
    const KrldWindow all[] = {a1, a2, a3, b4, b5};
    // Gives one digit per button in the order of all, so "01001" means that the second button of
    // group A and the second of group B are checked.
    auto checks = [&] {
        std::string states;
        for (KrldWindow button : all) states += std::to_string(Send(button, KRLD_BM_QUERY_CHECK));
        return states;
    };
    // One action and the state of all five buttons after it. The id is used only for the notice of
    // a click; a set leaves it 0 because no notice is expected.
    struct Step {
        const char* reason;
        KrldWindow button;
        bool click;
        uint16_t id;
        const char* checks;
    };
    // The states carry over from step to step. Checking the third button turns "01001" into
    // "00101": the second goes off, group B keeps its fifth. Every step looks at both groups, so a
    // change that spills over is seen at once.
    const Step steps[] = {
        {"a click checks", a2, true, 2, "01000"},
        {"another group is its own", b5, true, 5, "01001"},
        {"the last of group A unchecks the middle one", a3, true, 3, "00101"},
        {"the first of group A, which starts it", a1, true, 1, "10001"},
        {"the first of group B", b4, true, 4, "10010"},
        {"clicking a checked choice keeps it and still notifies", b4, true, 4, "10010"},
        {"a set also keeps the group to one", a2, false, 0, "01010"},
    };
    for (const Step& step : steps) {
        if (step.click) {
            ASSERT_TRUE(ws->InputClick(step.button));
            Pump();
            EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(step.id, KRLD_NOTIFY_SELECT, step.button)}) << step.reason;
        } else {
            // A set is silent but not without effect on others: it takes the check from the button
            // of its group that had it, just as a click does, here turning "10010" into "01010".
            Send(step.button, KRLD_BM_SET_CHECK, KRLD_CHECK_ON);
            EXPECT_TRUE(TakeHeard().empty()) << step.reason;
        }
        EXPECT_EQ(checks(), step.checks) << step.reason;
    }
}

TEST_F(ControlsTest, SpaceTogglesTheFocusedCheckBox) {
    KrldWindow box = Control(KRLD_CLASS_BUTTON, 1006, KRLD_BS_CHECKBOX | KRLD_WS_TABSTOP);
    ASSERT_TRUE(ws->SetFocus(box));
    // Here Space comes as a character alone, without the virtual key. The check box must know it
    // in this form as well as in the one with both flags.
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_CHAR, ' ', 0));
    Pump();
    EXPECT_EQ(Send(box, KRLD_BM_QUERY_CHECK), 1u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(1006, KRLD_NOTIFY_SELECT, box)});
    // Alt with a letter is no input for a check box. It goes on to the owner with flags and
    // character intact, and the box gives no notice.
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_CHAR | KRLD_KEY_ALT, 'p', 0));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Char(KRLD_KEY_CHAR | KRLD_KEY_ALT, 'p', 0)});
}

// ---- Entry field ----

TEST_F(ControlsTest, EntryFieldLimit) {
    const std::string forty(40, 'x');
    KrldWindow entry = Control(KRLD_CLASS_ENTRY, 3000, 0, forty.c_str());
    EXPECT_EQ(Text(entry), std::string(32, 'x')) << "a text given at creation obeys the default limit";
    // A step either sets the limit, with text left null, or sets the text, with limit left 0 and
    // unused; setLimit tells which. The shown text is what the field must hold afterwards.
    struct Step {
        const char* reason;
        bool setLimit;
        uint32_t limit;
        const char* text;
        const char* shown;
    };
    // The limit and the text stay from one step to the next. Limit 3 cuts "Monitor" to "Mon" for
    // good; widening it to 10 brings nothing back, it only lets the next text of 12 characters
    // keep its first 10.
    const Step steps[] = {
        {"a shorter text is kept", false, 0, "Monitor", "Monitor"},
        {"the limit cuts the current text", true, 3, nullptr, "Mon"},
        {"a longer text keeps the first limit characters", false, 0, "ABCDEF", "ABC"},
        {"a text of exactly the limit", false, 0, "XYZ", "XYZ"},
        {"a wider limit leaves the text", true, 10, nullptr, "XYZ"},
        {"the wider limit holds more", false, 0, "0123456789AB", "0123456789"},
        {"limit 0 empties it", true, 0, nullptr, ""},
    };
    for (const Step& step : steps) {
        if (step.setLimit) {
            // Setting a limit answers 1 even for 0, which is a real limit that allows no
            // characters and not a sign for "no limit".
            EXPECT_EQ(Send(entry, KRLD_EM_SET_LIMIT, step.limit), 1u) << step.reason;
        } else {
            EXPECT_TRUE(ws->SetWindowText(entry, step.text)) << step.reason;
        }
        EXPECT_EQ(Text(entry), step.shown) << step.reason;
        // The text is read a second way, through the window state, and both must give the
        // shortened text. Otherwise one reader could still see the characters that were cut off.
        EXPECT_STREQ(State(entry).text, step.shown) << step.reason;
    }
    EXPECT_TRUE(TakeHeard().empty()) << "text set by code notifies no one";
}

TEST_F(ControlsTest, EntryFieldTyping) {
    KrldWindow entry = Control(KRLD_CLASS_ENTRY, 3001, KRLD_WS_TABSTOP);
    // A limit of 3 lets the table reach a full field after three keys and then try a fourth.
    Send(entry, KRLD_EM_SET_LIMIT, 3);
    ASSERT_TRUE(ws->SetFocus(entry));
    // An entry field uses KRLD_NOTIFY_ENTER to say that its text changed; the list box uses the
    // same code for the Enter key. An owner has to know which control sent it before giving the
    // code a meaning.
    const Heard changed = Notice(3001, KRLD_NOTIFY_ENTER, entry);
    struct Step {
        const char* reason;
        uint32_t flags;
        uint32_t character;
        uint32_t virtualKey;
        const char* shown;
        std::vector<Heard> heard;
    };
    // The field goes "a", "a ", "a b", refuses 'c' and comes back to "a " with Backspace. The
    // notice is sent only when the text really changed, so the refused key is silent. Space has
    // both flags and is typed; Tab, Enter and Esc come as virtual keys only and are handed on.
    const std::vector<Step> steps = {
        {"a character", KRLD_KEY_CHAR, 'a', 0, "a", {changed}},
        {"Space", KRLD_KEY_CHAR | KRLD_KEY_VIRTUAL, ' ', KRLD_VK_SPACE, "a ", {changed}},
        {"up to the limit", KRLD_KEY_CHAR, 'b', 0, "a b", {changed}},
        {"a full field takes no more, quietly", KRLD_KEY_CHAR, 'c', 0, "a b", {}},
        {"Backspace", KRLD_KEY_VIRTUAL, 0, KRLD_VK_BACKSPACE, "a ", {changed}},
        {"Alt+character goes to the owner",
         KRLD_KEY_CHAR | KRLD_KEY_ALT,
         'u',
         0,
         "a ",
         {Char(KRLD_KEY_CHAR | KRLD_KEY_ALT, 'u', 0)}},
        {"Tab goes to the owner", KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB, "a ", {Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB)}},
        {"Enter goes to the owner",
         KRLD_KEY_VIRTUAL,
         0,
         KRLD_VK_ENTER,
         "a ",
         {Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER)}},
        {"Esc goes to the owner", KRLD_KEY_VIRTUAL, 0, KRLD_VK_ESC, "a ", {Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ESC)}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(ws->InputKey(step.flags, step.character, step.virtualKey)) << step.reason;
        Pump();
        EXPECT_EQ(Text(entry), step.shown) << step.reason;
        std::vector<Heard> got = TakeHeard();
        EXPECT_EQ(got, step.heard) << step.reason << ": heard " << Describe(got);
    }
}

// ---- Notebook ----

TEST_F(ControlsTest, NotebookRectanglesBothWays) {
    struct Case {
        const char* reason;
        uint32_t style;
        KrldRect page;
        KrldRect notebook;
    };
    // Rectangles read left, bottom, right, top, with y growing upwards. The plain notebook adds 4,
    // 20, 4 and 4 to the page on those sides, giving {-4, -20, 104, 104}. The second case adds 4,
    // 28, 60, 4 and the third 4, 52, 12, 36, whatever the size of the page.
    const Case cases[] = {
        {"plain", 0, {0, 0, 100, 100}, {-4, -20, 104, 104}},
        {"tabs right, back pages bottom right",
         KRLD_NBS_TABS_RIGHT | KRLD_NBS_BACKPAGES_BOTTOM_RIGHT | KRLD_NBS_STATUS_CENTRED,
         {10, 10, 310, 210},
         {6, -18, 370, 214}},
        {"tabbed, back pages top right",
         KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT | KRLD_NBS_TAB_TEXT_CENTRED | KRLD_NBS_STATUS_CENTRED,
         {0, 0, 300, 200},
         {-4, -52, 312, 236}},
    };
    for (const Case& c : cases) {
        KrldWindow notebook = Control(KRLD_CLASS_NOTEBOOK, 1100, c.style | KRLD_WS_TABSTOP);
        KrldRect rect = c.page;
        // The rectangle is changed in place. A second parameter of 1 turns a page area into the
        // notebook around it and 0 goes the other way. The notebook itself is 100 x 20 here, and
        // its size has no part in the result.
        ASSERT_EQ(Send(notebook, KRLD_NB_CALC_RECT, Ptr(&rect), 1), 1u) << c.reason;
        EXPECT_EQ(rect.left, c.notebook.left) << c.reason;
        EXPECT_EQ(rect.bottom, c.notebook.bottom) << c.reason;
        EXPECT_EQ(rect.right, c.notebook.right) << c.reason;
        EXPECT_EQ(rect.top, c.notebook.top) << c.reason;
        // Uses the result of the call before as its input, so the two directions must take exactly
        // the same margins to arrive back at the page.
        ASSERT_EQ(Send(notebook, KRLD_NB_CALC_RECT, Ptr(&rect), 0), 1u) << c.reason;
        EXPECT_EQ(rect.left, c.page.left) << c.reason << ": the reverse gives the page back";
        EXPECT_EQ(rect.bottom, c.page.bottom) << c.reason;
        EXPECT_EQ(rect.right, c.page.right) << c.reason;
        EXPECT_EQ(rect.top, c.page.top) << c.reason;
        EXPECT_EQ(Send(notebook, KRLD_NB_CALC_RECT, 0, 1), 0u) << "no rectangle";
        ws->DestroyWindow(notebook);
    }
}

TEST_F(ControlsTest, NotebookPagesStatusAndWindows) {
    KrldWindow notebook = Control(KRLD_CLASS_NOTEBOOK, 1100, KRLD_NBS_STATUS_CENTRED, "", 0, 0, 200, 150);
    // An append answers with the page's id, which is never 0 here and is what the later messages
    // take. KRLD_NB_QUERY_PAGE goes from a position, counted from 0, to that id.
    uint32_t first = static_cast<uint32_t>(Send(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE));
    uint32_t second = static_cast<uint32_t>(Send(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_STATUS));
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);
    EXPECT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE, 0), first);
    EXPECT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE, 1), second);
    EXPECT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE, 2), 0u);

    EXPECT_EQ(Send(notebook, KRLD_NB_SET_STATUS, first, Ptr("Page 1 of 3")), 1u);
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_STATUS, second, Ptr("Page 3 of 3")), 1u);
    // Both ids are above 0, so their sum plus 5 is larger than either and cannot be one of the two
    // pages.
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_STATUS, second + first + 5, Ptr("x")), 0u) << "no such page";
    // Refused without touching the text already set: the page info read further down still gives
    // "Page 1 of 3".
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_STATUS, first, 0), 0u) << "no text";

    // Page windows: children of the notebook, created hidden.
    KrldWindow one =
        ws->CreateWindow(notebook, KRLD_CLASS_GROUP, "one", 0, 0, 0, 10, 10, notebook, KRLD_TOP, 1101, nullptr);
    KrldWindow two =
        ws->CreateWindow(notebook, KRLD_CLASS_GROUP, "two", 0, 0, 0, 10, 10, notebook, KRLD_TOP, 1102, nullptr);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    // The windows are tied to the pages by id. From here on the notebook decides which of them is
    // visible.
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, first, one), 1u);
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, second, two), 1u);
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, 0, two), 0u) << "page id 0";
    // ForeignTo turns the handle into one of another process. This and the next two refusals must
    // leave the second page with the window it has, which the page info checks below.
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, second, winsystest::ForeignTo(two)), 0u)
        << "a window of another process";
    EXPECT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, second, two + 1000), 0u) << "no such window";

    KrldNotebookPage info{};
    ASSERT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE_INFO, first, Ptr(&info)), 1u);
    EXPECT_EQ(info.pageId, first);
    EXPECT_EQ(info.flags, KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE);
    EXPECT_EQ(info.window, one);
    EXPECT_STREQ(info.status, "Page 1 of 3");
    // The same structure is passed again for an unknown id. Only the answer 0 is checked, so its
    // contents after a failed query are not to be relied on.
    EXPECT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE_INFO, 999, Ptr(&info)), 0u);
    ASSERT_EQ(Send(notebook, KRLD_NB_QUERY_PAGE_INFO, second, Ptr(&info)), 1u);
    EXPECT_EQ(info.window, two) << "a refused window leaves the page's own";

    // The first page is on top: its window shown and sized to the page area
    // (200 x 150 less the plain margins 4, 20, 4, 4), the other hidden.
    EXPECT_TRUE(State(one).visible);
    EXPECT_FALSE(State(two).visible);
    // The place is relative to the notebook: left 4, bottom 20, right 200 - 4 = 196 and top 150 -
    // 4 = 146. The window was created as 10 x 10, so these numbers can come only from the autosize
    // flag.
    KrldRect placed = State(one).rect;
    EXPECT_EQ(placed.left, 4);
    EXPECT_EQ(placed.bottom, 20);
    EXPECT_EQ(placed.right, 196);
    EXPECT_EQ(placed.top, 146);

    // Turning hides the old page's window and shows the new one. Both are checked, since two
    // visible pages would cover each other.
    EXPECT_EQ(Send(notebook, KRLD_NB_TURN_TO_PAGE, second), 1u);
    EXPECT_FALSE(State(one).visible);
    EXPECT_TRUE(State(two).visible);
    EXPECT_EQ(State(two).rect.right - State(two).rect.left, 10) << "a page without autosize keeps its size";
    EXPECT_EQ(Send(notebook, KRLD_NB_TURN_TO_PAGE, 12345), 0u);
    EXPECT_TRUE(State(two).visible) << "a failed turn keeps the page";

    // Keys turn pages when the notebook has the focus.
    ASSERT_TRUE(ws->SetFocus(notebook));
    // Left goes back one page and Page Down goes on one. Neither is handed to the owner, and the
    // turn itself is not announced, as the empty list below shows.
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_LEFT));
    Pump();
    EXPECT_TRUE(State(one).visible);
    EXPECT_FALSE(State(two).visible);
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_PAGE_DOWN));
    Pump();
    EXPECT_FALSE(State(one).visible);
    EXPECT_TRUE(State(two).visible);
    EXPECT_TRUE(TakeHeard().empty());
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB));
    Pump();
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Char(KRLD_KEY_VIRTUAL, 0, KRLD_VK_TAB)});
}

TEST_F(ControlsTest, NotebookSizeLaysTheTopPageOutAgain) {
    KrldWindow notebook =
        Control(KRLD_CLASS_NOTEBOOK, 1100, KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT, "", 0, 0, 100, 100);
    uint32_t page = static_cast<uint32_t>(Send(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_AUTOSIZE));
    KrldWindow window =
        ws->CreateWindow(notebook, KRLD_CLASS_GROUP, "", 0, 0, 0, 1, 1, notebook, KRLD_TOP, 1101, nullptr);
    // Tying the window to the page lays it out for a notebook of 100 x 100 first. The numbers
    // checked below fit only the new size, so they prove a second layout.
    ASSERT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, page, window), 1u);
    // KRLD_POS_SIZE asks for the size alone. The new page area runs to 400 - 12 = 388 on the right
    // and 300 - 36 = 264 at the top, while left and bottom keep their margins.
    ASSERT_TRUE(ws->SetWindowPos(notebook, 0, 0, 0, 400, 300, KRLD_POS_SIZE));
    // Tabbed with back pages top right: margins 4, 52, 12, 36.
    KrldRect placed = State(window).rect;
    EXPECT_EQ(placed.left, 4);
    EXPECT_EQ(placed.bottom, 52);
    EXPECT_EQ(placed.right, 388);
    EXPECT_EQ(placed.top, 264);
    // Sends the placed area back through the calculation. Getting 0, 0, 400, 300 shows that the
    // layout and KRLD_NB_CALC_RECT use the same margins.
    KrldRect rect{placed.left, placed.bottom, placed.right, placed.top};
    ASSERT_EQ(Send(notebook, KRLD_NB_CALC_RECT, Ptr(&rect), 1), 1u);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 0);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.top, 300) << "the page area grows back to the notebook";
}

// ---- Dialogs and threads ----

TEST_F(ControlsTest, ATemplatesControlsStartInTheirStates) {
    // The template covers the starting states: two checked choices in one group, a checked 3-state
    // box that starts a group of its own, a text of 40 characters, a hidden and a disabled button,
    // and a default button for the Enter key.
    const std::string resource = WriteResource("controls.res", R"([dialogs."500"]
width = 300
height = 200
controls = [
  { id = 501, kind = "choice", text = "~Fast", x = 10, y = 170, width = 80, height = 16, group = true, tabstop = true, checked = true },
  { id = 502, kind = "choice", text = "~Slow", x = 10, y = 150, width = 80, height = 16, checked = true },
  { id = 503, kind = "3state", text = "~Palette", x = 10, y = 130, width = 80, height = 16, group = true, tabstop = true, checked = true },
  { id = 504, kind = "entry", text = "0123456789012345678901234567890123456789", x = 10, y = 100, width = 200, height = 16, tabstop = true },
  { id = 505, kind = "button", text = "~Hidden", x = 10, y = 70, width = 60, height = 20, hidden = true },
  { id = 506, kind = "default-button", text = "OK", x = 80, y = 10, width = 60, height = 20, tabstop = true },
  { id = 507, kind = "button", text = "Off", x = 150, y = 10, width = 60, height = 20, disabled = true },
  { id = 508, kind = "listbox", x = 150, y = 40, width = 100, height = 60, tabstop = true },
]
)");
    KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, DialogProcedure, resource.c_str(), 500, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(ws->ShowWindow(dialog, 1));  // keys go only to a dialog on the screen
    // Looks a control up by its id each time, so the checks can name the controls as the template
    // does.
    auto control = [&](uint16_t id) { return ws->WindowFromId(dialog, id); };
    // Both choices are marked as checked, but a group holds one. Since 502 comes after 501, its
    // check takes away the first one's; 503 is outside the group and keeps its own.
    EXPECT_EQ(Send(control(501), KRLD_BM_QUERY_CHECK), 0u) << "the later checked choice of the group wins";
    EXPECT_EQ(Send(control(502), KRLD_BM_QUERY_CHECK), 1u);
    EXPECT_EQ(Send(control(503), KRLD_BM_QUERY_CHECK), 1u);
    EXPECT_EQ(Text(control(504)), "01234567890123456789012345678901") << "the default limit of 32";
    EXPECT_EQ(Send(control(505), KRLD_BM_CLICK), 0u) << "hidden";
    EXPECT_EQ(Send(control(507), KRLD_BM_CLICK), 0u) << "disabled";
    // Covers the loading as well as the two refused clicks: the starting checks and the shortened
    // text gave the dialog procedure no notice.
    EXPECT_TRUE(TakeHeard().empty());

    // Enter in the entry field goes to the dialog, which presses its default button.
    ASSERT_TRUE(ws->SetFocus(control(504)));
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER));
    Pump();
    // The command comes from 506 though the focus was on 504. The entry field hands the Enter on,
    // DialogProcedure leaves it to the default processing, and that presses the default button.
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Command(506)});
    // Enter in the list is noticed by the list and then presses it too.
    ASSERT_TRUE(ws->SetFocus(control(508)));
    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_ENTER));
    Pump();
    // The order is part of the rule: the list gives its own notice before it hands the key on, so
    // the owner can act on the chosen item before the dialog's button is pressed.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{Notice(508, KRLD_NOTIFY_ENTER, control(508)), Command(506)}));
    ws->DestroyWindow(dialog);
}

TEST_F(ControlsTest, AWorkerThreadFillsAListOnTheOwnersThread) {
    // A page's worker fills and selects a list by sends from its own thread;
    // the list carries them out, and notifies the owner, on the owner's thread.
    KrldWindow list = Control(KRLD_CLASS_LISTBOX, 3256, 0);
    // Written by the worker and read by the main thread, hence atomic. The results need no such
    // care: only the worker touches them until join has returned.
    std::atomic<bool> done{false};
    std::vector<KrldResult> results;
    std::thread worker([&] {
        // The worker sets up an anchor and a queue of its own before its first send and gives them
        // back in reverse order at the end.
        KrldAnchor workerAnchor = ws->Initialize();
        KrldQueue workerQueue = ws->CreateQueue(workerAnchor);
        results.push_back(ws->SendMessage(list, KRLD_LM_DELETE_ALL, 0, 0));
        for (const char* item : {"Monitor A", "Monitor B", "Monitor C"}) {
            results.push_back(ws->SendMessage(list, KRLD_LM_APPEND, Ptr(item), 0));
        }
        results.push_back(ws->SendMessage(list, KRLD_LM_SEARCH, 0, Ptr("Monitor B")));
        // The index found by the search is passed straight on. The last element is read before the
        // new answer is added, so the selection gets 1, the place of "Monitor B".
        results.push_back(ws->SendMessage(list, KRLD_LM_SELECT, results.back(), 1));
        ws->DestroyQueue(workerQueue);
        ws->Terminate(workerAnchor);
        // Set last, after the worker has given back its queue, so the main thread keeps pumping
        // until there is nothing left that could wait for it.
        done = true;
    });
    // Clearing here loses nothing even though the worker is already running: its sends are carried
    // out on this thread, which handles none before PumpUntil.
    heardOn.clear();
    // The pumping has to come before the join. The worker waits in each send until this thread
    // carries it out, so joining first would leave both waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    // In order: the delete on an empty list succeeds with 1, the appends give the indexes 0, 1 and
    // 2, the search finds 1 and the selection answers 1.
    EXPECT_EQ(results, (std::vector<KrldResult>{1, 0, 1, 2, 1, 1}));
    EXPECT_EQ(Send(list, KRLD_LM_QUERY_SELECTION), 1u);
    EXPECT_EQ(TakeHeard(), std::vector<Heard>{Notice(3256, KRLD_NOTIFY_SELECT, list)});
    // Exactly one entry, this thread's: the selection was announced once and not on the worker's
    // thread, though the worker sent the message.
    EXPECT_EQ(heardOn, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(ControlsTest, DisabledOrHiddenControlsTakeNoKeys) {
    // The focus can be left on a control that is then disabled or hidden:
    // the input path gives it no key then, and a key that reaches it all
    // the same (posted by code) changes nothing and goes to the owner.
    // Each case reads back the one thing its key would have changed.
    KrldWindow pageWindow = 0;
    struct Case {
        const char* reason;
        const char* className;
        uint32_t style;
        uint32_t flags;
        uint32_t character;
        uint32_t virtualKey;
        // Reads the state that the key would change, as text, so that one comparison serves all
        // classes. The functions take the fixture and pageWindow by reference and so see the page
        // window of the current round, not the one from when the table was built.
        std::function<std::string(KrldWindow)> shows;
    };
    // The push button keeps no state to read, so its function gives a fixed text; for it the proof
    // is that the owner hears the character and no command. The notebook is judged by whether its
    // first page's window is still visible, as Right would turn to the second page.
    const Case cases[] = {
        {"list box, Down", KRLD_CLASS_LISTBOX, 0, KRLD_KEY_VIRTUAL, 0, KRLD_VK_DOWN,
         [&](KrldWindow c) { return std::to_string(static_cast<intptr_t>(Send(c, KRLD_LM_QUERY_SELECTION))); }},
        {"check box, Space", KRLD_CLASS_BUTTON, KRLD_BS_CHECKBOX, KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR, ' ', KRLD_VK_SPACE,
         [&](KrldWindow c) { return std::to_string(Send(c, KRLD_BM_QUERY_CHECK)); }},
        {"push button, Space", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON, KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR, ' ',
         KRLD_VK_SPACE, [&](KrldWindow) { return std::string("no command"); }},
        {"entry field, a character", KRLD_CLASS_ENTRY, 0, KRLD_KEY_CHAR, 'a', 0, [&](KrldWindow c) { return Text(c); }},
        {"notebook, Right", KRLD_CLASS_NOTEBOOK, 0, KRLD_KEY_VIRTUAL, 0, KRLD_VK_RIGHT,
         [&](KrldWindow) { return std::to_string(State(pageWindow).visible); }},
    };
    for (const Case& c : cases) {
        for (bool hide : {false, true}) {
            const std::string reason = std::string(c.reason) + (hide ? ", hidden" : ", disabled");
            KrldWindow control = Control(c.className, 40, c.style);
            // The preparation is the same for every class. The two items give the list's Down key
            // something to select, and the two pages give the notebook's Right key somewhere to
            // go.
            Send(control, KRLD_LM_APPEND, Ptr("a"));
            Send(control, KRLD_LM_APPEND, Ptr("b"));
            KrldParam firstPage = Send(control, KRLD_NB_APPEND_PAGE, 0);
            Send(control, KRLD_NB_APPEND_PAGE, 0);
            pageWindow = ws->CreateWindow(owner_, KRLD_CLASS_GROUP, "", 0, 0, 0, 10, 10, owner_, KRLD_TOP, 41, nullptr);
            Send(control, KRLD_NB_SET_PAGE_WINDOW, firstPage, pageWindow);
            const std::string before = c.shows(control);
            // The focus is set while the control still takes input and only then is the control
            // hidden or disabled. This order makes the situation under test: a control that lost
            // its input but was given the focus before.
            ASSERT_TRUE(ws->SetFocus(control)) << reason;
            if (hide) {
                ws->ShowWindow(control, 0);
            } else {
                ws->EnableWindow(control, 0);
            }
            // Drops whatever the owner heard during the preparation, so the list below holds only
            // what the key caused.
            TakeHeard();
            EXPECT_FALSE(ws->InputKey(c.flags, c.character, c.virtualKey)) << reason << ": a person cannot type there";
            // Posting by code goes round the refusal of the input path just checked. The second
            // parameter is packed as in Char; the shift binds tighter than the bitwise or, so no
            // brackets are needed.
            ASSERT_TRUE(ws->PostMessage(control, KRLD_MSG_CHAR, c.flags, c.character | c.virtualKey << 16)) << reason;
            Pump();
            std::vector<Heard> got = TakeHeard();
            EXPECT_EQ(got, std::vector<Heard>{Char(c.flags, c.character, c.virtualKey)})
                << reason << ": heard " << Describe(got);
            EXPECT_EQ(c.shows(control), before) << reason;
            // The page window is a child of the owner and would outlive the control, so both are
            // removed before the ids 40 and 41 are used again.
            ws->DestroyWindow(control);
            ws->DestroyWindow(pageWindow);
        }
    }
}

// A notebook page: records which page heard a command, and swallows it.
std::vector<std::pair<KrldWindow, KrldParam>> pageCommands;
KrldResult PageProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_COMMAND) {
        // The window is recorded along with the id because the pages come from one template: their
        // buttons all have the id 611, and only the handle tells which page was pressed.
        pageCommands.emplace_back(window, first);
        return 0;
    }
    return table->DefaultDialogProc(window, message, first, second);
}

TEST_F(ControlsTest, KeysGoToTheTopPageOfANotebookNotToAHiddenOne) {
    const std::string resource = WriteResource("pages.res", R"([dialogs."600"]
width = 300
height = 200
controls = [
  { id = 601, kind = "notebook", x = 0, y = 0, width = 300, height = 200, tabstop = true },
]

[dialogs."610"]
width = 200
height = 100
controls = [
  { id = 611, kind = "button", text = "~Press", x = 10, y = 10, width = 60, height = 20, tabstop = true },
]
)");
    // This list is not part of what SetUp clears, so the test empties it itself.
    pageCommands.clear();
    const KrldWindow main = ws->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, DialogProcedure, resource.c_str(), 600, nullptr);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(ws->ShowWindow(main, 1));
    const KrldWindow notebook = ws->WindowFromId(main, 601);
    const KrldParam first = Send(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_AUTOSIZE);
    const KrldParam second = Send(notebook, KRLD_NB_APPEND_PAGE, KRLD_PAGE_AUTOSIZE);
    // Loaded as the settings notebook loads its pages: each takes the first
    // focus at its load, the last one loaded ends up hidden.
    const KrldWindow page1 = ws->LoadDialog(notebook, notebook, PageProcedure, resource.c_str(), 610, nullptr);
    // The first page's window is tied before the second is loaded. The second page then finds its
    // place behind a top page that already has a window.
    ASSERT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, first, page1), 1u);
    const KrldWindow page2 = ws->LoadDialog(notebook, notebook, PageProcedure, resource.c_str(), 610, nullptr);
    ASSERT_EQ(Send(notebook, KRLD_NB_SET_PAGE_WINDOW, second, page2), 1u);
    ASSERT_EQ(State(page1).visible, 1) << "page 1 is on top";
    ASSERT_EQ(State(page2).visible, 0);
    // Loading page 2 took the focus to its button, and tying it to the page that is not on top hid
    // it. The focus must not stay behind there, or the next key would go to a button that no one
    // can see.
    EXPECT_EQ(ws->QueryFocus(), ws->WindowFromId(page1, 611)) << "the focus left the hidden page for the top one";

    ASSERT_TRUE(ws->InputKey(KRLD_KEY_VIRTUAL | KRLD_KEY_CHAR, ' ', KRLD_VK_SPACE));
    Pump();
    // A single entry is expected: the button gives its command to its own page, and PageProcedure
    // swallows it, so it is recorded once.
    EXPECT_EQ(pageCommands, (std::vector<std::pair<KrldWindow, KrldParam>>{{page1, 611}}))
        << "Space pressed page 1's button, not page 2's";

    // A page loaded while another top-level window has the focus leaves it there.
    ASSERT_TRUE(ws->SetFocus(owner_));
    // This page is loaded into the notebook but never tied to one of its pages. The load alone is
    // the point: it may take the focus only when no other top-level window has it, and the active
    // window must stay as well.
    const KrldWindow page3 = ws->LoadDialog(notebook, notebook, PageProcedure, resource.c_str(), 610, nullptr);
    ASSERT_NE(page3, 0u);
    EXPECT_EQ(ws->QueryFocus(), owner_);
    EXPECT_EQ(ws->QueryActiveWindow(), owner_);
    ws->DestroyWindow(main);
}

}  // namespace
