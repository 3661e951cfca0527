// Queues and sessions: queue names, exclusive holds within a process and
// across processes (a killed holder frees the name), first-in first-out
// order, the start record's checks, a real child whose end arrives as
// request code 0, the foreground answer with and without a terminal, the
// program images, and each operation under an injected fault.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/host_sessions.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/test_support.h"

namespace {

using host::QueueElement;
using host::QueueHandle;
using host::SessionStartRecord;
using host::Status;

constexpr char TERM_QUEUE[] = "\\queues\\runkelf.que";
constexpr char CHILD_IMAGE[] = "KRLD-DOS-PROGRAM krld-test-child\n";

// A machine whose drive C is "drivec" and whose module path is the
// directory of the test's native program.
std::string SessionMachineToml() {
    return std::string("[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n[drives]\nC = \"drivec\"\n") +
           "[modules]\npath = [\"" + SESSION_PROGRAM_DIR + "\"]\n";
}

// Open descriptors of this process, to see that nothing is left behind.
int OpenDescriptors() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    while (readdir(directory) != nullptr) ++count;
    closedir(directory);
    return count;
}

// Waits for a file another process makes.
bool AwaitFile(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        if (krldtest::FileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The system call a thread of this process waits in, as the kernel tells
// it: its number and first argument; number -1 while the thread runs (or is
// gone).
struct ThreadCall {
    long number = -1;
    unsigned long first = 0;
};
ThreadCall CallOf(pid_t thread) {
    const std::string text =
        krldtest::ReadFile("/proc/self/task/" + std::to_string(thread) + "/syscall").value_or("running");
    ThreadCall call;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return call;
    call.number = number;
    call.first = std::strtoul(end, nullptr, 16);
    return call;
}

// The threads of this process.
std::vector<pid_t> Threads() {
    std::vector<pid_t> threads;
    DIR* directory = opendir("/proc/self/task");
    if (directory == nullptr) return threads;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(directory);
    return threads;
}

// The child processes of every thread of this process, ended ones not yet
// waited for included: what a start left running or unreaped shows here at
// once, without waiting for it to do anything.
std::set<pid_t> Children() {
    std::set<pid_t> children;
    for (const pid_t thread : Threads()) {
        const std::string list =
            krldtest::ReadFile("/proc/self/task/" + std::to_string(thread) + "/children").value_or("");
        const char* at = list.c_str();
        for (char* end = nullptr;; at = end) {
            const long child = std::strtol(at, &end, 10);
            if (end == at) break;
            children.insert(static_cast<pid_t>(child));
        }
    }
    return children;
}

// Waits until reached() holds, giving false when it does not within ten
// seconds or when given_up() holds first. The bound only ends a test that
// fails; a passing one goes on as soon as the state is there.
bool AwaitState(
    const std::function<bool()>& reached, const std::function<bool()>& givenUp = [] { return false; }) {
    for (int i = 0; i < 2000; ++i) {
        if (reached()) return true;
        if (givenUp()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether the thread waits in a read of a queue (recvmsg, the only call
// QueueRead waits in).
bool WaitsInQueueRead(pid_t thread) { return CallOf(thread).number == SYS_recvmsg; }

// Whether some thread of this process waits for the given child
// (the session's watcher, in waitpid).
bool SomeThreadWaitsFor(pid_t child) {
    for (const pid_t thread : Threads()) {
        const ThreadCall call = CallOf(thread);
        if (call.number == SYS_wait4 && call.first == static_cast<unsigned long>(child)) return true;
    }
    return false;
}

// A text registered in the selector table for as long as it lives.
class Text16 {
public:
    explicit Text16(const std::string& text) : bytes_(text.begin(), text.end()) {
        bytes_.push_back('\0');
        EXPECT_EQ(host::Register16BitBuffer(bytes_.data(), static_cast<uint32_t>(bytes_.size()), &address_), 0u);
    }
    // A buffer without its terminator.
    static Text16 Unterminated(const std::string& text) {
        Text16 made(text);
        made.bytes_.back() = 'x';
        return made;
    }
    ~Text16() {
        if (address_ != 0) (void)host::Unregister16BitBuffer(address_);
    }
    Text16(Text16&& other) noexcept : bytes_(std::move(other.bytes_)), address_(other.address_) { other.address_ = 0; }
    uint32_t address() const { return address_; }

private:
    std::vector<char> bytes_;
    uint32_t address_ = 0;
};

// The start record as the library fills it, over texts of the test's.
struct StartTexts {
    Text16 title{"KELF.EXE"};
    Text16 program;
    Text16 inputs;
    Text16 queue{TERM_QUEUE};
    StartTexts(const std::string& programPath, const std::string& commandLine)
        : program(programPath), inputs(commandLine) {}
    SessionStartRecord Record() const {
        SessionStartRecord record{};
        record.Length = 60;
        record.Related = 1;
        record.FgBg = 0;
        record.PgmTitle = title.address();
        record.PgmName = program.address();
        record.PgmInputs = inputs.address();
        record.TermQ = queue.address();
        record.SessionType = 4;
        return record;
    }
};

class HostQueues : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }
    hosttest::DescribedMachine machine{SessionMachineToml()};
};

class HostSessions : public HostQueues {
protected:
    void SetUp() override {
        krldtest::MakeDirectory(machine / "drivec");
        krldtest::MakeDirectory(machine / "drivec/BIN");
        machine.Write("drivec/BIN/CHILD.EXE", CHILD_IMAGE);
        host::SessionLogClear();
    }
    // The session's end from the termination queue.
    void ReadEnd(QueueHandle queue, uint32_t sessionId, uint32_t resultCode) {
        QueueElement element;
        ASSERT_EQ(host::QueueRead(queue, &element), 0u);
        EXPECT_EQ(element.requestCode, 0u);
        ASSERT_EQ(element.dataLength, sizeof(host::SessionEndData));
        host::SessionEndData end;
        std::memcpy(&end, element.data, sizeof end);
        EXPECT_EQ(end.sessionId, sessionId);
        EXPECT_EQ(end.resultCode, resultCode);
        host::QueueReleaseElement(&element);
        EXPECT_EQ(element.data, nullptr);
    }
};

TEST_F(HostQueues, NamesMustBeQueueNames) {
    struct Case {
        const char* name;
        Status expected;
    } cases[] = {
        {"\\queues\\runkelf.que", 0},
        {"\\QUEUES\\A", 0},
        {"\\queues\\sub\\deeper.que", 0},
        {"\\queues\\01234567890123456789012345678901", 0},  // 40 characters
        {"\\queues\\012345678901234567890123456789012", host::ERROR_INVALID_NAME},
        {"", host::ERROR_INVALID_NAME},
        {"\\queues\\", host::ERROR_INVALID_NAME},
        {"runkelf.que", host::ERROR_INVALID_NAME},
        {"/queues/runkelf.que", host::ERROR_INVALID_NAME},
        {"\\queue\\runkelf.que", host::ERROR_INVALID_NAME},
        {"\\queues\\run\tkelf", host::ERROR_INVALID_NAME},
        {nullptr, host::ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        QueueHandle queue = 77;
        EXPECT_EQ(host::QueueCreate(c.name, &queue), c.expected);
        if (c.expected == 0) {
            EXPECT_NE(queue, 0u);
            EXPECT_EQ(host::QueueClose(queue), 0u);
        } else {
            EXPECT_EQ(queue, 0u);
        }
    }
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, nullptr), host::ERROR_INVALID_PARAMETER);
}

TEST_F(HostQueues, ExclusiveWithinTheProcess) {
    QueueHandle first = 0, second = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &first), 0u);
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, &second), host::ERROR_QUE_DUPLICATE);
    EXPECT_EQ(second, 0u);
    // Letters are taken without regard to case.
    EXPECT_EQ(host::QueueCreate("\\QUEUES\\RUNKELF.QUE", &second), host::ERROR_QUE_DUPLICATE);
    EXPECT_EQ(host::QueueClose(first), 0u);
    EXPECT_EQ(host::QueueClose(first), host::ERROR_INVALID_HANDLE);
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &second), 0u);
    EXPECT_EQ(host::QueueClose(second), 0u);
}

TEST_F(HostQueues, ExclusiveAcrossProcessesUntilTheHolderCloses) {
    const std::string held = machine / "held", release = machine / "release";
    krldtest::HelperProcess holder = krldtest::StartChild([&] {
        QueueHandle queue = 0;
        if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 1;
        krldtest::WriteFile(held, "");
        if (!AwaitFile(release)) return 2;
        return host::QueueClose(queue) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(AwaitFile(held));
    QueueHandle queue = 0;
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, &queue), host::ERROR_QUE_DUPLICATE);
    krldtest::WriteFile(release, "");
    EXPECT_EQ(holder.Wait().exitCode, 0);
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

TEST_F(HostQueues, AKilledHolderFreesTheName) {
    const std::string held = machine / "held";
    krldtest::HelperProcess holder = krldtest::StartChild([&] {
        QueueHandle queue = 0;
        if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 1;
        krldtest::WriteFile(held, "");
        for (;;) pause();
    });
    ASSERT_TRUE(AwaitFile(held));
    QueueHandle queue = 0;
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, &queue), host::ERROR_QUE_DUPLICATE);
    holder.Kill(SIGKILL);
    EXPECT_EQ(holder.Wait().signal, SIGKILL);
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

TEST_F(HostQueues, TwoMachinesHaveQueuesOfTheirOwn) {
    QueueHandle here = 0, there = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &here), 0u);
    {
        krldtest::ScopedEnv other("KORALIND_MACHINE", machine.name() + "-other");
        ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &there), 0u);
        EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 2, nullptr, 0), 0u);
    }
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 1, nullptr, 0), 0u);
    QueueElement element;
    ASSERT_EQ(host::QueueRead(here, &element), 0u);
    EXPECT_EQ(element.requestCode, 1u);
    ASSERT_EQ(host::QueueRead(there, &element), 0u);
    EXPECT_EQ(element.requestCode, 2u);
    EXPECT_EQ(host::QueueClose(here), 0u);
    EXPECT_EQ(host::QueueClose(there), 0u);
}

TEST_F(HostQueues, FirstInFirstOutFromThisAndAnotherProcess) {
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    const std::string first = "first", big(host::QUEUE_ELEMENT_DATA_MAX, 'z');
    ASSERT_EQ(host::QueueWrite(TERM_QUEUE, 11, first.data(), static_cast<uint32_t>(first.size())), 0u);
    ASSERT_EQ(host::QueueWrite(TERM_QUEUE, 12, nullptr, 0), 0u);
    ASSERT_EQ(krldtest::RunInChild([] {
                  for (uint32_t code = 13; code <= 15; ++code) {
                      const std::string data(code, static_cast<char>('a' + code));
                      if (host::QueueWrite(TERM_QUEUE, code, data.data(), code) != 0) return 1;
                  }
                  return 0;
              }).exitCode,
              0);
    ASSERT_EQ(host::QueueWrite(TERM_QUEUE, 16, big.data(), static_cast<uint32_t>(big.size())), 0u);
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 17, big.data(), host::QUEUE_ELEMENT_DATA_MAX + 1),
              host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 17, nullptr, 1), host::ERROR_INVALID_PARAMETER);

    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {11, first}, {12, ""}, {13, std::string(13, 'n')}, {14, std::string(14, 'o')}, {15, std::string(15, 'p')},
        {16, big},
    };
    for (const auto& [code, data] : expected) {
        QueueElement element;
        ASSERT_EQ(host::QueueRead(queue, &element), 0u);
        EXPECT_EQ(element.requestCode, code);
        ASSERT_EQ(element.dataLength, data.size());
        EXPECT_EQ(element.data == nullptr, data.empty());
        if (!data.empty()) {
            EXPECT_TRUE(krldtest::SameBytes(std::string(static_cast<char*>(element.data), element.dataLength), data));
        }
        host::QueueReleaseElement(&element);
    }
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

TEST_F(HostQueues, WritingToANameNoOneHolds) {
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 0, nullptr, 0), host::ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_EQ(host::QueueWrite("runkelf.que", 0, nullptr, 0), host::ERROR_INVALID_NAME);
}

TEST_F(HostQueues, AReadFailsWhenTheQueueIsClosedUnderIt) {
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    std::atomic<pid_t> readerThread{0};
    std::atomic<bool> returned{false};
    Status read = 0;
    std::thread reader([&] {
        readerThread = static_cast<pid_t>(syscall(SYS_gettid));
        QueueElement element;
        read = host::QueueRead(queue, &element);
        host::QueueReleaseElement(&element);
        returned = true;
    });
    // The close comes only once the read waits in the kernel, so it is a
    // waiting read that the close has to end.
    const bool waiting = AwaitState([&] { return readerThread != 0 && WaitsInQueueRead(readerThread); },
                                    [&] { return returned.load(); });
    EXPECT_TRUE(waiting) << "the read never waited";
    EXPECT_FALSE(returned) << "the read ended with nothing to read";
    // A close that does not end the wait would wait for the read itself: an
    // element written after ten seconds lets both go, and the read's answer
    // shows the failure.
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    std::thread rescue([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return closed; }))
            (void)host::QueueWrite(TERM_QUEUE, 99, nullptr, 0);
    });
    EXPECT_EQ(host::QueueClose(queue), 0u);
    {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    changed.notify_all();
    rescue.join();
    reader.join();
    EXPECT_EQ(read, host::ERROR_INVALID_HANDLE);
    // Nothing holds the name any more.
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 0, nullptr, 0), host::ERROR_QUE_NAME_NOT_EXIST);
    QueueElement element;
    EXPECT_EQ(host::QueueRead(queue, &element), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::QueueRead(0, &element), host::ERROR_INVALID_HANDLE);
}

TEST_F(HostSessions, TheChildRunsAndItsEndArrivesAsRequestCodeZero) {
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    const std::string output = machine / "child.out";
    StartTexts texts("C:\\BIN\\CHILD.EXE", output + " 7");
    SessionStartRecord record = texts.Record();
    record.FgBg = 1;  // asked for the background: started as asked
    uint32_t session = 0, process = 0;
    ASSERT_EQ(host::SessionStart(&record, &session, &process), 0u);
    EXPECT_NE(session, 0u);
    EXPECT_NE(process, 0u);
    ReadEnd(queue, session, 7);
    EXPECT_EQ(host::QueueClose(queue), 0u);
    // The child ran before its end was told, as the program named, with the
    // command line as one argument and the caller's machine.
    EXPECT_TRUE(krldtest::SameBytes(
        krldtest::ReadFile(output).value_or(""),
        "argv0=C:\\BIN\\CHILD.EXE\nline=" + output + " 7\nhost=" + machine.hostFile() + "\nargc=2\n"));

    const std::vector<host::SessionLogRecord> log = host::SessionLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::memcmp(&log[0].record, &record, sizeof record), 0);
    EXPECT_EQ(log[0].title, "KELF.EXE");
    EXPECT_EQ(log[0].program, "C:\\BIN\\CHILD.EXE");
    EXPECT_EQ(log[0].inputs, output + " 7");
    EXPECT_EQ(log[0].termQueue, TERM_QUEUE);
    EXPECT_EQ(log[0].programFile, machine / "drivec/BIN/CHILD.EXE");
    EXPECT_EQ(log[0].nativeProgram, std::string(SESSION_PROGRAM_DIR) + "/krld-test-child");
    EXPECT_EQ(log[0].result, 0u);
    EXPECT_EQ(log[0].processId, process);
}

// The child does not inherit the caller's queue: closing it frees the name
// while the child still runs.
TEST_F(HostSessions, TheChildHoldsNoQueueOfTheCaller) {
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    const std::string output = machine / "running.out", go = machine / "go";
    StartTexts texts("C:\\BIN\\CHILD.EXE", output + " 0 " + go);
    SessionStartRecord record = texts.Record();
    record.FgBg = 1;
    uint32_t session = 0;
    ASSERT_EQ(host::SessionStart(&record, &session, nullptr), 0u);
    ASSERT_TRUE(AwaitFile(output));  // running, waiting for go
    EXPECT_EQ(host::QueueClose(queue), 0u);
    QueueHandle again = 0;
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, &again), 0u);
    krldtest::WriteFile(go, "");
    // It runs on to its end, and is done before the machine's directory, go
    // with it, is taken away (else it would wait for go in vain).
    EXPECT_TRUE(AwaitState([&] {
        const std::string seen = krldtest::ReadFile(output).value_or("");
        return seen.size() >= 5 && seen.compare(seen.size() - 5, 5, "done\n") == 0;
    }));
    if (again != 0) {
        EXPECT_EQ(host::QueueClose(again), 0u);
    }
}

// A caller that ignores SIGCHLD has no child status to wait for; the end
// is still told only once the child is gone. The child is let go only when
// it waits for go, the watcher waits for it and the read waits for the end:
// an end told before the child's would have ended the read by then.
TEST_F(HostSessions, TheEndIsToldWhenTheChildEndsAlsoWhenTheCallerIgnoresChildren) {
    const std::string output = machine / "late.out", go = machine / "go";
    const int exitCode =
        krldtest::RunInChild([&] {
            std::signal(SIGCHLD, SIG_IGN);
            QueueHandle queue = 0;
            if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 1;
            StartTexts texts("C:\\BIN\\CHILD.EXE", output + " 0 " + go);
            SessionStartRecord record = texts.Record();
            record.FgBg = 1;
            uint32_t process = 0;
            if (host::SessionStart(&record, nullptr, &process) != 0) return 2;
            std::atomic<pid_t> readerThread{0};
            std::atomic<bool> returned{false};
            Status read = 0;
            QueueElement element;
            std::string seen;
            std::thread reader([&] {
                readerThread = static_cast<pid_t>(syscall(SYS_gettid));
                read = host::QueueRead(queue, &element);
                seen = krldtest::ReadFile(output).value_or("");
                returned = true;
            });
            const auto ended = [&] { return returned.load(); };
            int outcome = 0;
            if (!AwaitState([&] { return krldtest::FileExists(output); }, ended))
                outcome = 5;  // the child never ran
            else if (!AwaitState([&] { return SomeThreadWaitsFor(static_cast<pid_t>(process)); }, ended))
                outcome = 6;  // no watcher waits for the child
            else if (!AwaitState([&] { return readerThread != 0 && WaitsInQueueRead(readerThread); }, ended))
                outcome = 7;            // the read does not wait
            if (returned) outcome = 8;  // the end came while the child still ran
            krldtest::WriteFile(go, "");
            reader.join();
            if (outcome != 0) return outcome;
            if (read != 0 || element.requestCode != 0) return 3;
            host::QueueReleaseElement(&element);
            return seen.size() >= 5 && seen.compare(seen.size() - 5, 5, "done\n") == 0 ? 0 : 4;
        }).exitCode;
    EXPECT_EQ(exitCode, 0);
}

TEST_F(HostSessions, TheRecordMustBeTheOneTheLibraryFills) {
    Text16 stranger = Text16::Unterminated("C:\\BIN\\CHILD.EXE");
    const uint32_t unregistered = 0x7FFF0000;
    struct Case {
        const char* what;
        std::function<void(SessionStartRecord*)> change;
    } cases[] = {
        {"Length 59", [](SessionStartRecord* r) { r->Length = 59; }},
        {"Length 0", [](SessionStartRecord* r) { r->Length = 0; }},
        {"Related 0", [](SessionStartRecord* r) { r->Related = 0; }},
        {"FgBg 2", [](SessionStartRecord* r) { r->FgBg = 2; }},
        {"TraceOpt 1", [](SessionStartRecord* r) { r->TraceOpt = 1; }},
        {"SessionType 0", [](SessionStartRecord* r) { r->SessionType = 0; }},
        {"SessionType 7", [](SessionStartRecord* r) { r->SessionType = 7; }},
        {"an environment", [&](SessionStartRecord* r) { r->Environment = r->PgmTitle; }},
        {"no program", [](SessionStartRecord* r) { r->PgmName = 0; }},
        {"a program not registered", [&](SessionStartRecord* r) { r->PgmName = unregistered; }},
        {"a program without its terminator", [&](SessionStartRecord* r) { r->PgmName = stranger.address(); }},
        {"a title not registered", [&](SessionStartRecord* r) { r->PgmTitle = unregistered; }},
        {"a queue name not registered", [&](SessionStartRecord* r) { r->TermQ = unregistered; }},
    };
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    StartTexts texts("C:\\BIN\\CHILD.EXE", machine / "never.out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::SessionLogClear();
        SessionStartRecord record = texts.Record();
        c.change(&record);
        uint32_t session = 5, process = 5;
        EXPECT_EQ(host::SessionStart(&record, &session, &process), host::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(session, 0u);
        EXPECT_EQ(process, 0u);
        const std::vector<host::SessionLogRecord> log = host::SessionLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].result, host::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(log[0].processId, 0u);
    }
    EXPECT_EQ(host::SessionStart(nullptr, nullptr, nullptr), host::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(krldtest::FileExists(machine / "never.out"));
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

TEST_F(HostSessions, ProgramsThatAreNotImagesOrAreMissing) {
    krldtest::MakeDirectory(machine / "drivec/QEZ");
    machine.Write("drivec/QEZ/LINUX.EXE",
                  "\x7f"
                  "ELF\x02\x01\x01");
    machine.Write("drivec/QEZ/EMPTY.EXE", "");
    machine.Write("drivec/QEZ/NONAME.EXE", "KRLD-DOS-PROGRAM \n");
    machine.Write("drivec/QEZ/ESCAPE.EXE", "KRLD-DOS-PROGRAM ../krld-test-child\n");
    machine.Write("drivec/QEZ/HIDDEN.EXE", "KRLD-DOS-PROGRAM .krld-test-child\n");
    machine.Write("drivec/QEZ/TWOSPACE.EXE", "KRLD-DOS-PROGRAM  krld-test-child\n");
    machine.Write("drivec/QEZ/LOWER.EXE", "krld-dos-program krld-test-child\n");
    machine.Write("drivec/QEZ/LONG.EXE", "KRLD-DOS-PROGRAM " + std::string(300, 'a'));
    machine.Write("drivec/QEZ/ABSENT.EXE", "KRLD-DOS-PROGRAM krld-no-such-program\n");
    machine.Write("drivec/QEZ/CRLF.EXE", "KRLD-DOS-PROGRAM krld-test-child\r\nnotes for the reader\n");
    machine.Write("drivec/QEZ/NOEND.EXE", "KRLD-DOS-PROGRAM krld-test-child");
    struct Case {
        const char* program;
        Status expected;
    } cases[] = {
        {"C:\\QEZ\\LINUX.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\EMPTY.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\NONAME.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\ESCAPE.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\HIDDEN.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\TWOSPACE.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\LOWER.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ\\LONG.EXE", host::ERROR_BAD_FORMAT},
        {"C:\\QEZ", host::ERROR_BAD_FORMAT},  // a directory
        {"C:\\QEZ\\ABSENT.EXE", host::ERROR_FILE_NOT_FOUND},
        {"C:\\QEZ\\MISSING.EXE", host::ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\MISSING.EXE", host::ERROR_PATH_NOT_FOUND},
        {"C:\\QEZ\\CRLF.EXE", 0},
        {"C:\\QEZ\\NOEND.EXE", 0},
    };
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string output = machine / "image.out";
        StartTexts texts(c.program, output + " 3");
        SessionStartRecord record = texts.Record();
        record.FgBg = 1;
        uint32_t session = 0, process = 0;
        EXPECT_EQ(host::SessionStart(&record, &session, &process), c.expected);
        if (c.expected == 0) {
            ReadEnd(queue, session, 3);
            EXPECT_TRUE(krldtest::FileExists(output));
            std::remove(output.c_str());
        } else {
            EXPECT_EQ(process, 0u);
            EXPECT_FALSE(krldtest::FileExists(output));
        }
    }
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

TEST_F(HostSessions, ATerminationQueueNoOneHoldsStartsNothing) {
    StartTexts texts("C:\\BIN\\CHILD.EXE", machine / "never.out");
    SessionStartRecord record = texts.Record();
    uint32_t process = 0;
    const std::set<pid_t> children = Children();
    EXPECT_EQ(host::SessionStart(&record, nullptr, &process), host::ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_EQ(process, 0u);
    // No process was made, running or ended: the set of children is what
    // it was before the start.
    EXPECT_EQ(Children(), children);
    // The program was found; the queue is what stopped the start.
    const std::vector<host::SessionLogRecord> log = host::SessionLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].result, host::ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_EQ(log[0].termQueue, TERM_QUEUE);
    EXPECT_EQ(log[0].nativeProgram, std::string(SESSION_PROGRAM_DIR) + "/krld-test-child");
    EXPECT_EQ(log[0].processId, 0u);
    EXPECT_FALSE(krldtest::FileExists(machine / "never.out"));
}

// The foreground answer depends on the caller's terminal, so each case runs
// in a child of its own with standard input set up for it.
TEST_F(HostSessions, ForegroundNeedsTheCallersTerminal) {
    enum class Input { NoTerminal, OwnTerminal };
    struct Case {
        const char* what;
        Input input;
        uint16_t fgBg;
        Status expected;
    } cases[] = {
        {"foreground without a terminal", Input::NoTerminal, 0, host::ERROR_SMG_START_IN_BACKGROUND},
        {"foreground with a terminal", Input::OwnTerminal, 0, 0},
        {"background without a terminal", Input::NoTerminal, 1, 0},
        {"background with a terminal", Input::OwnTerminal, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = machine / "fg.out";
        std::remove(output.c_str());
        const int exitCode = krldtest::RunInChild([&] {
                                 if (c.input == Input::NoTerminal) {
                                     const int null = open("/dev/null", O_RDONLY);
                                     if (null < 0 || dup2(null, STDIN_FILENO) < 0) return 10;
                                 } else {
                                     // A session of its own, whose controlling terminal is a new pty.
                                     if (setsid() < 0) return 11;
                                     const int master = posix_openpt(O_RDWR | O_NOCTTY);
                                     if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 12;
                                     const int slave = open(ptsname(master), O_RDWR);
                                     if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0)
                                         return 13;
                                 }
                                 QueueHandle queue = 0;
                                 if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 14;
                                 StartTexts texts("C:\\BIN\\CHILD.EXE", output + " 0");
                                 SessionStartRecord record = texts.Record();
                                 record.FgBg = c.fgBg;
                                 const Status started = host::SessionStart(&record, nullptr, nullptr);
                                 if (started != 0 && started != host::ERROR_SMG_START_IN_BACKGROUND) return 15;
                                 QueueElement element;
                                 if (host::QueueRead(queue, &element) != 0 || element.requestCode != 0) return 16;
                                 host::QueueReleaseElement(&element);
                                 return started == c.expected ? 0 : 17;
                             }).exitCode;
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(krldtest::FileExists(output));
    }
}

TEST_F(HostSessions, EachOperationFaultedGivesItsErrorAndLeaksNothing) {
    const int descriptors = OpenDescriptors();
    // QueueCreate: the name stays free.
    host::FaultSet({host::Role::Sessions, 1, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
    QueueHandle queue = 9;
    EXPECT_EQ(host::QueueCreate(TERM_QUEUE, &queue), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(queue, 0u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);

    // QueueWrite: nothing is written.
    host::FaultSet({host::Role::Sessions, 1, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
    EXPECT_EQ(host::QueueWrite(TERM_QUEUE, 1, "x", 1), host::ERROR_ACCESS_DENIED);
    ASSERT_EQ(host::QueueWrite(TERM_QUEUE, 2, "y", 1), 0u);

    // QueueRead: the element stays for the next read.
    host::FaultSet({host::Role::Sessions, 1, host::FaultMode::Once, host::ERROR_INTERRUPT});
    QueueElement element;
    EXPECT_EQ(host::QueueRead(queue, &element), host::ERROR_INTERRUPT);
    EXPECT_EQ(element.data, nullptr);
    ASSERT_EQ(host::QueueRead(queue, &element), 0u);
    EXPECT_EQ(element.requestCode, 2u);
    host::QueueReleaseElement(&element);

    // SessionStart: nothing starts, nothing is logged.
    const std::string output = machine / "faulted.out";
    StartTexts texts("C:\\BIN\\CHILD.EXE", output + " 0");
    SessionStartRecord record = texts.Record();
    record.FgBg = 1;
    host::FaultSet({host::Role::Sessions, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    uint32_t session = 4, process = 4;
    const std::set<pid_t> children = Children();
    EXPECT_EQ(host::SessionStart(&record, &session, &process), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(session, 0u);
    EXPECT_EQ(process, 0u);
    EXPECT_EQ(Children(), children);
    EXPECT_TRUE(host::SessionLog().empty());
    EXPECT_EQ(host::FaultCallCount(host::Role::Sessions), 1u);

    // The releases are not faulted.
    host::FaultSet({host::Role::Sessions, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_EQ(host::QueueClose(queue), 0u);
    EXPECT_FALSE(host::FaultStruck());
    host::FaultClear();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(krldtest::FileExists(output));
}

TEST_F(HostSessions, AStartedSessionLeavesNoDescriptorBehind) {
    QueueHandle queue = 0;
    ASSERT_EQ(host::QueueCreate(TERM_QUEUE, &queue), 0u);
    const int descriptors = OpenDescriptors();
    StartTexts texts("C:\\BIN\\CHILD.EXE", machine / "once.out 0");
    SessionStartRecord record = texts.Record();
    record.FgBg = 1;
    uint32_t session = 0;
    ASSERT_EQ(host::SessionStart(&record, &session, nullptr), 0u);
    ReadEnd(queue, session, 0);
    // The watcher lets its descriptor go right after telling the end.
    EXPECT_TRUE(AwaitState([&] { return OpenDescriptors() == descriptors; }));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(host::QueueClose(queue), 0u);
}

// ---- The screen hook ----

constexpr char GO_IMAGE_NAME[] = "C:\\BIN\\CHILD.EXE";

// A machine as SessionMachineToml's whose module path has a directory
// "natives" of its own before the test program's, to hold a native program
// that cannot be run.
std::string ScreenMachineToml() {
    return std::string("[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n[drives]\nC = \"drivec\"\n") +
           "[modules]\npath = [\"natives\", \"" + SESSION_PROGRAM_DIR + "\"]\n";
}

// Makes this process (a forked child of the test) the leader of a session
// of its own whose controlling terminal is a new pseudo-terminal on its
// standard input: it owns a terminal, as a person's program does. Without
// one, standard input is /dev/null.
bool TakeTerminal(bool own) {
    if (!own) {
        const int null = open("/dev/null", O_RDONLY);
        return null >= 0 && dup2(null, STDIN_FILENO) >= 0;
    }
    if (setsid() < 0) return false;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const int slave = open(ptsname(master), O_RDWR);
    return slave >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0 && dup2(slave, STDIN_FILENO) >= 0;
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// What a screen hook was told, one line an event, with what was to be seen
// at that moment: the thread it came on, whether this process had a child
// (a running or an ended, unreaped one), whether the end of the session was
// still to be told (a reader waits for it) and whether the start had
// returned.
struct ScreenRecorder {
    std::set<pid_t> childrenBefore;
    std::atomic<pid_t> startingThread{0};
    std::atomic<pid_t> readerThread{0};  // 0: no reader
    std::atomic<bool> startReturned{false};
    std::mutex lock;
    std::string lines;

    void Told(uint32_t event) {
        std::string line = event == host::SCREEN_TO_SESSION ? "to-session"
                           : event == host::SCREEN_BACK     ? "back"
                                                            : "event " + std::to_string(event);
        line += ThisThread() == startingThread ? " on the starting thread" : " on another thread";
        line += Children() == childrenBefore ? ", no child" : ", a child";
        if (readerThread != 0) line += WaitsInQueueRead(readerThread) ? ", end not yet told" : ", end told";
        line += startReturned ? ", start returned\n" : ", start not returned\n";
        std::lock_guard<std::mutex> guard(lock);
        lines += line;
    }
    std::string Lines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

void RecordScreen(void* context, uint32_t event) { static_cast<ScreenRecorder*>(context)->Told(event); }

class HostScreenHook : public ::testing::Test {
protected:
    void SetUp() override {
        krldtest::MakeDirectory(machine / "drivec");
        krldtest::MakeDirectory(machine / "drivec/BIN");
        krldtest::MakeDirectory(machine / "natives");
        machine.Write("drivec/BIN/CHILD.EXE", CHILD_IMAGE);
        // Found as a native program (a regular file that may be executed),
        // but no program the kernel can start.
        machine.Write("drivec/BIN/BROKEN.EXE", "KRLD-DOS-PROGRAM krld-not-a-program\n");
        machine.Write("natives/krld-not-a-program", "not a program\n");
        EXPECT_EQ(chmod((machine / "natives/krld-not-a-program").c_str(), 0755), 0);
        host::SessionLogClear();
    }
    void TearDown() override {
        host::SetScreenHook(nullptr, nullptr);
        host::FaultClear();
    }

    // Runs a session of the test program in a forked child that owns a
    // terminal or not, with recorder as the screen hook: the start, then a
    // reader of the termination queue, and the program let go only once the
    // read and the watcher wait, so whatever the hook is told comes while
    // the end is still to be told. The hook's lines and the start's answer.
    std::string RunSession(bool ownTerminal, uint16_t fgBg, const char* program) {
        const std::string report = machine / "report", output = machine / "screen.out", go = machine / "go";
        std::remove(report.c_str());
        std::remove(go.c_str());
        const int exitCode = krldtest::RunInChild([&] {
                                 if (!TakeTerminal(ownTerminal)) return 10;
                                 QueueHandle queue = 0;
                                 if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 11;
                                 ScreenRecorder recorder;
                                 recorder.childrenBefore = Children();
                                 recorder.startingThread = ThisThread();
                                 host::SetScreenHook(RecordScreen, &recorder);
                                 StartTexts texts(program, output + " 0 " + go);
                                 SessionStartRecord record = texts.Record();
                                 record.FgBg = fgBg;
                                 uint32_t process = 0;
                                 const Status started = host::SessionStart(&record, nullptr, &process);
                                 recorder.startReturned = true;
                                 std::string lines = "answer " + std::to_string(started) + "\n";
                                 if (process != 0) {
                                     std::atomic<bool> returned{false};
                                     Status read = 0;
                                     std::thread reader([&] {
                                         recorder.readerThread = ThisThread();
                                         QueueElement element;
                                         read = host::QueueRead(queue, &element);
                                         host::QueueReleaseElement(&element);
                                         returned = true;
                                     });
                                     const bool waiting = AwaitState(
                                         [&] {
                                             const pid_t thread = recorder.readerThread;
                                             return thread != 0 && WaitsInQueueRead(thread) &&
                                                    SomeThreadWaitsFor(static_cast<pid_t>(process));
                                         },
                                         [&] { return returned.load(); });
                                     krldtest::WriteFile(go, "");
                                     reader.join();
                                     if (!waiting) lines += "the read or the watcher never waited\n";
                                     if (read != 0) lines += "the end was not read\n";
                                 }
                                 host::SetScreenHook(nullptr, nullptr);
                                 krldtest::WriteFile(report, recorder.Lines() + lines);
                                 return 0;
                             }).exitCode;
        EXPECT_EQ(exitCode, 0);
        return krldtest::ReadFile(report).value_or("(no report)");
    }

    hosttest::DescribedMachine machine{ScreenMachineToml()};
};

// A start as the hook hears of it: the caller's terminal, the start's FgBg,
// and the hook's calls and the answer, line by line.
struct HookCase {
    const char* what;
    bool ownTerminal;
    uint16_t fgBg;
    std::string expected;
};

// Only a session that takes the caller's terminal takes the screen: told
// before its program exists, given back once the program has ended and been
// waited for, on the watcher, while the end is still to be told.
TEST_F(HostScreenHook, ToldOnlyForAForegroundSessionOnTheCallersTerminal) {
    const HookCase cases[] = {
        {"foreground with a terminal", true, 0,
         "to-session on the starting thread, no child, start not returned\n"
         "back on another thread, no child, end not yet told, start returned\n"
         "answer 0\n"},
        {"foreground without a terminal: started in the background", false, 0, "answer 457\n"},
        {"background with a terminal", true, 1, "answer 0\n"},
        {"background without a terminal", false, 1, "answer 0\n"},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(krldtest::SameBytes(RunSession(c.ownTerminal, c.fgBg, GO_IMAGE_NAME), c.expected));
    }
}

// A program the kernel cannot start, after the screen went to the session:
// the screen comes back on the starting thread before the start answers.
TEST_F(HostScreenHook, AProgramThatDoesNotStartGivesTheScreenBackBeforeTheAnswer) {
    const HookCase cases[] = {
        {"foreground with a terminal", true, 0,
         "to-session on the starting thread, no child, start not returned\n"
         "back on the starting thread, no child, start not returned\n"
         "answer 11\n"},
        {"background with a terminal", true, 1, "answer 11\n"},
        {"foreground without a terminal", false, 0, "answer 11\n"},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(krldtest::SameBytes(RunSession(c.ownTerminal, c.fgBg, "C:\\BIN\\BROKEN.EXE"), c.expected));
    }
}

// A session gives the screen back to the hook it took it from, also when
// another was set meanwhile or the hook was taken away; a hook set later
// hears only of sessions started after it was set.
TEST_F(HostScreenHook, ASessionGivesTheScreenBackToTheHookItTookItFrom) {
    struct Case {
        const char* what;
        bool replaced;
        std::string expected;
    } cases[] = {
        {"another hook set while the session runs", true,
         "first:\n"
         "to-session on the starting thread, no child, start not returned\n"
         "back on another thread, no child, start returned\n"
         "second:\n"
         "to-session on the starting thread, no child, start not returned\n"
         "back on another thread, no child, start returned\n"},
        {"the hook taken away while the session runs", false,
         "first:\n"
         "to-session on the starting thread, no child, start not returned\n"
         "back on another thread, no child, start returned\n"
         "second:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = machine / "report", output = machine / "swap.out";
        std::remove(report.c_str());
        std::remove((machine / "go1").c_str());
        std::remove((machine / "go2").c_str());
        const int exitCode = krldtest::RunInChild([&] {
                                 if (!TakeTerminal(true)) return 10;
                                 QueueHandle queue = 0;
                                 if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 11;
                                 ScreenRecorder first, second;
                                 first.childrenBefore = second.childrenBefore = Children();
                                 first.startingThread = second.startingThread = ThisThread();
                                 // Each session ends only when told to go, after the hook changed.
                                 const auto run = [&](ScreenRecorder* recorder, const std::string& go,
                                                      const std::function<void()>& meanwhile) {
                                     StartTexts texts(GO_IMAGE_NAME, output + " 0 " + go);
                                     SessionStartRecord record = texts.Record();
                                     uint32_t process = 0;
                                     if (host::SessionStart(&record, nullptr, &process) != 0) return false;
                                     recorder->startReturned = true;
                                     meanwhile();
                                     if (!AwaitState([&] { return SomeThreadWaitsFor(static_cast<pid_t>(process)); }))
                                         return false;
                                     krldtest::WriteFile(go, "");
                                     QueueElement element;
                                     if (host::QueueRead(queue, &element) != 0) return false;
                                     host::QueueReleaseElement(&element);
                                     return true;
                                 };
                                 host::SetScreenHook(RecordScreen, &first);
                                 if (!run(&first, machine / "go1",
                                          [&] { host::SetScreenHook(c.replaced ? RecordScreen : nullptr, &second); }))
                                     return 12;
                                 if (!run(&second, machine / "go2", [] {})) return 13;
                                 host::SetScreenHook(nullptr, nullptr);
                                 krldtest::WriteFile(report, "first:\n" + first.Lines() + "second:\n" + second.Lines());
                                 return 0;
                             }).exitCode;
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(report).value_or("(no report)"), c.expected));
    }
}

// What a hook that allocates nothing was told (the sweep below arms the
// starting thread's allocations, the hook's among them): each event and
// whether it came on the starting thread.
struct ScreenCounter {
    static constexpr int ROOM = 8;
    std::atomic<int> count{0};
    std::atomic<uint32_t> events[ROOM] = {};
    std::atomic<bool> onStartingThread[ROOM] = {};
    pid_t startingThread = 0;
    void Clear() { count = 0; }
    // The events so far as letters: T to-session, B back; lower case on
    // another thread than the starting one.
    std::string Seen() const {
        std::string seen;
        for (int i = 0; i < count && i < ROOM; ++i) {
            const char letter = events[i] == host::SCREEN_TO_SESSION ? 'T' : events[i] == host::SCREEN_BACK ? 'B' : '?';
            seen += onStartingThread[i] ? letter : static_cast<char>(letter - 'A' + 'a');
        }
        return seen;
    }
};

void CountScreen(void* context, uint32_t event) {
    auto* counter = static_cast<ScreenCounter*>(context);
    const int at = counter->count++;
    if (at >= ScreenCounter::ROOM) return;
    counter->events[at] = event;
    counter->onStartingThread[at] = ThisThread() == counter->startingThread;
}

// Each allocation of the start fails in turn, for a foreground session on
// the caller's terminal: one that fails before the screen went to the
// session tells nothing; one that fails after (the program's start, the
// watcher thread) gives the screen back on the starting thread before the
// answer and leaves no child; past the last, the session runs and its
// watcher gives the screen back before its end is told.
TEST_F(HostScreenHook, WantOfMemoryAnywhereInTheStartGivesBackWhatWasTaken) {
    const std::string report = machine / "report", output = machine / "sweep.out";
    const int exitCode =
        krldtest::RunInChild([&] {
            if (!TakeTerminal(true)) return 10;
            QueueHandle queue = 0;
            if (host::QueueCreate(TERM_QUEUE, &queue) != 0) return 11;
            ScreenCounter counter;
            counter.startingThread = ThisThread();
            host::SetScreenHook(CountScreen, &counter);
            StartTexts texts(GO_IMAGE_NAME, output + " 0");
            const SessionStartRecord record = texts.Record();
            const std::set<pid_t> children = Children();
            int before = 0, after = 0, others = 0;
            std::string last, odd;
            for (uint32_t nth = 1; nth < 1000; ++nth) {
                counter.Clear();
                krldtest::FailAllocation(nth);
                const Status started = host::SessionStart(&record, nullptr, nullptr);
                const bool reached = krldtest::AllocationFailureReached();
                const std::string seen = counter.Seen();
                if (started == 0) {
                    QueueElement element;
                    if (host::QueueRead(queue, &element) != 0) return 12;
                    host::QueueReleaseElement(&element);
                    // The watcher told before it wrote the end just read.
                    last = "started: " + seen + counter.Seen().substr(seen.size()) + "\n";
                } else if (started == host::ERROR_NOT_ENOUGH_MEMORY && seen.empty()) {
                    ++before;
                } else if (started == host::ERROR_NOT_ENOUGH_MEMORY && seen == "TB" && Children() == children) {
                    ++after;
                } else {
                    ++others;
                    odd += "allocation " + std::to_string(nth) + ": answer " + std::to_string(started) + ", " + seen +
                           "\n";
                }
                if (!reached) break;
            }
            host::SetScreenHook(nullptr, nullptr);
            krldtest::WriteFile(report, std::string("failed before the screen went: ") + (before > 0 ? "yes" : "no") +
                                            "\nfailed after, the screen given back: " + (after > 1 ? "yes" : "no") +
                                            "\n" + odd + last);
            return 0;
        }).exitCode;
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(report).value_or("(no report)"),
                                    "failed before the screen went: yes\n"
                                    "failed after, the screen given back: yes\n"
                                    "started: Tb\n"));
}

}  // namespace
