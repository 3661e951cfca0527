// What every test needs: temporary directories, files, environment changes
// that undo themselves, byte-exact comparison, a machine of its own, and
// (tests/support/process.h) other processes for anything machine-wide.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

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

// Limits the size of the files this process, and the processes it starts
// meanwhile, write, for a scope, as a full file system would: a write is
// cut short at the limit and then fails (SIGXFSZ is ignored, so the write
// reports EFBIG instead of killing the writer; both are inherited).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_), 0);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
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

// The section of a machine description naming the build's module
// directory, and the modules the system has loaded.
std::string ModulesToml(const std::vector<std::string>& loaded = {});

// A machine of the test's own, the one fixture every test builds on: a
// unique KORALIND_MACHINE, a temporary directory holding the machine
// description "host.toml" named by KORALIND_HOST (built from the given TOML
// text, with the module path added when it names none, unless it is to be
// taken as written), "DPATH" set to the directory "cfg" inside it (created
// empty), and the current directory set to "cwd" inside it; the description
// is read anew. Files are placed with Write(). Attach() and Detach() go
// through the host loader as a process that loads the library would. The
// destructor detaches, removes the machine, puts the environment and the
// current directory back and reads the previous description again. The
// layers of the areas (configuration, platform, krld, host) only add their
// files.
class TestMachine {
public:
    enum class Description { AddModulePath, AsWritten };
    explicit TestMachine(const std::string& hostToml = DefaultHostToml(),
                         Description description = Description::AddModulePath);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    static std::string DefaultHostToml();

    const std::string& root() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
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
    std::optional<ScopedEnv> machineEnv_;
    std::optional<ScopedEnv> hostEnv_;
    std::optional<ScopedEnv> dpathEnv_;
    std::optional<ScopedCwd> cwd_;
    bool attached_ = false;
};

}  // namespace krldtest
