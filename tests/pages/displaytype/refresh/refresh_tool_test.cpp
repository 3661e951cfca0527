// The refresh tool's run on machines of their own, with a native program of
// the test's for the interpreter: the command line and the start record as
// the host's session log has them, the programs found along "PATH", the
// wait on the termination queue (a start in the background included), the
// run that finds its queue taken, the failure message and its cut, and the
// wait dialog 3280 on the screen while the session runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host_sessions.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/refresh/refresh_machine.h"
#include "tests/support/page_harness.h"

namespace refreshtest {
namespace {

using krldtest::PageHarness;

constexpr uint32_t ASK = KRLD_NO_MONITOR_INDEX;
constexpr uint32_t FAILURE_STYLE = KRLD_MB_OK | KRLD_MB_ERROR | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE;
constexpr const char QUEUE[] = "\\queues\\runkelf.que";

// Needs a refresh (the adapter has no 1280 x 1024); two modes 1280 wide,
// the first at 70, and none 1600 wide.
const MonitorText TWO_1280 = {"Two 1280",
                              {{640, 480, 60}, {800, 600, 72}, {1024, 768, 75}, {1280, 960, 70}, {1280, 1024, 60}}};

RefreshSetup RunSetup() {
    RefreshSetup setup;
    setup.monitors = {{"Even 17", {{640, 480, 72}}}, TWO_1280};
    return setup;
}

// The session's caller has no terminal, so a foreground start is answered
// 457 (started in the background), whatever runs the tests.
class StdinNotATerminal {
public:
    StdinNotATerminal() : saved_(::dup(0)) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(null, 0);
        EXPECT_EQ(::dup2(null, 0), 0);
        ::close(null);
    }
    ~StdinNotATerminal() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }

private:
    int saved_;
};

class RefreshToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::FaultClear();
        host::SessionLogClear();
    }
    void TearDown() override { host::FaultClear(); }

    // What the native program was given, two lines per run.
    std::vector<std::string> ChildSaw() const {
        std::vector<std::string> lines;
        const std::optional<std::string> text = krldtest::ReadFile(output_.path() + "/child.txt");
        if (!text) return lines;
        size_t start = 0;
        for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text->substr(start, end - start));
        return lines;
    }

    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
    krldtest::TempDir output_;
    krldtest::ScopedEnv childOutput_{"REFRESH_CHILD_OUTPUT", output_.path() + "/child.txt"};
    StdinNotATerminal stdin_;
};

std::string FailureText(const char* number) {
    char text[100] = "";
    EXPECT_GT(host::LoadString(Process().ResourceModule, displaytype::STRING_REFRESH_FAILED, text, sizeof text), 0u);
    return std::string(text) + number;
}

TEST_F(RefreshToolTest, RunsTheInterpreterWithTheToolAndTheMonitorsRatesAndWaitsForItsEnd) {
    RefreshSetup setup = RunSetup();
    setup.bootDrive = 'D';
    RefreshMachine machine(setup);
    PageHarness notebook;
    ASSERT_EQ(machine.Index("Two 1280"), 1u);
    // While the program runs, an element other than the end arrives on the
    // queue: the run reads on until the end's (request code 0).
    krldtest::ScopedEnv go("REFRESH_CHILD_GO", output_.path() + "/go");
    std::thread other([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ChildSaw().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(host::QueueWrite(QUEUE, 7, "x", 1), 0u);
        krldtest::WriteFile(output_.path() + "/go", "");
    });
    EXPECT_EQ(displaytype::CheckAdapterRefresh(1, 1), 0u);
    const uint32_t sessionCalls = host::FaultCallCount(host::Role::Sessions);
    other.join();
    EXPECT_EQ(sessionCalls, 5u) << "create, start, the write, and two reads";
    EXPECT_TRUE(notebook.MessageBoxes().empty());

    const std::vector<host::SessionLogRecord> log = host::SessionLog();
    ASSERT_EQ(log.size(), 1u);
    const host::SessionLogRecord& session = log[0];
    EXPECT_TRUE(krldtest::SameBytes(session.inputs, "/C D:\\QEZ\\KELF.EXE ON REFRESH 60 72 75 70 -1"));
    EXPECT_EQ(session.program, "D:\\QEZ\\BRUNK\\COMMAND.COM");
    EXPECT_EQ(session.title, "KELF.EXE");
    EXPECT_EQ(session.termQueue, QUEUE);
    EXPECT_EQ(session.result, host::ERROR_SMG_START_IN_BACKGROUND) << "the start is counted as done";
    const host::SessionStartRecord& record = session.record;
    EXPECT_EQ(record.Length, 60);
    EXPECT_EQ(record.Related, 1);
    EXPECT_EQ(record.FgBg, 0);
    EXPECT_EQ(record.TraceOpt, 0);
    EXPECT_EQ(record.Environment, 0u);
    EXPECT_EQ(record.InheritOpt, 0);
    EXPECT_EQ(record.SessionType, 4);
    EXPECT_EQ(record.IconFile, 0u);
    EXPECT_EQ(record.PgmHandle, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Reserved40), sizeof record.Reserved40),
              std::string(sizeof record.Reserved40, '\0'));
    // The texts were registered for the run only.
    for (uint32_t address : {record.PgmTitle, record.PgmName, record.PgmInputs, record.TermQ}) {
        void* flat = nullptr;
        EXPECT_NE(address, 0u);
        EXPECT_NE(host::FlatFrom16Bit(address, 1, &flat), 0u) << "still registered: " << address;
    }
    // Waited for: the program had run to its end when the call returned.
    EXPECT_EQ(ChildSaw(), (std::vector<std::string>{session.program, session.inputs, "released"}));
    // The queue was closed after the run.
    host::QueueHandle queue = 0;
    EXPECT_EQ(host::QueueCreate(QUEUE, &queue), 0u);
    (void)host::QueueClose(queue);
}

TEST_F(RefreshToolTest, AProgramMissingFromTheDriveIsTakenFromAlongPath) {
    struct Case {
        const char* why;
        bool interpreterOnDrive, toolOnDrive;
        bool interpreterAlongPath, toolAlongPath;
        host::Status result;
    };
    const Case cases[] = {
        {"the interpreter along PATH", false, true, true, false, 0},
        {"the tool along PATH", true, false, false, true, 0},
        {"the interpreter nowhere", false, true, false, true, host::ERROR_FILE_NOT_FOUND},
        {"the tool nowhere", true, false, true, false, host::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        host::SessionLogClear();
        RefreshSetup setup = RunSetup();
        setup.interpreterOnDrive = c.interpreterOnDrive;
        setup.toolOnDrive = c.toolOnDrive;
        RefreshMachine machine(setup);
        krldtest::TempDir bin;
        if (c.interpreterAlongPath) krldtest::WriteFile(bin / "COMMAND.COM", ChildImage());
        if (c.toolAlongPath) krldtest::WriteFile(bin / "KELF.EXE", ChildImage());
        krldtest::ScopedEnv path("PATH", machine.machine().root() + ":" + bin.path());
        Shared().SelectedMonitorIndex = machine.Index("Two 1280");
        EXPECT_EQ(displaytype::RunRefreshTool(0), c.result);
        const std::vector<host::SessionLogRecord> log = host::SessionLog();
        if (c.result != 0) {
            EXPECT_TRUE(log.empty()) << "nothing is started";
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        const std::string tool = c.toolOnDrive ? "C:\\QEZ\\KELF.EXE" : bin / "KELF.EXE";
        EXPECT_EQ(log[0].program, c.interpreterOnDrive ? "C:\\QEZ\\BRUNK\\COMMAND.COM" : bin / "COMMAND.COM");
        EXPECT_EQ(log[0].inputs, "/C " + tool + " ON REFRESH 60 72 75 70 -1");
    }
}

// The queue's name is the same for every run: while another holds it, the
// run stops with the host's error, shown only when report is set.
TEST_F(RefreshToolTest, ARunThatFindsItsQueueTakenStopsAndSaysSoWhenAskedTo) {
    RefreshMachine machine(RunSetup());
    PageHarness notebook;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    host::QueueHandle held = 0;
    ASSERT_EQ(host::QueueCreate(QUEUE, &held), 0u);
    EXPECT_EQ(displaytype::RunRefreshTool(0), host::ERROR_QUE_DUPLICATE);
    EXPECT_EQ(displaytype::CheckAdapterRefresh(Shared().SelectedMonitorIndex, 1), host::ERROR_QUE_DUPLICATE)
        << "a run with an index given gives its error, and shows none";
    EXPECT_TRUE(notebook.MessageBoxes().empty());
    EXPECT_EQ(displaytype::RunRefreshTool(1), host::ERROR_QUE_DUPLICATE);
    (void)host::QueueClose(held);
    const std::vector<KrldMessageBoxRecord> boxes = notebook.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(krldtest::SameBytes(boxes[0].text, FailureText("332")));
    EXPECT_EQ(std::string(boxes[0].title), "Message") << "the window system's own title";
    EXPECT_EQ(boxes[0].style, FAILURE_STYLE);
    EXPECT_TRUE(host::SessionLog().empty());
    EXPECT_TRUE(ChildSaw().empty());
}

// A session that does not start: its error, and the queue is given back.
TEST_F(RefreshToolTest, ASessionThatDoesNotStartIsReportedAndItsQueueIsClosed) {
    RefreshMachine machine(RunSetup());
    PageHarness notebook;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    host::FaultSet({host::Role::Sessions, 2, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});  // the start
    EXPECT_EQ(displaytype::RunRefreshTool(1), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(host::FaultStruck());
    const std::vector<KrldMessageBoxRecord> boxes = notebook.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(krldtest::SameBytes(boxes[0].text, FailureText("8")));
    host::QueueHandle queue = 0;
    EXPECT_EQ(host::QueueCreate(QUEUE, &queue), 0u);
    (void)host::QueueClose(queue);
    EXPECT_TRUE(ChildSaw().empty());
}

// String 5 of 99 bytes whose last character but two takes two bytes: the
// number stays whole, and the text is cut before that character, not in it.
TEST_F(RefreshToolTest, AFailureMessageTooLongFor100BytesIsCutBeforeTheNumber) {
    krldtest::TempDir modules;
    const std::string text = std::string(95, 'x') + "\xC3\xA9" + "yy";  // "é" at bytes 95 and 96
    ASSERT_EQ(text.size(), 99u);
    krldtest::WriteFile(modules / "KRLDMRI.res", "[strings]\n\"0\" = \"Screen\"\n\"5\" = \"" + text + "\"\n");
    RefreshSetup setup = RunSetup();
    setup.moduleDirectory = modules.path();
    RefreshMachine machine(setup);
    PageHarness notebook;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    host::QueueHandle held = 0;
    ASSERT_EQ(host::QueueCreate(QUEUE, &held), 0u);
    EXPECT_EQ(displaytype::RunRefreshTool(1), host::ERROR_QUE_DUPLICATE);
    (void)host::QueueClose(held);
    const std::vector<KrldMessageBoxRecord> boxes = notebook.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(krldtest::SameBytes(boxes[0].text, std::string(95, 'x') + "332"));
}

// Yes to the question: dialog 3280 is up, at the centre of the screen,
// while the session runs (the program waits until the test has looked);
// the run reports its failure (the queue taken), and nothing when it goes
// through. The dialog's result is 0 either way.
TEST_F(RefreshToolTest, AnsweredYesTheWaitDialogIsShownWhileTheToolRuns) {
    for (bool queueTaken : {false, true}) {
        SCOPED_TRACE(queueTaken ? "the queue taken" : "a run that goes through");
        host::SessionLogClear();
        RefreshMachine machine(RunSetup());
        PageHarness notebook;
        krldtest::TempDir wait;
        krldtest::ScopedEnv output("REFRESH_CHILD_OUTPUT", wait / "child.txt");
        krldtest::ScopedEnv go("REFRESH_CHILD_GO", wait / "go");
        ASSERT_EQ(displaytype::CheckAdapterRefresh(machine.Index("Two 1280"), 0), 0u);
        notebook.AnswerNext(KRLD_ANSWER_YES);
        host::QueueHandle held = 0;
        if (queueTaken) {
            ASSERT_EQ(host::QueueCreate(QUEUE, &held), 0u);
        }

        const KrldWindowSystemApi* api = notebook.api();
        KrldWindowState seen{};
        auto look = [&] {
            for (uint32_t i = 0; KrldWindow window = api->QueryChild(KRLD_DESKTOP, i); ++i) {
                KrldWindowState state{};
                if (api->QueryWindowState(window, &state) && state.id == displaytype::DLG_REFRESH_TOOL) seen = state;
            }
        };
        std::thread observer;
        KrldScreen screen{};
        if (queueTaken) {
            // The failure is shown from within the dialog's run.
            screen.ShowMessageBox = [](void* context, const KrldMessageBoxRecord* box) -> uint32_t {
                if ((box->style & KRLD_MB_YES_NO) != 0) return KRLD_ANSWER_YES;
                (*static_cast<decltype(look)*>(context))();
                return KRLD_ANSWER_OK;
            };
            screen.context = &look;
            api->SetScreen(&screen);
        } else {
            observer = std::thread([&] {
                // Once the program has started, the dialog is on the screen.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!krldtest::FileExists(wait / "child.txt") && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                look();
                krldtest::WriteFile(wait / "go", "");
            });
        }
        const uint32_t result = displaytype::CheckAdapterRefresh(ASK, 0);
        if (observer.joinable()) observer.join();
        api->SetScreen(nullptr);
        if (held != 0) (void)host::QueueClose(held);
        EXPECT_EQ(result, 0u) << "the dialog's result";
        EXPECT_EQ(seen.kind, KRLD_KIND_DIALOG);
        EXPECT_TRUE(seen.visible);
        EXPECT_EQ(seen.rect.left, (1024 - 260) / 2);
        EXPECT_EQ(seen.rect.bottom, (768 - 70) / 2);
        const std::vector<KrldMessageBoxRecord> boxes = notebook.MessageBoxes();
        ASSERT_EQ(boxes.size(), queueTaken ? 2u : 1u) << "the question, and a failure";
        if (queueTaken) {
            EXPECT_TRUE(krldtest::SameBytes(boxes[1].text, FailureText("332")));
        }
        EXPECT_EQ(host::SessionLog().size(), queueTaken ? 0u : 1u);
    }
}

// Dialog 3280 itself, with its procedure: its initialisation centres it on
// the window of its creation record and posts the run, which follows from
// the queue; once the run is done the dialog ends with 0.
bool runDoneAtInit = true;
KrldResult WaitDialogWatched(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    const KrldResult result = displaytype::RefreshToolDlgProc(window, message, first, second);
    if (message == KRLD_MSG_INIT_DIALOG) runDoneAtInit = !host::SessionLog().empty();
    return result;
}

TEST_F(RefreshToolTest, TheWaitDialogCentresItselfAndPostsTheRun) {
    RefreshMachine machine(RunSetup());
    PageHarness page;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    displaytype::DialogCreationRecord record{sizeof(displaytype::DialogCreationRecord), KRLD_DESKTOP};
    ASSERT_TRUE(page.Load(displaytype::DLG_REFRESH_TOOL, WaitDialogWatched, &record));
    EXPECT_FALSE(runDoneAtInit) << "the run is posted, not made during the initialisation";
    ASSERT_EQ(host::SessionLog().size(), 1u);
    EXPECT_EQ(ChildSaw().size(), 2u) << "the program ran";
    const KrldWindowSystemApi* api = page.api();
    KrldWindowState state{};
    ASSERT_TRUE(api->QueryWindowState(page.dialog(), &state));
    EXPECT_EQ(state.rect.left, (1024 - 260) / 2);
    EXPECT_EQ(state.rect.bottom, (768 - 70) / 2);
    EXPECT_FALSE(state.visible) << "ended";
    api->PostMessage(page.dialog(), KRLD_MSG_QUIT, 0, 0);
    EXPECT_EQ(api->ProcessDialog(page.dialog()), 0u);
    EXPECT_TRUE(page.MessageBoxes().empty());
}

// A read of the termination queue that fails ends the wait; the run counts
// as gone through, and nothing is shown.
TEST_F(RefreshToolTest, AFailingReadEndsTheWaitAndIsNotReported) {
    RefreshMachine machine(RunSetup());
    PageHarness notebook;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    // Create, start, then the first read.
    host::FaultSet({host::Role::Sessions, 3, host::FaultMode::Once, host::ERROR_INVALID_HANDLE});
    EXPECT_EQ(displaytype::RunRefreshTool(1), 0u);
    EXPECT_TRUE(host::FaultStruck());
    EXPECT_EQ(host::FaultCallCount(host::Role::Sessions), 3u) << "no read after the failing one";
    EXPECT_TRUE(notebook.MessageBoxes().empty());
}

// Without string 5 a failure shows nothing.
TEST_F(RefreshToolTest, WithoutTheFailureStringAFailureShowsNothing) {
    krldtest::TempDir modules;
    krldtest::WriteFile(modules / "KRLDMRI.res", "[strings]\n\"0\" = \"Screen\"\n\"4\" = \"Run?\"\n");
    RefreshSetup setup = RunSetup();
    setup.moduleDirectory = modules.path();
    RefreshMachine machine(setup);
    PageHarness notebook;
    Shared().SelectedMonitorIndex = machine.Index("Two 1280");
    host::QueueHandle held = 0;
    ASSERT_EQ(host::QueueCreate(QUEUE, &held), 0u);
    EXPECT_EQ(displaytype::RunRefreshTool(1), host::ERROR_QUE_DUPLICATE);
    (void)host::QueueClose(held);
    EXPECT_TRUE(notebook.MessageBoxes().empty());
}

// The wait dialog cannot be closed; everything else of a dialog's is left to
// default processing.
TEST_F(RefreshToolTest, TheWaitDialogConsumesACloseRequest) {
    RefreshMachine machine(RunSetup());
    PageHarness page;
    displaytype::DialogCreationRecord record{sizeof(displaytype::DialogCreationRecord), KRLD_DESKTOP};
    ASSERT_TRUE(page.Load(displaytype::DLG_MONITOR_DETAILS_NEWER, displaytype::MonitorDetailsDlgProc, &record));
    const KrldWindowSystemApi* api = page.api();
    auto shown = [&] {
        KrldWindowState state{};
        return api->QueryWindowState(page.dialog(), &state) && state.visible;
    };
    ASSERT_TRUE(shown());
    EXPECT_EQ(displaytype::RefreshToolDlgProc(page.dialog(), KRLD_MSG_CLOSE, 0, 0), 0u);
    EXPECT_TRUE(shown()) << "a dialog ended is hidden";
    EXPECT_EQ(displaytype::RefreshToolDlgProc(page.dialog(), displaytype::MSG_TOOL_DONE, 0x70005, 0), 0u);
    EXPECT_FALSE(shown());
    api->PostMessage(page.dialog(), KRLD_MSG_QUIT, 0, 0);
    EXPECT_EQ(api->ProcessDialog(page.dialog()), 5u) << "ended by MSG_TOOL_DONE alone, with the low 16 bits";
}

// The whole road: the library runs our COMMAND.COM, which runs our KELF.EXE
// with the monitor's rates, which brings "kelfdata.nlx" up to them; the
// file is changed when the call returns, since the run waits for the end.
TEST_F(RefreshToolTest, ARealRunBringsTheAdapterDataUpToTheMonitorsRates) {
    RefreshMachine machine(RunSetup());
    PageHarness notebook;
    for (const char* image : {"QEZ/BRUNK/COMMAND.COM", "QEZ/KELF.EXE"}) {
        const std::optional<std::string> bytes = krldtest::ReadFile(krldtest::SourceDirectory() + "/sample/" + image);
        ASSERT_TRUE(bytes) << image;
        krldtest::WriteFile(machine.Drive() + "/" + image, *bytes);
    }
    const std::string before = *machine.machine().Read("cfg/kelfdata.nlx");
    EXPECT_EQ(displaytype::CheckAdapterRefresh(machine.Index("Two 1280"), 1), 0u);
    const std::vector<host::SessionLogRecord> log = host::SessionLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].nativeProgram, krldtest::ModuleDirectory() + "/krld-dos-command");
    // 640, 800 and 1024 at the monitor's rates in 16 bits too, and 1280 x
    // 1024 at 70 (the first mode 1280 wide) in both depths; 1600 none.
    std::string expected = before;
    const std::string mode8 = "mode 8 1024x768 16 65536 60 31";
    ASSERT_NE(expected.find(mode8), std::string::npos);
    expected.replace(expected.find(mode8), mode8.size(), "mode 8 1024x768 16 65536 60,75 31");
    expected +=
        "# added by KELF.EXE ON REFRESH 60 72 75 70 -1\n"
        "mode 9 640x480 16 65536 60 - ? ?\n"
        "mode 10 800x600 16 65536 72 - ? ?\n"
        "mode 11 1280x1024 8 256 70 - ? ?\n"
        "mode 12 1280x1024 16 65536 70 - ? ?\n";
    const std::optional<std::string> after = machine.machine().Read("cfg/kelfdata.nlx");
    ASSERT_TRUE(after);
    EXPECT_TRUE(krldtest::SameBytes(*after, expected));
    EXPECT_TRUE(notebook.MessageBoxes().empty());
}

}  // namespace
}  // namespace refreshtest
