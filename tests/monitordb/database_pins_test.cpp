// The monitor database across processes and files: appends to "private.dif"
// from several processes at once, and names that occur more than once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "tests/monitordb/appended_monitor.h"
#include "tests/support/test_support.h"

namespace {

using monitordbtest::AppendedMonitor;
using monitordbtest::AppendedName;
using monitordbtest::AppendedText;

const std::string BASE_MONITOR =
    "[Monitor]\r\nOEMString = \"Base\"\r\n[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\n";

// Checks that file is a run of whole appended texts, in any order, each one
// but the last with its final line feed replaced by the next text's first
// carriage return; every expected name exactly once.
::testing::AssertionResult WholeAppends(const std::string& file, std::map<std::string, std::string> expected) {
    const std::string header = "\r\n\r\n[Monitor]\r\nOEMString = \"";
    size_t pos = 0;
    while (!expected.empty()) {
        if (file.compare(pos, header.size(), header) != 0) {
            return ::testing::AssertionFailure() << "no monitor header at offset " << pos;
        }
        const size_t nameEnd = file.find('"', pos + header.size());
        if (nameEnd == std::string::npos) return ::testing::AssertionFailure() << "no name at offset " << pos;
        const std::string name = file.substr(pos + header.size(), nameEnd - pos - header.size());
        auto found = expected.find(name);
        if (found == expected.end()) {
            return ::testing::AssertionFailure() << "unexpected or repeated monitor \"" << name << "\" at " << pos;
        }
        const std::string& text = found->second;
        const bool last = expected.size() == 1;
        const size_t length = last ? text.size() : text.size() - 1;
        if (file.compare(pos, length, text, 0, length) != 0) {
            return ::testing::AssertionFailure() << "the text of \"" << name << "\" at " << pos << " is not whole";
        }
        pos += length;
        expected.erase(found);
    }
    if (pos != file.size()) return ::testing::AssertionFailure() << (file.size() - pos) << " bytes after the last";
    return ::testing::AssertionSuccess();
}

// Several processes append at once. AddMonitorData holds ConfigMutex from
// before the open until after the close, so each monitor's text lands whole
// after the one before it, and the next start-up reads every one back.
TEST(MonitorDatabaseAppends, ConcurrentAppendsFromProcessesNeverInterleave) {
    constexpr uint32_t WORKERS = 4, APPENDS = 25;
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", BASE_MONITOR);
    ASSERT_EQ(machine.Attach(), 0u);
    const std::string privateDif = Shared().PrivateDifPath;
    ASSERT_EQ(privateDif, machine.cfg() + "/private.dif");

    const std::string startFile = machine.root() + "/start";
    std::vector<krldtest::HelperProcess> workers;
    for (uint32_t tag = 0; tag < WORKERS; ++tag) {
        workers.push_back(krldtest::StartProgram(
            KORALIND_APPEND_WORKER, {std::to_string(tag), std::to_string(APPENDS), startFile}, machine.Environment()));
    }
    for (krldtest::HelperProcess& worker : workers) ASSERT_TRUE(worker.WaitForLine("ready")) << worker.seen;
    krldtest::WriteFile(startFile, "");
    for (krldtest::HelperProcess& worker : workers) {
        EXPECT_TRUE(worker.WaitForLine("failures 0", 60000)) << worker.seen;
        EXPECT_EQ(worker.Wait().exitCode, 0);
    }

    std::map<std::string, std::string> expected;
    for (uint32_t tag = 0; tag < WORKERS; ++tag)
        for (uint32_t i = 0; i < APPENDS; ++i) expected[AppendedName(tag, i)] = AppendedText(AppendedMonitor(tag, i));
    EXPECT_TRUE(WholeAppends(krldtest::ReadFile(privateDif).value_or(""), expected));

    machine.Detach();
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    ASSERT_EQ(count, 1 + WORKERS * APPENDS + 1);
    std::vector<MonitorData> table(count);
    ASSERT_EQ(GetAllMonitors(table.data()), 0u);
    std::map<std::string, int> seen;
    for (uint32_t slot = 1; slot <= WORKERS * APPENDS; ++slot) {
        const MonitorData& got = table[slot];
        ++seen[got.OEMString];
        uint32_t tag = 0, index = 0;
        ASSERT_EQ(std::sscanf(got.OEMString, "Worker %u monitor %u", &tag, &index), 2) << got.OEMString;
        const MonitorData written = AppendedMonitor(tag, index);
        for (int m = 0; m < 10; ++m) {
            // Read back newest first: the tenth mode written is the first.
            const MonitorMode& a = got.Modes[m];
            const MonitorMode& b = written.Modes[9 - m];
            EXPECT_TRUE(a.XResolution == b.XResolution && a.YResolution == b.YResolution &&
                        a.VerticalRefresh == b.VerticalRefresh && a.HorizontalRefresh == b.HorizontalRefresh &&
                        a.VPolarityPositive == b.VPolarityPositive && a.HPolarityPositive == b.HPolarityPositive)
                << got.OEMString << " mode " << m;
        }
    }
    EXPECT_EQ(seen.size(), WORKERS * APPENDS) << "every monitor once";
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.err")) << "the file parses cleanly";
}

// The same, one step at a time: while another process holds ConfigMutex an
// append does not reach the file; it lands whole once the mutex is released.
TEST(MonitorDatabaseAppends, AnAppendWaitsForConfigMutex) {
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", BASE_MONITOR);
    ASSERT_EQ(machine.Attach(), 0u);
    const std::string privateDif = Shared().PrivateDifPath;
    const std::string release = machine.root() + "/release";
    const std::string startFile = machine.root() + "/start";
    krldtest::WriteFile(startFile, "");

    krldtest::HelperProcess holder =
        krldtest::StartHelper({"attach", "lock", "await:" + release, "unlock", "detach"}, machine.Environment());
    ASSERT_TRUE(holder.WaitForLine("locked 0")) << holder.seen;
    krldtest::HelperProcess worker =
        krldtest::StartProgram(KORALIND_APPEND_WORKER, {"7", "1", startFile}, machine.Environment());
    ASSERT_TRUE(worker.WaitForLine("appending")) << worker.seen;
    // The worker is now inside AddMonitorData, waiting; give a writer that
    // did not wait time to show itself.
    usleep(300 * 1000);
    EXPECT_FALSE(krldtest::FileExists(privateDif)) << "written while another process held ConfigMutex";

    krldtest::WriteFile(release, "");
    EXPECT_TRUE(worker.WaitForLine("failures 0")) << worker.seen;
    EXPECT_EQ(worker.Wait().exitCode, 0);
    EXPECT_EQ(holder.Wait().exitCode, 0);
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(privateDif).value_or(""), AppendedText(AppendedMonitor(7, 0))));
}

// Nothing checks for duplicate names: a name in both files, or twice in one,
// is listed each time, each with its own modes.
TEST(MonitorDatabaseNames, ANameGivenMoreThanOnceIsListedEachTime) {
    auto section = [](const std::string& name, int width) {
        return "[Monitor]\r\nOEMString = \"" + name + "\"\r\n[ModeInfo]\r\nXResolution = " + std::to_string(width) +
               "\r\nYResolution = 480\r\n";
    };
    const struct {
        const char* why;
        std::string monitorDif, privateDif;
        std::vector<std::pair<std::string, uint16_t>> expected;  // name and width, slot by slot
    } cases[] = {
        {"in both files",
         section("Twin", 640) + section("Solo", 700),
         section("Twin", 800),
         {{"Solo", 700}, {"Twin", 640}, {"Twin", 800}}},
        {"twice in monitor.dif", section("Twin", 640) + section("Twin", 720), "", {{"Twin", 720}, {"Twin", 640}}},
        {"twice in private.dif",
         section("Solo", 700),
         section("Twin", 640) + section("Twin", 720),
         {{"Solo", 700}, {"Twin", 720}, {"Twin", 640}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        krldtest::TestMachine machine;
        machine.Write("cfg/monitor.dif", c.monitorDif);
        if (!c.privateDif.empty()) machine.Write("cfg/private.dif", c.privateDif);
        ASSERT_EQ(machine.Attach(), 0u);
        uint32_t count = 0;
        ASSERT_EQ(QueryNumMonitors(&count), 0u);
        ASSERT_EQ(count, c.expected.size() + 1) << "one slot per listing, and the spare";
        std::vector<MonitorData> table(count);
        ASSERT_EQ(GetAllMonitors(table.data()), 0u);
        for (size_t slot = 0; slot < c.expected.size(); ++slot) {
            EXPECT_EQ(table[slot].OEMString, c.expected[slot].first) << "slot " << slot;
            EXPECT_EQ(table[slot].Modes[0].XResolution, c.expected[slot].second) << "slot " << slot;
        }
        machine.Detach();
    }
}

}  // namespace
