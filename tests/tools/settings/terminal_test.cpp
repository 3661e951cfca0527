// The terminal on a pseudo-terminal of the test's own: the bytes a terminal
// sends for keys (Esc before a key, Ctrl+Page Down, a lone Esc) read as the
// notebook's key codes, a timeout, a canvas shown (what goes to the master
// side, only changes the second time, attributes, cut and padded), a resize,
// the terminal as it was while suspended and after the end. Only the
// pseudo-terminal is touched, never the test's own terminal.
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "settings/key_map.h"
#include "settings/terminal.h"
#include "tests/support/test_support.h"

namespace krld::settings {
namespace {

// Hides curses' global of the same name within this namespace, so it stays 80 even after a test
// has resized the terminal.
constexpr int COLS = 80;
constexpr int ROWS = 24;
constexpr int KEY_WAIT_MS = 5000;  // a bound only: the bytes are already written

// Owns both ends of a pseudo-terminal. The master end plays keyboard and screen: Type writes to it
// and Drain reads from it. The streams on the slave end are what the terminal under test is
// started with.
class PseudoTerminal {
public:
    PseudoTerminal() {
        winsize size{};
        size.ws_col = COLS;
        size.ws_row = ROWS;
        // On failure both streams stay null, which is how ok() tells the caller, as a constructor
        // has no return value.
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        // Each stream gets its own duplicate, since fclose closes the descriptor beneath it.
        // slave_ stays open for Modes(), and the destructor closes no descriptor twice.
        in_ = fdopen(dup(slave_), "r");
        out_ = fdopen(dup(slave_), "w");
    }
    ~PseudoTerminal() {
        if (in_) fclose(in_);
        if (out_) fclose(out_);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return in_ != nullptr && out_ != nullptr; }
    FILE* in() const { return in_; }
    FILE* out() const { return out_; }

    // Modes belong to the terminal device, not to a descriptor, so changes made through the
    // duplicated streams show here too.
    termios Modes() const {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }

    // A failed ASSERT leaves just this helper, not the calling test. It also needs a function
    // returning void, which is why nothing is returned.
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    void Resize(int cols, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(cols);
        size.ws_row = static_cast<unsigned short>(rows);
        // Both ends share one window size, so setting it on the master changes what the slave side
        // reports.
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    // What the terminal has written so far, reading until `word` is in it or
    // waitMs has passed with nothing more to read.
    std::string Drain(const std::string& word, int waitMs) {
        std::string got;
        // The deadline is fixed once. Output that trickles in doesn't extend it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // An empty word would be found at position 0 at once, so it is treated as never found:
        // Drain("", 50) collects output for the full 50 ms. The search covers everything gathered
        // so far, so a word split across two reads is still found.
        while (word.empty() || got.find(word) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{master_, POLLIN, 0};
            // Past the deadline the timeout is held at 0, which still takes bytes already waiting.
            // A negative value would make poll wait without end.
            if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) break;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running on a terminal that never started.
        ASSERT_TRUE(pty_.ok());
        ASSERT_TRUE(terminal_.Start(pty_.in(), pty_.out()));
        (void)pty_.Drain("", 50);  // the terminal's setup
    }

    // Declaration order matters: the environment is set up before the terminal starts, and
    // destruction runs backwards, so terminal_ ends while the streams of pty_ are still open and
    // TERM is still in place.
    krldtest::ScopedEnv term_{"TERM", "xterm"};
    // curses prefers LINES and COLUMNS to the size the device reports, so inherited values could
    // defeat the checks of 80 by 24 and of the resize.
    krldtest::ScopedEnv lines_{"LINES", std::nullopt};
    krldtest::ScopedEnv columns_{"COLUMNS", std::nullopt};
    PseudoTerminal pty_;
    Terminal terminal_;
};

// One burst of input and the keys it must give, in order. Esc followed by Page Down's sequence is
// one key with afterEscape set, while two bare Escs are two keys of code 27.
struct TypedCase {
    const char* what;
    std::string bytes;
    std::vector<TerminalKey> keys;
};

TEST_F(TerminalTest, TheBytesOfAKeyAreReadAsItsCode) {
    const TypedCase cases[] = {
        {"a letter", "a", {{'a', false}}},
        {"Esc then Backspace (xterm's is DEL): Alt+Backspace", "\033\177", {{KEY_BACKSPACE, true}}},
        {"Esc then a letter: Alt with it", "\033x", {{'x', true}}},
        {"Ctrl+Page Down", "\033[6;5~", {{KEY_CTRL_PAGE_DOWN, false}}},
        {"Ctrl+Page Up", "\033[5;5~", {{KEY_CTRL_PAGE_UP, false}}},
        {"Page Down", "\033[6~", {{KEY_NPAGE, false}}},
        {"Down in the keypad's mode", "\033OB", {{KEY_DOWN, false}}},
        {"Esc then Page Down", "\033\033[6~", {{KEY_NPAGE, true}}},
        {"a lone Esc after the hold-back", "\033", {{27, false}}},
        {"two Escs are two", "\033\033", {{27, false}, {27, false}}},
        {"Enter stays a carriage return", "\r", {{13, false}}},
        {"Tab", "\t", {{9, false}}},
        {"F10", "\033[21~", {{KEY_F(10), false}}},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        pty_.Type(c.bytes);
        for (const TerminalKey& expected : c.keys) {
            // For a lone Esc the wait must outlast the hold-back, during which the terminal can't
            // yet tell whether more bytes follow.
            const std::optional<TerminalKey> key = terminal_.ReadKey(KEY_WAIT_MS);
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->code, expected.code);
            EXPECT_EQ(key->afterEscape, expected.afterEscape);
        }
        // The cases share one terminal, so a leftover key would be taken for the first key of the
        // next case.
        EXPECT_FALSE(terminal_.ReadKey(0).has_value()) << "nothing left over";
    }
}

TEST_F(TerminalTest, NoKeyIsNothingAfterTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(terminal_.ReadKey(30).has_value());
    // Just the lower bound is checked, as an upper one would depend on how busy the machine is.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(TerminalTest, TheCanvasGoesOutWithItsAttributesAndOnlyChangesTheSecondTime) {
    EXPECT_EQ(terminal_.cols(), COLS);
    EXPECT_EQ(terminal_.rows(), ROWS);
    Canvas canvas(COLS, ROWS);
    canvas.Put(3, 2, "Krldword", ATTR_BOLD);
    canvas.Put(3, 4, "R", ATTR_REVERSE | ATTR_UNDERLINE);
    canvas.Put(5, 4, "D", ATTR_DIM);
    terminal_.Show(canvas);
    EXPECT_NE(pty_.Drain("Krldword", KEY_WAIT_MS).find("Krldword"), std::string::npos);

    struct CellCase {
        int col, row;
        chtype ch, attrs;
    };
    // "Krldword" has 8 letters from column 3, so it fills columns 3 to 10: column 10 holds the
    // last 'd' and column 11 must be a plain blank, which shows that bold doesn't run on.
    const CellCase cells[] = {
        {3, 2, 'K', A_BOLD}, {10, 2, 'd', A_BOLD},  {11, 2, ' ', A_NORMAL}, {3, 4, 'R', A_REVERSE | A_UNDERLINE},
        {5, 4, 'D', A_DIM},  {0, 0, ' ', A_NORMAL},
    };
    for (const CellCase& c : cells) {
        SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
        // Reads curses' window in memory, not the bytes sent. The row comes before the column
        // here, the reverse of Canvas::Put. The result packs character and attributes together,
        // hence the two masks.
        const chtype shown = mvwinch(stdscr, c.row, c.col);
        EXPECT_EQ(shown & A_CHARTEXT, c.ch);
        EXPECT_EQ(shown & A_ATTRIBUTES, c.attrs);
    }

    terminal_.Show(canvas);
    // The word must not come, so a passing run spends the whole 100 ms here. The wait is therefore
    // kept short.
    EXPECT_EQ(pty_.Drain("Krldword", 100).find("Krldword"), std::string::npos) << "drawn again unchanged";
    canvas.Put(20, 10, "Qz");
    terminal_.Show(canvas);
    const std::string change = pty_.Drain("Qz", KEY_WAIT_MS);
    EXPECT_NE(change.find("Qz"), std::string::npos);
    EXPECT_EQ(change.find("Krldword"), std::string::npos);
}

TEST_F(TerminalTest, ALargerCanvasIsCutAndASmallerOnePadded) {
    Canvas large(COLS + 10, ROWS + 5);
    large.Fill(large.Bounds(), 'X');
    // The canvas is 90 by 29, so 'E' lands in the last visible cell (column 79, row 23) and 'O' in
    // column 80, which is cut. That corner is a known trap in curses: writing there can report an
    // error or scroll because the cursor can't advance.
    large.Put(COLS - 1, ROWS - 1, "EO");
    terminal_.Show(large);
    EXPECT_EQ(mvwinch(stdscr, ROWS - 1, COLS - 1) & A_CHARTEXT, chtype('E')) << "the last cell is written";
    EXPECT_EQ(mvwinch(stdscr, 0, COLS - 1) & A_CHARTEXT, chtype('X'));

    // Shown over the X's of the large canvas, so blanks outside its 10 by 3 cells prove that old
    // content was overwritten. Column 9 is its own last column; column 10 and row 3 are the first
    // padding.
    Canvas small(10, 3);
    small.Put(0, 0, "small");
    terminal_.Show(small);
    EXPECT_EQ(mvwinch(stdscr, 0, 0) & A_CHARTEXT, chtype('s'));
    EXPECT_EQ(mvwinch(stdscr, 0, 9) & A_CHARTEXT, chtype(' '));
    EXPECT_EQ(mvwinch(stdscr, 0, 10) & A_CHARTEXT, chtype(' ')) << "padded to the right";
    EXPECT_EQ(mvwinch(stdscr, 3, 0) & A_CHARTEXT, chtype(' ')) << "padded below";
    EXPECT_EQ(mvwinch(stdscr, ROWS - 1, COLS - 1) & A_CHARTEXT, chtype(' '));
}

TEST_F(TerminalTest, AResizeIsAKeyAndTheNewSizeFollows) {
    // The size has to change before the signal is raised, because curses asks the device for its
    // size when it handles the signal.
    pty_.Resize(100, 30);
    // The pseudo-terminal's session is not this process's, so the signal
    // its size change sends goes elsewhere: it is raised here instead.
    ASSERT_EQ(raise(SIGWINCH), 0);
    const std::optional<TerminalKey> key = terminal_.ReadKey(KEY_WAIT_MS);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->code, KEY_RESIZE);
    EXPECT_FALSE(key->afterEscape);
    EXPECT_EQ(terminal_.cols(), 100);
    EXPECT_EQ(terminal_.rows(), 30);
}

TEST_F(TerminalTest, AnEscBeforeAResizeIsAnEscAlone) {
    // A resize that comes while an Esc is held back, in that order: the
    // library's own queue of keys (last pushed, first read) gives them so.
    ASSERT_EQ(ungetch(KEY_RESIZE), OK);
    ASSERT_EQ(ungetch(27), OK);
    const std::optional<TerminalKey> esc = terminal_.ReadKey(KEY_WAIT_MS);
    ASSERT_TRUE(esc.has_value());
    EXPECT_EQ(esc->code, 27);
    EXPECT_FALSE(esc->afterEscape);
    // The resize was met while deciding about the Esc. It must be kept for this call, neither lost
    // nor marked as an Alt key.
    const std::optional<TerminalKey> resize = terminal_.ReadKey(KEY_WAIT_MS);
    ASSERT_TRUE(resize.has_value());
    EXPECT_EQ(resize->code, KEY_RESIZE);
    EXPECT_FALSE(resize->afterEscape);
    EXPECT_FALSE(terminal_.ReadKey(0).has_value());
}

// Needs both line editing and echo, so a terminal with either one switched off doesn't count as
// cooked.
bool Cooked(const termios& modes) { return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0; }

TEST(Terminal, SuspendGivesTheTerminalAsBeforeAndResumeDrawsEverythingAgain) {
    krldtest::ScopedEnv term{"TERM", "xterm"};
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Taken before Start, which changes the modes. This is why the test builds its own objects
    // instead of using the fixture.
    const termios before = pty.Modes();
    ASSERT_TRUE(Cooked(before));
    Terminal terminal;
    ASSERT_TRUE(terminal.Start(pty.in(), pty.out()));
    Canvas canvas(COLS, ROWS);
    canvas.Put(1, 1, "Krldword");
    terminal.Show(canvas);
    (void)pty.Drain("Krldword", KEY_WAIT_MS);
    EXPECT_FALSE(Cooked(pty.Modes()));
    EXPECT_NE(pty.Modes().c_lflag & ISIG, 0u) << "Ctrl+C stays a signal";

    terminal.Suspend();
    EXPECT_TRUE(terminal.suspended());
    EXPECT_EQ(pty.Modes().c_lflag, before.c_lflag);
    EXPECT_EQ(pty.Modes().c_iflag, before.c_iflag);
    EXPECT_EQ(pty.Modes().c_oflag, before.c_oflag);
    // With echo back on, this 'k' also comes out at the master, so it may precede the redraw in
    // what Drain returns. The searches below aren't disturbed by it. The key itself must outlast
    // the change of modes, so Resume can't discard pending input.
    pty.Type("k");
    EXPECT_FALSE(terminal.ReadKey(0).has_value()) << "no key read while the session has the terminal";

    terminal.Resume();
    EXPECT_FALSE(terminal.suspended());
    EXPECT_FALSE(Cooked(pty.Modes()));
    const std::string redrawn = pty.Drain("Krldword", KEY_WAIT_MS);
    EXPECT_NE(redrawn.find("Krldword"), std::string::npos) << "drawn again whole";
    // What the session left on the screen is cleared away first.
    const std::string clear = tigetstr("clear");
    EXPECT_NE(redrawn.find(clear), std::string::npos);
    EXPECT_LT(redrawn.find(clear), redrawn.find("Krldword"));
    const std::optional<TerminalKey> key = terminal.ReadKey(KEY_WAIT_MS);
    ASSERT_TRUE(key.has_value()) << "the key typed meanwhile is read after";
    EXPECT_EQ(key->code, 'k');
}

TEST(Terminal, TheEndLeavesTheTerminalAsItWas) {
    krldtest::ScopedEnv term{"TERM", "xterm"};
    struct EndCase {
        const char* what;
        bool suspendFirst;
        bool stopByDestructor;
    };
    const EndCase cases[] = {
        {"Stop", false, false},
        {"the destructor", false, true},
        {"Stop while suspended", true, false},
        {"the destructor while suspended", true, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        const termios before = pty.Modes();
        {
            // The inner block makes the destructor run before the modes are read again, while pty
            // is still open. In the Stop cases the destructor runs as well, on a terminal already
            // stopped.
            Terminal terminal;
            ASSERT_TRUE(terminal.Start(pty.in(), pty.out()));
            terminal.Show(Canvas(COLS, ROWS));
            if (c.suspendFirst) terminal.Suspend();
            if (!c.stopByDestructor) {
                terminal.Stop();
                EXPECT_FALSE(terminal.started());
            }
        }
        const termios after = pty.Modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

TEST(Terminal, StartIsFalseWithoutATerminalItCanDrive) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    FILE* pipeIn = fdopen(pipeEnds[0], "r");
    FILE* pipeOut = fdopen(pipeEnds[1], "w");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    struct StartCase {
        const char* what;
        const char* term;
        FILE* in;
        FILE* out;
    };
    // Each case spoils one thing and leaves the rest usable. The unknown TERM also shows that
    // Start gets its failure back as a value: curses' initscr would end the whole process there,
    // where newterm returns null.
    const StartCase cases[] = {
        {"input not a terminal", "xterm", pipeIn, pty.out()},
        {"output not a terminal", "xterm", pty.in(), pipeOut},
        {"no description of the terminal", "krld-no-such-terminal", pty.in(), pty.out()},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        krldtest::ScopedEnv term{"TERM", c.term};
        Terminal terminal;
        EXPECT_FALSE(terminal.Start(c.in, c.out));
        EXPECT_FALSE(terminal.started());
        EXPECT_EQ(terminal.cols(), 0);
    }
    fclose(pipeIn);
    fclose(pipeOut);
}

}  // namespace
}  // namespace krld::settings
