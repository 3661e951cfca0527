// Driving tmux: each request is one tmux client process with its arguments
// as an argument vector (no shell), against the test's own server.
#include "tests/tools/settings/tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace krldtest {
namespace {

// The one session of the test's server.
constexpr const char* SESSION = "krldtest";
// How long one tmux client may take before it counts as hung.
constexpr int CLIENT_TIMEOUT_MS = 5000;
// The pause between two looks at the screen or at the status file. A look at the screen is itself
// a tmux process, so the real period there is this pause plus that client's run time.
constexpr int POLL_MS = 20;

using Clock = std::chrono::steady_clock;

// Sets a capture off from the message around it. A capture without a final line feed gets one, so
// the closing rule starts a line of its own; an empty capture needs none, as the heading already
// ends with one.
std::string Framed(const std::string& screen) {
    std::string text = "--- screen ---\n" + screen;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "--------------";
}

}  // namespace

// Tries the directories in PATH order and takes the first one with an executable tmux. An unset
// PATH falls back to /usr/bin:/bin, while a PATH that is set but empty yields no directory and so
// std::nullopt.
std::optional<std::string> FindTmux() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty entry, as in "/bin::/usr/bin", means the current directory by POSIX rules. It
        // is skipped here, so such an entry does not pick up a tmux from wherever the test happens
        // to run.
        if (directory.empty()) continue;
        const std::string candidate = directory + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Failures leave started_ false and put the reason in error_; a caller has to check started()
// before it sends keys or captures.
TmuxSession::TmuxSession(const std::string& directory, TmuxOptions options) {
    const std::optional<std::string> tmux = FindTmux();
    if (!tmux) {
        error_ = "there is no tmux along PATH";
        return;
    }
    if (options.argv.empty()) {
        error_ = "no program given";
        return;
    }
    // Set only after both checks, because the destructor reads an empty tmux_ as "no server to
    // kill". From here on kill-server is sent even if the session fails to start below.
    tmux_ = *tmux;
    socket_ = directory + "/tmux.socket";
    statusFile_ = directory + "/tmux.status";
    // A status file left by an earlier session in the same directory would make ExitStatus report
    // an end at once, so it goes before the program can start.
    unlink(statusFile_.c_str());
    // The server is made by the first client and takes that client's
    // environment as its global one, which every pane starts from.
    clientEnvironment_ = options.environment;
    // Done after the copy, so the removal wins in the client's environment even when the caller's
    // map names these variables.
    clientEnvironment_["TMUX"] = std::nullopt;
    clientEnvironment_["TMUX_PANE"] = std::nullopt;

    // Options before the session, in the same client, so that the program's
    // pane is made with them (its terminal type, and kept when it ends).
    std::vector<std::string> arguments = {"start-server",
                                          ";",
                                          "set-option",
                                          "-g",
                                          "default-terminal",
                                          options.terminal,
                                          ";",
                                          "set-option",
                                          "-g",
                                          "status",
                                          "off",
                                          ";",
                                          "set-option",
                                          "-g",
                                          "exit-empty",
                                          "on",
                                          ";",
                                          "set-option",
                                          "-wg",
                                          "remain-on-exit",
                                          "on",
                                          ";",
                                          "new-session",
                                          "-d",
                                          "-s",
                                          SESSION,
                                          "-x",
                                          std::to_string(options.cols),
                                          "-y",
                                          std::to_string(options.rows)};
    // Everything appended from here on belongs to new-session, the last command of the list; a
    // further ";" command would have to go before it.
    if (!options.directory.empty()) {
        arguments.push_back("-c");
        arguments.push_back(options.directory);
    }
    // The -e option can only set a variable. Entries that remove one are skipped here and take
    // effect through the client's environment, which the new server adopts.
    for (const auto& [name, value] : options.environment) {
        if (!value) continue;
        arguments.push_back("-e");
        arguments.push_back(name + "=" + *value);
    }
    // tmux's own record of a dead pane's status is not always filled in
    // (tmux 3.3 may see the terminal close and never the status), so a
    // shell around the program writes it. The program and its arguments
    // reach the shell as its positional parameters, never as script text.
    arguments.insert(
        arguments.end(),
        // A Ctrl+C the test types reaches the wrapper too: its trap
        // (run only once the program has ended) keeps it alive to
        // write the status, and the program starts with SIGINT as usual.
        {"/bin/sh", "-c", "trap : INT; s=$1; shift; \"$@\"; echo \"$?\" >\"$s\"", "krldtest-run", statusFile_});
    // With argv {"/bin/ls", "-l"} the shell sees the status file as $1, /bin/ls as $2 and -l as
    // $3. The script saves $1 and shifts, so "$@" is then exactly the program and its arguments.
    arguments.insert(arguments.end(), options.argv.begin(), options.argv.end());
    const Result result = Run(arguments);
    // A client that could not be started leaves the exit code at -1, and that is the number the
    // message then shows.
    if (!result.ran || result.exitCode != 0) {
        error_ =
            "tmux did not start the session (exit " + std::to_string(result.exitCode) + "): " + result.err + result.out;
        return;
    }
    started_ = true;
}

// The socket file is removed last, since kill-server needs its path to reach the server. The
// result of the kill is ignored: the server may not have come up at all.
TmuxSession::~TmuxSession() {
    if (tmux_.empty()) return;
    Run({"kill-server"});
    unlink(socket_.c_str());
}

// Blocks until the client ends or the time limit passes. Callers have to check ran as well as
// exitCode, since a client that hung is told apart only by ran.
TmuxSession::Result TmuxSession::Run(const std::vector<std::string>& arguments) {
    // -u: the screen comes back as UTF-8 whatever the locale says.
    std::vector<std::string> full = {"-u", "-S", socket_, "-f", "/dev/null"};
    // The options above are tmux's own and must stand before the first command; whatever follows a
    // command name is read as that command's arguments.
    full.insert(full.end(), arguments.begin(), arguments.end());
    HelperProcess client = StartProgram(tmux_, full, EnvironmentChanges(clientEnvironment_), ErrorOutput::Apart);
    Result result;
    if (client.pid <= 0) return result;
    // The verdict on a hang is taken here, before Wait collects the output, so a late client
    // counts as not run whatever exit code Wait then gives.
    const bool ended = client.EndsWithin(CLIENT_TIMEOUT_MS);
    const HelperResult done = client.Wait();
    result.ran = ended;
    result.exitCode = done.exitCode;
    result.out = done.output;
    result.err = done.errors;
    return result;
}

::testing::AssertionResult TmuxSession::Failure(const std::string& what) {
    // Shows the capture already held and takes no new one. A caller that wants the present screen
    // in the message captures first, as WaitForExit does.
    return ::testing::AssertionFailure() << what << "\n" << Framed(lastCapture_);
}

::testing::AssertionResult TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", SESSION};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    const Result result = Run(arguments);
    if (result.ran && result.exitCode == 0) return ::testing::AssertionSuccess();
    std::string names;
    for (const std::string& key : keys) names += " " + key;
    return Failure("tmux could not send the keys" + names + ": " + result.err);
}

::testing::AssertionResult TmuxSession::SendText(const std::string& text) {
    // With -l tmux does not look up key names, so "Enter" is typed as five letters. The "--" ends
    // the options, so a text such as "-x" is typed too and not taken for a flag.
    const Result result = Run({"send-keys", "-t", SESSION, "-l", "--", text});
    if (result.ran && result.exitCode == 0) return ::testing::AssertionSuccess();
    return Failure("tmux could not send the text \"" + text + "\": " + result.err);
}

std::string TmuxSession::Capture() {
    const Result result = Run({"capture-pane", "-p", "-t", SESSION});
    // A failed capture gives a marker with tmux's message instead of an empty screen, so a later
    // failure shows the cause. Predicates in WaitFor are handed this marker as well.
    lastCapture_ = result.ran && result.exitCode == 0 ? result.out : "<no capture: " + result.err + ">";
    return lastCapture_;
}

std::string TmuxSession::CaptureWithHistory() {
    // This -S is capture-pane's first line, with "-" for the start of the history; it has nothing
    // to do with the socket option that Run puts in front.
    const Result result = Run({"capture-pane", "-p", "-S", "-", "-t", SESSION});
    lastCapture_ = result.ran && result.exitCode == 0 ? result.out : "<no capture: " + result.err + ">";
    return lastCapture_;
}

std::vector<std::string> TmuxSession::CaptureRows() {
    const std::string screen = Capture();
    std::vector<std::string> rows;
    // The line feed ends a row and does not start another: "a\nb\n" gives two rows, so the index
    // is the screen row counted from 0 at the top.
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) rows.push_back(line);
    return rows;
}

::testing::AssertionResult TmuxSession::WaitFor(const std::string& text, int timeoutMs) {
    // The search runs over the whole capture with its line feeds, so a text that the program wraps
    // over two rows is not found.
    return WaitFor([&text](const std::string& screen) { return screen.find(text) != std::string::npos; },
                   "\"" + text + "\" on the screen", timeoutMs);
}

::testing::AssertionResult TmuxSession::WaitFor(const std::function<bool(const std::string&)>& predicate,
                                                const std::string& what, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate(Capture())) return ::testing::AssertionSuccess();
        // Checked after the look, so the screen is examined at least once, even with a timeoutMs
        // of 0.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return Failure("waited " + std::to_string(timeoutMs) + " ms for " + what + "; the last screen:");
}

::testing::AssertionResult TmuxSession::WaitForQuiet(int quietMs, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string previous = Capture();
    // Any difference restarts this clock. With quietMs 300 and the last change seen 500 ms into
    // the wait, success comes at about 800 ms, so timeoutMs has to leave room for both.
    auto sameSince = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        const std::string now = Capture();
        if (now != previous) {
            previous = now;
            sameSince = Clock::now();
        } else if (Clock::now() - sameSince >= std::chrono::milliseconds(quietMs)) {
            return ::testing::AssertionSuccess();
        }
        // Comes after the success test, so a screen found quiet on the last round still passes.
        if (Clock::now() >= deadline) break;
    }
    return Failure("the screen did not settle for " + std::to_string(quietMs) + " ms within " +
                   std::to_string(timeoutMs) + " ms; the last screen:");
}

::testing::AssertionResult TmuxSession::Resize(int cols, int rows) {
    // No client is attached whose terminal could set the size, so it is set on the window itself.
    // Success means that tmux took the size, not that the program has redrawn; wait for the screen
    // before checking it.
    const Result result = Run({"resize-window", "-t", SESSION, "-x", std::to_string(cols), "-y", std::to_string(rows)});
    if (result.ran && result.exitCode == 0) return ::testing::AssertionSuccess();
    return Failure("tmux could not resize the window to " + std::to_string(cols) + "x" + std::to_string(rows) + ": " +
                   result.err);
}

std::string TmuxSession::Size() { return Format("#{pane_width}x#{pane_height}"); }

std::string TmuxSession::Format(const std::string& format) {
    const Result result = Run({"display-message", "-p", "-t", SESSION, format});
    // The marker makes a test that compares the answer fail with tmux's reason in view.
    if (!result.ran || result.exitCode != 0) return "<no answer: " + result.err + ">";
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<int> TmuxSession::ExitStatus() {
    const std::optional<std::string> status = ReadFile(statusFile_);
    // Written whole with its line feed once the program has ended.
    if (!status || status->empty() || status->back() != '\n') return std::nullopt;
    // The conversion stops at the line feed: "130\n" gives 130, which is 128 + 2 for a program
    // ended by SIGINT.
    return std::atoi(status->c_str());
}

::testing::AssertionResult TmuxSession::WaitForExit(int* status, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const std::optional<int> exit = ExitStatus()) {
            // The loop reads only the status file, so the screen is fetched here for lastCapture()
            // to hold what the program left behind.
            Capture();
            *status = *exit;
            return ::testing::AssertionSuccess();
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    // Without this the failure would show whatever screen was captured before the wait began.
    Capture();
    return Failure("the program did not end within " + std::to_string(timeoutMs) + " ms; the last screen:");
}

}  // namespace krldtest
