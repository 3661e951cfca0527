// The path derivations that start-up and the parsers share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/paths.h"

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
