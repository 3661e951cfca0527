// Starting, reading, waiting for and killing the tests' other processes.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

// Starts child processes by posix_spawn or fork and gathers what they print. StartProgram returns
// a HelperProcess that owns the process id and the read ends of its pipes; WaitForLine and Wait
// both take in output through ReadSome, which appends it to seen and seenErrors. A field of -1
// means nothing is held there, and moves, Release and Wait all rely on that. Wait reaps the
// process and gives up its id, so Kill and EndsWithin belong before it.
extern char** environ;

namespace krldtest {

// Merging through a map leaves one entry per name, with the changes winning. With A=1 and B=2 in
// the environment, setting A to 3 and removing B gives just "A=3".
std::vector<std::string> EnvironmentChanges::Applied() const {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        // Only the first equals sign splits, so "X=a=b" keeps the value "a=b".
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes_) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

// The members' initial -1 values are set before the body runs, so the assignment's Release finds
// nothing to close or kill.
HelperProcess::HelperProcess(HelperProcess&& other) noexcept { *this = std::move(other); }

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
    if (this == &other) return *this;
    // The process held so far is killed and reaped before its fields are overwritten.
    Release();
    pid = std::exchange(other.pid, -1);
    outputFd = std::exchange(other.outputFd, -1);
    errorFd = std::exchange(other.errorFd, -1);
    seen = std::move(other.seen);
    seenErrors = std::move(other.seenErrors);
    // A moved-from string has an unspecified value, so the source is emptied explicitly.
    other.seen.clear();
    other.seenErrors.clear();
    return *this;
}

HelperProcess::~HelperProcess() { Release(); }

void HelperProcess::Release() {
    for (int* fd : {&outputFd, &errorFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // The check matters because kill treats 0 and -1 as groups of processes, not as one child.
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
}

bool HelperProcess::ReadSome(int timeoutMs) {
    pollfd fds[2] = {{outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
    int* owners[2] = {&outputFd, &errorFd};
    std::string* sinks[2] = {&seen, &seenErrors};
    if (outputFd < 0 && errorFd < 0) return false;
    // poll ignores the negative descriptors.
    if (poll(fds, 2, timeoutMs) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
        // A pipe whose writers are gone reports POLLHUP, perhaps without POLLIN, so any event
        // leads to a read.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(got));
        } else {
            // End of output or a read error retires the descriptor; the -1 makes later polls skip
            // it.
            close(fds[i].fd);
            *owners[i] = -1;
        }
    }
    return true;
}

bool HelperProcess::WaitForLine(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Start of the last unfinished line, so complete lines are compared once. Looking for "ready"
    // in "ab\nre" leaves searched at 3; when "ady\n" arrives, the comparison starts there and 9
    // characters are erased. A last line without its newline doesn't match.
    size_t searched = 0;
    for (;;) {
        size_t lineStart = searched;
        for (size_t i = searched; i < seen.size(); ++i) {
            if (seen[i] == '\n') {
                if (seen.compare(lineStart, i - lineStart, text) == 0) {
                    seen.erase(0, i + 1);
                    return true;
                }
                lineStart = i + 1;
            }
        }
        searched = lineStart;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Tested after the scan, so text already buffered can match even with a timeout of 0.
        if (left.count() <= 0 || outputFd < 0) return false;
        if (!ReadSome(static_cast<int>(left.count()))) return false;
    }
}

HelperResult HelperProcess::Wait() {
    // Output is drained before waitpid, since a child blocked on a full pipe would never exit.
    // This lasts until every copy of the write ends is closed, including those a grandchild
    // inherited.
    while (ReadSome(-1)) {
    }
    HelperResult result;
    result.output = seen;
    result.errors = seenErrors;
    // A process that never started gives exitCode -1 with signal 0.
    if (pid <= 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The id may be reused once reaped, so Release must not signal it.
    pid = -1;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

void HelperProcess::Kill(int signal) {
    if (pid > 0) kill(pid, signal);
}

bool HelperProcess::EndsWithin(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        siginfo_t info{};
        // WNOWAIT leaves the exit status for Wait. waitid also returns 0 when the child is still
        // running, and only si_pid staying 0 tells the two apart.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill(9);
    return false;
}

HelperProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const EnvironmentChanges& environment, ErrorOutput errorOutput) {
    HelperProcess process;
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the started program; the copies made by
    // adddup2 on 1 and 2 stay open there.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return process;
    if (errorOutput == ErrorOutput::Apart && pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return process;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorOutput == ErrorOutput::Apart ? errPipe[1] : outPipe[1], 2);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    // These pointers lead into argv's strings, which must stay unchanged until the spawn.
    for (std::string& argument : argv) argPointers.push_back(argument.data());
    argPointers.push_back(nullptr);
    std::vector<std::string> env = environment.Applied();
    std::vector<char*> envPointers;
    for (std::string& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or reading would never reach the end of output. After a
    // failed spawn this also lets Wait return at once.
    close(outPipe[1]);
    if (errPipe[1] >= 0) close(errPipe[1]);
    process.pid = pid;
    process.outputFd = outPipe[0];
    process.errorFd = errPipe[0];
    return process;
}

HelperResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const EnvironmentChanges& environment, ErrorOutput errorOutput) {
    return StartProgram(program, arguments, environment, errorOutput).Wait();
}

HelperProcess StartHelper(const std::vector<std::string>& arguments, const EnvironmentChanges& environment) {
    return StartProgram(KORALIND_TEST_HELPER, arguments, environment);
}

HelperResult RunHelper(const std::vector<std::string>& arguments, const EnvironmentChanges& environment) {
    return StartHelper(arguments, environment).Wait();
}

HelperProcess StartChild(const std::function<int()>& work) {
    HelperProcess process;
    const pid_t pid = fork();
    // _Exit skips the exit handlers and static destructors copied from the test process. Only the
    // low 8 bits of the result survive, so 256 arrives as 0. With no pipes open, Wait goes
    // straight to waitpid.
    if (pid == 0) std::_Exit(work());
    process.pid = pid;
    return process;
}

HelperResult RunInChild(const std::function<int()>& work) { return StartChild(work).Wait(); }

}  // namespace krldtest
