// The path derivations that start-up and the parsers share, and where the
// search along "DPATH" leaves the files it finds and their error logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/shared_data.h"
#include "tests/support/test_support.h"

namespace {

struct SiblingCase {
    const char* source;
    const char* expected;  // nullptr: no "monitor.dif" in the path
};

TEST(DeriveSiblingPath, ReplacesTheFirstOccurrenceAndEndsThere) {
    const SiblingCase cases[] = {
        {"C:\\CFG\\monitor.dif", "C:\\CFG\\video.cfg"},
        {"/srv/cfg/monitor.dif", "/srv/cfg/video.cfg"},
        {"/a/monitor.dif/b/monitor.dif", "/a/video.cfg"},  // the first occurrence, then the end
        {"/srv/cfg/MONITOR.DIF", nullptr},                 // same case only
        {"", nullptr},
    };
    for (const SiblingCase& c : cases) {
        char target[256];
        bool derived = DeriveSiblingPath(c.source, "monitor.dif", "video.cfg", target, sizeof target);
        EXPECT_EQ(derived, c.expected != nullptr) << c.source;
        if (c.expected) {
            EXPECT_STREQ(target, c.expected) << c.source;
        }
    }
}

TEST(DeriveSiblingPath, RefusesAResultThatDoesNotFit) {
    char target[12];
    EXPECT_FALSE(DeriveSiblingPath("/long/monitor.dif", "monitor.dif", "private.dif", target, sizeof target));
    EXPECT_TRUE(DeriveSiblingPath("monitor.dif", "monitor.dif", "private.dif", target, sizeof target));
    EXPECT_STREQ(target, "private.dif");
}

TEST(DeriveErrorLogPath, CutsAtTheFirstDotAnywhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\CFG\\monitor.dif", "C:\\CFG\\monitor.err"}, {"D:\\CFG.OLD\\monitor.dif", "D:\\CFG.err"},
        {"C:\\CFG.D\\video.cfg", "C:\\CFG.err"},          {"/tmp/cfg/monitor.dif", "/tmp/cfg/monitor.err"},
        {"/home/a.b/cfg/video.cfg", "/home/a.err"},       {"noextension", "noextension.err"},
    };
    for (const auto& [path, expected] : cases) {
        char target[260];
        DeriveErrorLogPath(path, target, sizeof target);
        EXPECT_STREQ(target, expected) << path;
    }
}

TEST(DeriveErrorLogPath, ALongPathIsCutSoTheSuffixStillEndsIt) {
    std::string path(300, 'x');
    char target[260];
    DeriveErrorLogPath(path.c_str(), target, sizeof target);
    EXPECT_EQ(std::strlen(target), 259u);
    EXPECT_STREQ(target + 255, ".err");
}

}  // namespace

namespace {

// The ".err" files anywhere under root, as paths relative to it.
std::vector<std::string> ErrorLogsUnder(const std::string& root) {
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".err") logs.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// A "DPATH" entry with "." or ".." segments still puts the error logs of a
// faulty "monitor.dif" and "video.cfg" beside them. Each machine's current
// directory is <root>/cwd.
TEST(DataPathSearch, ErrorLogsStayBesideFilesFoundThroughUntidyEntries) {
    const std::string faultyDif = "[Monitor]\r\nXSize = wide\r\n";
    const std::string faultyCfg = "[Adapter]\r\nOEMString \"no equals\"\r\n";
    // One line each, with the position the reader has reached at the
    // offending token, right-aligned in five places.
    const std::string difLog = "Error at line:    2, column:   13\r\n";
    const std::string cfgLog = "Error at line:    2, column:   22\r\n";
    const struct {
        std::string entry;  // "<root>" stands for the machine's directory
        std::string place;  // where the files lie, relative to the machine's directory
        bool makeSub;
    } cases[] = {
        {".", "cwd", false},
        {"..", "", false},
        {"../cfg", "cfg", false},
        {"./cfg/", "cwd/cfg", false},
        {"cfg/./sub/..", "cwd/cfg", true},
        {"<root>/./cfg", "cfg", false},
        {"<root>//cfg", "cfg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        krldtest::TestMachine machine;
        std::string entry = c.entry;
        if (entry.rfind("<root>", 0) == 0) entry = machine.root() + entry.substr(6);
        const std::string prefix = c.place.empty() ? "" : c.place + "/";
        machine.Write(prefix + "monitor.dif", faultyDif);
        machine.Write(prefix + "video.cfg", faultyCfg);
        if (c.makeSub) krldtest::MakeDirectory(machine.root() + "/cwd/cfg/sub");
        krldtest::ScopedEnv dpath("DPATH", entry);
        ASSERT_EQ(machine.Attach(), 0u);

        const std::string directory = c.place.empty() ? machine.root() : machine.root() + "/" + c.place;
        EXPECT_STREQ(Shared().MonitorDifPath, (directory + "/monitor.dif").c_str());
        EXPECT_STREQ(Shared().ConfigFilePath, (directory + "/video.cfg").c_str());
        EXPECT_TRUE(krldtest::SameBytes(machine.Read(prefix + "monitor.err").value_or(""), difLog));
        EXPECT_TRUE(krldtest::SameBytes(machine.Read(prefix + "video.err").value_or(""), cfgLog));
        const std::vector<std::string> expected = {prefix + "monitor.err", prefix + "video.err"};
        EXPECT_EQ(ErrorLogsUnder(machine.root()), expected);
        machine.Detach();
    }
}

}  // namespace
