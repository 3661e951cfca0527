// The DOS programs COMMAND.COM and KELF.EXE, as the images of the sample
// machine name them, on a test machine's drive C: a real tool run from a
// session start to its end on the termination queue, the adapter data
// rewritten byte for byte as documented, the old file kept whenever the
// tool fails, and the interpreter's own rules (the command line, PATH).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/host_sessions.h"
#include "core/shared_data.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::SameBytes;

// Runs the interpreter and the tool as real processes against a throwaway machine and judges them
// by exit status, output and the bytes left in kelfdata.nlx. The fixture lays out drive C and the
// data file, Command runs one command line to its end, and Data reads the file back. One test
// takes the longer way through a session and its termination queue, and another attaches the
// library to count the modes it takes from the file. Loops whose runs may change the data file
// write it afresh for each case.
constexpr char TERM_QUEUE[] = "\\queues\\runkelf.que";

// One run meets three outcomes here: 640x480 in 8 bpp has 60 already, 800x600 in 16 bpp lacks 72,
// and 800x600 in 8 bpp has no line at all. The highest mode number, 8, is not on the last line, so
// counting on from the last line would give 4 where 9 is wanted.
const std::string ADAPTER =
    "# test adapter\n"
    "adapter \"Test Adapter 1\"\n"
    "mode 1    640x480    4    16        60              31           -    -\n"
    "mode 2    640x480    8    256       60,72,75        37           -    -\n"
    "mode 5    800x600    16   65536     56,60           46           +    +\n"
    "mode 8    1024x768   8    256       60,70,75        56           -    -\n"
    "mode 3    1280x1024  8    256       -               64           +    +\n";

// ADAPTER after ON REFRESH 60 72 85 -1 -1.
const std::string ADAPTER_60_72_85 =
    "# test adapter\n"
    "adapter \"Test Adapter 1\"\n"
    "mode 1    640x480    4    16        60              31           -    -\n"
    "mode 2    640x480    8    256       60,72,75        37           -    -\n"
    "mode 5    800x600    16   65536     56,60,72        46           +    +\n"
    "mode 8    1024x768   8    256       60,70,75,85     56           -    -\n"
    "mode 3    1280x1024  8    256       -               64           +    +\n"
    "# added by KELF.EXE ON REFRESH 60 72 85 -1 -1\n"
    "mode 9 640x480 16 65536 60 - ? ?\n"
    "mode 10 800x600 8 256 72 - ? ?\n"
    "mode 11 1024x768 16 65536 85 - ? ?\n";

std::string SourceFile(const std::string& relative) {
    return krldtest::ReadFile(krldtest::SourceDirectory() + "/" + relative).value_or("");
}

// A test machine with drive C holding the sample's two images, and
// "kelfdata.nlx" in its DPATH directory.
class DosPrograms : public ::testing::Test {
protected:
    DosPrograms()
        : machine("[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n[drives]\nC = \"drivec\"\n" +
                  krldtest::ModulesToml({"NEVRALUX"})) {
        krldtest::MakeDirectory(machine / "drivec");
        krldtest::MakeDirectory(machine / "drivec/QEZ");
        krldtest::MakeDirectory(machine / "drivec/QEZ/BRUNK");
        machine.Write("drivec/QEZ/BRUNK/COMMAND.COM", SourceFile("sample/QEZ/BRUNK/COMMAND.COM"));
        machine.Write("drivec/QEZ/KELF.EXE", SourceFile("sample/QEZ/KELF.EXE"));
        machine.Write("cfg/kelfdata.nlx", ADAPTER);
    }
    std::string DataFile() const { return machine.cfg() + "/kelfdata.nlx"; }
    // A missing file reads as "(none)", which matches no expected text and cannot pass for an
    // empty file.
    std::string Data() const { return krldtest::ReadFile(DataFile()).value_or("(none)"); }
    // COMMAND.COM run as a program with one command line.
    krldtest::HelperResult Command(const std::string& line, const krldtest::EnvironmentChanges& environment = {}) {
        // The DOS command line goes over as a single argument, so splitting it is the
        // interpreter's work. Error output is kept apart because the tests compare output and
        // errors separately, byte for byte.
        return krldtest::RunProgram(krldtest::ModuleDirectory() + "/krld-dos-command", {line}, environment,
                                    krldtest::ErrorOutput::Apart);
    }
    krldtest::TestMachine machine;
};

// A text registered in the selector table for as long as it lives.
struct Text16 {
    // Registers the vector's own storage, so bytes must not grow afterwards; the end zero goes in
    // first because push_back may move it. A Text16 must not be copied: two objects would
    // unregister the same address.
    explicit Text16(const std::string& text) : bytes(text.begin(), text.end()) {
        bytes.push_back('\0');
        EXPECT_EQ(host::Register16BitBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &address), 0u);
    }
    ~Text16() { (void)host::Unregister16BitBuffer(address); }
    std::vector<char> bytes;
    uint32_t address = 0;
};

// Walks the whole chain: the session starts COMMAND.COM, that runs KELF.EXE, and the status comes
// back as a queue element. The queue has to exist before the session starts, because the record
// refers to it by name.
TEST_F(DosPrograms, ARealToolRunFromTheSessionToItsEndOnTheQueue) {
    host::QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    Text16 title("KELF.EXE"), program("C:\\QEZ\\BRUNK\\COMMAND.COM"),
        inputs("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1"), termQ(TERM_QUEUE);
    host::SessionStartRecord record{};
    record.Length = 60;
    record.Related = 1;
    record.PgmTitle = title.address;
    record.PgmName = program.address;
    record.PgmInputs = inputs.address;
    record.TermQ = termQ.address;
    record.SessionType = 4;
    uint32_t session = 0;
    const host::Status started = host::SessionStart(&record, &session, nullptr);
    EXPECT_TRUE(started == 0 || started == host::ERROR_SMG_START_IN_BACKGROUND) << started;
    host::QueueElement element;
    // This read is the wait for the tool: the element comes at the session's end, so the data file
    // can be compared only after it.
    ASSERT_EQ(host::QueueRead(queue, &element), 0u);
    EXPECT_EQ(element.requestCode, 0u);
    ASSERT_EQ(element.dataLength, sizeof(host::SessionEndData));
    host::SessionEndData end;
    std::memcpy(&end, element.data, sizeof end);
    EXPECT_EQ(end.sessionId, session);
    EXPECT_EQ(end.resultCode, 0u);  // KELF's status, passed on by COMMAND.COM
    host::QueueReleaseElement(&element);
    EXPECT_EQ(host::QueueClose(queue), 0u);
    EXPECT_TRUE(SameBytes(Data(), ADAPTER_60_72_85));
    EXPECT_FALSE(krldtest::FileExists(DataFile() + ".kelf-new"));
}

// What KELF.EXE makes of the rates, each run through COMMAND.COM.
TEST_F(DosPrograms, TheRatesAddedAndTheOutput) {
    struct Case {
        // The rates stand for 640x480, 800x600, 1024x768, 1280x1024 and 1600x1200, in that order,
        // with -1 for a rate not given.
        const char* arguments;
        std::string before;
        // In the second case the 72 characters cut from ADAPTER are its whole mode 3 line with the
        // line end, so a longer or shorter line needs another number there. In the fourth, new
        // modes take the depths the file lists: only 32 bpp is there, so 75 Hz gives a single
        // 640x480 line, numbered 7 + 1 = 8.
        std::string after;
        // Holds the lines about single rates; the closing "updated" line contains the machine's
        // own path and is added at the comparison.
        std::string output;
    } cases[] = {
        {"ON REFRESH 60 72 85 -1 -1", ADAPTER, ADAPTER_60_72_85,
         "KELF: 640x480 16 bpp at 60 Hz (new mode 9)\n"
         "KELF: 800x600 8 bpp at 72 Hz (new mode 10)\n"
         "KELF: 800x600 16 bpp at 72 Hz (in mode 5)\n"
         "KELF: 1024x768 8 bpp at 85 Hz (in mode 8)\n"
         "KELF: 1024x768 16 bpp at 85 Hz (new mode 11)\n"},
        // A list without a rate gets one; 255 is a rate not given.
        {"on refresh -1 -1 255 60 -1", ADAPTER,
         ADAPTER.substr(0, ADAPTER.size() - 72) +
             "mode 3    1280x1024  8    256       60              64           +    +\n"
             "# added by KELF.EXE ON REFRESH -1 -1 -1 60 -1\n"
             "mode 9 1280x1024 16 65536 60 - ? ?\n",
         "KELF: 1280x1024 8 bpp at 60 Hz (in mode 3)\n"
         "KELF: 1280x1024 16 bpp at 60 Hz (new mode 9)\n"},
        // No room after the list: the columns move; CR LF lines stay CR LF,
        // and a file without a last line end gets one first.
        {"ON REFRESH -1 -1 -1 -1 70", "adapter \"A\"\r\nmode 4 1600x1200 8 256 60,65 90 + +",
         "adapter \"A\"\r\nmode 4 1600x1200 8 256 60,65,70 90 + +", "KELF: 1600x1200 8 bpp at 70 Hz (in mode 4)\n"},
        {"ON REFRESH 75 -1 -1 -1 -1", "adapter \"A\"\r\nmode 7 800x600 32 16777216 60 46 + +",
         "adapter \"A\"\r\nmode 7 800x600 32 16777216 60 46 + +\r\n# added by KELF.EXE ON REFRESH 75 -1 -1 -1 -1\r\n"
         "mode 8 640x480 32 16777216 75 - ? ?\r\n",
         "KELF: 640x480 32 bpp at 75 Hz (new mode 8)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        machine.Write("cfg/kelfdata.nlx", c.before);
        const krldtest::HelperResult run = Command(std::string("/C C:\\QEZ\\KELF.EXE ") + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(SameBytes(run.output, c.output + "KELF: " + DataFile() + " updated\n"));
        EXPECT_TRUE(SameBytes(Data(), c.after));
    }
}

TEST_F(DosPrograms, RatesAlreadyCoveredAddNothingAndLeaveTheFileAlone) {
    struct stat before {};
    ASSERT_EQ(stat(DataFile().c_str(), &before), 0);
    // 75 at 640 x 480 in 8 bpp covers 60, and the 4 bpp mode is no depth
    // of the library's; nothing lists 1280 x 1024 in 16 bpp but no rate is asked there.
    machine.Write("cfg/kelfdata.nlx",
                  "adapter \"A\"\nmode 2 640x480 8 256 60,72,75 37 - -\nmode 3 800x600 8 256 72 37 - -\n"
                  "mode 1 640x480 4 16 60 31 - -\n");
    // Taken again after the Write, because the comparison needs the inode of the very file the
    // tool is given.
    ASSERT_EQ(stat(DataFile().c_str(), &before), 0);
    const std::string text = Data();
    const krldtest::HelperResult run = Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 -1 -1 -1");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(SameBytes(run.output, "KELF: " + DataFile() + " has these refresh rates already\n"));
    EXPECT_TRUE(SameBytes(Data(), text));
    struct stat after {};
    ASSERT_EQ(stat(DataFile().c_str(), &after), 0);
    // A rewrite puts a new file in place by rename, which would show as another inode even if the
    // bytes came out the same.
    EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
}

// The data file along DPATH becomes a link to data/real.nlx. A rename onto the link's own name
// would put a plain file there and leave real.nlx old, so the tool has to replace the file the
// link leads to.
TEST_F(DosPrograms, TheRewriteKeepsThePermissionsAndALinkedFilesPlace) {
    krldtest::MakeDirectory(machine / "data");
    machine.Write("data/real.nlx", ADAPTER);
    ASSERT_EQ(chmod((machine / "data/real.nlx").c_str(), 0640), 0);
    ASSERT_EQ(unlink(DataFile().c_str()), 0);
    ASSERT_EQ(symlink((machine / "data/real.nlx").c_str(), DataFile().c_str()), 0);
    const krldtest::HelperResult run = Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(machine / "data/real.nlx").value_or(""), ADAPTER_60_72_85));
    struct stat link {
    }, real{};
    ASSERT_EQ(lstat(DataFile().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(stat((machine / "data/real.nlx").c_str(), &real), 0);
    EXPECT_EQ(real.st_mode & 07777, 0640u);
}

// Whenever the tool fails, the old file is left as it was and no temporary
// file stays behind; COMMAND.COM passes KELF's status on.
TEST_F(DosPrograms, AFailedRunLeavesTheOldFile) {
    struct Case {
        const char* what;
        std::string arguments;
        std::function<void()> prepare;
        krldtest::EnvironmentChanges environment;
        // 2 stands for arguments the tool turns down, 1 for a run that fails at its work. A tool
        // killed by a signal comes back through COMMAND.COM as 128 plus the signal, here 128 + 9 =
        // 137.
        int exitCode;
        int signal;
    } cases[] = {
        {"too few rates", "ON REFRESH 60 72", [] {}, {}, 2, 0},
        {"a rate that is no number", "ON REFRESH 60 x72 85 -1 -1", [] {}, {}, 2, 0},
        {"a rate above 255", "ON REFRESH 60 256 85 -1 -1", [] {}, {}, 2, 0},
        {"no REFRESH", "ON 60 72 85 -1 -1 -1", [] {}, {}, 2, 0},
        {"the temporary file's place taken by a directory",
         "ON REFRESH 60 72 85 -1 -1",
         [this] { krldtest::MakeDirectory(DataFile() + ".kelf-new"); },
         {},
         1,
         0},
        {"a data file that does not parse",
         "ON REFRESH 60 72 85 -1 -1",
         [this] { machine.Write("cfg/kelfdata.nlx", ADAPTER + "mode 99 640x480\n"); },
         {},
         1,
         0},
        {"killed before the rename",
         "ON REFRESH 60 72 85 -1 -1",
         [] {},
         {{"KORALIND_STOP_AT", std::string("kelf.before-rename")}},
         128 + SIGKILL,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Write("cfg/kelfdata.nlx", ADAPTER);
        c.prepare();
        // Read after prepare, since the case with the faulty line changes the text that has to
        // survive.
        const std::string before = Data();
        const krldtest::HelperResult run = Command("/C C:\\QEZ\\KELF.EXE " + c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_TRUE(SameBytes(Data(), before));
        if (c.exitCode != 128 + SIGKILL) {
            EXPECT_FALSE(run.errors.empty());
        }
        // Clears the directory of one case and the temporary left by the killed run, so that
        // neither disturbs a later case or the check after the full disk.
        rmdir((DataFile() + ".kelf-new").c_str());
        std::remove((DataFile() + ".kelf-new").c_str());
    }
    // A full disk: the write is cut short.
    {
        machine.Write("cfg/kelfdata.nlx", ADAPTER);
        // Set after the Write, which would not fit under it either: ADAPTER is far longer than 64
        // bytes.
        krldtest::FileSizeLimit limit(64);
        const krldtest::HelperResult run = Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1");
        EXPECT_EQ(run.exitCode, 1) << run.errors;
    }
    EXPECT_TRUE(SameBytes(Data(), ADAPTER));
    EXPECT_FALSE(krldtest::FileExists(DataFile() + ".kelf-new"));
    // No data file along DPATH.
    ASSERT_EQ(unlink(DataFile().c_str()), 0);
    const krldtest::HelperResult run = Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameBytes(run.errors, "KELF: no kelfdata.nlx along DPATH\n"));
}

// The kill falls between writing the temporary and the rename, so the old data is untouched and a
// .kelf-new lies beside it. The second run has to get past that name and must not take it for a
// run in progress.
TEST_F(DosPrograms, AKilledRunsLeftoverDoesNotStopTheNextRun) {
    EXPECT_EQ(Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1",
                      {{"KORALIND_STOP_AT", std::string("kelf.before-rename")}})
                  .exitCode,
              128 + SIGKILL);
    EXPECT_TRUE(krldtest::FileExists(DataFile() + ".kelf-new"));
    EXPECT_TRUE(SameBytes(Data(), ADAPTER));
    EXPECT_EQ(Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1").exitCode, 0);
    EXPECT_TRUE(SameBytes(Data(), ADAPTER_60_72_85));
    EXPECT_FALSE(krldtest::FileExists(DataFile() + ".kelf-new"));
}

TEST_F(DosPrograms, ABareNameIsFoundAlongPath) {
    krldtest::MakeDirectory(machine / "bin");
    krldtest::MakeDirectory(machine / "drivec/TOOLS");
    machine.Write("bin/KELF.EXE", SourceFile("sample/QEZ/KELF.EXE"));
    machine.Write("drivec/TOOLS/KELF.EXE", SourceFile("sample/QEZ/KELF.EXE"));
    struct Case {
        const char* what;
        // The first value joins to ROOT/none:ROOT/bin, where the missing directory has to be
        // passed over. In the DOS forms the colon belongs to the drive letter, the semicolon
        // separates, and a closing backslash is allowed.
        std::string path;
        std::string program;
    } cases[] = {
        {"a Linux directory", machine / "none:" + machine / "bin", "KELF.EXE"},
        {"a DOS-style directory", "C:\\TOOLS", "KELF.EXE"},
        {"DOS-style directories", "C:\\NONE;C:\\TOOLS\\", "KELF.EXE"},
        {"without its extension", machine / "bin", "KELF"},
        {"in lower case letters", machine / "bin", "/c KELF.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Write("cfg/kelfdata.nlx", ADAPTER);
        // A program text that begins with /c brings its own switch; the others get "/C " in front.
        // rfind with position 0 matches at the start alone.
        const std::string line =
            (c.program.rfind("/c", 0) == 0 ? c.program : "/C " + c.program) + " ON REFRESH 60 72 85 -1 -1";
        const krldtest::HelperResult run = Command(line, {{"PATH", c.path}});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(SameBytes(Data(), ADAPTER_60_72_85));
    }
    const krldtest::HelperResult run = Command("/C KELF.EXE ON REFRESH 60 72 85 -1 -1", {{"PATH", machine / "none"}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(SameBytes(run.errors, "COMMAND: KELF.EXE is not along PATH\n"));
}

// The adapter's modes are read once per machine start: a run while the
// machine is up changes the file, and the next first attach sees it.
TEST_F(DosPrograms, TheLibrarySeesTheNewModesAtTheNextStart) {
    ASSERT_EQ(machine.Attach(), 0u);
    // Modes 2, 5 and 8 give 3 + 2 + 3 usable records (mode 1 is 4 bpp,
    // mode 3 has no known rate).
    EXPECT_EQ(Shared().AdapterModeCount, 8u);
    EXPECT_EQ(Command("/C C:\\QEZ\\KELF.EXE ON REFRESH 60 72 85 -1 -1").exitCode, 0);
    EXPECT_EQ(Shared().AdapterModeCount, 8u);
    // This ends the machine, so the attach that follows is a first one again and reads the file
    // anew.
    machine.Detach();
    ASSERT_EQ(machine.Attach(), 0u);
    // Mode 2 still gives 3, mode 5 now gives 3 and mode 8 gives 4, which makes 10; the modes 9, 10
    // and 11 add one each.
    EXPECT_EQ(Shared().AdapterModeCount, 13u);  // two rates joined lines, three lines new
}

// Status 1 goes with a command line that is not understood, 2 with a program that is missing or no
// DOS image. /C must stand by itself: /CC:\QEZ\KELF.EXE is turned down and not split, and blanks
// alone after /C count as no program.
TEST_F(DosPrograms, TheInterpreterRefusesWhatItDoesNotRun) {
    machine.Write("drivec/QEZ/TEXT.EXE", "just text\n");
    struct Case {
        std::string line;
        int exitCode;
        std::string errors;
    } cases[] = {
        {"", 1, "COMMAND: only /C PROGRAM [ARGUMENTS] is understood\n"},
        {"/K C:\\QEZ\\KELF.EXE", 1, "COMMAND: only /C PROGRAM [ARGUMENTS] is understood\n"},
        {"/CC:\\QEZ\\KELF.EXE", 1, "COMMAND: only /C PROGRAM [ARGUMENTS] is understood\n"},
        {"/C", 1, "COMMAND: /C needs a program to run\n"},
        {"/C   ", 1, "COMMAND: /C needs a program to run\n"},
        {"/C C:\\QEZ\\MISSING.EXE", 2, "COMMAND: C:\\QEZ\\MISSING.EXE: file not found\n"},
        {"/C C:\\QEZ\\TEXT.EXE", 2, "COMMAND: C:\\QEZ\\TEXT.EXE: not a DOS program\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const krldtest::HelperResult run = Command(c.line);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(SameBytes(run.errors, c.errors));
        EXPECT_TRUE(SameBytes(Data(), ADAPTER));
    }
}

}  // namespace
