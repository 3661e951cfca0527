// A terminal program driven as a person drives it, through tmux: a server of
// the test's own (its socket in the test's directory, no configuration
// file read), one detached session of a given size running a given program,
// keys sent to it, its screen read back as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krldtest {

// The tmux program along PATH; std::nullopt when there is none.
std::optional<std::string> FindTmux();

struct TmuxOptions {
    int cols = 80;
    int rows = 24;
    // The program (a full path) and its arguments.
    std::vector<std::string> argv;
    // Changes to the test process's environment for the program (a value
    // sets the variable, std::nullopt removes it). TMUX and TMUX_PANE are
    // always removed, so an outer tmux is never reached.
    std::map<std::string, std::optional<std::string>> environment;
    // TERM of the program: a terminal type Debian's ncurses-base carries.
    std::string terminal = "tmux-256color";
    // The program's working directory (empty: the test process's).
    std::string directory;
};

class TmuxSession {
public:
    // Starts the server (socket `directory`/tmux.socket) and the session;
    // the program's exit status goes to `directory`/tmux.status.
    // started() tells whether it came up; error() says why not.
    TmuxSession(const std::string& directory, TmuxOptions options);
    // Kills the server, and with it the program if it still runs.
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // Named keys as tmux knows them ("Tab", "BTab", "Enter", "Space",
    // "Escape", "BSpace", "PageDown", "C-PageDown", "F1", "F10", "Up", ...),
    // sent in one go, in order.
    ::testing::AssertionResult SendKeys(const std::vector<std::string>& keys);
    // Text sent as it stands, each character a key.
    ::testing::AssertionResult SendText(const std::string& text);

    // The visible screen, one line per row with its line feed (tmux leaves
    // out the blanks at a row's end).
    std::string Capture();
    std::vector<std::string> CaptureRows();
    // The rows that scrolled off the top (tmux's history of the pane) and
    // then the visible screen, as Capture gives it.
    std::string CaptureWithHistory();
    // The last capture WaitFor took.
    const std::string& lastCapture() const { return lastCapture_; }

    // Polls the screen every 20 ms until it holds text (or predicate holds
    // on it); on a timeout the failure names what was awaited and shows the
    // last screen.
    ::testing::AssertionResult WaitFor(const std::string& text, int timeoutMs = 5000);
    ::testing::AssertionResult WaitFor(const std::function<bool(const std::string&)>& predicate,
                                       const std::string& what, int timeoutMs = 5000);
    // Polls until the screen stays the same for quietMs.
    ::testing::AssertionResult WaitForQuiet(int quietMs = 300, int timeoutMs = 5000);

    // The window's new size, as a person resizing the terminal.
    ::testing::AssertionResult Resize(int cols, int rows);
    // The pane's size as tmux has it, "COLSxROWS".
    std::string Size();

    // The program's exit status once it has ended. The pane stays with the
    // program's last screen, scrolled up one row by the line tmux adds at
    // the bottom to say the pane is dead.
    // 128 + the signal when a signal ended it; std::nullopt while it runs.
    std::optional<int> ExitStatus();
    // Waits for the program to end; its exit status, or a failure showing
    // the last screen.
    ::testing::AssertionResult WaitForExit(int* status, int timeoutMs = 10000);

    // One tmux format of the pane (display-message -p).
    std::string Format(const std::string& format);

private:
    struct Result {
        bool ran = false;
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // Runs one tmux client command against the test's server.
    Result Run(const std::vector<std::string>& arguments);
    ::testing::AssertionResult Failure(const std::string& what);

    std::string tmux_;
    std::string socket_;
    std::string statusFile_;  // the program's exit status, written when it ends
    std::map<std::string, std::optional<std::string>> clientEnvironment_;
    bool started_ = false;
    std::string error_;
    std::string lastCapture_;
};

}  // namespace krldtest
