// Test support: temporary machines, files and helper processes.
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "library/library_attach.h"

extern char** environ;

namespace krldtest {

TempDir::TempDir() {
    char pattern[] = "/tmp/krldtest-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

namespace {
std::string Printable(unsigned char byte) {
    char text[16];
    if (byte >= 32 && byte < 127)
        std::snprintf(text, sizeof text, "%d '%c'", byte, byte);
    else
        std::snprintf(text, sizeof text, "%d", byte);
    return text;
}
}  // namespace

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    const size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            const size_t from = i > 20 ? i - 20 : 0;
            return ::testing::AssertionFailure()
                   << "first difference at offset " << i << ": actual byte " << Printable(actual[i]) << ", expected "
                   << Printable(expected[i])
                   << "\n  actual around it:   " << ::testing::PrintToString(actual.substr(from, 40))
                   << "\n  expected around it: " << ::testing::PrintToString(expected.substr(from, 40));
        }
    }
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "lengths differ: actual " << actual.size() << " bytes, expected " << expected.size()
               << "; the shorter is a prefix of the longer, which continues with "
               << ::testing::PrintToString((actual.size() > expected.size() ? actual : expected).substr(common, 40));
    }
    return ::testing::AssertionSuccess();
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& path) {
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

std::string ModuleDirectory() { return KORALIND_DEFAULT_MODULE_DIR; }
std::string SourceDirectory() { return KORALIND_SOURCE_DIR; }

namespace {
std::string UniqueMachineName() {
    static std::atomic<uint32_t> counter{0};
    return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}
}  // namespace

std::string TestMachine::DefaultHostToml() { return "[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n"; }

TestMachine::TestMachine(const std::string& hostToml)
    : name_(UniqueMachineName()),
      machineEnv_("KORALIND_MACHINE", name_),
      hostEnv_("KORALIND_HOST", dir_ / "host.toml"),
      dpathEnv_("DPATH", dir_ / "cfg") {
    MakeDirectory(cfg());
    MakeDirectory(cwd());
    std::string text = hostToml;
    if (text.find("[modules]") == std::string::npos) text += "\n[modules]\npath = [\"" + ModuleDirectory() + "\"]\n";
    WriteFile(hostFile(), text);
    host::ReloadMachine();
    cwd_.emplace(cwd());
}

TestMachine::~TestMachine() {
    if (attached_) Detach();
    (void)host::MachineRemove(name_);
    cwd_.reset();
}

void TestMachine::Write(const std::string& relativePath, const std::string& bytes) const {
    WriteFile(dir_ / relativePath, bytes);
}

std::optional<std::string> TestMachine::Read(const std::string& relativePath) const {
    return ReadFile(dir_ / relativePath);
}

uint32_t TestMachine::Attach(std::string* message) {
    host::ReloadMachine();
    std::string why;
    uint32_t status = AttachProcess(&why);
    if (message) *message = why;
    attached_ = status == 0;
    return status;
}

void TestMachine::Detach() {
    if (!attached_) return;
    EXPECT_EQ(DetachProcess(), 0u);
    attached_ = false;
}

std::map<std::string, std::string> TestMachine::Environment() const {
    return {{"KORALIND_MACHINE", name_}, {"KORALIND_HOST", hostFile()}, {"DPATH", cfg()}};
}

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) merged[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

HelperProcess StartHelper(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
    return StartProgram(KORALIND_TEST_HELPER, arguments, environment);
}

HelperProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    HelperProcess process;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return process;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    for (std::string& argument : argv) argPointers.push_back(argument.data());
    argPointers.push_back(nullptr);
    std::vector<std::string> env = MergedEnvironment(environment);
    std::vector<char*> envPointers;
    for (std::string& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    process.pid = pid;
    process.outputFd = pipeFds[0];
    return process;
}

bool HelperProcess::WaitForLine(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || outputFd < 0) return false;
        pollfd waitFor{outputFd, POLLIN, 0};
        if (poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t got = read(outputFd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
}

HelperResult HelperProcess::Wait() {
    HelperResult result;
    if (outputFd >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(outputFd, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(got));
        close(outputFd);
        outputFd = -1;
    }
    result.output = seen;
    if (pid <= 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

void HelperProcess::Kill(int signal) {
    if (pid > 0) kill(pid, signal);
}

HelperResult RunHelper(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
    HelperProcess process = StartHelper(arguments, environment);
    return process.Wait();
}

}  // namespace krldtest
