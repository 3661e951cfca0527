// The append's fault sweep: AddMonitorData, and the start-up that finds a
// killed append's journal, run with call 1, 2, 3 ... of each host role
// failing in turn, until a run meets no fault. Each file call of an
// undisturbed run is a row with the result its failure must give and why;
// after each run ConfigMutex must be free for another thread, the file must
// be what the row says and nothing left in the data area, and an undisturbed
// append after it must leave the file byte for byte the earlier appends and
// its own: whatever a failure left, the next writer is not swallowed by it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "tests/monitordb/appended_monitor.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::SameBytes;
using monitordbtest::AppendedMonitor;
using monitordbtest::AppendedText;

constexpr host::Status INJECTED = host::ERROR_GEN_FAILURE;
constexpr uint32_t SWEEP_LIMIT = 200;

const std::string BASE_MONITOR =
    "[Monitor]\r\nOEMString = \"Base\"\r\n[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\n";

// The monitors: one appended before, one killed half-way through its
// append, the one the swept call appends, and one appended after.
const MonitorData EARLIER = AppendedMonitor(1, 0);
const MonitorData KILLED = AppendedMonitor(1, 1);
const MonitorData SWEPT = AppendedMonitor(2, 0);
const MonitorData AFTER = AppendedMonitor(3, 0);

std::string Joined(const std::vector<std::string>& texts) {
    std::string file;
    for (const std::string& text : texts) {
        if (!file.empty()) file.pop_back();  // the next text's carriage return takes the line feed
        file += text;
    }
    return file;
}

// The journal file of an append of text to a file of length bytes ending in
// a line feed.
std::string JournalOf(uint32_t length, uint32_t textLength) {
    return monitordbtest::JournalBytes(length, length - 1 + textLength, true, '\n');
}

bool MutexFreeForAnotherThread() {
    if (host::MutexHeldByCaller(Shared().ConfigMutex)) {
        while (host::MutexHeldByCaller(Shared().ConfigMutex)) ReleaseConfigMutex();
        return false;
    }
    std::promise<bool> taken;
    std::future<bool> result = taken.get_future();
    std::thread other([&taken] {
        const host::Status status = TakeConfigMutex();
        if (status == host::NO_ERROR) ReleaseConfigMutex();
        taken.set_value(status == host::NO_ERROR);
    });
    const bool inTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    other.join();
    return inTime && result.get();
}

// What a file call's failure leaves in "private.dif".
enum class Left {
    AsPrepared,  // nothing was changed
    Repaired,    // the killed append's part is cut back
    Appended,    // the swept monitor is in, whole
    Unsure,      // the repair stopped half-way: the next writer finishes it
};

struct FileStep {
    const char* step;
    uint32_t result;  // what AddMonitorData (or the start-up) gives when this call fails
    Left left;
    bool journalLeft;  // whether a journal file stays beside the file
};

// Where the sweep starts from.
struct Scenario {
    const char* name;
    bool killedBefore;  // a killed append left part of KILLED's text
    bool recordLeft;    // and its record in the data area (the machine lived on)
    bool sweepStartUp;  // the faults strike the start-up, not an append
    std::vector<FileStep> fileSteps;
};

const std::string EARLIER_TEXT = AppendedText(EARLIER);
const std::string KILLED_TEXT = AppendedText(KILLED);

void Prepare(const krldtest::TestMachine& machine, const Scenario& scenario) {
    const std::string privateDif = machine.cfg() + "/private.dif";
    if (!scenario.killedBefore) {
        krldtest::WriteFile(privateDif, EARLIER_TEXT);
        return;
    }
    const std::string before = EARLIER_TEXT;
    krldtest::WriteFile(privateDif,
                        before.substr(0, before.size() - 1) + KILLED_TEXT.substr(0, KILLED_TEXT.size() / 2));
    krldtest::WriteFile(privateDif + ".journal", JournalOf(before.size(), KILLED_TEXT.size()));
    if (!scenario.recordLeft) return;
    AppendRecord& record = Shared().PendingAppend;
    record.State = APPEND_WRITING;
    record.LengthBefore = before.size();
    record.LengthAfter = before.size() - 1 + KILLED_TEXT.size();
    record.ReplacesLast = 1;
    record.LastByte = '\n';
    std::snprintf(record.Path, sizeof record.Path, "%s", privateDif.c_str());
}

std::string Expected(Left left, const Scenario& scenario) {
    switch (left) {
        case Left::AsPrepared:
            if (scenario.killedBefore) {
                return EARLIER_TEXT.substr(0, EARLIER_TEXT.size() - 1) + KILLED_TEXT.substr(0, KILLED_TEXT.size() / 2);
            }
            return EARLIER_TEXT;
        case Left::Repaired:
            return EARLIER_TEXT;
        case Left::Appended:
            return Joined({EARLIER_TEXT, AppendedText(SWEPT)});
        case Left::Unsure:
            break;
    }
    return "";
}

void RunSweep(const Scenario& scenario) {
    uint32_t failedRuns = 0;
    for (uint32_t r = 0; r < host::ROLE_COUNT; ++r) {
        const auto role = static_cast<host::Role>(r);
        for (uint32_t call = 1;; ++call) {
            krldtest::TestMachine machine;
            machine.Write("cfg/monitor.dif", BASE_MONITOR);
            const std::string privateDif = machine.cfg() + "/private.dif";
            if (!scenario.sweepStartUp) {
                ASSERT_EQ(machine.Attach(), 0u);
            }
            Prepare(machine, scenario);

            host::FaultSet({role, call, host::FaultMode::Once, INJECTED});
            const uint32_t result =
                scenario.sweepStartUp ? machine.Attach() : AddMonitorData(privateDif.c_str(), &SWEPT);
            const bool struck = host::FaultStruck();
            const uint32_t fileCalls = host::FaultCallCount(host::Role::Files);
            host::FaultClear();

            // The row of the failed call; an undisturbed run is the append
            // (or start-up) done.
            FileStep row{"nothing failed", 0, scenario.sweepStartUp ? Left::Repaired : Left::Appended, false};
            if (struck && role == host::Role::Files) {
                ASSERT_LE(call, scenario.fileSteps.size()) << scenario.name << ": a file call the table lacks";
                row = scenario.fileSteps[call - 1];
            } else if (struck && role == host::Role::SharedMutex && call == 1) {
                row = {"taking ConfigMutex", INJECTED, Left::AsPrepared, scenario.killedBefore};
            } else if (struck && role == host::Role::PrivateMemory && call == 1 && !scenario.sweepStartUp) {
                row = {"the text's buffer", INJECTED, Left::Repaired, false};
            } else if (struck) {
                row = {"a step of the start-up that does not decide the result", 0, Left::Unsure, false};
                if (!scenario.sweepStartUp)
                    row = {"a call the append is not known to make", 12345, Left::Unsure, false};
            }
            const std::string what = std::string(scenario.name) + ", " +
                                     (struck ? std::string(host::RoleName(role)) + " call " + std::to_string(call)
                                             : std::string("undisturbed")) +
                                     " (" + row.step + ")";
            if (!struck) {
                EXPECT_EQ(fileCalls, scenario.fileSteps.size()) << what << ": the table has a row per file call";
            }
            if (scenario.sweepStartUp && result != 0) {
                // Only the refusals of the start-up itself, which the journal
                // does not change (tests/config/config_fault_sweep_test.cpp).
                EXPECT_NE(role, host::Role::Files) << what;
                ++failedRuns;
                continue;
            }
            EXPECT_EQ(result, row.result) << what;
            EXPECT_TRUE(MutexFreeForAnotherThread()) << what;
            const std::string now = krldtest::ReadFile(privateDif).value_or("<missing>");
            if (row.left != Left::Unsure) {
                EXPECT_TRUE(SameBytes(now, Expected(row.left, scenario))) << what;
                EXPECT_EQ(krldtest::FileExists(privateDif + ".journal"), row.journalLeft) << what;
            }
            if (!row.journalLeft && row.left != Left::Unsure) {
                EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE) << what << ": the data area keeps no entry";
            }

            // A start-up whose failure left no database lets no process
            // append: the next start-up is the next to look.
            if (!Shared().MonitorList) {
                machine.Detach();
                ASSERT_EQ(machine.Attach(), 0u) << what;
            }
            // Whatever the run left, the next append lands after the earlier
            // monitors, with nothing of the killed one's part.
            std::vector<std::string> texts{EARLIER_TEXT};
            if (result == 0 && !scenario.sweepStartUp) texts.push_back(AppendedText(SWEPT));
            texts.push_back(AppendedText(AFTER));
            EXPECT_EQ(AddMonitorData(privateDif.c_str(), &AFTER), 0u) << what;
            EXPECT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), Joined(texts))) << what;
            EXPECT_FALSE(krldtest::FileExists(privateDif + ".journal")) << what;
            EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE) << what;
            machine.Detach();
            if (!struck) break;
            ++failedRuns;
            ASSERT_LT(call, SWEEP_LIMIT) << what;
        }
    }
    EXPECT_GT(failedRuns, 0u);
    ::testing::Test::RecordProperty("failedRuns", static_cast<int>(failedRuns));
}

// The steps of an append to a file ending in a line feed, from the look
// for the position on.
std::vector<FileStep> AppendSteps() {
    return {
        {"moving before the end", INJECTED, Left::Repaired, false},
        {"reading the last byte", INJECTED, Left::Repaired, false},
        {"moving back onto it", INJECTED, Left::Repaired, false},
        {"creating the journal: no text may go in unjournalled", INJECTED, Left::Repaired, false},
        {"writing the journal", INJECTED, Left::Repaired, false},
        {"flushing the journal: a journal not known to be on the disk is none", INJECTED, Left::Repaired, false},
        {"the text's first write: nothing of it stays", INJECTED, Left::Repaired, false},
        {"the text's second write: its first part is cut back", INJECTED, Left::Repaired, false},
        {"removing the journal: the text is whole and stays; the journal names a whole append, which the next "
         "writer only removes",
         0, Left::Appended, true},
    };
}

TEST(AppendFaultSweep, AppendToAFileEndingInALineFeed) {
    std::vector<FileStep> steps = {
        {"opening the file", INJECTED, Left::AsPrepared, false},
        {"looking for a journal beside it: a part a killed append left may not be appended after", INJECTED,
         Left::AsPrepared, false},
    };
    for (const FileStep& step : AppendSteps()) steps.push_back(step);
    RunSweep({"append", false, false, false, steps});
}

// The machine died whole while an append was half-way: only the journal
// file beside "private.dif" tells of it.
TEST(AppendFaultSweep, AppendAfterAJournalLeftByADeadMachine) {
    std::vector<FileStep> steps = {
        {"opening the file", INJECTED, Left::AsPrepared, true},
        {"opening the journal", INJECTED, Left::AsPrepared, true},
        {"reading the journal", INJECTED, Left::AsPrepared, true},
        {"the undo's look at the length", INJECTED, Left::AsPrepared, true},
        {"the undo's cut: the part stays, and the journal with it", INJECTED, Left::AsPrepared, true},
        {"the undo's move onto the last byte: cut, the line feed not yet back", INJECTED, Left::Unsure, true},
        {"the undo's write of the line feed", INJECTED, Left::Unsure, true},
        {"removing the journal: repaired, and the journal kept for an undo made twice", INJECTED, Left::Repaired, true},
    };
    for (const FileStep& step : AppendSteps()) steps.push_back(step);
    RunSweep({"append after a dead machine's journal", true, false, false, steps});
}

// A process of the live machine was killed half-way: the data area's record
// tells of it, and the journal file beside the file is not read.
TEST(AppendFaultSweep, AppendAfterARecordLeftByAKilledProcess) {
    std::vector<FileStep> steps = {
        {"opening the file", INJECTED, Left::AsPrepared, true},
        {"the undo's look at the length", INJECTED, Left::AsPrepared, true},
        {"the undo's cut: the part stays, and the record with it", INJECTED, Left::AsPrepared, true},
        {"the undo's move onto the last byte", INJECTED, Left::Unsure, true},
        {"the undo's write of the line feed", INJECTED, Left::Unsure, true},
        {"removing the journal: repaired, the record kept for an undo made twice", INJECTED, Left::Repaired, true},
    };
    for (const FileStep& step : AppendSteps()) steps.push_back(step);
    RunSweep({"append after a killed process's record", true, true, false, steps});
}

// The start-up with a dead machine's journal beside "private.dif": a failed
// file call never refuses the load; the journal stays for the next writer
// whenever the repair did not finish.
TEST(AppendFaultSweep, StartUpWithAJournalLeftByADeadMachine) {
    // Measured on an undisturbed start-up: every file call, whatever its step
    // (the DIF files, the journal, "video.cfg"), leaves the load to succeed.
    krldtest::TestMachine probe;
    probe.Write("cfg/monitor.dif", BASE_MONITOR);
    Prepare(probe, {"", true, false, true, {}});
    host::FaultSet({host::Role::Any, UINT32_MAX, host::FaultMode::Once, INJECTED});
    ASSERT_EQ(probe.Attach(), 0u);
    const uint32_t fileCalls = host::FaultCallCount(host::Role::Files);
    host::FaultClear();
    probe.Detach();
    std::vector<FileStep> steps(fileCalls, FileStep{"a file call of the start-up", 0, Left::Unsure, false});
    RunSweep({"start-up after a dead machine's journal", true, false, true, steps});
}

}  // namespace
