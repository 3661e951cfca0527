// krld check: the positions of syntax errors in DIF and "video.cfg" files,
// exactly as the error log gets them, without writing a log or changing the
// checked file, and without touching the machine of the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/tools/krld_fixture.h"

namespace krldtest {
namespace {

using nlohmann::json;

struct CheckCase {
    const char* fileName;
    const char* text;
    const char* expected;  // krld's output, FILE standing for the file's path
    const char* why;
};

// Positions follow the reader: the line counts the line feeds read, the
// column the characters read since the last one, the lookahead included.
const CheckCase CHECK_CASES[] = {
    {"bad.dif", "[Monitor]\nOEMString = \"A\"\n[ModeInfo]\nXResolution = \nYResolution = 480\n",
     "FILE:5:12: syntax error\nFILE:5:12: syntax error\n",
     "a number missing in the first [ModeInfo]: the mode and then the monitor without modes, at the same place"},
    {"second.dif",
     "[Monitor]\nOEMString = \"B\"\n[ModeInfo]\nXResolution = 640\nYResolution = 480\n"
     "[ModeInfo]\nXResolution = 800\nYResolution\n",
     "FILE:9:1: syntax error\n",
     "an \"=\" missing in the second [ModeInfo]: one line, at the end of the text; the monitor keeps its first mode"},
    {"nameless.dif", "[Monitor]\n[ModeInfo]\nXResolution = 640\nYResolution = 480\n[Monitor]\nOEMString = \"C\"\n",
     "FILE:3:0: syntax error\nFILE:7:1: syntax error\n",
     "a [ModeInfo] before any name, then a monitor without modes ended by the end of the text"},
    {"video.cfg",
     "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n[Monitor]\r\nOEMString = \"Tessary 17\"\r\n"
     "[ModeInfo]\r\nXResolution = 640\r\nYResolution 480\r\n",
     "FILE:7:16: syntax error\nFILE:7:16: syntax error\n",
     "an \"=\" missing in the configured monitor's only mode, in a file named video.cfg"},
    {"clean.dif", MONITOR_DIF, "", "a file without errors prints nothing"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> DirectoryListing(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KrldCheck, PrintsEachSyntaxErrorAtItsPosition) {
    TempDir files;
    for (const CheckCase& c : CHECK_CASES) {
        const std::string path = files / c.fileName;
        WriteFile(path, c.text);
        const std::vector<std::string> before = DirectoryListing(files.path());
        KrldResult result = RunKrld({"check", path});
        const bool clean = std::string(c.expected).empty();
        EXPECT_EQ(result.exitCode, clean ? 0 : 1) << c.why << "\n" << Describe(result);
        EXPECT_TRUE(SameBytes(result.out, Replace(c.expected, "FILE", path))) << c.why;
        // No error log beside it, and the file as it was.
        EXPECT_EQ(DirectoryListing(files.path()), before) << c.why;
        EXPECT_TRUE(SameBytes(*ReadFile(path), c.text)) << c.why;
    }
}

TEST(KrldCheck, ChecksSeveralFilesAndReportsTheirNamesAsGiven) {
    TempDir files;
    ScopedCwd inside(files.path());
    WriteFile(files / "bad.dif", CHECK_CASES[0].text);
    WriteFile(files / "video.cfg", CHECK_CASES[3].text);
    KrldResult result = RunKrld({"check", "bad.dif", "missing.dif", "video.cfg"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out,
                          "bad.dif:5:12: syntax error\nbad.dif:5:12: syntax error\n"
                          "video.cfg:7:16: syntax error\nvideo.cfg:7:16: syntax error\n"));
    EXPECT_NE(result.err.find("missing.dif does not exist"), std::string::npos) << result.err;

    json document = json::parse(RunKrld({"check", "--json", "bad.dif", "missing.dif", "video.cfg"}).out);
    EXPECT_EQ(document["errorCount"], 4);
    ASSERT_EQ(document["files"].size(), 3u);
    EXPECT_EQ(document["files"][0]["file"], "bad.dif");
    EXPECT_EQ(document["files"][0]["kind"], "dif");
    EXPECT_EQ(document["files"][0]["errors"], json::parse(R"([{"line":5,"column":12},{"line":5,"column":12}])"));
    EXPECT_TRUE(document["files"][1]["errors"].is_null());
    EXPECT_EQ(document["files"][1]["problem"], "does not exist");
    EXPECT_EQ(document["files"][2]["kind"], "config");
    EXPECT_EQ(document["files"][2]["errors"], json::parse(R"([{"line":7,"column":16},{"line":7,"column":16}])"));
}

TEST(KrldCheck, TheFileNameChoosesTheReaderUnlessAsIsGiven) {
    TempDir files;
    // An adapter name without its "=": an error to the "video.cfg" reader,
    // text outside any [Monitor] to the DIF reader.
    const char* text = "[Adapter]\nOEMString 5\n";
    WriteFile(files / "modes.dif", text);
    WriteFile(files / "modes.cfg", text);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"check", files / "modes.dif"}, 0, "", "a DIF file by its name: no error"},
        {{"check", files / "modes.cfg"}, 1, files / "modes.cfg" + ":3:0: syntax error\n", "a .cfg file by its name"},
        {{"check", "--as", "config", files / "modes.dif"},
         1,
         files / "modes.dif" + ":3:0: syntax error\n",
         "--as config over the name"},
        {{"check", "--as", "dif", files / "modes.cfg"}, 0, "", "--as dif over the name"},
        {{"check", "--as", "text", files / "modes.cfg"}, 2, "", "no such kind"},
    };
    for (const Case& c : cases) {
        KrldResult result = RunKrld(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.why << "\n" << Describe(result);
        EXPECT_TRUE(SameBytes(result.out, c.out)) << c.why;
    }
}

// The "LINE:COLUMN" of each line of an error log, one a line; a line that is
// not an error line fails the test that asked.
std::string PositionsInErrorLog(const std::string& log) {
    std::string positions;
    for (const std::string& line : Lines(log)) {
        long lineNumber = 0;
        long column = 0;
        const bool parsed = std::sscanf(line.c_str(), "Error at line: %ld, column: %ld", &lineNumber, &column) == 2;
        EXPECT_TRUE(parsed) << line;
        if (parsed) positions += std::to_string(lineNumber) + ":" + std::to_string(column) + "\n";
    }
    return positions;
}

// The positions krld prints are the ones the start-up writes to the error
// log when it reads the same file as the machine's "monitor.dif".
TEST_F(KrldTest, CheckAgreesWithTheErrorLogOfTheStartUp) {
    const std::string faulty = std::string(CHECK_CASES[1].text) + CHECK_CASES[2].text + CHECK_CASES[0].text;
    machine.Write("cfg/monitor.dif", faulty);
    ASSERT_EQ(Run({"status"}).exitCode, 0);
    std::optional<std::string> log = machine.Read("cfg/monitor.err");
    ASSERT_TRUE(log) << "the start-up wrote no error log";
    const std::string fromLog = PositionsInErrorLog(*log);
    ASSERT_FALSE(fromLog.empty());

    KrldResult checked = Run({"check", machine.cfg() + "/monitor.dif"});
    EXPECT_EQ(checked.exitCode, 1) << Describe(checked);
    EXPECT_TRUE(
        SameBytes(Replace(Replace(checked.out, machine.cfg() + "/monitor.dif:", ""), ": syntax error", ""), fromLog));
    // The check added nothing to the machine's log.
    EXPECT_TRUE(SameBytes(*machine.Read("cfg/monitor.err"), *log));
}

// The same for a "video.cfg": the start-up reads the machine's file and logs
// its errors to "video.err"; krld check prints the same positions.
TEST_F(KrldTest, CheckOfAVideoCfgAgreesWithTheErrorLogOfTheStartUp) {
    const std::string faulty = std::string(CHECK_CASES[3].text) +
                               "[ModeInfo]\r\nXResolution = 800\r\nYResolution = \r\n"
                               "[AdapterModeInfo]\r\nModeId 3\r\n[CurrentDesktopMode]\r\nModeId = \r\n";
    machine.Write("cfg/video.cfg", faulty);
    ASSERT_EQ(Run({"status"}).exitCode, 0);
    std::optional<std::string> log = machine.Read("cfg/video.err");
    ASSERT_TRUE(log) << "the start-up wrote no error log";
    const std::string fromLog = PositionsInErrorLog(*log);
    ASSERT_GE(Lines(fromLog).size(), 3u) << fromLog;

    // The start-up may have rewritten the file: check what it read.
    TempDir files;
    WriteFile(files / "video.cfg", faulty);
    KrldResult checked = Run({"check", files / "video.cfg"});
    EXPECT_EQ(checked.exitCode, 1) << Describe(checked);
    EXPECT_TRUE(SameBytes(Replace(Replace(checked.out, files / "video.cfg" + ":", ""), ": syntax error", ""), fromLog));
}

// The checker runs on a machine of its own: the files of the caller's
// machine are not read into it, and nothing of them changes.
TEST_F(KrldTest, CheckLeavesTheCallersMachineAlone) {
    TempDir files;
    WriteFile(files / "bad.dif", CHECK_CASES[0].text);
    const std::vector<std::string> before = DirectoryListing(machine.cfg());
    KrldResult result = Run({"check", files / "bad.dif"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(DirectoryListing(machine.cfg()), before);
    EXPECT_EQ(DirectoryListing(machine.cwd()), std::vector<std::string>{});
    EXPECT_TRUE(SameBytes(*machine.Read("cfg/monitor.dif"), MONITOR_DIF));
}

}  // namespace
}  // namespace krldtest
