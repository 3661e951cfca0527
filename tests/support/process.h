// The one way the tests start another process: a program with arguments
// and changes to the environment, or a forked copy of the test process
// running a function; its output read as it comes, waited for, or killed.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krldtest {

// Changes to the test process's environment for a child: a value sets the
// variable, std::nullopt removes it.
class EnvironmentChanges {
public:
    using Entry = std::pair<const std::string, std::optional<std::string>>;
    EnvironmentChanges() = default;
    EnvironmentChanges(std::initializer_list<Entry> changes) : changes_(changes) {}
    EnvironmentChanges(const std::map<std::string, std::optional<std::string>>& changes) : changes_(changes) {}
    EnvironmentChanges(const std::map<std::string, std::string>& values) : changes_(values.begin(), values.end()) {}
    // The test process's environment with the changes made, as "NAME=value".
    std::vector<std::string> Applied() const;

private:
    std::map<std::string, std::optional<std::string>> changes_;
};

struct HelperResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string output;  // standard output, and standard error unless kept apart
    std::string errors;  // standard error when kept apart
};

enum class ErrorOutput { WithOutput, Apart };

// A started process. Reading its output never lets one of its two pipes
// fill while the other is waited on. A process still running when this
// ends is killed and reaped, so a failed check leaves none behind.
class HelperProcess {
public:
    HelperProcess() = default;
    HelperProcess(HelperProcess&& other) noexcept;
    HelperProcess& operator=(HelperProcess&& other) noexcept;
    ~HelperProcess();

    // Reads the output until a line equal to text appears (or it ends);
    // true when seen; the output up to that line is consumed from seen.
    bool WaitForLine(const std::string& text, int timeoutMs = 20000);
    // Reads the output to its end and waits for the process to end.
    HelperResult Wait();
    void Kill(int signal = 9);
    // Waits up to timeoutMs for the process to end, leaving it to be reaped
    // by Wait(); kills it and says false when it does not end in time.
    bool EndsWithin(int timeoutMs);

    int pid = -1;
    int outputFd = -1;  // standard output (and standard error unless apart)
    int errorFd = -1;   // standard error when kept apart
    std::string seen;
    std::string seenErrors;

private:
    // Reads what is there within timeoutMs (-1: no limit); false when
    // nothing came and nothing ended in that time, or nothing is open.
    bool ReadSome(int timeoutMs);
    void Release();
};

// Starts a program (a full path) with arguments and the environment changed.
HelperProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const EnvironmentChanges& environment = {},
                           ErrorOutput errorOutput = ErrorOutput::WithOutput);
// Starts it and waits for it.
HelperResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const EnvironmentChanges& environment = {}, ErrorOutput errorOutput = ErrorOutput::WithOutput);

// The helper process (tests/support/helper_main.cpp).
HelperProcess StartHelper(const std::vector<std::string>& arguments, const EnvironmentChanges& environment = {});
HelperResult RunHelper(const std::vector<std::string>& arguments, const EnvironmentChanges& environment = {});

// Runs work in a forked copy of the test process, which exits with work's
// result; its output is the test's own.
HelperProcess StartChild(const std::function<int()>& work);
HelperResult RunInChild(const std::function<int()>& work);

}  // namespace krldtest
