// What every test needs: temporary directories, files, environment changes
// that undo themselves, byte-exact comparison, a machine of its own, and
// the helper process for anything machine-wide.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krldtest {

// A fresh directory under /tmp (its path holds no "." so that error-log
// paths derived from files in it stay inside it); removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; std::nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);

// Compares byte for byte; on a difference names the first differing offset
// and both bytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// Sets (or, with std::nullopt, unsets) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the current directory for a scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& path);
    ~ScopedCwd();

private:
    std::string old_;
};

// The build's module directory (ZYNDORA, NEVRALUX, KRLDMRI).
std::string ModuleDirectory();
std::string SourceDirectory();

// A machine of the test's own: a unique KORALIND_MACHINE, a temporary
// directory holding the machine description "host.toml" (built from the
// given TOML text, with the module path added when it names none), "DPATH"
// set to the directory "cfg" inside it (created empty), and the current
// directory set to "cwd" inside it. Files are placed with Write(). Attach()
// and Detach() go through the host loader as a process that loads the
// library would. The destructor detaches and removes the machine.
class TestMachine {
public:
    explicit TestMachine(const std::string& hostToml = DefaultHostToml());
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    static std::string DefaultHostToml();

    const std::string& root() const { return dir_.path(); }
    std::string cfg() const { return dir_ / "cfg"; }
    std::string cwd() const { return dir_ / "cwd"; }
    std::string hostFile() const { return dir_ / "host.toml"; }
    const std::string& name() const { return name_; }
    // Writes a file at a path relative to root().
    void Write(const std::string& relativePath, const std::string& bytes) const;
    std::optional<std::string> Read(const std::string& relativePath) const;

    // 0 or the loader's refusal; message gets its sentence.
    uint32_t Attach(std::string* message = nullptr);
    void Detach();
    bool attached() const { return attached_; }

    // The environment a helper process needs to join this machine.
    std::map<std::string, std::string> Environment() const;

private:
    TempDir dir_;
    std::string name_;
    ScopedEnv machineEnv_;
    ScopedEnv hostEnv_;
    ScopedEnv dpathEnv_;
    std::optional<ScopedCwd> cwd_;
    bool attached_ = false;
};

// Runs the helper process (tests/support/helper_main.cpp) with arguments and
// extra environment; waits for it.
struct HelperResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string output;  // standard output and standard error
};
HelperResult RunHelper(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {});

// Starts the helper without waiting: its pid, and a pipe on which it prints.
struct HelperProcess {
    int pid = -1;
    int outputFd = -1;
    // Reads the helper's output until a line equal to text appears (or it
    // ends); true when seen.
    bool WaitForLine(const std::string& text, int timeoutMs = 20000);
    // Waits for the process to end; its result.
    HelperResult Wait();
    void Kill(int signal = 9);
    std::string seen;
};
HelperProcess StartHelper(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {});
// Starts another program (a full path) the same way.
HelperProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment = {});

}  // namespace krldtest
