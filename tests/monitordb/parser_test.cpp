// The DIF parser and the monitor list: the order of the table, the modes of
// a monitor, every rule that drops a monitor with its exact error-log lines,
// and where the error log goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/paths.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/parser.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::SameBytes;

// One monitor section in the file's own spelling; each mode is X x Y.
std::string MonitorText(const std::string& name, const std::vector<std::pair<int, int>>& modes) {
    // The name is put in quotes so that it keeps its case. It is not escaped, so a quote inside it
    // would end the string early.
    std::string text = "[Monitor]\r\nOEMString = \"" + name + "\"\r\n";
    // Each pair gets a section of its own with just these two keys. An empty list gives a monitor
    // without modes, which the parser drops.
    for (const auto& [x, y] : modes)
        text +=
            "[ModeInfo]\r\n  XResolution = " + std::to_string(x) + "\r\n  YResolution = " + std::to_string(y) + "\r\n";
    return text;
}

// The arguments come in the order of the message, line first: ErrorLine(3, 0) ends in "line:    3,
// column:    0" and a CR LF.
std::string ErrorLine(int line, int column) {
    // Each label ends in five blanks; the digits take their places from the right.
    char text[64];
    // Two numbers of 11 characters, the longest an int can print, make a line of 47 characters, so
    // 64 bytes hold any input.
    std::snprintf(text, sizeof text, "Error at line:%5d, column:%5d\r\n", line, column);
    return text;
}

// Copies the records out of shared memory, the spare slot at the end included. With a count of 0
// the loop never touches MonitorTable, which is null in that case.
std::vector<MonitorData> Table() {
    const SharedData& shared = Shared();
    std::vector<MonitorData> table;
    for (uint32_t i = 0; i < shared.MonitorCount; ++i) table.push_back(shared.MonitorTable[i]);
    return table;
}

// The spare slot has an empty name, so a list made from Table() ends in "" while one made from
// Parse() does not.
std::vector<std::string> Names(const std::vector<MonitorData>& table) {
    std::vector<std::string> names;
    for (const MonitorData& m : table) names.emplace_back(m.OEMString);
    return names;
}

// Leaves out slots whose two resolutions are both 0, which is how an unused slot looks. A real
// mode without any resolution is left out as well, so a test for such a mode has to read Modes[0]
// directly; one like 2 x 0 is reported.
std::vector<std::pair<int, int>> Modes(const MonitorData& monitor) {
    std::vector<std::pair<int, int>> modes;
    for (const MonitorMode& mode : monitor.Modes)
        if (mode.XResolution || mode.YResolution) modes.emplace_back(mode.XResolution, mode.YResolution);
    return modes;
}

// Looks at raw bytes and not at fields, so padding and anything behind a string's terminator must
// be zero too.
bool IsZero(const MonitorData& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i]) return false;
    return true;
}

// Each file's list is built newest first, so A, B, C become C, B, A and D, E become E, D. The
// private list follows the other one, and the count is 3 + 2 monitors + 1 spare slot = 6.
TEST(LoadMonitorDatabase, OrderIsEachFileReversedMonitorDifFirstThenTheSpareSlot) {
    krldtest::TestMachine machine;
    // The version section and its number stand before the first monitor and are passed over
    // without a log line, as the check for monitor.err below shows.
    machine.Write("cfg/monitor.dif", "[DIFVersion]\r\n1\r\n" + MonitorText("A", {{640, 480}}) +
                                         MonitorText("B", {{640, 480}}) + MonitorText("C", {{640, 480}}));
    machine.Write("cfg/private.dif", MonitorText("D", {{800, 600}}) + MonitorText("E", {{800, 600}}));
    ASSERT_EQ(machine.Attach(), 0u);
    const SharedData& shared = Shared();
    EXPECT_EQ(shared.MonitorCount, 6u);
    const std::vector<MonitorData> table = Table();
    EXPECT_EQ(Names(table), (std::vector<std::string>{"C", "B", "A", "E", "D", ""}));
    EXPECT_TRUE(IsZero(table[5])) << "the spare slot stays zero";
    EXPECT_EQ(std::string(shared.MonitorDifPath), machine.cfg() + "/monitor.dif");
    EXPECT_EQ(std::string(shared.PrivateDifPath), machine.cfg() + "/private.dif");
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/monitor.err"));
}

// Nothing is written to the cfg directory, so the search has to go on to the current one. The
// count of 2 is the one monitor and the spare slot.
TEST(LoadMonitorDatabase, SearchesTheCurrentDirectoryAfterDpathAndDerivesThePrivatePath) {
    krldtest::TestMachine machine;
    machine.Write("cwd/monitor.dif", MonitorText("Here", {{640, 480}}));
    ASSERT_EQ(machine.Attach(), 0u);
    const SharedData& shared = Shared();
    EXPECT_EQ(shared.MonitorCount, 2u);
    EXPECT_EQ(std::string(shared.MonitorDifPath), machine.cwd() + "/monitor.dif");
    EXPECT_EQ(std::string(shared.PrivateDifPath), machine.cwd() + "/private.dif")
        << "no private.dif: the path is derived, the file not made";
    EXPECT_FALSE(krldtest::FileExists(machine.cwd() + "/private.dif"));
}

// The first monitor.dif found is the only one read: "InCurrent" does not appear in the table. The
// two files may therefore come from different directories.
TEST(LoadMonitorDatabase, DpathComesBeforeTheCurrentDirectoryForEachFile) {
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", MonitorText("OnPath", {{640, 480}}));
    machine.Write("cwd/monitor.dif", MonitorText("InCurrent", {{640, 480}}));
    machine.Write("cwd/private.dif", MonitorText("PrivateInCurrent", {{800, 600}}));
    ASSERT_EQ(machine.Attach(), 0u);
    const SharedData& shared = Shared();
    EXPECT_EQ(std::string(shared.MonitorDifPath), machine.cfg() + "/monitor.dif");
    EXPECT_EQ(std::string(shared.PrivateDifPath), machine.cwd() + "/private.dif")
        << "private.dif is searched on its own, along DPATH and then here";
    EXPECT_EQ(Names(Table()), (std::vector<std::string>{"OnPath", "PrivateInCurrent", ""}));
}

// The start-up still returns 0. The count is 0 and not 1, because without a database there is no
// spare slot either.
TEST(LoadMonitorDatabase, NoMonitorDifMeansNoDatabaseAndNoPrivateDif) {
    krldtest::TestMachine machine;
    machine.Write("cfg/private.dif", MonitorText("D", {{800, 600}}));
    ASSERT_EQ(machine.Attach(), 0u);
    const SharedData& shared = Shared();
    EXPECT_EQ(shared.MonitorCount, 0u);
    EXPECT_TRUE(shared.MonitorTable.IsNull());
    EXPECT_TRUE(shared.MonitorList.IsNull());
    EXPECT_EQ(shared.PrivateDifPath[0], '\0') << "private.dif is not looked for";
}

// Here monitor.dif is found and parsed, but its only monitor is dropped for having no modes. The
// result is the same as without the file: no table, and the valid monitor in private.dif is not
// used.
TEST(LoadMonitorDatabase, AMonitorDifWithoutValidMonitorsIgnoresPrivateDif) {
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", "[Monitor]\r\nOEMString = \"NoModes\"\r\n");
    machine.Write("cfg/private.dif", MonitorText("D", {{800, 600}}));
    ASSERT_EQ(machine.Attach(), 0u);
    EXPECT_EQ(Shared().MonitorCount, 0u);
    EXPECT_TRUE(Shared().MonitorTable.IsNull());
}

TEST(LoadMonitorDatabase, AFailedTableAllocationFailsTheStartUp) {
    krldtest::TestMachine machine;
    // One valid monitor is needed, because the table is only allocated when there is something to
    // put in it; otherwise the fault would never strike.
    machine.Write("cfg/monitor.dif", MonitorText("A", {{640, 480}}));
    // The first shared block after the heap is MonitorTable.
    host::FaultSet({host::Role::SharedMemory, 2, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(machine.Attach(), host::ERROR_NOT_ENOUGH_MEMORY) << "the host's error number refuses the load";
    EXPECT_TRUE(host::FaultStruck());
    // Cleared before the machine is destroyed at the end of the test, so that no fault setting
    // outlasts it.
    host::FaultClear();
}

TEST(LoadMonitorDatabase, ModesComeNewestFirstAndOnlyTheLastTenAreKept) {
    krldtest::TestMachine machine;
    std::vector<std::pair<int, int>> twelve;
    // Mode i is i x (100 + i), so every mode can be told apart and a wrong order or a wrong cut
    // shows at once.
    for (int i = 1; i <= 12; ++i) twelve.emplace_back(i, 100 + i);
    machine.Write("cfg/monitor.dif", MonitorText("Two", {{640, 480}, {800, 600}}) + MonitorText("Twelve", twelve));
    ASSERT_EQ(machine.Attach(), 0u);
    const std::vector<MonitorData> table = Table();
    ASSERT_EQ(Names(table), (std::vector<std::string>{"Twelve", "Two", ""}));
    EXPECT_EQ(Modes(table[1]), (std::vector<std::pair<int, int>>{{800, 600}, {640, 480}}));
    std::vector<std::pair<int, int>> lastTen;
    // Counts down from 12 to 3, ten modes from (12, 112) to (3, 103), because the newest section
    // comes first.
    for (int i = 12; i >= 3; --i) lastTen.emplace_back(i, 100 + i);
    EXPECT_EQ(Modes(table[0]), lastTen) << "sections 1 and 2 are dropped";
}

// ParseDifFile on one file, with the text and error log in a directory of
// the test's own.
class ParseDifFileTest : public ::testing::Test {
protected:
    // The machine has no DIF files yet, so the start-up finds no database and the tests below see
    // only what they parse themselves. The mutex is taken because the parser works on the
    // machine-wide reader.
    void SetUp() override {
        ASSERT_EQ(machine.Attach(), 0u);
        ASSERT_EQ(TakeConfigMutex(), 0u);
    }
    void TearDown() override { ReleaseConfigMutex(); }

    // Writes the text to difPath, parses it and returns plain copies in list order, which is the
    // reverse of the file's order. It also checks the return code and the count, so the callers
    // need not.
    std::vector<MonitorData> Parse(const std::string& text) {
        krldtest::WriteFile(difPath, text);
        // Starts at a wrong value so that a parser that left the count unset would be noticed,
        // even for an empty list.
        uint32_t count = 99;
        ShmPtr<MonitorNode> list;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(ParseDifFile(difPath.c_str(), &count, &list), 0u);
        std::vector<MonitorData> monitors;
        // The links are shared-memory pointers and need get() at each step; a null link ends the
        // list.
        for (const MonitorNode* node = list.get(); node; node = node->Next.get()) {
            // Zeroed for every node, so that no mode from the monitor before can show up in a slot
            // this one does not use.
            MonitorData record{};
            CopyMonitorNode(*node, &record);
            monitors.push_back(record);
        }
        EXPECT_EQ(count, monitors.size());
        return monitors;
    }
    // The replacement text matches no expected log, so a missing file is reported as such and not
    // taken for an empty one.
    std::string ErrorLog() const { return krldtest::ReadFile(errPath).value_or("<no log>"); }

    // Must stay the first member: the two paths below are initialised from machine.root(), and
    // members are initialised in the order of their declaration.
    krldtest::TestMachine machine;
    std::string difPath = machine.root() + "/monitor.dif";
    // This is where the parser logs for difPath only as long as root() contains no dot, because
    // the log path is cut at the first dot of the whole path.
    std::string errPath = machine.root() + "/monitor.err";
};

// Follows every case to show whether the parser finds its way back after an error. It comes last
// in the file and so first in the list.
const std::string GOOD = "[Monitor]\nOEMString = \"Good\"\n[ModeInfo]\nXResolution = 640\nYResolution = 480\n";

struct DropCase {
    const char* why;
    std::string text;                // followed by GOOD in the file
    std::vector<std::string> names;  // the monitors kept, list order
    std::string log;                 // the exact error log
};

TEST_F(ParseDifFileTest, EveryDropRuleWithItsLogLines) {
    const DropCase cases[] = {
        {"OEMString without its equals sign",
         "[Monitor]\nOEMString \"X\"\n[ModeInfo]\nXResolution = 1\n",
         {"Good"},
         ErrorLine(3, 0)},
        {"OEMString with a number", "[Monitor]\nOEMString = 5 \n[ModeInfo]\n", {"Good"}, ErrorLine(2, 14)},
        {"XSize with a string drops what was read",
         "[Monitor]\nOEMString = \"A\"\nXSize = \"big\"\n[ModeInfo]\nXResolution = 1\n",
         {"Good"},
         ErrorLine(4, 0)},
        {"YSize without a value", "[Monitor]\nYSize =\n[ModeInfo]\n", {"Good"}, ErrorLine(4, 0)},
        {"a bad first mode drops the monitor with two lines",
         "[Monitor]\nOEMString = \"B\"\n[ModeInfo]\nYResolution =\nXResolution = 5\n",
         {"Good"},
         ErrorLine(5, 12) + ErrorLine(5, 12)},
        {"a bad second mode keeps the first",
         "[Monitor]\nOEMString = \"B2\"\n[ModeInfo]\nXResolution = 1\nYResolution = 2\n[ModeInfo]\nXResolution = x\n"
         "[ModeInfo]\nXResolution = 3\n",
         {"Good", "B2"},
         ErrorLine(8, 0)},
        {"a name without modes, ended at a line's end",
         "[Monitor]\nOEMString = \"C\"\n[Adapter]\n",
         {"Good"},
         ErrorLine(4, 0)},
        {"no name, ended by the next monitor, which starts at once",
         "[Monitor]\nXSize = 1 YSize = 2\n",
         {"Good"},
         ErrorLine(4, 0)},
        {"a mode before any name",
         "[Monitor]\n[ModeInfo]\nXResolution = 1\nOEMString = \"D\"\n[ModeInfo]\n",
         {"Good"},
         ErrorLine(3, 0)},
        {"a blank after the bracket hides the section",
         "[Monitor] \nOEMString = \"E\"\n[ModeInfo]\nXResolution = 1\n",
         {"Good"},
         ""},
        {"a punctuation token ends the monitor",
         "[Monitor]\nOEMString = \"F\"\n[ModeInfo]\nXResolution = 1\n;\n",
         {"Good", "F"},
         ""},
        {"a name's missing value ends the section early, and the next monitor with it",
         "[Monitor]\nOEMString =\n",
         {},
         ErrorLine(4, 0)},
        {"a mode's missing value ends the section early, and the next monitor with it",
         "[Monitor]\nOEMString = \"M\"\n[ModeInfo]\nXResolution =\n",
         {},
         ErrorLine(6, 0) + ErrorLine(6, 0)},
        {"a keyword inside a comment ends the comment",
         "[Monitor]\nOEMString = \"K\"\n[Comment]\nthe XSize of it\n[ModeInfo]\nXResolution = 1\n",
         {"Good"},
         ErrorLine(4, 13)},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The parser only appends to the log, so the lines of the case before would otherwise be
        // compared again. For the first case there is no file yet, and the failed removal does not
        // matter.
        std::remove(errPath.c_str());
        const std::vector<MonitorData> monitors = Parse(c.text + GOOD);
        EXPECT_EQ(Names(monitors), c.names);
        // An empty log means that no file may be created at all, not that it may be empty.
        if (c.log.empty())
            EXPECT_FALSE(krldtest::FileExists(errPath)) << ErrorLog();
        else
            EXPECT_TRUE(SameBytes(ErrorLog(), c.log));
    }
}

TEST_F(ParseDifFileTest, AnErrorInASecondModeKeepsOnlyTheModesBeforeIt) {
    const std::vector<MonitorData> monitors = Parse(
        "[Monitor]\nOEMString = \"B2\"\n[ModeInfo]\nXResolution = 1\nYResolution = 2\n[ModeInfo]\nYResolution\n"
        "[ModeInfo]\nXResolution = 3\n");
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(Modes(monitors[0]), (std::vector<std::pair<int, int>>{{1, 2}}))
        << "the faulty section and every later one of the monitor are dropped";
    EXPECT_TRUE(SameBytes(ErrorLog(), ErrorLine(9, 0))) << "at the token after the key, read up to its line feed";
}

TEST_F(ParseDifFileTest, NamesAndValues) {
    // Longer than a name field holds, but below the lexer's own cut at 255, so the cut at 127 seen
    // below happens when the name is stored.
    const std::string longName(200, 'n');
    const std::vector<MonitorData> monitors = Parse(
        "[Monitor]\nOEMString = Plain_Word\nXSize = 300 YSize = 200\n[Comment]\nanything, \"even\" 12 / =\n"
        "[ModeInfo]\nXResolution = 65537\nYResolution = 0x1E0\nVerticalRefresh = 300\nHorizontalRefresh = 31\n"
        "VPolarityPositive = 0\nHPolarityPositive = 1\n"
        "[Monitor]\nOEMString = \"" +
        longName +
        "\"\n[ModeInfo]\n"
        "[Monitor]\nOEMString = \"First\"\n[ModeInfo]\nXResolution = 1\nOEMString = "
        "\"Second\"\n[ModeInfo]\nXResolution = 2\n");
    // Three and not four: "First" and its mode are discarded when the second OEMString arrives.
    // The list is reversed, so the last section of the text is entry 0.
    ASSERT_EQ(monitors.size(), 3u);
    EXPECT_STREQ(monitors[0].OEMString, "Second") << "a second name starts the monitor afresh";
    // The height was never given and stays at its default of 0.
    EXPECT_EQ(Modes(monitors[0]), (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(std::string(monitors[1].OEMString), std::string(127, 'n')) << "a long name is cut at 127";
    // Read directly, because Modes() would leave out a 0 x 0 mode.
    const MonitorMode& defaults = monitors[1].Modes[0];
    EXPECT_EQ(std::vector<int>({defaults.XResolution, defaults.YResolution, defaults.VerticalRefresh,
                                defaults.HorizontalRefresh, defaults.VPolarityPositive, defaults.HPolarityPositive}),
              std::vector<int>({0, 0, 255, 255, 255, 255}))
        << "an empty section makes a mode with the defaults";
    EXPECT_STREQ(monitors[2].OEMString, "PLAIN_WORD") << "an unquoted name is upper-cased";
    // 65537 loses 65536 in a 16-bit field and leaves 1, 300 loses 256 in an 8-bit field and leaves
    // 44, and 0x1E0 is 480, which fits.
    const MonitorMode& mode = monitors[2].Modes[0];
    EXPECT_EQ(std::vector<int>({mode.XResolution, mode.YResolution, mode.VerticalRefresh, mode.HorizontalRefresh,
                                mode.VPolarityPositive, mode.HPolarityPositive}),
              std::vector<int>({1, 480, 44, 31, 0, 1}))
        << "16-bit and 8-bit fields keep their low bits";
    // Neither the cut name, the shortened values nor the discarded first name counts as a syntax
    // error.
    EXPECT_FALSE(krldtest::FileExists(errPath)) << ErrorLog();
}

TEST_F(ParseDifFileTest, AnEmptyOrMissingFileHasNoMonitors) {
    EXPECT_TRUE(Parse("").empty());
    EXPECT_TRUE(Parse("// nothing but a comment\n").empty());
    // Both outputs start with wrong values, a count of 7 and a pointer that is not null, to show
    // that ParseDifFile resets them even when there is no file. A missing file is no error: the
    // result is still 0.
    uint32_t count = 7;
    ShmPtr<MonitorNode> list = ShmPtr<MonitorNode>::FromOffset(1);
    const std::string missing = machine.root() + "/absent.dif";
    EXPECT_EQ(ParseDifFile(missing.c_str(), &count, &list), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(list.IsNull());
}

TEST_F(ParseDifFileTest, TheLogIsOnlyAppendedAndALostLogIsSilent) {
    krldtest::WriteFile(errPath, "from an earlier start-up\r\n");
    Parse("[Monitor]\nOEMString = \"C\"\n");
    Parse("[Monitor]\n\nOEMString = \"C\"\n");
    EXPECT_TRUE(SameBytes(ErrorLog(), "from an earlier start-up\r\n" + ErrorLine(3, 1) + ErrorLine(4, 1)));

    // A log that cannot be opened (here: a directory stands in its place)
    // loses the line; the parse goes on.
    ASSERT_EQ(std::remove(errPath.c_str()), 0);
    krldtest::MakeDirectory(errPath);
    // The bare [Monitor] is dropped when the next one starts and would log a line; that line is
    // lost, but "Good" is still parsed.
    EXPECT_EQ(Names(Parse("[Monitor]\n" + GOOD)), (std::vector<std::string>{"Good"}));
    // The directory was not replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(errPath));
}

TEST_F(ParseDifFileTest, LineAndColumnAreRightAlignedAndWidenBeyondFiveDigits) {
    // The position is set by hand so that LogSyntaxError can be tested with numbers no short text
    // would reach.
    ReaderState& reader = Shared().Reader;
    // Five is the least width, not a limit: 14 gets three blanks in front, 12345 gets none, and
    // 123456 is written in full and lengthens the line.
    const struct {
        int32_t line, column;
        const char* text;
    } cases[] = {
        {14, 0, "Error at line:   14, column:    0\r\n"},
        {1, 12345, "Error at line:    1, column:12345\r\n"},
        {123456, 7654321, "Error at line:123456, column:7654321\r\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        reader.LineNumber = c.line;
        reader.ColumnNumber = c.column;
        LogSyntaxError(errPath.c_str());
        // All three calls append to the same log, so the expected text grows with them and is
        // compared once at the end.
        expected += c.text;
    }
    EXPECT_TRUE(SameBytes(ErrorLog(), expected));
}

TEST_F(ParseDifFileTest, TheLogGoesBesideTheFileCutAtTheFirstDot) {
    // The dot in the directory name is the point here: the path is cut there, so the log becomes
    // CFG.err beside the directory and not monitor.err inside it.
    krldtest::MakeDirectory(machine.root() + "/CFG.OLD");
    const std::string dif = machine.root() + "/CFG.OLD/monitor.dif";
    krldtest::WriteFile(dif, "[Monitor]\n");
    uint32_t count = 0;
    ShmPtr<MonitorNode> list;
    ASSERT_EQ(ParseDifFile(dif.c_str(), &count, &list), 0u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(machine.root() + "/CFG.err").value_or(""), ErrorLine(2, 1)));

    // The same rule without any files: both kinds of path separator come through unchanged, and
    // only the first dot decides where the extension is replaced.
    const std::pair<const char*, const char*> derivations[] = {
        {"C:\\CFG\\monitor.dif", "C:\\CFG\\monitor.err"},
        {"D:\\CFG.OLD\\monitor.dif", "D:\\CFG.err"},
        {"/etc/koralind/monitor.dif", "/etc/koralind/monitor.err"},
        {"/srv/cfg.old/private.dif", "/srv/cfg.err"},
    };
    for (const auto& [path, log] : derivations) {
        char target[260];
        DeriveErrorLogPath(path, target, sizeof target);
        EXPECT_STREQ(target, log);
    }
}

}  // namespace
