// `krld settings` as a person uses it: the notebook run in tmux on a copy of
// the sample machine, keys sent as a terminal sends them, the screen read
// back, and afterwards the machine's files and krld's own reports looked at.
// Screen text is matched by substrings and rows (the layout is the
// painter's), except the README's picture, which is byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/host/machine.h"
#include "koralind_winsys.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"
#include "tests/tools/settings/tmux_session.h"

namespace krldtest {
namespace {

// A step a person waits for: the screen answers a key within this.
constexpr int STEP_MS = 5000;

// The text's rows without their line feeds.
std::vector<std::string> RowsOf(const std::string& screen) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        rows.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

// ---- The driver itself, on a program whose answers are known ----

TEST(TmuxSession, RunsTheProgramSendsKeysReadsTheScreenResizesAndSeesTheExit) {
    if (!FindTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
    TempDir dir;
    TmuxOptions options;
    options.cols = 50;
    options.rows = 10;
    // cat echoes nothing itself; the terminal echoes what is typed and cat
    // writes each line back, so every key sent shows.
    options.argv = {"/bin/cat", "-v"};
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    TmuxSession session(dir.path(), options);
    ASSERT_TRUE(session.started()) << session.error();
    EXPECT_EQ(session.Size(), "50x10");
    ASSERT_TRUE(session.SendText("-l looks like an option"));
    ASSERT_TRUE(session.SendKeys({"Enter"}));
    ASSERT_TRUE(session.WaitFor(
        [](const std::string& screen) {
            const std::vector<std::string> rows = RowsOf(screen);
            return rows.size() >= 2 && rows[0] == "-l looks like an option" && rows[1] == "-l looks like an option";
        },
        "the line echoed and written back", STEP_MS));
    EXPECT_EQ(session.CaptureRows().size(), 10u);

    ASSERT_TRUE(session.Resize(30, 6));
    EXPECT_EQ(session.Size(), "30x6");
    EXPECT_EQ(session.CaptureRows().size(), 6u);

    EXPECT_EQ(session.ExitStatus(), std::nullopt);
    const ::testing::AssertionResult timedOut = session.WaitFor("never shown", 100);
    EXPECT_FALSE(timedOut);
    EXPECT_NE(std::string(timedOut.message()).find("-l looks like an option"), std::string::npos)
        << "a timeout shows the last screen: " << timedOut.message();

    ASSERT_TRUE(session.SendKeys({"C-d"}));
    int status = -1;
    ASSERT_TRUE(session.WaitForExit(&status, STEP_MS));
    EXPECT_EQ(status, 0);
}

TEST(TmuxSession, GivesTheProgramItsEnvironmentAndTerminalAndItsExitStatus) {
    if (!FindTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
    TempDir dir;
    ScopedEnv outer("KRLD_TMUX_OUTER", "from the test");
    TmuxOptions options;
    options.argv = {
        "/usr/bin/env", "-u",
        "PATH",         "/bin/sh",
        "-c",           "echo; echo \"[$TERM] [$KRLD_TMUX_GIVEN] [${KRLD_TMUX_OUTER-unset}] [${TMUX%%,*}]\"; exit 3"};
    // The first line is blank: the pane's last screen scrolls by one row.
    options.environment = {{"KRLD_TMUX_GIVEN", "a b"}, {"KRLD_TMUX_OUTER", std::nullopt}, {"LC_ALL", "C.UTF-8"}};
    TmuxSession session(dir.path(), options);
    ASSERT_TRUE(session.started()) << session.error();
    int status = -1;
    ASSERT_TRUE(session.WaitForExit(&status, STEP_MS));
    EXPECT_EQ(status, 3);
    // TMUX names the test's own server, never one the test runs under.
    EXPECT_TRUE(session.WaitFor("[tmux-256color] [a b] [unset] [" + dir.path() + "/tmux.socket]", STEP_MS));
}

}  // namespace
}  // namespace krldtest
