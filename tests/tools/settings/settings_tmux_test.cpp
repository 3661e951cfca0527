// `krld settings` as a person uses it: the notebook run in tmux on a copy of
// the sample machine, keys sent as a terminal sends them, the screen read
// back, and afterwards the machine's files and krld's own reports looked at.
// Screen text is matched by substrings and rows (the layout is the
// painter's), except the README's picture, which is byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "core/host/machine.h"
#include "koralind_winsys.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"
#include "tests/tools/settings/tmux_session.h"

namespace krldtest {
namespace {

using nlohmann::json;

// A step a person waits for: the screen answers a key within this.
constexpr int STEP_MS = 5000;
// The refresh tool's run and the close after it.
constexpr int CLOSE_MS = 15000;

const char* const TITLE = "Display - Settings";

// Without tmux the tests cannot run. CI installs it (scripts/deps.sh), so
// there a missing tmux is a failure, never a quiet skip.
#define SkipWithoutTmux()                                                                              \
    do {                                                                                               \
        if (std::getenv("CI") != nullptr) FAIL() << "tmux is not installed, and CI needs these tests"; \
        GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";                         \
    } while (false)

const char* const KEY_LINE_START = "F10 close";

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

// Characters, not bytes: the screen comes back as UTF-8.
size_t Width(const std::string& row) {
    size_t width = 0;
    for (unsigned char c : row) {
        if ((c & 0xc0) != 0x80) ++width;
    }
    return width;
}

// The first row holding text; -1 for none.
int RowWith(const std::string& screen, const std::string& text) {
    const std::vector<std::string> rows = RowsOf(screen);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

bool Has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// A framed list on the screen: the rows of its items (without the frame),
// the item marked selected ('*'), and whether it has the focus (the '>'
// just left of its frame).
struct ScreenList {
    bool found = false;
    std::vector<std::string> items;  // as shown, without the selection mark
    std::string selected;            // empty when none is marked
    bool focused = false;
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The list whose frame starts in the column of heading, on the first row
// below it that has a corner there (a label and its list share their left
// edge in the dialogs).
ScreenList ListUnder(const std::string& screen, const std::string& heading) {
    ScreenList list;
    const std::vector<std::string> rows = RowsOf(screen);
    const int headingRow = RowWith(screen, heading);
    if (headingRow < 0) return list;
    const size_t col = rows[static_cast<size_t>(headingRow)].find(heading);
    for (size_t top = static_cast<size_t>(headingRow) + 1; top < rows.size(); ++top) {
        const std::string& row = rows[top];
        if (row.size() <= col + 1 || row[col] != '+' || row[col + 1] != '-') continue;
        const size_t right = row.find('+', col + 1);
        if (right == std::string::npos) return list;
        list.found = true;
        list.focused = col > 0 && row[col - 1] == '>';
        for (size_t r = top + 1; r < rows.size(); ++r) {
            const std::string& line = rows[r];
            if (line.size() <= col || line[col] == '+') break;
            std::string item = line.size() > col + 1 ? line.substr(col + 1, right - col - 1) : "";
            const bool marked = !item.empty() && item[0] == '*';
            item = Trimmed(marked ? item.substr(1) : item);
            if (item.empty()) continue;
            if (marked) list.selected = item;
            list.items.push_back(item);
        }
        return list;
    }
    return list;
}

// Whether the control showing text has the focus: the '>' the painter puts
// just left of the focused control, with only its own marks ("[ ] " of a
// check box, the brackets of a button) between.
bool Focused(const std::string& screen, const std::string& text) {
    for (const std::string& row : RowsOf(screen)) {
        const size_t at = row.find(text);
        if (at == std::string::npos) continue;
        size_t mark = at;
        while (mark > 0 && std::string(" [<]x-*()").find(row[mark - 1]) != std::string::npos) --mark;
        if (mark > 0 && row[mark - 1] == '>') return true;
    }
    return false;
}

// The check box's mark as shown: "[x]", "[ ]", or empty when not shown.
std::string CheckOf(const std::string& screen, const std::string& label) {
    for (const std::string& row : RowsOf(screen)) {
        const size_t at = row.find(label);
        if (at != std::string::npos && at >= 4 && row.compare(at - 1, 1, " ") == 0) return row.substr(at - 4, 3);
    }
    return "";
}

// A number from "key = value" in a DIF or TOML text, within the block that
// starts at from.
std::optional<long> NumberAfter(const std::string& text, size_t from, const std::string& key) {
    const std::regex pattern(key + "[ \\t]*=[ \\t]*([0-9]+)");
    std::smatch match;
    const std::string rest = text.substr(from);
    if (!std::regex_search(rest, match, pattern)) return std::nullopt;
    return std::stol(match[1].str());
}

// The refresh rate "video.cfg" keeps for a mode: the VerticalRefresh of the
// configured entry ([AdapterModeInfo]) of that width, height and colours.
std::optional<long> ConfiguredRate(const std::string& videoCfg, long width, long height, long colors) {
    const std::string section = "[AdapterModeInfo]";
    for (size_t at = videoCfg.find(section); at != std::string::npos; at = videoCfg.find(section, at + 1)) {
        const size_t next = videoCfg.find('[', at + 1);
        const std::string block = videoCfg.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (NumberAfter(block, 0, "XResolution") == width && NumberAfter(block, 0, "YResolution") == height &&
            NumberAfter(block, 0, "Colors") == colors)
            return NumberAfter(block, 0, "VerticalRefresh");
    }
    return std::nullopt;
}

// The monitor "video.cfg" names: the OEMString of its [Monitor] section.
std::string MonitorOf(const std::string& videoCfg) {
    const size_t section = videoCfg.find("[Monitor]");
    const size_t key = section == std::string::npos ? section : videoCfg.find("OEMString", section);
    const size_t open = key == std::string::npos ? key : videoCfg.find('"', key);
    const size_t close = open == std::string::npos ? open : videoCfg.find('"', open + 1);
    if (close == std::string::npos) return "<none>";
    return videoCfg.substr(open + 1, close - open - 1);
}

// The directory of this test program, where the README picture's capture
// goes on a mismatch.
std::string ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// The lines of the record file of one kind ("message-box", "help",
// "profile"), each split at its tabs.
std::vector<std::vector<std::string>> RecordLines(const std::string& record, const std::string& kind) {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : RowsOf(record)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (!fields.empty() && fields[0] == kind) lines.push_back(fields);
    }
    return lines;
}

// Headings of the lists, as the dialogs label them.
const char* const RESOLUTIONS = "Screen resolution";
const char* const RATES = "Refresh rate";
const char* const MONITORS = "Monitor attached to the display adapter";

struct KrldRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Describe(const KrldRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\n--- out ---\n" + run.out + "--- err ---\n" + run.err;
}

// Every test: a copy of the repository's sample machine in a directory of
// its own, a machine name of its own, and the notebook in a tmux server of
// its own.
class SettingsTmuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FindTmux()) SkipWithoutTmux();
        ASSERT_TRUE(FileExists(SourceDirectory() + "/sample/host.toml")) << "no sample machine in this tree";
        copy_ = dir_ / "machine";
        std::filesystem::copy(SourceDirectory() + "/sample", copy_, std::filesystem::copy_options::recursive);
        static std::atomic<int> count{0};
        name_ = "krld-settings-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    }

    void TearDown() override {
        // The server's end hangs up on a notebook still open; whatever the
        // test left, the machine goes with it.
        session_.reset();
        if (!name_.empty()) (void)host::MachineRemove(name_);
    }

    std::string File(const std::string& relative) const { return copy_ + "/" + relative; }
    std::string Read(const std::string& relative) const { return ReadFile(File(relative)).value_or("<absent>"); }
    std::string Record() const { return ReadFile(dir_ / "record").value_or(""); }

    // The environment of every krld run: the copy is named on the command
    // line, nothing of the test process's machine reaches it, and the
    // description's DPATH applies.
    std::map<std::string, std::optional<std::string>> Environment() const {
        return {{"KORALIND_MACHINE", std::nullopt},
                {"KORALIND_HOST", std::nullopt},
                {"DPATH", std::nullopt},
                {"KORALIND_STOP_AT", std::nullopt},
                {"KORALIND_FAULTS", std::nullopt},
                {"KORALIND_ANSWERS", std::nullopt},
                {"KORALIND_LIBRARY", std::nullopt},
                {"KRLD_SAMPLE_HOME", std::nullopt},
                {"KORALIND_WINSYS_RECORD", dir_ / "record"},
                {"LC_ALL", "C.UTF-8"}};
    }

    std::vector<std::string> Arguments(const std::vector<std::string>& command) const {
        std::vector<std::string> arguments = {"--host", File("host.toml"), "--machine", name_};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }

    KrldRun Krld(const std::vector<std::string>& command) const {
        const HelperResult result =
            RunProgram(KRLD_PROGRAM, Arguments(command), EnvironmentChanges(Environment()), ErrorOutput::Apart);
        return {result.exitCode, result.output, result.errors};
    }

    json KrldJson(std::vector<std::string> command) const {
        command.insert(command.begin(), "--json");
        const KrldRun run = Krld(command);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        return json::parse(run.out, nullptr, false);
    }

    // Starts `krld settings` in a pane of that size, behind the words of
    // argv when given (a program that starts it, such as env).
    ::testing::AssertionResult StartNotebook(int cols, int rows, std::vector<std::string> argv = {}) {
        TmuxOptions options;
        options.cols = cols;
        options.rows = rows;
        argv.push_back(KRLD_PROGRAM);
        const std::vector<std::string> arguments = Arguments({"settings"});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        options.argv = argv;
        options.environment = Environment();
        options.directory = dir_.path();
        session_.emplace(dir_.path(), options);
        if (!session_->started()) return ::testing::AssertionFailure() << session_->error();
        return ::testing::AssertionSuccess();
    }

    // Starts the notebook and waits until both pages are filled: the
    // Screen page's resolutions on the screen (the Display type page's list
    // fills on its worker meanwhile).
    ::testing::AssertionResult Open(int cols = 80, int rows = 24) {
        ::testing::AssertionResult started = StartNotebook(cols, rows);
        if (!started) return started;
        return session_->WaitFor(
            [](const std::string& screen) { return Has(screen, TITLE) && Has(screen, "1024 x 768, 256 colours"); },
            "the notebook with the Screen page's resolutions", STEP_MS);
    }

    TmuxSession& tmux() { return *session_; }

    // Sends keys and waits for the screen to show what they lead to.
    ::testing::AssertionResult Press(const std::vector<std::string>& keys,
                                     const std::function<bool(const std::string&)>& done, const std::string& what) {
        ::testing::AssertionResult sent = tmux().SendKeys(keys);
        if (!sent) return sent;
        return tmux().WaitFor(done, what, STEP_MS);
    }
    ::testing::AssertionResult Press(const std::vector<std::string>& keys, const std::string& text) {
        return Press(
            keys, [&text](const std::string& screen) { return Has(screen, text); }, "\"" + text + "\" on the screen");
    }

    // Page Down to the Display type page, and the wait until its worker
    // has filled the monitor list.
    ::testing::AssertionResult TurnToDisplayType() {
        return Press(
            {"PageDown"},
            [](const std::string& screen) {
                return Has(screen, "[ Display type ]") && !ListUnder(screen, MONITORS).items.empty() &&
                       !Has(screen, "Reading the monitor database...") && !Has(screen, "Please wait.");
            },
            "the Display type page with its monitor list");
    }

    // F10 closes the notebook; the exit status of krld.
    ::testing::AssertionResult CloseNotebook(int* status) {
        ::testing::AssertionResult sent = tmux().SendKeys({"F10"});
        if (!sent) return sent;
        return tmux().WaitForExit(status, CLOSE_MS);
    }

    // Presses Tab until the screen shows what is wanted (a control focused),
    // as a person tabs round the page to a control.
    ::testing::AssertionResult TabUntil(const std::function<bool(const std::string&)>& done, const std::string& what) {
        constexpr int MAX_TABS = 12;
        for (int i = 0; i <= MAX_TABS; ++i) {
            if (tmux().WaitFor(done, what, i == 0 ? 200 : 400)) return ::testing::AssertionSuccess();
            if (i < MAX_TABS) {
                ::testing::AssertionResult sent = tmux().SendKeys({"Tab"});
                if (!sent) return sent;
            }
        }
        return tmux().WaitFor(done, what + " after " + std::to_string(MAX_TABS) + " presses of Tab", 0);
    }
    ::testing::AssertionResult TabTo(const std::string& text) {
        return TabUntil([&text](const std::string& screen) { return Focused(screen, text); },
                        "the focus on \"" + text + "\"");
    }
    ::testing::AssertionResult TabToList(const std::string& heading) {
        return TabUntil([&heading](const std::string& screen) { return ListUnder(screen, heading).focused; },
                        "the focus on the list under \"" + heading + "\"");
    }

    // Moves the selection of the focused list under heading to item with
    // the arrow keys, as a person does: towards it when both are in view,
    // else down and then up (a list shows only what fits; the selection is
    // kept in view).
    ::testing::AssertionResult SelectInList(const std::string& heading, const std::string& item) {
        const auto selected = [this, &heading]() { return ListUnder(tmux().lastCapture(), heading).selected; };
        const ScreenList list = ListUnder(tmux().Capture(), heading);
        if (!list.focused || list.selected.empty())
            return ::testing::AssertionFailure()
                   << "the list under \"" << heading << "\" is not focused or has no selection:\n"
                   << tmux().lastCapture();
        const auto from = std::find(list.items.begin(), list.items.end(), list.selected);
        const auto to = std::find(list.items.begin(), list.items.end(), item);
        std::vector<std::string> directions = {"Down", "Up"};
        if (to != list.items.end() && to < from) directions = {"Up"};
        if (to != list.items.end() && to >= from) directions = {"Down"};
        constexpr int MAX_STEPS = 16;
        for (const std::string& direction : directions) {
            for (int step = 0; step < MAX_STEPS && selected() != item; ++step) {
                const std::string before = selected();
                ::testing::AssertionResult sent = tmux().SendKeys({direction});
                if (!sent) return sent;
                // At the end of the list the selection stays.
                if (!tmux().WaitFor(
                        [&](const std::string& screen) { return ListUnder(screen, heading).selected != before; },
                        "the selection moved", 500))
                    break;
            }
        }
        if (selected() == item) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "\"" << item << "\" could not be selected under \"" << heading << "\":\n"
               << tmux().lastCapture();
    }

    TempDir dir_;
    std::string copy_;
    std::string name_;
    std::optional<TmuxSession> session_;
};

// ---- The notebook ----

const char* const NEW_MONITOR_NOTICE = "The new monitor is used when you leave this page.";
// String 4 of KRLDMRI: the question before the adapter data is refreshed.
const char* const REFRESH_QUESTION =
    "The adapter data does not cover every refresh rate of the chosen monitor. Refresh the adapter data now? The "
    "display will be reset when the refresh has finished.";

bool ListShows(const std::string& screen, const std::string& heading, const std::vector<std::string>& items) {
    return ListUnder(screen, heading).items == items;
}

// The monitor the sample configures asks for 85 Hz, which the adapter data
// lacks; it is picked again on the Display type page over another monitor
// configured first, so that closing asks about the refresh. Then a
// resolution and a rate are chosen on the Screen page, whose lists were
// made afresh for the new monitor, and the notebook is closed; the question
// is answered as the case says.
struct RefreshCase {
    const char* name;
    bool yes;
    std::vector<std::string> keys;  // what answers the question
};

void PrintTo(const RefreshCase& refresh, std::ostream* out) { *out << refresh.name; }

class PickMonitorTest : public SettingsTmuxTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(PickMonitorTest, PicksAMonitorAndAResolutionAndCloses) {
    const bool yes = GetParam().yes;
    const KrldRun configured = Krld({"set-monitor", "Quillmere QM-15 Plus"});
    ASSERT_EQ(configured.exitCode, 0) << Describe(configured);
    const std::string kelfBefore = Read("cfg/kelfdata.nlx");

    ASSERT_TRUE(Open());
    // The configured monitor allows 60 Hz at 1024 x 768.
    ASSERT_TRUE(tmux().WaitFor([](const std::string& screen) { return ListShows(screen, RATES, {"60"}); },
                               "the refresh list of the Quillmere QM-15 Plus", STEP_MS));
    EXPECT_TRUE(Has(tmux().lastCapture(), "Quillmere QM-15 Plus"));

    ASSERT_TRUE(TurnToDisplayType());
    // The list was hidden while the page was made: a person tabs to it.
    ASSERT_TRUE(TabToList(MONITORS));
    EXPECT_EQ(ListUnder(tmux().lastCapture(), MONITORS).selected, "Quillmere QM-15 Plus");
    EXPECT_EQ(ListUnder(tmux().lastCapture(), MONITORS).items,
              (std::vector<std::string>{"Ambrith Fixed 640", "Tessary Optima 21", "Lumenfold LF-19 Studio",
                                        "Harrowgate HG-17", "Quillmere QM-15 Plus", "Quillmere QM-14"}));
    EXPECT_FALSE(Has(tmux().lastCapture(), NEW_MONITOR_NOTICE));
    ASSERT_TRUE(SelectInList(MONITORS, "Lumenfold LF-19 Studio"));
    ASSERT_TRUE(tmux().WaitFor(NEW_MONITOR_NOTICE, STEP_MS));

    // Back on the Screen page the lists are those of the new monitor:
    // every adapter rate at 1024 x 768 is within its 85 Hz.
    ASSERT_TRUE(Press(
        {"C-PageUp"},
        [](const std::string& screen) {
            return Has(screen, "[ Screen ]") && ListShows(screen, RATES, {"60", "70", "75"});
        },
        "the Screen page with the rates of the Lumenfold LF-19 Studio"));
    EXPECT_TRUE(Has(tmux().lastCapture(), "Lumenfold LF-19 Studio"));
    ASSERT_TRUE(TabToList(RESOLUTIONS));
    ASSERT_TRUE(SelectInList(RESOLUTIONS, "800 x 600, 256 colours"));
    ASSERT_TRUE(tmux().WaitFor(
        [](const std::string& screen) {
            return ListShows(screen, RATES, {"56", "60", "72", "75"});
        },
        "the rates of 800 x 600", STEP_MS));
    ASSERT_TRUE(TabToList(RATES));
    ASSERT_TRUE(SelectInList(RATES, "72"));

    ASSERT_TRUE(Press(
        {"F10"},
        [](const std::string& screen) {
            return Has(screen, " KELF ") && Has(screen, "[>Yes<]") && Has(screen, "[ No ]") &&
                   Has(screen, "The adapter data does not cover");
        },
        "the question, Yes chosen"));
    ASSERT_TRUE(tmux().SendKeys(GetParam().keys));
    int status = -1;
    ASSERT_TRUE(tmux().WaitForExit(&status, CLOSE_MS));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
    // The DOS session had the terminal: what it printed stays on the
    // terminal's own screen, after the notebook's line, and before krld's
    // last line (tmux's line for the dead pane scrolls the first row into the
    // pane's history).
    const std::string after = tmux().CaptureWithHistory();
    const size_t handed = after.find("krld settings: the DOS session has the screen until it ends.");
    const size_t updated = after.find("KELF: " + File("cfg/kelfdata.nlx") + " updated");
    const size_t closed = after.find("krld settings: closed;");
    if (yes) {
        ASSERT_NE(handed, std::string::npos) << after;
        ASSERT_NE(updated, std::string::npos) << after;
        ASSERT_NE(closed, std::string::npos) << after;
        EXPECT_LT(handed, updated);
        EXPECT_LT(updated, closed);
    } else {
        EXPECT_EQ(handed, std::string::npos) << after;
        EXPECT_NE(closed, std::string::npos) << after;
    }

    const std::vector<std::vector<std::string>> boxes = RecordLines(Record(), "message-box");
    ASSERT_EQ(boxes.size(), 1u) << Record();
    ASSERT_EQ(boxes[0].size(), 5u) << Record();
    EXPECT_EQ(boxes[0][2], std::to_string(yes ? KRLD_ANSWER_YES : KRLD_ANSWER_NO));
    EXPECT_EQ(boxes[0][3], "KELF");
    EXPECT_EQ(boxes[0][4], REFRESH_QUESTION);

    // The monitor and the mode, in the files and as krld reads them back.
    const std::string videoCfg = Read("cfg/video.cfg");
    EXPECT_EQ(MonitorOf(videoCfg), "Lumenfold LF-19 Studio") << videoCfg;
    EXPECT_EQ(ConfiguredRate(videoCfg, 800, 600, 256), 72) << videoCfg;
    const std::string state = Read("host.toml.state");
    const size_t resolution = state.find("[default_resolution]");
    ASSERT_NE(resolution, std::string::npos) << state;
    EXPECT_EQ(NumberAfter(state, resolution, "width"), 800) << state;
    EXPECT_EQ(NumberAfter(state, resolution, "height"), 600) << state;
    EXPECT_EQ(NumberAfter(state, resolution, "colors"), 256) << state;
    // The next start reads the adapter data again: after a refresh it has
    // the monitor's 85 Hz, and the configuration is made consistent with it,
    // so only the resolution is the one chosen.
    const json mode = KrldJson({"mode"})["mode"];
    EXPECT_EQ(mode["xResolution"], 800) << mode.dump();
    EXPECT_EQ(mode["yResolution"], 600) << mode.dump();
    EXPECT_EQ(mode["colors"], 256) << mode.dump();
    if (!yes) {
        EXPECT_EQ(mode["text"], "800x600x256@72") << mode.dump();
    }
    EXPECT_EQ(KrldJson({"status"})["monitor"]["name"], "Lumenfold LF-19 Studio");

    const std::string kelfAfter = Read("cfg/kelfdata.nlx");
    if (yes) {
        EXPECT_NE(kelfAfter, kelfBefore);
        EXPECT_TRUE(Has(kelfAfter, "\n# added by KELF.EXE ON REFRESH 85 85 85 60 -1\n")) << kelfAfter;
        EXPECT_TRUE(Has(kelfAfter, "\nmode 8    1024x768   8    256       60,70,75,85 ")) << kelfAfter;
    } else {
        EXPECT_TRUE(SameBytes(kelfAfter, kelfBefore));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PickMonitorTest,
                         ::testing::Values(RefreshCase{"RefreshYes", true, {"Enter"}},
                                           RefreshCase{"RefreshNo", false, {"Right", "Enter"}},
                                           RefreshCase{"RefreshYesByItsLetter", true, {"y"}},
                                           RefreshCase{"RefreshNoByEsc", false, {"Escape"}}),
                         [](const ::testing::TestParamInfo<RefreshCase>& param) { return param.param.name; });

// The driver's settings in their own window over the notebook: the on/off
// capability and the number one changed there go to the driver at once.
TEST_F(SettingsTmuxTest, DriverSettingsWindowChangesTheDriversCapabilities) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(TabTo("Driver settings..."));
    // Enter presses the focused button (the page has no default button).
    ASSERT_TRUE(Press(
        {"Enter"},
        [](const std::string& screen) {
            return Has(screen, " Display driver settings ") && CheckOf(screen, "Hardware pointer") == "[x]";
        },
        "the capabilities window on its first page"));
    EXPECT_TRUE(Has(tmux().lastCapture(), "Page 1 of 4"));
    EXPECT_TRUE(Has(tmux().lastCapture(), "F6 next window")) << tmux().lastCapture();
    // F6 brings the notebook in front (the window is not drawn, the status
    // says it is open) and goes back to the window.
    ASSERT_TRUE(Press(
        {"F6"},
        [](const std::string& screen) {
            return !Has(screen, "Display driver settings") && Has(screen, "another window is open: F6 goes to it");
        },
        "the notebook in front of the capabilities window"));
    ASSERT_TRUE(Press({"F6"}, " Display driver settings "));
    ASSERT_TRUE(TabTo("Hardware pointer"));
    ASSERT_TRUE(Press(
        {"Space"}, [](const std::string& screen) { return CheckOf(screen, "Hardware pointer") == "[ ]"; },
        "the hardware pointer off"));

    ASSERT_TRUE(Press(
        {"PageDown"},
        [](const std::string& screen) {
            return Has(screen, "Page 2 of 4") && ListUnder(screen, "Refresh rate at 1024 x 768").selected == "70";
        },
        "the second page, its current value selected"));
    ASSERT_TRUE(TabToList("Refresh rate at 1024 x 768"));
    ASSERT_TRUE(SelectInList("Refresh rate at 1024 x 768", "72"));

    // F10 closes the window in front first.
    ASSERT_TRUE(Press(
        {"F10"},
        [](const std::string& screen) { return !Has(screen, "Display driver settings") && Has(screen, "[ Screen ]"); },
        "the capabilities window closed, the notebook still there"));
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0) << tmux().lastCapture();

    const json caps = KrldJson({"caps"});
    ASSERT_EQ(caps["capabilities"].size(), 4u) << caps.dump();
    EXPECT_EQ(caps["capabilities"][0]["name"], "Hardware pointer");
    EXPECT_EQ(caps["capabilities"][0]["current"], false);
    EXPECT_EQ(caps["capabilities"][1]["name"], "Refresh rate at 1024 x 768");
    EXPECT_EQ(caps["capabilities"][1]["current"], 72);
    // The others as the sample has them.
    EXPECT_EQ(caps["capabilities"][2]["current"], "8 x 16");
    EXPECT_EQ(caps["capabilities"][3]["current"], false);
}

// Ctrl+C closes the notebook as F10 does: the pages are destroyed, so the
// Screen page commits the resolution picked, and krld ends with status 0.
TEST_F(SettingsTmuxTest, CtrlCClosesTheNotebookAndCommits) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(TabToList(RESOLUTIONS));
    ASSERT_TRUE(SelectInList(RESOLUTIONS, "800 x 600, 256 colours"));
    ASSERT_TRUE(tmux().SendKeys({"C-c"}));
    int status = -1;
    ASSERT_TRUE(tmux().WaitForExit(&status, CLOSE_MS));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
    EXPECT_TRUE(Has(tmux().CaptureWithHistory(), "krld settings: closed;")) << tmux().lastCapture();
    const json mode = KrldJson({"mode"})["mode"];
    EXPECT_EQ(mode["xResolution"], 800) << mode.dump();
    EXPECT_EQ(mode["yResolution"], 600) << mode.dump();
}

// The palette check box (offered where the host probes the palette
// functions: version 20.30, so the copy's host says so) writes the profile
// at each change; Undo (Alt+Backspace, and the button) and Default put the
// page back, on the screen and in the profile.
TEST_F(SettingsTmuxTest, PaletteCheckBoxUndoAndDefaultAsAPersonPressesThem) {
    std::string host = Read("host.toml");
    const size_t minor = host.find("\nminor = 40\n");
    ASSERT_NE(minor, std::string::npos) << host;
    host.replace(minor, 12, "\nminor = 30\n");
    WriteFile(File("host.toml"), host);
    const std::string profile = File("host.toml.profile");
    const auto profileHolds = [&profile](const std::string& bytes) {
        return Has(ReadFile(profile).value_or(""), "QW_Lanternfold:Options\tZLTPaletteAware\t" + bytes + "\n");
    };
    const std::string palette = "Palette-aware desktop";
    const auto state = [&](const std::string& check, const std::string& resolution) {
        return [&palette, check, resolution](const std::string& screen) {
            return CheckOf(screen, palette) == check && ListUnder(screen, RESOLUTIONS).selected == resolution;
        };
    };

    ASSERT_TRUE(Open());
    ASSERT_TRUE(tmux().WaitFor(state("[ ]", "1024 x 768, 256 colours"), "the page as it opens", STEP_MS));
    EXPECT_FALSE(FileExists(profile));

    // A resolution and the palette changed, then Alt+Backspace.
    ASSERT_TRUE(TabToList(RESOLUTIONS));
    ASSERT_TRUE(SelectInList(RESOLUTIONS, "800 x 600, 256 colours"));
    ASSERT_TRUE(TabTo(palette));
    ASSERT_TRUE(Press({"Space"}, state("[x]", "800 x 600, 256 colours"), "the palette on"));
    EXPECT_TRUE(profileHolds("01000000")) << ReadFile(profile).value_or("<no profile>");
    ASSERT_TRUE(Press({"Escape", "BSpace"}, state("[ ]", "1024 x 768, 256 colours"), "Undo by Alt+Backspace"));
    EXPECT_TRUE(profileHolds("00000000")) << ReadFile(profile).value_or("<no profile>");
    EXPECT_TRUE(Focused(tmux().lastCapture(), "Undo")) << tmux().lastCapture();

    // The Undo button.
    ASSERT_TRUE(TabTo(palette));
    ASSERT_TRUE(Press({"Space"}, state("[x]", "1024 x 768, 256 colours"), "the palette on again"));
    EXPECT_TRUE(profileHolds("01000000"));
    ASSERT_TRUE(TabTo("Undo"));
    ASSERT_TRUE(Press({"Space"}, state("[ ]", "1024 x 768, 256 colours"), "Undo by its button"));
    EXPECT_TRUE(profileHolds("00000000"));

    // Default: the driver's default resolution, the palette off.
    ASSERT_TRUE(TabToList(RESOLUTIONS));
    ASSERT_TRUE(SelectInList(RESOLUTIONS, "640 x 480, 65536 colours"));
    ASSERT_TRUE(TabTo(palette));
    ASSERT_TRUE(Press({"Space"}, state("[x]", "640 x 480, 65536 colours"), "the palette on, another resolution"));
    EXPECT_TRUE(profileHolds("01000000"));
    ASSERT_TRUE(TabTo("Default"));
    ASSERT_TRUE(Press({"Space"}, state("[ ]", "1024 x 768, 256 colours"), "Default"));
    EXPECT_TRUE(profileHolds("00000000"));

    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
    // Every change went to the profile as it was made, in order.
    std::vector<std::string> written;
    for (const std::vector<std::string>& line : RecordLines(Record(), "profile")) {
        ASSERT_EQ(line.size(), 4u);
        EXPECT_EQ(line[1], "QW_Lanternfold:Options");
        EXPECT_EQ(line[2], "ZLTPaletteAware");
        written.push_back(line[3]);
    }
    EXPECT_EQ(written,
              (std::vector<std::string>{"01000000", "00000000", "01000000", "00000000", "01000000", "00000000"}));
    EXPECT_EQ(KrldJson({"mode"})["mode"]["text"], "1024x768x256@75");
}

// The terminal resized under the notebook: each size is drawn whole (the
// key line on the last row, the page's box the terminal's width), and the
// selection and the focus are what they were.
// A database of a few hundred monitors: the Display type page's worker
// sends to the page once per monitor, and the notebook carries each send
// out at once (it never waits on the terminal while a page's thread waits
// on it), so the list is there in well under the step's time, where a loop
// that waited for a key between sends took a tenth of a second a monitor
// (some thirty seconds here). Entered before its list was shown, the page
// has the focus follow to the list.
TEST_F(SettingsTmuxTest, ALongMonitorListFillsWithoutAKeyAndTakesTheFocus) {
    std::string dif = "[DIFVersion]\r\n2\r\n";
    constexpr int EXTRA = 300;
    for (int i = 0; i < EXTRA; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Extra %03d", i);
        dif += std::string("[Monitor]\r\nOEMString = \"") + name +
               "\"\r\n[ModeInfo]\r\n\tXResolution = 640\r\n\tYResolution = 480\r\n\tVerticalRefresh = 60\r\n"
               "\tHorizontalRefresh = 31\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n";
    }
    WriteFile(File("cfg/private.dif"), dif);
    ASSERT_TRUE(Open());
    // Turned to at once, while the worker may still be filling the list.
    ASSERT_TRUE(tmux().SendKeys({"PageDown"}));
    ASSERT_TRUE(tmux().WaitFor(
        [](const std::string& screen) {
            const ScreenList list = ListUnder(screen, MONITORS);
            return !list.items.empty() && list.focused && !Has(screen, "Please wait.");
        },
        "the long monitor list filled and focused", STEP_MS));
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0);
}

TEST_F(SettingsTmuxTest, ResizedTerminalIsDrawnAgainWithNothingLost) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(TabToList(RESOLUTIONS));
    ASSERT_TRUE(SelectInList(RESOLUTIONS, "800 x 600, 256 colours"));
    ASSERT_TRUE(TabToList(RATES));
    ASSERT_TRUE(SelectInList(RATES, "60"));

    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{60, 20}, {100, 30}, {80, 24}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        ASSERT_TRUE(tmux().Resize(cols, rows));
        const auto drawn = [cols = cols, rows = rows](const std::string& screen) {
            const std::vector<std::string> lines = RowsOf(screen);
            if (lines.size() != static_cast<size_t>(rows)) return false;
            const std::string edge = "+" + std::string(static_cast<size_t>(cols - 2), '-') + "+";
            const std::string& top = lines[2];
            const std::string& bottom = lines[static_cast<size_t>(rows - 2)];
            for (const std::string& line : lines) {
                if (Width(line) > static_cast<size_t>(cols)) return false;
            }
            return lines.back().rfind(KEY_LINE_START, 0) == 0 && top.size() == edge.size() && top.front() == '+' &&
                   top.back() == '+' && bottom.size() == edge.size() && bottom.front() == '+' && bottom.back() == '+' &&
                   Has(lines[0], TITLE);
        };
        ASSERT_TRUE(tmux().WaitFor(drawn, "the notebook drawn at the new size", STEP_MS));
        EXPECT_EQ(tmux().Size(), std::to_string(cols) + "x" + std::to_string(rows));
        const std::string screen = tmux().lastCapture();
        EXPECT_EQ(ListUnder(screen, RESOLUTIONS).selected, "800 x 600, 256 colours") << screen;
        EXPECT_FALSE(ListUnder(screen, RESOLUTIONS).focused) << screen;
        EXPECT_EQ(ListUnder(screen, RATES).selected, "60") << screen;
        EXPECT_TRUE(ListUnder(screen, RATES).focused) << screen;
        EXPECT_TRUE(Has(screen, "[ Screen ]")) << screen;
    }
    // The keys still reach the page.
    ASSERT_TRUE(SelectInList(RATES, "72"));
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
    EXPECT_EQ(KrldJson({"mode"})["mode"]["text"], "800x600x256@72");
}

// F1 on a page shows its help panel in a window of its own; Esc closes it.
struct HelpCase {
    const char* name;
    bool displayType;  // the page turned to first
    const char* panel;
    const char* title;
    const char* firstWords;  // the start of the panel's text
};

void PrintTo(const HelpCase& help, std::ostream* out) { *out << help.name; }

class PageHelpTest : public SettingsTmuxTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(PageHelpTest, F1ShowsThePagesPanelAndEscClosesIt) {
    const HelpCase& help = GetParam();
    ASSERT_TRUE(Open());
    if (help.displayType) {
        ASSERT_TRUE(TurnToDisplayType());
    }
    const std::string before = tmux().Capture();
    ASSERT_TRUE(Press(
        {"F1"},
        [&help](const std::string& screen) { return Has(screen, help.firstWords) && Has(screen, "Esc: close"); },
        "the help window"));
    const int titleRow = RowWith(tmux().lastCapture(), help.firstWords) - 2;
    ASSERT_GE(titleRow, 0);
    EXPECT_TRUE(Has(RowsOf(tmux().lastCapture())[static_cast<size_t>(titleRow)], help.title)) << tmux().lastCapture();
    const std::vector<std::vector<std::string>> shown = RecordLines(Record(), "help");
    ASSERT_EQ(shown.size(), 1u) << Record();
    ASSERT_EQ(shown[0].size(), 4u) << Record();
    EXPECT_EQ(shown[0][1], help.panel);
    EXPECT_EQ(shown[0][3], help.title);

    ASSERT_TRUE(Press(
        {"Escape"}, [](const std::string& screen) { return !Has(screen, "Esc: close"); }, "the help window closed"));
    EXPECT_TRUE(tmux().WaitForQuiet());
    EXPECT_EQ(tmux().Capture(), before);
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
}

INSTANTIATE_TEST_SUITE_P(Pages, PageHelpTest,
                         ::testing::Values(HelpCase{"Screen", false, "9150", "Screen",
                                                    "This page sets the resolution and refresh rate"},
                                           HelpCase{"DisplayType", true, "30507", "Display type",
                                                    "This page names the monitor attached to the display adapter"}),
                         [](const ::testing::TestParamInfo<HelpCase>& param) { return param.param.name; });

// The README's picture of the notebook is its first screen on the sample
// machine at 80 x 24, byte for byte. On a mismatch the capture is left in
// the test's build directory, which scripts/update-settings-capture copies
// into README.md.
// A window in front of the notebook that closes (the driver's settings
// window, the Display type page's details dialog) gives the keys back to the
// notebook: the page the person was on takes them again, at the control
// they left.
TEST_F(SettingsTmuxTest, TheNotebookTakesTheKeysAgainWhenAWindowInFrontCloses) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(TabTo("Driver settings..."));
    ASSERT_TRUE(Press({"Enter"}, " Display driver settings "));
    ASSERT_TRUE(Press(
        {"F10"},
        [](const std::string& screen) {
            return !Has(screen, "Display driver settings") && Focused(screen, "Driver settings...");
        },
        "the capabilities window gone, the focus back on its button"));
    ASSERT_TRUE(TurnToDisplayType());
    ASSERT_TRUE(TabTo("Details..."));
    ASSERT_TRUE(Press({"Enter"}, " Monitor details "));
    // The dialog's default button is OK; Enter ends it.
    ASSERT_TRUE(Press(
        {"Enter"},
        [](const std::string& screen) { return !Has(screen, "Monitor details") && Focused(screen, "Details..."); },
        "the details gone, the focus back on their button"));
    ASSERT_TRUE(Press(
        {"Tab"}, [](const std::string& screen) { return !Focused(screen, "Details..."); }, "Tab moving the focus on"));
    ASSERT_TRUE(Press({"PageUp"}, "[ Screen ]"));
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0);
}

// A terminal whose description cannot place the cursor: nothing can be
// drawn, so the notebook does not open and says why.
TEST_F(SettingsTmuxTest, ATerminalThatCannotBeDrawnOnIsRefused) {
    // tmux gives the pane its own TERM: the program is started with this one.
    ASSERT_TRUE(StartNotebook(80, 24, {"/usr/bin/env", "TERM=dumb"}));
    int status = -1;
    ASSERT_TRUE(tmux().WaitForExit(&status, CLOSE_MS));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Has(tmux().CaptureWithHistory(), "krld: TERM=dumb: no terminal description that can move the cursor\n"))
        << tmux().lastCapture();
    EXPECT_EQ(Read("cfg/video.cfg"), ReadFile(SourceDirectory() + "/sample/cfg/video.cfg").value_or("?"))
        << "no page was opened, so nothing was committed";
}

TEST_F(SettingsTmuxTest, ReadmeShowsTheFirstScreenAsItIs) {
    const std::string readme = ReadFile(SourceDirectory() + "/README.md").value_or("");
    const std::string begin = "<!-- settings-screen:begin -->\n```text\n";
    const std::string end = "```\n<!-- settings-screen:end -->\n";
    const size_t from = readme.find(begin);
    const size_t to = from == std::string::npos ? std::string::npos : readme.find(end, from);
    ASSERT_NE(to, std::string::npos) << "README.md has no block between " << begin << " and " << end;
    const std::string picture = readme.substr(from + begin.size(), to - from - begin.size());

    ASSERT_TRUE(Open(80, 24));
    ASSERT_TRUE(tmux().WaitForQuiet(500, STEP_MS));
    const std::string screen = tmux().Capture();
    const std::string capture = ProgramDirectory() + "/settings-screen.txt";
    const ::testing::AssertionResult same = SameBytes(screen, picture);
    if (!same) WriteFile(capture, screen);
    EXPECT_TRUE(same) << "the README's picture is not the notebook's first screen; the screen is in " << capture
                      << " (scripts/update-settings-capture copies it into README.md):\n"
                      << screen;
    int status = -1;
    ASSERT_TRUE(CloseNotebook(&status));
    EXPECT_EQ(status, 0) << tmux().lastCapture();
}

// ---- The driver itself, on a program whose answers are known ----

TEST(TmuxSession, RunsTheProgramSendsKeysReadsTheScreenResizesAndSeesTheExit) {
    if (!FindTmux()) SkipWithoutTmux();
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
    EXPECT_EQ(status, 0) << session.lastCapture();
}

TEST(TmuxSession, GivesTheProgramItsEnvironmentAndTerminalAndItsExitStatus) {
    if (!FindTmux()) SkipWithoutTmux();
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
