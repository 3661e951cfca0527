// The controls' logic without any window: the list box's selection and
// search, the buttons' check states, the entry field's editing and the
// notebook's pages and margins. Each answer is checked as the value the
// control acts on (a result, and whether the owner is told).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/winsys/controls/button_model.h"
#include "platform/winsys/controls/entry_model.h"
#include "platform/winsys/controls/list_model.h"
#include "platform/winsys/controls/notebook_model.h"

namespace {

using namespace winsys::controls;

// Builds a key message that carries only a virtual key; the character field keeps its default even
// if extraFlags adds KRLD_KEY_CHAR. Mind the two similar names: KRLD_VK_UP is the arrow key,
// KRLD_KEY_UP the flag for a release.
Key VirtualKey(uint32_t virtualKey, uint32_t extraFlags = 0) {
    Key key;
    key.flags = KRLD_KEY_VIRTUAL | extraFlags;
    key.virtualKey = virtualKey;
    return key;
}

Key CharKey(char character, uint32_t extraFlags = 0) {
    Key key;
    key.flags = KRLD_KEY_CHAR | extraFlags;
    // Where plain char is signed, '\xE9' is -23 and would be sign-extended in a wider field; the
    // cast keeps it at 233.
    key.character = static_cast<unsigned char>(character);
    return key;
}

// An item's position equals its index in the vector, and nothing is selected yet.
ListModel ListOf(const std::vector<std::string>& items) {
    ListModel list;
    for (const std::string& item : items) list.Append(item.c_str());
    return list;
}

// ---- List box ----

TEST(ListModelTest, AppendGivesPositionsInInsertionOrder) {
    // An empty string is an item like others, but a null pointer is refused and adds nothing,
    // which is why the count stays at 3 after four calls. Deleting all items starts the positions
    // at 0 again.
    ListModel list;
    EXPECT_EQ(list.Append("640 x 480"), 0);
    EXPECT_EQ(list.Append("800 x 600"), 1);
    EXPECT_EQ(list.Append(""), 2);
    EXPECT_EQ(list.Append(nullptr), LIST_ERROR);
    EXPECT_EQ(list.Count(), 3u);
    list.DeleteAll();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Append("again"), 0);
}

// The expected value keeps two kinds of failure apart: LIST_NONE when a valid search finds
// nothing, LIST_ERROR when the call itself is wrong, by a null text or a start out of range.
struct SearchCase {
    const char* reason;
    int64_t start;
    const char* text;
    int32_t expected;
};

TEST(ListModelTest, SearchMatchesWholeTextCaseSensitive) {
    // "75" stands at 2 and at 4 so that the start matters: from 0 the answer is 2, from 3 it is 4.
    // The answer counts from the top of the list, not from the start. With five items the valid
    // starts are 0 to 4.
    const std::vector<std::string> items = {"60", "72", "75", "Default", "75"};
    const SearchCase cases[] = {
        {"first item", 0, "60", 0},
        {"a later item", 0, "Default", 3},
        {"the first of two equal items", 0, "75", 2},
        {"case counts", 0, "default", LIST_NONE},
        {"a prefix is not the whole text", 0, "7", LIST_NONE},
        {"a longer text is not the whole text", 0, "600", LIST_NONE},
        {"the empty text matches no item", 0, "", LIST_NONE},
        {"a null text is an error", 0, nullptr, LIST_ERROR},
        {"a start inside the list searches from there", 3, "75", 4},
        {"a start past every match finds none", 4, "60", LIST_NONE},
        {"a start at the count is out of range", 5, "60", LIST_ERROR},
        {"a negative start is out of range", -1, "60", LIST_ERROR},
    };
    ListModel list = ListOf(items);
    for (const SearchCase& c : cases) EXPECT_EQ(list.Search(c.start, c.text), c.expected) << c.reason;
}

TEST(ListModelTest, SearchInAnEmptyList) {
    // Start 0 equals the count here and is still valid, unlike start 5 in the list of five above.
    // A range check of the plain form "start < count" would break this case.
    ListModel list;
    EXPECT_EQ(list.Search(0, "x"), LIST_NONE) << "start 0 is always allowed";
    EXPECT_EQ(list.Search(0, nullptr), LIST_ERROR);
    EXPECT_EQ(list.Search(1, "x"), LIST_ERROR);
}

// The two answers are separate because a call can succeed without news for the owner: deselecting
// an item that is not selected is done, yet notifies no one. A refused call has both false and
// leaves the selection alone.
struct SelectStep {
    const char* reason;
    int32_t position;
    bool select;
    bool done;
    bool notify;
    int32_t selectionAfter;
};

// The steps run on one list, so each starts from the selection the step before it left. Moving or
// inserting a row changes what the rows after it have to expect.
TEST(ListModelTest, SelectChangesAndNotifies) {
    const SelectStep steps[] = {
        {"nothing is selected at first; selecting notifies", 1, true, true, true, 1},
        {"the selected item again still notifies", 1, true, true, true, 1},
        {"another item replaces the selection", 2, true, true, true, 2},
        {"deselecting an item that is not selected changes nothing", 0, false, true, false, 2},
        {"deselecting the selected item leaves none", 2, false, true, true, LIST_NONE},
        {"a position at the count is out of range", 3, true, false, false, LIST_NONE},
        {"selecting no item with none selected notifies no one", LIST_NONE, true, true, false, LIST_NONE},
        {"select again", 0, true, true, true, 0},
        {"an out-of-range deselect leaves the selection", 7, false, false, false, 0},
        {"another negative position is out of range", -2, true, false, false, 0},
        {"deselecting no item is out of range", LIST_NONE, false, false, false, 0},
        {"selecting no item clears the selection and notifies", LIST_NONE, true, true, true, LIST_NONE},
    };
    // Three items make 0 to 2 the valid positions. LIST_NONE is accepted only together with select
    // true, where it clears the selection; with select false it is refused like any other position
    // outside the list.
    ListModel list = ListOf({"a", "b", "c"});
    EXPECT_EQ(list.Selection(), LIST_NONE);
    for (const SelectStep& step : steps) {
        ListSelect result = list.Select(step.position, step.select);
        EXPECT_EQ(result.done, step.done) << step.reason;
        EXPECT_EQ(result.notify, step.notify) << step.reason;
        EXPECT_EQ(list.Selection(), step.selectionAfter) << step.reason;
    }
    list.DeleteAll();
    EXPECT_EQ(list.Selection(), LIST_NONE) << "deleting all items drops the selection";
}

struct ItemTextCase {
    const char* reason;
    int32_t position;
    uint32_t size;
    uint32_t length;
    const char* text;
};

// The size counts the terminator. "1024 x 768" has ten characters, so size 11 holds it whole, size
// 10 leaves nine of them, and size 1 leaves the empty string.
TEST(ListModelTest, ItemTextCutsToTheBuffer) {
    const ItemTextCase cases[] = {
        {"the whole text fits", 0, 16, 9, "1024 x 768"},
        {"exactly room for the text and its terminator", 0, 11, 10, "1024 x 768"},
        {"cut one short", 0, 10, 9, "1024 x 76"},
        {"room for the terminator only", 0, 1, 0, ""},
        {"an empty item", 1, 8, 0, ""},
        {"past the end", 2, 8, 0, ""},
        {"negative", -1, 8, 0, ""},
    };
    ListModel list = ListOf({"1024 x 768", ""});
    for (const ItemTextCase& c : cases) {
        char buffer[32];
        // Without the filling, a terminator the model forgot to write could go unseen. It also
        // shows that a position outside the list still writes an empty string into the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        // The return value is the number of characters copied, not the length of the item: the cut
        // to size 10 answers 9.
        EXPECT_EQ(list.ItemText(c.position, buffer, c.size), std::strlen(c.text)) << c.reason;
        EXPECT_STREQ(buffer, c.text) << c.reason;
    }
    EXPECT_EQ(list.ItemText(0, nullptr, 8), 0u);
    // Size 0 has no room even for the terminator, so a single byte is enough to show that nothing
    // is written.
    char untouched = 'x';
    EXPECT_EQ(list.ItemText(0, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x') << "a buffer of size 0 is not written";
}

// IGNORED means that the list uses up the key though nothing changes, while NOT_MINE hands it on
// to the dialog. A wrong choice between the two either swallows a dialog key or lets an arrow at
// the list's end act elsewhere.
struct ListKeyCase {
    const char* reason;
    size_t items;
    int32_t selectedBefore;
    Key key;
    ListKey outcome;
    int32_t selectedAfter;
};

// The selection stops at both ends and does not wrap. Releases differ by key: a released arrow is
// IGNORED, but a released Enter is NOT_MINE. Alt or Ctrl with a key the list otherwise uses makes
// it the dialog's.
TEST(ListModelTest, KeysMoveTheSelection) {
    const ListKeyCase cases[] = {
        {"Down moves to the next", 3, 0, VirtualKey(KRLD_VK_DOWN), ListKey::SELECTED, 1},
        {"Up moves to the previous", 3, 2, VirtualKey(KRLD_VK_UP), ListKey::SELECTED, 1},
        {"Down with none selected takes the first", 3, LIST_NONE, VirtualKey(KRLD_VK_DOWN), ListKey::SELECTED, 0},
        {"Up with none selected takes the first", 3, LIST_NONE, VirtualKey(KRLD_VK_UP), ListKey::SELECTED, 0},
        {"Home takes the first", 3, 2, VirtualKey(KRLD_VK_HOME), ListKey::SELECTED, 0},
        {"End takes the last", 3, 0, VirtualKey(KRLD_VK_END), ListKey::SELECTED, 2},
        {"Up on the first moves nothing and does not notify", 3, 0, VirtualKey(KRLD_VK_UP), ListKey::IGNORED, 0},
        {"Down on the last moves nothing", 3, 2, VirtualKey(KRLD_VK_DOWN), ListKey::IGNORED, 2},
        {"Home on the first moves nothing", 3, 0, VirtualKey(KRLD_VK_HOME), ListKey::IGNORED, 0},
        {"an empty list keeps its keys", 0, LIST_NONE, VirtualKey(KRLD_VK_DOWN), ListKey::IGNORED, LIST_NONE},
        {"a released key does nothing", 3, 0, VirtualKey(KRLD_VK_DOWN, KRLD_KEY_UP), ListKey::IGNORED, 0},
        {"Enter is noticed", 3, 1, VirtualKey(KRLD_VK_ENTER), ListKey::ENTERED, 1},
        {"a released Enter goes on to the dialog", 3, 1, VirtualKey(KRLD_VK_ENTER, KRLD_KEY_UP), ListKey::NOT_MINE, 1},
        {"Alt+Down belongs to the dialog", 3, 0, VirtualKey(KRLD_VK_DOWN, KRLD_KEY_ALT), ListKey::NOT_MINE, 0},
        {"Ctrl+Home belongs to the dialog", 3, 2, VirtualKey(KRLD_VK_HOME, KRLD_KEY_CTRL), ListKey::NOT_MINE, 2},
        {"Tab belongs to the dialog", 3, 0, VirtualKey(KRLD_VK_TAB), ListKey::NOT_MINE, 0},
        {"Alt+Backspace belongs to the dialog", 3, 0, VirtualKey(KRLD_VK_BACKSPACE, KRLD_KEY_ALT), ListKey::NOT_MINE,
         0},
        {"a character belongs to the dialog", 3, 0, CharKey('a'), ListKey::NOT_MINE, 0},
    };
    for (const ListKeyCase& c : cases) {
        // A fresh list for each row keeps the rows independent, so they can be reordered freely,
        // unlike the steps of the selection test.
        ListModel list;
        for (size_t i = 0; i < c.items; ++i) list.Append(std::to_string(i).c_str());
        if (c.selectedBefore != LIST_NONE) list.Select(c.selectedBefore, true);
        EXPECT_EQ(list.OnKey(c.key), c.outcome) << c.reason;
        // Checked for the IGNORED and NOT_MINE rows too, so a key that is passed on may not move
        // the selection on the way.
        EXPECT_EQ(list.Selection(), c.selectedAfter) << c.reason;
    }
}

// ---- Buttons ----

TEST(ButtonModelTest, StyleGivesTypeAndKind) {
    // Only the button type within the style counts: the default flag and the window style bits
    // change neither answer. A three-state button has a type of its own but shares the check box's
    // kind, and a type value that is not known falls back to a push button.
    struct Case {
        uint32_t style;
        ButtonType type;
        uint32_t kind;
    };
    const Case cases[] = {
        {KRLD_BS_PUSHBUTTON, ButtonType::PUSH, KRLD_KIND_PUSHBUTTON},
        {KRLD_BS_PUSHBUTTON | KRLD_BS_DEFAULT, ButtonType::PUSH, KRLD_KIND_PUSHBUTTON},
        {KRLD_BS_CHECKBOX, ButtonType::CHECK, KRLD_KIND_CHECKBOX},
        {KRLD_BS_3STATE, ButtonType::THREE_STATE, KRLD_KIND_CHECKBOX},
        {KRLD_BS_CHOICE | KRLD_WS_GROUP | KRLD_WS_TABSTOP | KRLD_WS_VISIBLE, ButtonType::CHOICE, KRLD_KIND_CHOICE},
        {0x00FFu, ButtonType::PUSH, KRLD_KIND_PUSHBUTTON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonTypeOf(c.style), c.type) << c.style;
        EXPECT_EQ(ButtonKindOf(c.style), c.kind) << c.style;
    }
}

// A check box goes 0, 1, 0 and a three-state button 0, 1, 2, 0. A check box in state 2 goes to 0,
// so the step is not simply "add one". A choice button stays at 1 when clicked again, since a
// click does not clear it.
TEST(ButtonModelTest, ClickCyclesTheState) {
    struct Case {
        ButtonType type;
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {ButtonType::CHECK, 0, 1},       {ButtonType::CHECK, 1, 0},       {ButtonType::CHECK, 2, 0},
        {ButtonType::THREE_STATE, 0, 1}, {ButtonType::THREE_STATE, 1, 2}, {ButtonType::THREE_STATE, 2, 0},
        {ButtonType::CHOICE, 0, 1},      {ButtonType::CHOICE, 1, 1},
    };
    for (const Case& c : cases) {
        // A scoped enum does not convert to a number by itself, so the type is cast for the
        // message.
        EXPECT_EQ(StateAfterClick(c.type, c.before), c.after) << static_cast<int>(c.type) << " from " << c.before;
    }
}

// The highest state depends on the type: 2 for a check box and a three-state button, 1 for a
// choice button, and none at all for a push button. A check box takes 2 although a click does not
// lead there. 0xFFFFFFFF is what -1 becomes as uint32_t and has to be refused.
TEST(ButtonModelTest, WhichStatesASetGives) {
    struct Case {
        ButtonType type;
        uint32_t state;
        bool accepted;
    };
    const Case cases[] = {
        {ButtonType::CHECK, 0, true},       {ButtonType::CHECK, 1, true},
        {ButtonType::CHECK, 2, true},       {ButtonType::CHECK, 3, false},
        {ButtonType::THREE_STATE, 2, true}, {ButtonType::THREE_STATE, 0xFFFFFFFFu, false},
        {ButtonType::CHOICE, 1, true},      {ButtonType::CHOICE, 2, false},
        {ButtonType::PUSH, 0, false},       {ButtonType::PUSH, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AcceptsCheckState(c.type, c.state), c.accepted) << static_cast<int>(c.type) << " " << c.state;
    }
}

// ---- Entry field ----

struct EditCase {
    const char* reason;
    std::string before;
    // The most characters the field may hold; 0 is a valid limit that lets nothing in.
    uint32_t limit;
    Key key;
    // UNCHANGED means that the field keeps the key though the text stays as it was; NOT_MINE
    // leaves the key to the dialog.
    EntryKey outcome;
    std::string after;
};

// A full field answers UNCHANGED and not NOT_MINE: with "abc" and limit 3, a typed d is dropped
// but does not reach the dialog. Space flagged as both virtual key and character adds one space,
// not two, even though the character field was left at its default.
TEST(EntryModelTest, KeysEditWithinTheLimit) {
    const EditCase cases[] = {
        {"a character is appended", "ab", 32, CharKey('c'), EntryKey::CHANGED, "abc"},
        {"Space as a virtual key is a space", "ab", 32, VirtualKey(KRLD_VK_SPACE), EntryKey::CHANGED, "ab "},
        {"Space with both fields", "ab", 32, VirtualKey(KRLD_VK_SPACE, KRLD_KEY_CHAR), EntryKey::CHANGED, "ab "},
        {"the field full keeps the key but not the character", "abc", 3, CharKey('d'), EntryKey::UNCHANGED, "abc"},
        {"a zero limit takes nothing", "", 0, CharKey('a'), EntryKey::UNCHANGED, ""},
        {"Backspace removes the last", "abc", 32, VirtualKey(KRLD_VK_BACKSPACE), EntryKey::CHANGED, "ab"},
        {"Backspace on an empty field", "", 32, VirtualKey(KRLD_VK_BACKSPACE), EntryKey::UNCHANGED, ""},
        {"a release changes nothing", "ab", 32, CharKey('c', KRLD_KEY_UP), EntryKey::UNCHANGED, "ab"},
        {"a released Backspace changes nothing", "ab", 32, VirtualKey(KRLD_VK_BACKSPACE, KRLD_KEY_UP),
         EntryKey::UNCHANGED, "ab"},
        {"Alt+Backspace is the dialog's Undo", "ab", 32, VirtualKey(KRLD_VK_BACKSPACE, KRLD_KEY_ALT),
         EntryKey::NOT_MINE, "ab"},
        {"Alt+character is a mnemonic", "ab", 32, CharKey('u', KRLD_KEY_ALT), EntryKey::NOT_MINE, "ab"},
        {"Ctrl+character", "ab", 32, CharKey('c', KRLD_KEY_CTRL), EntryKey::NOT_MINE, "ab"},
        {"Tab moves the focus", "ab", 32, VirtualKey(KRLD_VK_TAB), EntryKey::NOT_MINE, "ab"},
        {"Enter presses the default button", "ab", 32, VirtualKey(KRLD_VK_ENTER), EntryKey::NOT_MINE, "ab"},
        {"Esc closes the dialog", "ab", 32, VirtualKey(KRLD_VK_ESC), EntryKey::NOT_MINE, "ab"},
        {"F1 asks for help", "ab", 32, VirtualKey(KRLD_VK_F1), EntryKey::NOT_MINE, "ab"},
        {"an arrow has no use here", "ab", 32, VirtualKey(KRLD_VK_LEFT), EntryKey::NOT_MINE, "ab"},
        {"a control character is not printable", "ab", 32, CharKey('\t'), EntryKey::NOT_MINE, "ab"},
        {"DEL is not printable", "ab", 32, CharKey('\x7f'), EntryKey::NOT_MINE, "ab"},
        {"a message without either field", "ab", 32, Key{}, EntryKey::NOT_MINE, "ab"},
    };
    for (const EditCase& c : cases) {
        // EditByKey changes the string in place, so it works on a copy and the table's own text
        // stays as given.
        std::string text = c.before;
        EXPECT_EQ(EditByKey(c.key, c.limit, &text), c.outcome) << c.reason;
        EXPECT_EQ(text, c.after) << c.reason;
    }
}

// The limit is a maximum and not a width: a shorter text comes back as it is, without padding. The
// last check pins the default limit, so changing that constant has to be a deliberate step here
// too.
TEST(EntryModelTest, CutKeepsTheFirstCharacters) {
    EXPECT_EQ(CutToLimit("abcdef", 3), "abc");
    EXPECT_EQ(CutToLimit("abc", 3), "abc");
    EXPECT_EQ(CutToLimit("ab", 3), "ab");
    EXPECT_EQ(CutToLimit("ab", 0), "");
    EXPECT_EQ(ENTRY_DEFAULT_LIMIT, 32u);
}

// ---- Notebook ----

TEST(NotebookModelTest, MarginsByStyle) {
    struct Case {
        const char* reason;
        uint32_t style;
        // The values stand in the order left, bottom, right, top.
        NotebookMargins margins;
    };
    // The parts add up. Tabs on the right add 48 to the right margin, and back pages at the bottom
    // right add 8 to the bottom and 8 to the right, so both together give 4 + 48 + 8 = 60 on the
    // right and 20 + 8 = 28 at the bottom. The tabbed form adds 32 at the bottom and 24 at the
    // top, and there the tabs-right flag has no effect. The centring flags change no margin.
    const Case cases[] = {
        {"plain: border and status line", 0, {4, 20, 4, 4}},
        {"tabs on the right", KRLD_NBS_TABS_RIGHT, {4, 20, 52, 4}},
        {"back pages bottom right", KRLD_NBS_BACKPAGES_BOTTOM_RIGHT, {4, 28, 12, 4}},
        {"the older capabilities window's form",
         KRLD_NBS_BACKPAGES_BOTTOM_RIGHT | KRLD_NBS_TABS_RIGHT | KRLD_NBS_STATUS_CENTRED,
         {4, 28, 60, 4}},
        {"tabbed: tabs on top and room for buttons", KRLD_NBS_TABBED, {4, 52, 4, 28}},
        {"tabbed ignores tabs on the right", KRLD_NBS_TABBED | KRLD_NBS_TABS_RIGHT, {4, 52, 4, 28}},
        {"the newer capabilities window's form",
         KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT | KRLD_NBS_TAB_TEXT_CENTRED | KRLD_NBS_STATUS_CENTRED,
         {4, 52, 12, 36}},
        {"window styles do not count", KRLD_WS_VISIBLE | KRLD_WS_GROUP | KRLD_WS_TABSTOP, {4, 20, 4, 4}},
    };
    for (const Case& c : cases) {
        // The sides are compared one at a time so that a failure names the side that is off.
        NotebookMargins m = MarginsOf(c.style);
        EXPECT_EQ(m.left, c.margins.left) << c.reason;
        EXPECT_EQ(m.bottom, c.margins.bottom) << c.reason;
        EXPECT_EQ(m.right, c.margins.right) << c.reason;
        EXPECT_EQ(m.top, c.margins.top) << c.reason;
    }
}

// Coordinates grow upwards, so the bottom margin is subtracted and the top margin added. For style
// 0 the page {0, 0, 100, 100} becomes a notebook with left -4, bottom -20, right 104 and top 104,
// and converting back has to give the page exactly.
TEST(NotebookModelTest, RectangleConversionsAreInverses) {
    const uint32_t styles[] = {0, KRLD_NBS_TABS_RIGHT | KRLD_NBS_BACKPAGES_BOTTOM_RIGHT,
                               KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT};
    // The rectangle with negative corners and the empty one show that the conversion is plain
    // addition with no clamping at zero; a clamp would lose the way back.
    const KrldRect rects[] = {{0, 0, 100, 100}, {10, 20, 310, 220}, {-5, -7, 3, 2}, {0, 0, 0, 0}};
    for (uint32_t style : styles) {
        NotebookMargins m = MarginsOf(style);
        for (const KrldRect& rect : rects) {
            // CalcNotebookRect rewrites the rectangle it is given, so a copy is converted and the
            // original stays for the comparison.
            KrldRect notebook = rect;
            CalcNotebookRect(style, &notebook, RectDirection::PAGE_TO_NOTEBOOK);
            EXPECT_EQ(notebook.left, rect.left - m.left);
            EXPECT_EQ(notebook.bottom, rect.bottom - m.bottom);
            EXPECT_EQ(notebook.right, rect.right + m.right);
            EXPECT_EQ(notebook.top, rect.top + m.top);
            KrldRect back = notebook;
            CalcNotebookRect(style, &back, RectDirection::NOTEBOOK_TO_PAGE);
            EXPECT_EQ(back.left, rect.left);
            EXPECT_EQ(back.bottom, rect.bottom);
            EXPECT_EQ(back.right, rect.right);
            EXPECT_EQ(back.top, rect.top);
        }
    }
}

// Id 0 stands for "no page": it is the answer for the top of an empty notebook and for an index
// past the last page. That is why no appended page may get it.
TEST(NotebookModelTest, PagesInAppendOrderWithNonzeroIds) {
    NotebookModel book;
    EXPECT_EQ(book.Top(), 0u);
    EXPECT_EQ(book.PageAt(0), 0u);
    uint32_t first = book.AppendPage(KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE);
    uint32_t second = book.AppendPage(KRLD_PAGE_STATUS);
    uint32_t third = book.AppendPage(0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(third, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(book.PageAt(0), first);
    EXPECT_EQ(book.PageAt(1), second);
    EXPECT_EQ(book.PageAt(2), third);
    EXPECT_EQ(book.PageAt(3), 0u);
    // Appending does not turn to the new page: after three pages the first one is still on top.
    EXPECT_EQ(book.Top(), first) << "the first page is on top";
    // ASSERT and not EXPECT, because the next line dereferences the result and the test has to
    // stop on a null.
    ASSERT_NE(book.Find(second), nullptr);
    EXPECT_EQ(book.Find(second)->flags, KRLD_PAGE_STATUS);
    EXPECT_EQ(book.Find(0), nullptr);
    // This check and the failed turn below count on third + 1 and third + 7 being ids that no page
    // has. A different way of giving out ids would have to keep that true or change the test.
    EXPECT_EQ(book.Find(third + 1), nullptr);
    EXPECT_TRUE(book.TurnTo(third));
    EXPECT_EQ(book.Top(), third);
    EXPECT_FALSE(book.TurnTo(0));
    EXPECT_FALSE(book.TurnTo(third + 7));
    EXPECT_EQ(book.Top(), third) << "a failed turn keeps the page";
}

// Both indexes count pages from 0 in append order. They are turned into ids through PageAt, since
// the table cannot know which ids the model gives out.
struct NotebookKeyCase {
    const char* reason;
    uint32_t topIndex;
    Key key;
    NotebookKey outcome;
    uint32_t topIndexAfter;
};

// Turning stops at the ends and does not wrap: Left on page 0 and Right on page 2 are IGNORED, so
// the notebook still keeps the key. Keys it has no use for, and those with Alt, are NOT_MINE.
TEST(NotebookModelTest, KeysTurnPages) {
    const NotebookKeyCase cases[] = {
        {"Right turns forward", 0, VirtualKey(KRLD_VK_RIGHT), NotebookKey::TURNED, 1},
        {"Page Down turns forward", 1, VirtualKey(KRLD_VK_PAGE_DOWN), NotebookKey::TURNED, 2},
        {"Left turns back", 2, VirtualKey(KRLD_VK_LEFT), NotebookKey::TURNED, 1},
        {"Page Up turns back", 1, VirtualKey(KRLD_VK_PAGE_UP), NotebookKey::TURNED, 0},
        {"Left on the first page", 0, VirtualKey(KRLD_VK_LEFT), NotebookKey::IGNORED, 0},
        {"Right on the last page", 2, VirtualKey(KRLD_VK_RIGHT), NotebookKey::IGNORED, 2},
        {"a release turns nothing", 0, VirtualKey(KRLD_VK_RIGHT, KRLD_KEY_UP), NotebookKey::IGNORED, 0},
        {"Alt+Right is the dialog's", 0, VirtualKey(KRLD_VK_RIGHT, KRLD_KEY_ALT), NotebookKey::NOT_MINE, 0},
        {"Down is the dialog's", 0, VirtualKey(KRLD_VK_DOWN), NotebookKey::NOT_MINE, 0},
        {"Tab is the dialog's", 0, VirtualKey(KRLD_VK_TAB), NotebookKey::NOT_MINE, 0},
    };
    for (const NotebookKeyCase& c : cases) {
        NotebookModel book;
        for (int i = 0; i < 3; ++i) book.AppendPage(0);
        // Turning to the page already on top has to succeed as well, as the rows with index 0 ask
        // for just that. If the turn fails, the key's outcome would say nothing, so the test stops
        // here.
        ASSERT_TRUE(book.TurnTo(book.PageAt(c.topIndex)));
        EXPECT_EQ(book.OnKey(c.key), c.outcome) << c.reason;
        EXPECT_EQ(book.Top(), book.PageAt(c.topIndexAfter)) << c.reason;
    }
    // With no pages a turning key gets the same answer as at the end of a full notebook: it is
    // kept, and nothing happens.
    NotebookModel empty;
    EXPECT_EQ(empty.OnKey(VirtualKey(KRLD_VK_RIGHT)), NotebookKey::IGNORED);
}

TEST(NotebookModelTest, StatusKeepsWhatThePageRecordHolds) {
    EXPECT_EQ(CutStatus("Page 1 of 3"), "Page 1 of 3");
    // The text is longer than the limit of 255 characters: of the 300 the first 255 remain, while
    // shorter texts, the empty one included, come back whole.
    std::string longText(300, 's');
    EXPECT_EQ(CutStatus(longText.c_str()), std::string(255, 's'));
    EXPECT_EQ(CutStatus(""), "");
}

}  // namespace
