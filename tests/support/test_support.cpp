// Test support: temporary machines and files.
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "library/library_attach.h"

namespace krldtest {

// Gives a test its own temporary directory, files, environment variables, working directory and
// named machine, and puts things back when the objects end. TestMachine combines the rest: it
// writes a host file, points the environment at it through ScopedEnv, reloads the machine and
// enters its own working directory; Attach and Detach then join and leave it. Environment and
// working directory belong to the whole process, so these scopes must nest and cannot serve
// parallel threads independently. Without a temporary directory the test process aborts.
TempDir::TempDir() {
    char pattern[] = "/tmp/krldtest-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed write marks the test as failed but lets it run on.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    // An empty file sets failbit on content, yet str() still gives an empty string, distinct from
    // the nullopt of a file that can't be opened.
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

namespace {
// Shows 65 as "65 'A'" and 10 as "10". The unsigned parameter makes a negative char appear as 128
// to 255.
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
            // Starts up to 20 bytes before the difference without wrapping below zero: offset 50
            // shows bytes 30 to 69, offset 5 starts at 0.
            const size_t from = i > 20 ? i - 20 : 0;
            return ::testing::AssertionFailure()
                   << "first difference at offset " << i << ": actual byte " << Printable(actual[i]) << ", expected "
                   << Printable(expected[i])
                   << "\n  actual around it:   " << ::testing::PrintToString(actual.substr(from, 40))
                   << "\n  expected around it: " << ::testing::PrintToString(expected.substr(from, 40));
        }
    }
    // Reached only when the common part is equal: "abc" against "abcde" reports lengths 3 and 5
    // and the rest "de".
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "lengths differ: actual " << actual.size() << " bytes, expected " << expected.size()
               << "; the shorter is a prefix of the longer, which continues with "
               << ::testing::PrintToString((actual.size() > expected.size() ? actual : expected).substr(common, 40));
    }
    return ::testing::AssertionSuccess();
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    // Copied at once, because the setenv below may invalidate getenv's pointer. An unset variable
    // leaves old_ empty, so the destructor removes it rather than setting it to an empty string.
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
// The process id separates test processes running side by side, the counter the machines within
// one: process 4242 gets test-4242-0, then test-4242-1.
std::string UniqueMachineName() {
    static std::atomic<uint32_t> counter{0};
    return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}
}  // namespace

std::string ModulesToml(const std::vector<std::string>& loaded) {
    // The leading newline keeps the section header on its own line when this is appended to other
    // text. Names A and B give loaded = ["A", "B"]; they are inserted without escaping, and an
    // empty list omits the key.
    std::string text = "\n[modules]\npath = [\"" + ModuleDirectory() + "\"]\n";
    if (loaded.empty()) return text;
    text += "loaded = [";
    for (size_t i = 0; i < loaded.size(); ++i) text += (i == 0 ? "\"" : ", \"") + loaded[i] + "\"";
    return text + "]\n";
}

std::string TestMachine::DefaultHostToml() { return "[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n"; }

// Variables, directories and host file are in place before ReloadMachine is called, and the
// working directory must exist before cwd_ enters it. A host text that already has a [modules]
// section keeps it unchanged.
TestMachine::TestMachine(const std::string& hostToml, Description description) : name_(UniqueMachineName()) {
    machineEnv_.emplace("KORALIND_MACHINE", name_);
    hostEnv_.emplace("KORALIND_HOST", hostFile());
    dpathEnv_.emplace("DPATH", cfg());
    MakeDirectory(cfg());
    MakeDirectory(cwd());
    std::string text = hostToml;
    if (description == Description::AddModulePath && text.find("[modules]") == std::string::npos) text += ModulesToml();
    WriteFile(hostFile(), text);
    host::ReloadMachine();
    cwd_.emplace(cwd());
}

TestMachine::~TestMachine() {
    // Detaching comes before the machine is removed by name. The last reload runs after the
    // earlier environment is back.
    if (attached_) Detach();
    (void)host::MachineRemove(name_);
    cwd_.reset();
    dpathEnv_.reset();
    hostEnv_.reset();
    machineEnv_.reset();
    host::ReloadMachine();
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
    // Set only on success, so the destructor does not detach after a failed attach.
    attached_ = status == 0;
    return status;
}

void TestMachine::Detach() {
    // Lets a test detach early without the destructor doing it again.
    if (!attached_) return;
    EXPECT_EQ(DetachProcess(), 0u);
    attached_ = false;
}

// The same three variables the constructor sets, for passing to another process; keep the two in
// step.
std::map<std::string, std::string> TestMachine::Environment() const {
    return {{"KORALIND_MACHINE", name_}, {"KORALIND_HOST", hostFile()}, {"DPATH", cfg()}};
}

}  // namespace krldtest
