// A process killed at each step of an append to "private.dif": the next
// writer (another process of the live machine) or the next start-up (after
// the machine died whole) finds what the killed append left and undoes it,
// so the file is byte for byte the earlier appends and the monitors after
// it, and the next start-up lists every one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "tests/monitordb/appended_monitor.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::SameBytes;
using monitordbtest::AppendedMonitor;
using monitordbtest::AppendedName;
using monitordbtest::AppendedText;

const std::string BASE_MONITOR =
    "[Monitor]\r\nOEMString = \"Base\"\r\n[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\n";

// Who finds what the killed append left.
enum class Road {
    NextWriter,   // the machine lives on: another process's AddMonitorData
    NextStartUp,  // the killed process was the only one: the next first start-up
};
// What becomes of the killed append's monitor.
enum class Killed { Undone, Kept };

struct KillCase {
    const char* point;  // KORALIND_STOP_AT of the killed worker, at its second append
    Road road;
    Killed killed;
    const char* why;
};

std::string CaseName(const ::testing::TestParamInfo<KillCase>& info) {
    std::string name = info.param.road == Road::NextWriter ? "NextWriter_" : "NextStartUp_";
    for (const char* p = info.param.point; *p; ++p) name += (*p == '.' || *p == '-') ? '_' : *p;
    return name;
}

// The text each append adds to a file ending in a line feed: all of it but
// the final line feed, which the next text's first carriage return takes.
std::string Joined(const std::vector<std::string>& texts) {
    std::string file;
    for (const std::string& text : texts) {
        if (!file.empty()) file.pop_back();
        file += text;
    }
    return file;
}

std::vector<std::string> ListedNames() {
    uint32_t count = 0;
    if (QueryNumMonitors(&count) != 0) return {};
    std::vector<MonitorData> table(count);
    if (GetAllMonitors(table.data()) != 0) return {};
    std::vector<std::string> names;
    for (uint32_t i = 0; i + 1 < count; ++i) names.emplace_back(table[i].OEMString);
    return names;
}

class AppendKilled : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override { machine.Write("cfg/monitor.dif", BASE_MONITOR); }

    // Runs the append worker, which appends monitors 0 and 1 of tag 3 and is
    // killed at its point in the second append.
    void RunKilledWorker(const char* point) {
        const std::string start = machine.root() + "/start";
        krldtest::WriteFile(start, "");
        auto environment = machine.Environment();
        environment["KORALIND_STOP_AT"] = std::string(point) + ":2";
        krldtest::HelperResult victim = krldtest::RunProgram(KORALIND_APPEND_WORKER, {"3", "2", start}, environment);
        ASSERT_EQ(victim.signal, 9) << "the stop point was not reached: " << victim.output;
    }

    std::string PrivateDif() const { return machine.cfg() + "/private.dif"; }
    std::string Journal() const { return PrivateDif() + ".journal"; }

    krldtest::TestMachine machine;
};

const MonitorData LATER = AppendedMonitor(4, 0);

TEST_P(AppendKilled, TheNextWriterOrStartUpUndoesWhatItLeft) {
    const KillCase& c = GetParam();
    const std::string first = AppendedText(AppendedMonitor(3, 0));
    const std::string killed = AppendedText(AppendedMonitor(3, 1));
    const std::string later = AppendedText(LATER);
    // The file as if the killed append had never been, or had returned.
    const std::vector<std::string> before =
        c.killed == Killed::Kept ? std::vector<std::string>{first, killed} : std::vector<std::string>{first};

    if (c.road == Road::NextWriter) {
        ASSERT_EQ(machine.Attach(), 0u);
    }
    RunKilledWorker(c.point);
    ASSERT_TRUE(krldtest::FileExists(Journal())) << "the killed append's journal stays beside the file";

    if (c.road == Road::NextWriter) {
        ASSERT_EQ(AddMonitorData(PrivateDif().c_str(), &LATER), 0u);
    } else {
        ASSERT_EQ(machine.Attach(), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(PrivateDif()).value_or(""), Joined(before)))
            << "the start-up repaired the file before it read it: " << c.why;
        std::vector<std::string> expected{"Base"};
        if (c.killed == Killed::Kept) expected.push_back(AppendedName(3, 1));
        expected.push_back(AppendedName(3, 0));
        EXPECT_EQ(ListedNames(), expected) << c.why;
        EXPECT_FALSE(krldtest::FileExists(Journal())) << "the start-up is done with the journal";
        ASSERT_EQ(AddMonitorData(PrivateDif().c_str(), &LATER), 0u);
    }
    std::vector<std::string> all = before;
    all.push_back(later);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(PrivateDif()).value_or(""), Joined(all))) << c.why;
    EXPECT_FALSE(krldtest::FileExists(Journal()));
    EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE);

    machine.Detach();
    ASSERT_EQ(machine.Attach(), 0u);
    std::vector<std::string> expected{"Base", AppendedName(4, 0)};
    if (c.killed == Killed::Kept) expected.push_back(AppendedName(3, 1));
    expected.push_back(AppendedName(3, 0));
    EXPECT_EQ(ListedNames(), expected) << "every monitor, the earlier ones intact: " << c.why;
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.err")) << "the file parses cleanly";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppendKilled,
    ::testing::Values(
        KillCase{"append.journal-written", Road::NextWriter, Killed::Undone,
                 "journalled, no text written yet: the undo finds the file at its old length and puts back its "
                 "last byte"},
        KillCase{"append.part-written", Road::NextWriter, Killed::Undone,
                 "half the text in: the file is cut back to its old length and its final line feed put back"},
        KillCase{"append.written", Road::NextWriter, Killed::Kept,
                 "the whole text in, the journal not yet removed: the length shows it whole, and it stays"},
        KillCase{"append.journal-written", Road::NextStartUp, Killed::Undone,
                 "the segment died with the process: the journal file beside private.dif tells the start-up"},
        KillCase{"append.part-written", Road::NextStartUp, Killed::Undone,
                 "the journal file tells the start-up to cut the half text back before the file is read"},
        KillCase{"append.written", Road::NextStartUp, Killed::Kept,
                 "the journal file names a whole append: the start-up only removes it"}),
    CaseName);

// A file shortened by hand below the length the journal recorded no longer
// fits the entry: the repair leaves it as it is and drops the entry, and
// the next append follows what is there.
TEST(AppendKilledThenShortened, TheFileIsLeftAsItIsAndTheEntryDropped) {
    for (Road road : {Road::NextWriter, Road::NextStartUp}) {
        SCOPED_TRACE(road == Road::NextWriter ? "next writer" : "next start-up");
        krldtest::TestMachine machine;
        machine.Write("cfg/monitor.dif", BASE_MONITOR);
        const std::string privateDif = machine.cfg() + "/private.dif";
        if (road == Road::NextWriter) {
            ASSERT_EQ(machine.Attach(), 0u);
        }
        const std::string start = machine.root() + "/start";
        krldtest::WriteFile(start, "");
        auto environment = machine.Environment();
        environment["KORALIND_STOP_AT"] = "append.part-written:2";
        ASSERT_EQ(krldtest::RunProgram(KORALIND_APPEND_WORKER, {"3", "2", start}, environment).signal, 9);

        // Someone keeps the first monitor's header and name only: shorter
        // than the file before the killed append.
        const std::string first = AppendedText(AppendedMonitor(3, 0));
        const std::string kept = first.substr(0, first.find('"', 30) + 1);
        ASSERT_EQ(truncate(privateDif.c_str(), static_cast<off_t>(kept.size())), 0);
        ASSERT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), kept));

        if (road == Road::NextStartUp) {
            ASSERT_EQ(machine.Attach(), 0u);
            EXPECT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), kept)) << "the start-up left it";
            EXPECT_FALSE(krldtest::FileExists(privateDif + ".journal")) << "and dropped the entry";
        }
        ASSERT_EQ(AddMonitorData(privateDif.c_str(), &LATER), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), kept + AppendedText(LATER)))
            << "the byte the killed append replaced is not put back over the hand's last byte";
        EXPECT_FALSE(krldtest::FileExists(privateDif + ".journal"));
        EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE);
        machine.Detach();
    }
}

}  // namespace
