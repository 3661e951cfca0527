// Terminal key codes to the notebook's meanings. The codes are the terminal
// library's (characters and its KEY_* values); the input is the window
// system's (koralind_winsys.h).
#include "settings/key_map.h"

#include <curses.h>

#include "koralind_winsys.h"

namespace krld::settings {

// Decode handles both sets of codes in one switch, so an overlap would give one code two meanings.
static_assert(KEY_CTRL_PAGE_UP > KEY_MAX && KEY_CTRL_PAGE_DOWN > KEY_MAX,
              "the Ctrl page keys must not meet a code of the terminal library's");

namespace {

constexpr int TAB = 9;
constexpr int LINE_FEED = 10;
constexpr int CARRIAGE_RETURN = 13;
constexpr int CTRL_H = 8;
constexpr int ESCAPE = 27;
constexpr int SPACE = 32;
constexpr int DEL = 127;

// Nonzero flags mark an action as carrying input; DecodeKey tests them before it adds Alt.
KeyAction Input(uint32_t flags, uint32_t character, uint32_t virtualKey) {
    KeyAction action;
    action.meaning = KeyMeaning::Input;
    action.input = {flags, character, virtualKey};
    return action;
}

KeyAction Virtual(uint32_t virtualKey, uint32_t more = 0) { return Input(KRLD_KEY_VIRTUAL | more, 0, virtualKey); }

// The meaning and control must be set before PageKeyAsInput reads them, or it would hand back the
// empty input. Storing the key form here gives page turns nonzero flags, so Alt can be added to
// them too.
KeyAction PageTurn(KeyMeaning meaning, bool control) {
    KeyAction action;
    action.meaning = meaning;
    action.control = control;
    action.input = PageKeyAsInput(action);
    return action;
}

KeyAction Plain(KeyMeaning meaning) {
    KeyAction action;
    action.meaning = meaning;
    return action;
}

KeyAction Decode(int key) {
    switch (key) {
        case TAB:
            return Virtual(KRLD_VK_TAB);
        case KEY_BTAB:
            return Virtual(KRLD_VK_BACKTAB, KRLD_KEY_SHIFT);
        case KEY_LEFT:
            return Virtual(KRLD_VK_LEFT);
        case KEY_UP:
            return Virtual(KRLD_VK_UP);
        case KEY_RIGHT:
            return Virtual(KRLD_VK_RIGHT);
        case KEY_DOWN:
            return Virtual(KRLD_VK_DOWN);
        case KEY_HOME:
            return Virtual(KRLD_VK_HOME);
        case KEY_END:
            return Virtual(KRLD_VK_END);
        case SPACE:
            // Sent both as a character and as a virtual key, so the receiver can take it as text
            // or as a key press.
            return Input(KRLD_KEY_CHAR | KRLD_KEY_VIRTUAL, ' ', KRLD_VK_SPACE);
        case LINE_FEED:
        case CARRIAGE_RETURN:
        case KEY_ENTER:
            return Virtual(KRLD_VK_ENTER);
        // Terminals differ in what Backspace sends, so the library's code, 127 and 8 all become
        // one key; Ctrl+H therefore acts as Backspace too.
        case KEY_BACKSPACE:
        case DEL:
        case CTRL_H:
            return Virtual(KRLD_VK_BACKSPACE);
        case ESCAPE:
            return Virtual(KRLD_VK_ESC);
        case KEY_DC:
            return Virtual(KRLD_VK_DELETE);
        case KEY_F(1):
            return Virtual(KRLD_VK_F1);
        case KEY_PPAGE:
            return PageTurn(KeyMeaning::PreviousPage, false);
        case KEY_NPAGE:
            return PageTurn(KeyMeaning::NextPage, false);
        case KEY_CTRL_PAGE_UP:
            return PageTurn(KeyMeaning::PreviousPage, true);
        case KEY_CTRL_PAGE_DOWN:
            return PageTurn(KeyMeaning::NextPage, true);
        case KEY_F(10):
            return Plain(KeyMeaning::Close);
        case KEY_F(6):
            return Plain(KeyMeaning::NextWindow);
        case KEY_RESIZE:
            return Plain(KeyMeaning::Resize);
        default:
            break;
    }
    // Space was handled above, which leaves 33 to 126: 'A' goes out as character 65 with no
    // virtual key. Bytes from 128 up and library codes without a case mean nothing.
    if (key > SPACE && key < DEL) return Input(KRLD_KEY_CHAR, static_cast<uint32_t>(key), 0);
    return Plain(KeyMeaning::Nothing);
}

}  // namespace

// Esc then 127 gives the Backspace virtual key with the Alt flag added. F10, F6 and a resize have
// zero flags, so a preceding Esc leaves them unchanged.
KeyAction DecodeKey(int key, bool afterEscape) {
    KeyAction action = Decode(key);
    // A terminal sends Alt with a key as an Esc before it. Only a key that
    // carries input has anything to add it to.
    if (afterEscape && action.input.flags != 0) action.input.flags |= KRLD_KEY_ALT;
    return action;
}

// Other meanings return their input as it is. A page turn is rebuilt from its meaning and control,
// and only Alt is taken from the stored input, because DecodeKey adds it after PageTurn has run.
// Ctrl+Page Down after an Esc thus becomes Page Down with the virtual, Ctrl and Alt flags.
KeyInput PageKeyAsInput(const KeyAction& action) {
    if (action.meaning != KeyMeaning::NextPage && action.meaning != KeyMeaning::PreviousPage) return action.input;
    KeyInput input;
    input.flags = KRLD_KEY_VIRTUAL | (action.control ? KRLD_KEY_CTRL : 0u) | (action.input.flags & KRLD_KEY_ALT);
    input.virtualKey = action.meaning == KeyMeaning::NextPage ? KRLD_VK_PAGE_DOWN : KRLD_VK_PAGE_UP;
    return input;
}

}  // namespace krld::settings
