// The notebook's keys: every key code the terminal library gives, alone and
// after an Esc, to its meaning and the window system's three numbers, and
// the page turns given as input instead.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

#include "koralind_winsys.h"
#include "settings/key_map.h"

namespace krld::settings {
namespace {

// The tests compare whole flag words, so a bit too many fails a row just as a missing one does.
constexpr uint32_t CHAR = KRLD_KEY_CHAR;
constexpr uint32_t VIRTUAL = KRLD_KEY_VIRTUAL;
constexpr uint32_t SHIFT = KRLD_KEY_SHIFT;
constexpr uint32_t CTRL = KRLD_KEY_CTRL;
constexpr uint32_t ALT = KRLD_KEY_ALT;

// One key as DecodeKey takes it (key and afterEscape) and the action it must give back. The rows
// of KEY_CASES fill these fields by position, so the order here and the order of the columns must
// change together.
struct KeyCase {
    const char* what;
    int key;
    // An Esc before the key adds the ALT bit to an input's flags and leaves character and
    // virtualKey alone: 'x' by itself gives CHAR with 'x', after Esc CHAR | ALT with 'x'.
    bool afterEscape;
    KeyMeaning meaning;
    uint32_t flags;
    uint32_t character;
    uint32_t virtualKey;
    // True in the table for the two Ctrl page keys alone, whose flags carry the CTRL bit as well.
    bool control;
};

// In these rows a printable key has CHAR with its own code and virtual key 0, a named key has
// VIRTUAL with character 0, and Space has both. Page Up and Page Down turn a page but still carry
// their input, so it can be passed on. Close, NextWindow, Resize and Nothing carry three zeros.
// Enter and Backspace can each arrive under three codes, which must come out alike.
const KeyCase KEY_CASES[] = {
    {"Tab", 9, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_TAB, false},
    {"Shift+Tab", KEY_BTAB, false, KeyMeaning::Input, VIRTUAL | SHIFT, 0, KRLD_VK_BACKTAB, false},
    {"Left", KEY_LEFT, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_LEFT, false},
    {"Up", KEY_UP, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_UP, false},
    {"Right", KEY_RIGHT, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_RIGHT, false},
    {"Down", KEY_DOWN, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_DOWN, false},
    {"Home", KEY_HOME, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_HOME, false},
    {"End", KEY_END, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_END, false},
    {"Space is a character and a virtual key", ' ', false, KeyMeaning::Input, CHAR | VIRTUAL, ' ', KRLD_VK_SPACE,
     false},
    {"Enter as line feed", 10, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_ENTER, false},
    {"Enter as carriage return (nonl)", 13, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_ENTER, false},
    {"Enter of the keypad", KEY_ENTER, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_ENTER, false},
    {"Backspace decoded", KEY_BACKSPACE, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_BACKSPACE, false},
    {"Backspace as DEL", 127, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_BACKSPACE, false},
    {"Backspace as Ctrl+H", 8, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_BACKSPACE, false},
    {"Esc alone", 27, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_ESC, false},
    {"Delete", KEY_DC, false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_DELETE, false},
    {"F1 goes to the dialog, which asks for help", KEY_F(1), false, KeyMeaning::Input, VIRTUAL, 0, KRLD_VK_F1, false},
    {"the first printable character", '!', false, KeyMeaning::Input, CHAR, '!', 0, false},
    {"a letter", 'a', false, KeyMeaning::Input, CHAR, 'a', 0, false},
    {"a capital", 'Z', false, KeyMeaning::Input, CHAR, 'Z', 0, false},
    {"a digit", '7', false, KeyMeaning::Input, CHAR, '7', 0, false},
    {"the last printable character", '~', false, KeyMeaning::Input, CHAR, '~', 0, false},
    {"Alt+Backspace, the pages' Undo", 127, true, KeyMeaning::Input, VIRTUAL | ALT, 0, KRLD_VK_BACKSPACE, false},
    {"Alt+Backspace decoded", KEY_BACKSPACE, true, KeyMeaning::Input, VIRTUAL | ALT, 0, KRLD_VK_BACKSPACE, false},
    {"Alt+a letter", 'x', true, KeyMeaning::Input, CHAR | ALT, 'x', 0, false},
    {"Alt+Space", ' ', true, KeyMeaning::Input, CHAR | VIRTUAL | ALT, ' ', KRLD_VK_SPACE, false},
    {"Alt+Shift+Tab", KEY_BTAB, true, KeyMeaning::Input, VIRTUAL | SHIFT | ALT, 0, KRLD_VK_BACKTAB, false},
    {"Alt+Down", KEY_DOWN, true, KeyMeaning::Input, VIRTUAL | ALT, 0, KRLD_VK_DOWN, false},
    {"Esc twice", 27, true, KeyMeaning::Input, VIRTUAL | ALT, 0, KRLD_VK_ESC, false},
    {"Page Up", KEY_PPAGE, false, KeyMeaning::PreviousPage, VIRTUAL, 0, KRLD_VK_PAGE_UP, false},
    {"Page Down", KEY_NPAGE, false, KeyMeaning::NextPage, VIRTUAL, 0, KRLD_VK_PAGE_DOWN, false},
    {"Ctrl+Page Up", KEY_CTRL_PAGE_UP, false, KeyMeaning::PreviousPage, VIRTUAL | CTRL, 0, KRLD_VK_PAGE_UP, true},
    {"Ctrl+Page Down", KEY_CTRL_PAGE_DOWN, false, KeyMeaning::NextPage, VIRTUAL | CTRL, 0, KRLD_VK_PAGE_DOWN, true},
    {"Alt+Page Down still turns", KEY_NPAGE, true, KeyMeaning::NextPage, VIRTUAL | ALT, 0, KRLD_VK_PAGE_DOWN, false},
    {"F10 closes", KEY_F(10), false, KeyMeaning::Close, 0, 0, 0, false},
    {"F10 after Esc closes", KEY_F(10), true, KeyMeaning::Close, 0, 0, 0, false},
    {"F6 goes to the next window", KEY_F(6), false, KeyMeaning::NextWindow, 0, 0, 0, false},
    {"a resize", KEY_RESIZE, false, KeyMeaning::Resize, 0, 0, 0, false},
    {"a resize after Esc", KEY_RESIZE, true, KeyMeaning::Resize, 0, 0, 0, false},
    {"F2 is not used", KEY_F(2), false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"Insert is not used", KEY_IC, false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"Ctrl+A is not used", 1, false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"NUL is not used", 0, false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"a byte above ASCII", 0xE9, false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"an unused byte after Esc stays unused", 0xE9, true, KeyMeaning::Nothing, 0, 0, 0, false},
    {"the terminal library's error code", ERR, false, KeyMeaning::Nothing, 0, 0, 0, false},
    {"a code between the library's and the Ctrl page keys", KEY_MAX + 1, false, KeyMeaning::Nothing, 0, 0, 0, false},
};

TEST(KeyMap, EveryKeyHasItsMeaningAndItsThreeNumbers) {
    for (const KeyCase& c : KEY_CASES) {
        // The rows share the checks below, so this trace is what names the key when one fails.
        SCOPED_TRACE(c.what);
        const KeyAction action = DecodeKey(c.key, c.afterEscape);
        // The casts let a failure show both meanings as plain numbers.
        EXPECT_EQ(static_cast<int>(action.meaning), static_cast<int>(c.meaning));
        EXPECT_EQ(action.input.flags, c.flags);
        EXPECT_EQ(action.input.character, c.character);
        EXPECT_EQ(action.input.virtualKey, c.virtualKey);
        EXPECT_EQ(action.control, c.control);
    }
}

// The Ctrl page codes travel in the same int as the curses codes, so they must lie above KEY_MAX
// or one key would be taken for another. The table expects Nothing for KEY_MAX + 1 while both of
// these turn a page, so neither may be KEY_MAX + 1.
TEST(KeyMap, TheCtrlPageKeysMeetNoCodeOfTheTerminalLibrary) {
    EXPECT_GT(KEY_CTRL_PAGE_UP, KEY_MAX);
    EXPECT_GT(KEY_CTRL_PAGE_DOWN, KEY_MAX);
    EXPECT_NE(KEY_CTRL_PAGE_UP, KEY_CTRL_PAGE_DOWN);
}

// The two things a caller sets, meaning and control, and the input PageKeyAsInput must make of
// them.
struct PageCase {
    const char* what;
    KeyMeaning meaning;
    bool control;
    uint32_t flags;
    uint32_t virtualKey;
};

TEST(KeyMap, APageTurnGivenAsInputIsThePageKey) {
    const PageCase cases[] = {
        {"Page Down", KeyMeaning::NextPage, false, VIRTUAL, KRLD_VK_PAGE_DOWN},
        {"Page Up", KeyMeaning::PreviousPage, false, VIRTUAL, KRLD_VK_PAGE_UP},
        {"Ctrl+Page Down", KeyMeaning::NextPage, true, VIRTUAL | CTRL, KRLD_VK_PAGE_DOWN},
        {"Ctrl+Page Up", KeyMeaning::PreviousPage, true, VIRTUAL | CTRL, KRLD_VK_PAGE_UP},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The input is left at its defaults, so the virtual key expected below has to come from
        // the meaning and the CTRL bit from control.
        KeyAction action;  // as a caller makes one: the meaning and Ctrl only
        action.meaning = c.meaning;
        action.control = c.control;
        const KeyInput input = PageKeyAsInput(action);
        EXPECT_EQ(input.flags, c.flags);
        EXPECT_EQ(input.character, 0u);
        EXPECT_EQ(input.virtualKey, c.virtualKey);
    }
}

// With a meaning that turns no page, the input comes back as DecodeKey filled it: code 9 gives
// VIRTUAL and KRLD_VK_TAB. F10 is a Close with an empty input, so it yields zeros and no key.
TEST(KeyMap, AnyOtherMeaningGivenAsInputKeepsItsInput) {
    const KeyAction tab = DecodeKey(9, false);
    const KeyInput input = PageKeyAsInput(tab);
    EXPECT_EQ(input.flags, VIRTUAL);
    EXPECT_EQ(input.character, 0u);
    EXPECT_EQ(input.virtualKey, KRLD_VK_TAB);
    const KeyInput close = PageKeyAsInput(DecodeKey(KEY_F(10), false));
    EXPECT_EQ(close.flags, 0u);
    EXPECT_EQ(close.virtualKey, 0u);
}

}  // namespace
}  // namespace krld::settings
