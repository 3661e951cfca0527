// The terminal through ncurses. One screen, made with newterm so a terminal
// that cannot be driven is a false answer instead of an exit; the terminal's
// own signal keys are kept (Ctrl+C stays a signal the program handles).
#include "settings/terminal.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "settings/key_map.h"

// Last: their macros (refresh, timeout, clear, a name for each capability...)
// must meet nothing after them.
#include <curses.h>
#include <term.h>

namespace krld::settings {

namespace {

constexpr int ESCAPE = 27;
// How long ncurses waits after an Esc for the rest of a key's sequence: the
// sequences a terminal sends arrive together, so a short wait is enough.
constexpr int ESCAPE_SEQUENCE_DELAY_MS = 25;
// How long an Esc is held back for the key that makes it Alt: a terminal
// sends Alt with a key as Esc and the key together, and a person who types
// Esc and then Backspace (the pages' Undo) takes a moment between them. An
// Esc alone (a message box's No, the help window's close) waits this long.
constexpr int ESCAPE_HOLD_BACK_MS = 600;

// Whether the terminal description of TERM can be read and can place the
// cursor, without which nothing can be drawn (a "dumb" terminal). newterm
// keeps a block of its own when it cannot read one (ncurses 6.4 frees it
// never); asked this way first, nothing is kept.
bool TerminalDescribed(FILE* out) {
    TERMINAL* const before = cur_term;
    int error = 0;
    if (setupterm(nullptr, fileno(out), &error) != OK) return false;
    const char* const moveCursor = tigetstr("cup");
    const bool drawable = moveCursor != nullptr && moveCursor != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    set_curterm(before);
    return drawable;
}

// The code ncurses gave the key of a terminal description's extended
// capability (0: the description has none, or it is not a key).
int CodeOfExtendedKey(const char* capability) {
    const char* sequence = tigetstr(capability);
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) return 0;
    const int code = key_defined(sequence);
    return code > 0 ? code : 0;
}

chtype AttributesOf(uint8_t attr) {
    chtype out = A_NORMAL;
    if (attr & ATTR_DIM) out |= A_DIM;
    if (attr & ATTR_REVERSE) out |= A_REVERSE;
    if (attr & ATTR_BOLD) out |= A_BOLD;
    if (attr & ATTR_UNDERLINE) out |= A_UNDERLINE;
    return out;
}

}  // namespace

Terminal::~Terminal() { Stop(); }

bool Terminal::Start() { return Start(stdin, stdout); }

bool Terminal::Start(FILE* in, FILE* out) {
    if (started_) return true;
    if (in == nullptr || out == nullptr || !isatty(fileno(in)) || !isatty(fileno(out))) return false;
    if (!TerminalDescribed(out)) return false;
    screen_ = newterm(nullptr, out, in);
    if (screen_ == nullptr) return false;
    set_term(screen_);
    cbreak();  // not raw: the terminal's signal keys stay signals
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    (void)curs_set(0);  // a terminal without the capability keeps its cursor
    set_escdelay(ESCAPE_SEQUENCE_DELAY_MS);
    ctrlPageUpCode_ = CodeOfExtendedKey("kPRV5");
    ctrlPageDownCode_ = CodeOfExtendedKey("kNXT5");
    started_ = true;
    suspended_ = false;
    return true;
}

void Terminal::Stop() {
    if (!started_) return;
    set_term(screen_);
    if (!suspended_) endwin();
    delscreen(screen_);
    screen_ = nullptr;
    started_ = false;
    suspended_ = false;
    ctrlPageUpCode_ = 0;
    ctrlPageDownCode_ = 0;
}

int Terminal::cols() const { return started_ ? getmaxx(stdscr) : 0; }

int Terminal::rows() const { return started_ ? getmaxy(stdscr) : 0; }

void Terminal::Show(const Canvas& canvas) {
    if (!started_ || suspended_) return;
    const int screenCols = getmaxx(stdscr);
    const int screenRows = getmaxy(stdscr);
    for (int row = 0; row < screenRows; ++row) {
        for (int col = 0; col < screenCols; ++col) {
            chtype cell = ' ';
            if (col < canvas.cols() && row < canvas.rows()) {
                const Cell& c = canvas.At(col, row);
                const auto ch = static_cast<unsigned char>(c.ch);
                cell = (ch >= 32 && ch < 127 ? ch : '?') | AttributesOf(c.attr);
            }
            // The last cell of the screen cannot move the cursor on and
            // answers an error, but it is written all the same.
            (void)mvwaddch(stdscr, row, col, cell);
        }
    }
    wrefresh(stdscr);
}

int Terminal::Translate(int code) const {
    if (ctrlPageUpCode_ != 0 && code == ctrlPageUpCode_) return KEY_CTRL_PAGE_UP;
    if (ctrlPageDownCode_ != 0 && code == ctrlPageDownCode_) return KEY_CTRL_PAGE_DOWN;
    return code;
}

std::optional<TerminalKey> Terminal::ReadKey(int timeoutMs) {
    if (!started_) return std::nullopt;
    if (suspended_) {
        // Reading would take the screen back from the session.
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return std::nullopt;
    }
    wtimeout(stdscr, timeoutMs < 0 ? -1 : timeoutMs);
    const int code = wgetch(stdscr);
    if (code == ERR) return std::nullopt;
    if (code != ESCAPE) return TerminalKey{Translate(code), false};

    wtimeout(stdscr, ESCAPE_HOLD_BACK_MS);
    const int next = wgetch(stdscr);
    if (next == ERR) return TerminalKey{ESCAPE, false};
    // A second Esc starts a hold-back of its own, and a resize is no key
    // pressed with Alt: each is read again next time.
    if (next == ESCAPE || next == KEY_RESIZE) {
        ungetch(next);
        return TerminalKey{ESCAPE, false};
    }
    return TerminalKey{Translate(next), true};
}

void Terminal::Suspend() {
    if (!started_ || suspended_) return;
    def_prog_mode();
    endwin();
    suspended_ = true;
}

void Terminal::Resume() {
    if (!started_ || !suspended_) return;
    reset_prog_mode();
    clearok(curscr, TRUE);  // the session drew over everything
    wrefresh(stdscr);
    suspended_ = false;
}

}  // namespace krld::settings
