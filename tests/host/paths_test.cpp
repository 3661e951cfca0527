// Path search along an environment variable's directories and in the
// current directory, with the result buffer sizes the library uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

using host::SearchIn;

constexpr const char* VARIABLE = "KRLD_HOST_TEST_PATH";

class HostPaths : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }

    // Searches VARIABLE set to list; the status, the path in *found.
    host::Status Search(const std::string& list, const char* fileName, std::string* found, uint32_t size = 256) {
        krldtest::ScopedEnv env(VARIABLE, list);
        std::string buffer(size + 16, '#');
        host::Status status = host::SearchPath(SearchIn::EnvironmentVariable, VARIABLE, fileName, buffer.data(), size);
        // Nothing is written past the size given.
        EXPECT_EQ(buffer.substr(size), std::string(16, '#'));
        *found = buffer.c_str();
        return status;
    }

    krldtest::TempDir dir;
};

TEST_F(HostPaths, FirstDirectoryInOrderWins) {
    krldtest::WriteFile(dir / "two/monitor.dif", "2");
    krldtest::WriteFile(dir / "three/monitor.dif", "3");
    std::string found;
    std::string list = dir / "one" + ":" + dir / "two" + ":" + dir / "three";
    ASSERT_EQ(Search(list, "monitor.dif", &found), 0u);
    EXPECT_EQ(found, dir / "two/monitor.dif");
    list = dir / "three" + ":" + dir / "two";
    ASSERT_EQ(Search(list, "monitor.dif", &found), 0u);
    EXPECT_EQ(found, dir / "three/monitor.dif");
}

TEST_F(HostPaths, EmptyEntriesAreSkipped) {
    krldtest::WriteFile(dir / "cfg/video.cfg", "x");
    krldtest::WriteFile(dir / "cwd/video.cfg", "x");
    krldtest::ScopedCwd cwd(dir / "cwd");
    std::string found;
    // An empty entry does not stand for the current directory.
    ASSERT_EQ(Search("::" + dir / "cfg" + ":", "video.cfg", &found), 0u);
    EXPECT_EQ(found, dir / "cfg/video.cfg");
    EXPECT_EQ(Search("::", "video.cfg", &found), host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(found, "");
}

TEST_F(HostPaths, TrailingSlashGivesNoDoubleSlash) {
    krldtest::WriteFile(dir / "cfg/private.dif", "x");
    std::string found;
    ASSERT_EQ(Search(dir / "cfg/", "private.dif", &found), 0u);
    EXPECT_EQ(found, dir / "cfg/private.dif");
}

TEST_F(HostPaths, OnlyRegularFilesMatch) {
    krldtest::MakeDirectory(dir / "a/monitor.dif");
    krldtest::WriteFile(dir / "b/monitor.dif", "x");
    std::string found;
    ASSERT_EQ(Search(dir / "a:" + dir / "b", "monitor.dif", &found), 0u);
    EXPECT_EQ(found, dir / "b/monitor.dif");
}

TEST_F(HostPaths, NotFoundAndUnsetVariable) {
    std::string found;
    EXPECT_EQ(Search(dir / "nothing", "monitor.dif", &found), host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(found, "");
    krldtest::ScopedEnv unset(VARIABLE, std::nullopt);
    char buffer[100] = "stale";
    EXPECT_EQ(host::SearchPath(SearchIn::EnvironmentVariable, VARIABLE, "monitor.dif", buffer, sizeof buffer),
              host::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(buffer, "");
}

// For each size the library uses, a path of exactly size - 1 characters
// fits with its terminator, and one character more does not.
TEST_F(HostPaths, ResultBufferExactFitAndOneTooSmall) {
    for (uint32_t size : {100u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const std::string fileName = "video.cfg";
        size_t fixed = dir.path().size() + 1 + 1 + fileName.size();  // "<dir>/<sub>/<file>"
        ASSERT_LT(fixed, size);
        std::string sub(size - 1 - fixed, 'd');
        krldtest::WriteFile(dir / sub + "/" + fileName, "x");
        std::string expected = dir / sub + "/" + fileName;
        ASSERT_EQ(expected.size(), size - 1);

        std::string found;
        ASSERT_EQ(Search(dir / sub, fileName.c_str(), &found, size), 0u);
        EXPECT_EQ(found, expected);
        EXPECT_EQ(Search(dir / sub, fileName.c_str(), &found, size - 1), host::ERROR_BUFFER_OVERFLOW);
        EXPECT_EQ(found, "");
    }
}

TEST_F(HostPaths, ARelativeDirectoryGivesAnAbsolutePath) {
    // The path found is shared with processes whose current directory is
    // another, so it must not depend on this one.
    krldtest::WriteFile(dir / "rel/monitor.dif", "r");
    krldtest::ScopedCwd cwd(dir.path());
    std::string found;
    ASSERT_EQ(Search("rel", "monitor.dif", &found), host::NO_ERROR);
    EXPECT_EQ(found, dir / "rel/monitor.dif");
}

// Entries with "." and ".." segments or repeated slashes give the path
// written without them: the error logs beside the files are found by
// cutting the path at its first ".", which a "./" or "../" would move.
TEST_F(HostPaths, EntriesAreNormalisedLexically) {
    for (const char* place : {"monitor.dif", "cwd/monitor.dif", "cfg/monitor.dif", "cwd/cfg/monitor.dif"}) {
        krldtest::WriteFile(dir / place, place);
    }
    krldtest::MakeDirectory(dir / "cwd/cfg/sub");
    krldtest::ScopedCwd cwd(dir / "cwd");
    const struct {
        std::string entry;
        std::string expected;
    } cases[] = {
        {".", dir / "cwd/monitor.dif"},
        {"..", dir / "monitor.dif"},
        {"../cfg", dir / "cfg/monitor.dif"},
        {"./cfg/", dir / "cwd/cfg/monitor.dif"},
        {"cfg/./sub/..", dir / "cwd/cfg/monitor.dif"},
        {".//cfg//", dir / "cwd/cfg/monitor.dif"},
        {dir / "./cfg", dir / "cfg/monitor.dif"},
        {dir / "cwd/../cfg/.", dir / "cfg/monitor.dif"},
        {dir.path() + "//cfg", dir / "cfg/monitor.dif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string found;
        ASSERT_EQ(Search(c.entry, "monitor.dif", &found), host::NO_ERROR);
        EXPECT_EQ(found, c.expected);
    }
}

// Lexical: a ".." after a symbolic link goes back along the entry as
// written, not from the link's target.
TEST_F(HostPaths, NormalisingDoesNotFollowSymbolicLinks) {
    krldtest::WriteFile(dir / "real/deep/monitor.dif", "target side");
    krldtest::WriteFile(dir / "monitor.dif", "entry side");
    ASSERT_EQ(symlink((dir / "real/deep").c_str(), (dir / "link").c_str()), 0);
    std::string found;
    ASSERT_EQ(Search(dir / "link/..", "monitor.dif", &found), host::NO_ERROR);
    EXPECT_EQ(found, dir / "monitor.dif");
    ASSERT_EQ(Search(dir / "link/.", "monitor.dif", &found), host::NO_ERROR);
    EXPECT_EQ(found, dir / "link/monitor.dif");
}

TEST_F(HostPaths, CurrentDirectory) {
    krldtest::WriteFile(dir / "cwd/monitor.dif", "x");
    krldtest::ScopedCwd cwd(dir / "cwd");
    char buffer[256];
    ASSERT_EQ(host::SearchPath(SearchIn::CurrentDirectory, nullptr, "monitor.dif", buffer, sizeof buffer), 0u);
    // getcwd gives the real path; the temporary directory has no links in it.
    EXPECT_EQ(std::string(buffer), dir / "cwd/monitor.dif");
    EXPECT_EQ(host::SearchPath(SearchIn::CurrentDirectory, nullptr, "private.dif", buffer, sizeof buffer),
              host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(host::SearchPath(SearchIn::CurrentDirectory, nullptr, "monitor.dif", buffer, 10),
              host::ERROR_BUFFER_OVERFLOW);
    EXPECT_STREQ(buffer, "");
}

TEST_F(HostPaths, MachineDescriptionGivesDefaults) {
    hosttest::DescribedMachine machine(std::string("[environment]\n") + VARIABLE + " = \"" + (dir / "cfg") + "\"\n");
    krldtest::WriteFile(dir / "cfg/monitor.dif", "x");
    krldtest::ScopedEnv unset(VARIABLE, std::nullopt);
    char buffer[256];
    ASSERT_EQ(host::SearchPath(SearchIn::EnvironmentVariable, VARIABLE, "monitor.dif", buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), dir / "cfg/monitor.dif");
    // The process's own value comes first.
    krldtest::WriteFile(dir / "own/monitor.dif", "x");
    krldtest::ScopedEnv own(VARIABLE, dir / "own");
    ASSERT_EQ(host::SearchPath(SearchIn::EnvironmentVariable, VARIABLE, "monitor.dif", buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), dir / "own/monitor.dif");
}

TEST_F(HostPaths, InjectedFault) {
    krldtest::WriteFile(dir / "cfg/video.cfg", "x");
    host::FaultSet({host::Role::PathSearch, 1, host::FaultMode::Once, host::ERROR_INTERRUPT});
    std::string found;
    EXPECT_EQ(Search(dir / "cfg", "video.cfg", &found), host::ERROR_INTERRUPT);
    EXPECT_EQ(found, "");
    EXPECT_EQ(Search(dir / "cfg", "video.cfg", &found), 0u);
    // A search is one host call, whatever it looks up on the way.
    EXPECT_EQ(host::FaultCallCount(host::Role::Any), 2u);
}

}  // namespace
