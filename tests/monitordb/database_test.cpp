// The monitor database's exports: argument checks in their order, copying
// the monitors out, and AddMonitorData's text byte for byte, with its
// positioning, its refused names, its failures and its round trip through
// the next start-up.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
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

using krldtest::FileSizeLimit;
using krldtest::SameBytes;

const std::string ONE_MONITOR =
    "[Monitor]\r\nOEMString = \"Base\"\r\n[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\n";

MonitorData Monitor(const std::string& name) {
    MonitorData monitor{};
    std::memcpy(monitor.OEMString, name.data(), std::min(name.size(), sizeof monitor.OEMString));
    return monitor;
}

// The text of one appended mode, spelt out as a reader of the file sees it.
std::string ModeText(const std::string& x, const std::string& y, const std::string& v, const std::string& h,
                     const std::string& vp, const std::string& hp) {
    return "\r\n[comment]\r\n        Graphics Mode: " + x + " x " + y + " at " + v +
           "Hz vertical refresh.\r\n"
           "\r\n[ModeInfo]"
           "\r\n\tXResolution             = " +
           x + "\r\n\tYResolution             = " + y + "\r\n\tVerticalRefresh         = " + v +
           "\r\n\tHorizontalRefresh       = " + h + "\r\n\tVPolarityPositive       = " + vp +
           "\r\n\tHPolarityPositive       = " + hp + "\r\n";
}

std::string HeaderText(const std::string& name) { return "\r\n\r\n[Monitor]\r\nOEMString = \"" + name + "\"\r\n"; }

MonitorData Sample15() {
    MonitorData monitor = Monitor("Sample 15");
    monitor.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 0};
    return monitor;
}
const std::string SAMPLE15_TEXT = HeaderText("Sample 15") + ModeText("640", "480", "60", "31", "0", "0");

class WithDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Write("cfg/monitor.dif", ONE_MONITOR);
        ASSERT_EQ(machine.Attach(), 0u);
    }
    std::string Path(const std::string& name) const { return machine.root() + "/" + name; }
    krldtest::TestMachine machine;
};

TEST(MonitorDatabaseWithoutDatabase, EveryExportReportsNoMonitorData) {
    krldtest::TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t count = 77;
    EXPECT_EQ(QueryNumMonitors(&count), ERR_NO_MONITOR_DATA);
    EXPECT_EQ(count, 0u) << "the count is stored even without a database";
    EXPECT_EQ(QueryNumMonitors(nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(GetAllMonitors(nullptr), ERR_NO_MONITOR_DATA) << "the database test comes before the buffer test";
    MonitorData buffer{};
    EXPECT_EQ(GetAllMonitors(&buffer), ERR_NO_MONITOR_DATA);

    const MonitorData monitor = Sample15();
    EXPECT_EQ(AddMonitorData(nullptr, nullptr), ERR_INVALID_PARAMETER) << "the monitor pointer is checked first";
    const std::string target = machine.root() + "/private.dif";
    EXPECT_EQ(AddMonitorData(target.c_str(), &monitor), ERR_NO_MONITOR_DATA);
    const MonitorData withoutModes = Monitor("No modes");
    EXPECT_EQ(AddMonitorData(target.c_str(), &withoutModes), ERR_NO_MONITOR_DATA) << "before the check of the modes";
    EXPECT_FALSE(krldtest::FileExists(target)) << "no file is made";
}

TEST_F(WithDatabase, QueryAndCopyTheMonitors) {
    uint32_t count = 0;
    EXPECT_EQ(QueryNumMonitors(&count), 0u);
    EXPECT_EQ(count, 2u) << "one monitor and the spare slot";
    EXPECT_EQ(QueryNumMonitors(nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(GetAllMonitors(nullptr), ERR_INVALID_PARAMETER);

    MonitorData buffer[2];
    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(GetAllMonitors(buffer), 0u);
    EXPECT_STREQ(buffer[0].OEMString, "Base");
    EXPECT_EQ(static_cast<uint8_t>(buffer[0].OEMString[5]), 0xABu) << "bytes after the terminator are the caller's";
    const MonitorMode& mode = buffer[0].Modes[0];
    EXPECT_EQ(std::vector<int>({mode.XResolution, mode.YResolution, mode.VerticalRefresh, mode.HorizontalRefresh,
                                mode.VPolarityPositive, mode.HPolarityPositive}),
              std::vector<int>({640, 480, 255, 255, 255, 255}));
    EXPECT_EQ(buffer[0].Modes[1].XResolution, 0xABABu) << "slots after the last mode are the caller's";
    const auto* spare = reinterpret_cast<const uint8_t*>(&buffer[1]);
    for (size_t i = 0; i < sizeof(MonitorData); ++i) ASSERT_EQ(spare[i], 0xABu) << "the last record is not written";
}

struct AppendCase {
    const char* why;
    std::optional<std::string> before;  // nullopt: the file does not exist
    std::string kept;                   // what remains of it before the new text
};

TEST_F(WithDatabase, AppendsByteForByteAfterWhatTheFileEndsIn) {
    const AppendCase cases[] = {
        {"a new file begins with the text", std::nullopt, ""},
        {"an empty file", std::string(), ""},
        {"a final line feed is replaced", std::string("[DIFVersion]\r\n"), "[DIFVersion]\r"},
        {"an end-of-file mark is replaced", std::string("[DIFVersion]\r\n\x1a"), "[DIFVersion]\r\n"},
        {"any other last byte is kept", std::string("[DIFVersion]"), "[DIFVersion]"},
        {"a lone line feed", std::string("\n"), ""},
    };
    int n = 0;
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = Path("append" + std::to_string(n++));
        if (c.before) krldtest::WriteFile(path, *c.before);
        const MonitorData monitor = Sample15();
        ASSERT_EQ(AddMonitorData(path.c_str(), &monitor), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), c.kept + SAMPLE15_TEXT));
    }
}

TEST_F(WithDatabase, SkipsEmptySlotsAndWritesValuesAsTheyStand) {
    MonitorData monitor = Monitor("Gaps");
    monitor.Modes[0] = MonitorMode{1024, 768, 75, 60, 1, 0};
    monitor.Modes[1] = MonitorMode{800, 0, 60, 48, 0, 0};  // YResolution 0: empty
    monitor.Modes[2] = MonitorMode{65535, 4096, 255, 255, 255, 7};
    monitor.Modes[9] = MonitorMode{0, 600, 60, 48, 0, 0};  // XResolution 0: empty
    const std::string path = Path("gaps.dif");
    ASSERT_EQ(AddMonitorData(path.c_str(), &monitor), 0u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""),
                          HeaderText("Gaps") + ModeText("1024", "768", "75", "60", "1", "0") +
                              ModeText("65535", "4096", "255", "255", "1", "1")));
}

// The reader drops a monitor without modes (and logs an error), so one
// whose ten slots are all empty is refused before the file is touched,
// named or not. The two stated checks come first.
TEST_F(WithDatabase, AMonitorWithoutModesIsRefusedBeforeTheFileIsOpened) {
    MonitorData none = Monitor("No modes");
    none.Modes[0] = MonitorMode{800, 0, 60, 48, 0, 0};
    none.Modes[9] = MonitorMode{0, 600, 60, 48, 0, 0};
    const MonitorData unnamed{};
    const std::string path = Path("header.dif");
    host::FaultSet({host::Role::Files, 1, host::FaultMode::FromThenOn, host::ERROR_ACCESS_DENIED});
    EXPECT_EQ(AddMonitorData(path.c_str(), &none), ERR_INVALID_PARAMETER);
    EXPECT_EQ(AddMonitorData(path.c_str(), &unnamed), ERR_INVALID_PARAMETER);
    EXPECT_EQ(host::FaultCallCount(host::Role::SharedMutex), 0u) << "refused before the mutex";
    EXPECT_FALSE(host::FaultStruck()) << "no file operation was tried";
    host::FaultClear();
    EXPECT_FALSE(krldtest::FileExists(path));
}

TEST_F(WithDatabase, ANameWithoutTerminatorIsCutAt127) {
    MonitorData monitor{};
    std::memset(monitor.OEMString, 'W', sizeof monitor.OEMString);
    monitor.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 0};
    const std::string path = Path("long.dif");
    ASSERT_EQ(AddMonitorData(path.c_str(), &monitor), 0u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""),
                          HeaderText(std::string(127, 'W')) + ModeText("640", "480", "60", "31", "0", "0")));
}

TEST_F(WithDatabase, NamesTheTextCannotCarryAreRefusedBeforeTheFileIsOpened) {
    const struct {
        const char* why;
        std::string name;
    } refused[] = {
        {"a quote would end the name and let the rest read as DIF text",
         "X\"\r\n[ModeInfo]\r\nXResolution = 1\r\n[Monitor]\r\nOEMString = \"Smuggled"},
        {"a lone quote", "\""},
    };
    const std::string existing = Path("private.dif");
    krldtest::WriteFile(existing, "[DIFVersion]\r\n");
    const std::string absent = Path("absent.dif");
    host::FaultSet({host::Role::Files, 1, host::FaultMode::FromThenOn, host::ERROR_ACCESS_DENIED});
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        MonitorData monitor = Monitor(c.name);
        monitor.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 0};
        EXPECT_EQ(AddMonitorData(existing.c_str(), &monitor), ERR_INVALID_PARAMETER);
        EXPECT_EQ(AddMonitorData(absent.c_str(), &monitor), ERR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(host::FaultStruck()) << "no file operation was tried";
    host::FaultClear();
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(existing).value_or(""), "[DIFVersion]\r\n"));
    EXPECT_FALSE(krldtest::FileExists(absent));
}

TEST_F(WithDatabase, FailuresReturnTheHostErrorAndReleaseWhatWasTaken) {
    const struct {
        const char* why;
        host::FaultRule rule;
        bool fileExists;  // whether the file is there afterwards
    } cases[] = {
        {"the mutex", {host::Role::SharedMutex, 1, host::FaultMode::Once, 105}, false},
        {"the open", {host::Role::Files, 1, host::FaultMode::Once, host::ERROR_SHARING_VIOLATION}, false},
        {"the buffer", {host::Role::PrivateMemory, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY}, true},
        // On a new file: the open (file call 1), the look for a journal left
        // beside it (2), the move and the read that find it empty (3, 4), the
        // journal's creation, write and flush (5 to 7), the text's two writes.
        {"the look for a journal", {host::Role::Files, 2, host::FaultMode::Once, host::ERROR_ACCESS_DENIED}, true},
        {"the journal", {host::Role::Files, 5, host::FaultMode::Once, host::ERROR_ACCESS_DENIED}, true},
        {"the write", {host::Role::Files, 8, host::FaultMode::Once, host::ERROR_WRITE_FAULT}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = Path("fail" + std::to_string(n++));
        const MonitorData monitor = Sample15();
        host::FaultSet(c.rule);
        EXPECT_EQ(AddMonitorData(path.c_str(), &monitor), c.rule.error);
        EXPECT_TRUE(host::FaultStruck());
        host::FaultClear();
        EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex)) << "the mutex is released";
        EXPECT_EQ(krldtest::FileExists(path), c.fileExists);
        EXPECT_FALSE(krldtest::FileExists(path + ".journal")) << "nothing stays journalled";
        // The file was closed: another writer can open it now.
        host::File file;
        ASSERT_EQ(host::FileOpen(path.c_str(), host::OpenMode::OpenOrCreateReadWriteDenyWrite, &file), 0u);
        (void)host::FileClose(&file);
    }
}

TEST_F(WithDatabase, AFailedPositioningReturnsTheHostErrorAndLeavesTheFile) {
    // On a file ending in a line feed: after the open (file call 1) and the
    // look for a journal (2), the move before the end (3), the read of the
    // last byte (4), the move back onto it (5).
    for (uint32_t call : {3u, 4u, 5u}) {
        SCOPED_TRACE(call);
        const std::string path = Path("positioned" + std::to_string(call));
        krldtest::WriteFile(path, "[DIFVersion]\r\n");
        const MonitorData monitor = Sample15();
        host::FaultSet({host::Role::Files, call, host::FaultMode::Once, host::ERROR_READ_FAULT});
        EXPECT_EQ(AddMonitorData(path.c_str(), &monitor), host::ERROR_READ_FAULT);
        EXPECT_TRUE(host::FaultStruck());
        host::FaultClear();
        EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex));
        EXPECT_EQ(krldtest::ReadFile(path), std::optional<std::string>("[DIFVersion]\r\n")) << "nothing was written";
        host::File file;
        ASSERT_EQ(host::FileOpen(path.c_str(), host::OpenMode::OpenOrCreateReadWriteDenyWrite, &file), 0u)
            << "the file was closed";
        (void)host::FileClose(&file);
    }
}

MonitorData Relb() {
    MonitorData monitor = Monitor("relb-17 wide");
    monitor.Modes[0] = MonitorMode{1024, 768, 70, 56, 1, 1};
    return monitor;
}

// A write cut short leaves the file byte for byte what it was, whatever it
// ended in, and the next append follows the old content as if the failed
// one had never been.
TEST_F(WithDatabase, AWriteCutShortLeavesTheFileAsItWas) {
    const AppendCase cases[] = {
        {"a new file stays empty", std::nullopt, ""},
        {"an empty file", std::string(), ""},
        {"the final line feed is put back", std::string("[DIFVersion]\r\n"), "[DIFVersion]\r"},
        {"the end-of-file mark is put back", std::string("[DIFVersion]\r\n\x1a"), "[DIFVersion]\r\n"},
        {"another last byte is kept", std::string("[DIFVersion]"), "[DIFVersion]"},
    };
    int n = 0;
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = Path("cut" + std::to_string(n++));
        if (c.before) krldtest::WriteFile(path, *c.before);
        const MonitorData monitor = Relb();
        // The cut falls inside the name, after `OEMString = "relb-`.
        const size_t cutAt = c.kept.size() + HeaderText("relb-").size() - 2;
        uint32_t result = 0;
        {
            FileSizeLimit limit(cutAt);
            result = AddMonitorData(path.c_str(), &monitor);
        }
        EXPECT_EQ(result, host::ERROR_DISK_FULL);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or("<missing>"), c.before.value_or("")));
        EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex));

        const MonitorData later = Sample15();
        ASSERT_EQ(AddMonitorData(path.c_str(), &later), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), c.kept + SAMPLE15_TEXT));
    }
}

// A journal left beside the file by a writer that did not finish (the
// machine died with it): the next append undoes what the file's length
// shows of that writer's text, and removes the journal.
TEST_F(WithDatabase, AJournalLeftBesideTheFileIsSettledBeforeTheAppend) {
    const std::string old = "[DIFVersion]\r\n";
    const std::string relb = HeaderText("relb-17 wide") + ModeText("1024", "768", "70", "56", "1", "1");
    const uint32_t before = old.size(), after = old.size() - 1 + relb.size();
    const std::string torn = old.substr(0, old.size() - 1) + relb.substr(0, 40);
    const std::string whole = old.substr(0, old.size() - 1) + relb;
    const struct {
        const char* why;
        std::string file, journal;
        std::string kept;  // what the new text follows
    } cases[] = {
        {"part of a text: cut back, the line feed put back and replaced again", torn,
         monitordbtest::JournalBytes(before, after, true, '\n'), "[DIFVersion]\r"},
        {"the text went in whole before the writer died: it stays", whole,
         monitordbtest::JournalBytes(before, after, true, '\n'), whole.substr(0, whole.size() - 1)},
        {"a journal of another size: the writer died writing it, before any text", old, "KRLDJRNL\x0e",
         "[DIFVersion]\r"},
        {"longer than the whole text: changed by hand since, left as it is", whole + "// by hand",
         monitordbtest::JournalBytes(before, after, true, '\n'), whole + "// by hand"},
        {"a kept last byte is not put back over the text's start", "[DIFVersion]" + relb.substr(0, 40),
         monitordbtest::JournalBytes(12, 12 + relb.size(), false, ']'), "[DIFVersion]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = Path("left" + std::to_string(n++));
        krldtest::WriteFile(path, c.file);
        krldtest::WriteFile(path + ".journal", c.journal);
        const MonitorData monitor = Sample15();
        ASSERT_EQ(AddMonitorData(path.c_str(), &monitor), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), c.kept + SAMPLE15_TEXT));
        EXPECT_FALSE(krldtest::FileExists(path + ".journal"));
    }
}

// A write that fails and an undo that fails too: the part stays, so the
// journal and the record stay with it, and the next append undoes it first.
TEST_F(WithDatabase, AFailedUndoLeavesTheJournalForTheNextWriter) {
    const std::string path = Path("undo.dif");
    const std::string old = "[DIFVersion]\r\n";
    krldtest::WriteFile(path, old);
    const MonitorData relb = Relb();
    const std::string relbText = HeaderText("relb-17 wide") + ModeText("1024", "768", "70", "56", "1", "1");
    // File calls: the open (1), the look for a journal (2), the three of
    // the position (3 to 5), the journal's (6 to 8), the text's two writes
    // (9, 10), then the undo's look at the length (11) and its cut (12).
    host::FaultSet({host::Role::Files, 10, host::FaultMode::Once, host::ERROR_WRITE_FAULT});
    host::FaultAdd({host::Role::Files, 12, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
    EXPECT_EQ(AddMonitorData(path.c_str(), &relb), host::ERROR_WRITE_FAULT) << "the write's failure is told";
    host::FaultClear();
    EXPECT_TRUE(
        SameBytes(krldtest::ReadFile(path).value_or(""), "[DIFVersion]\r" + relbText.substr(0, relbText.size() / 2)));
    EXPECT_TRUE(krldtest::FileExists(path + ".journal"));
    EXPECT_EQ(Shared().PendingAppend.State, APPEND_WRITING);
    EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex));

    const MonitorData later = Sample15();
    ASSERT_EQ(AddMonitorData(path.c_str(), &later), 0u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), "[DIFVersion]\r" + SAMPLE15_TEXT));
    EXPECT_FALSE(krldtest::FileExists(path + ".journal"));
    EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE);
}

// A process of the live machine was killed appending to another file: the
// data area's record names that file, and the next append, to whichever
// file, settles it first.
TEST_F(WithDatabase, ARecordOfAKilledAppendToAnotherFileIsSettledFirst) {
    const std::string old = "[DIFVersion]\r\n";
    const std::string relb = HeaderText("relb-17 wide") + ModeText("1024", "768", "70", "56", "1", "1");
    const struct {
        const char* why;
        bool otherExists;
    } cases[] = {
        {"the other file is cut back", true},
        {"the other file was removed since: the record is dropped", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string other = Path("other" + std::to_string(n));
        const std::string path = Path("mine" + std::to_string(n++));
        if (c.otherExists) krldtest::WriteFile(other, old.substr(0, old.size() - 1) + relb.substr(0, 40));
        krldtest::WriteFile(other + ".journal", "KRLDJRNL");  // a part: the record is what counts
        AppendRecord& record = Shared().PendingAppend;
        record.State = APPEND_WRITING;
        record.LengthBefore = old.size();
        record.LengthAfter = old.size() - 1 + relb.size();
        record.ReplacesLast = 1;
        record.LastByte = '\n';
        std::snprintf(record.Path, sizeof record.Path, "%s", other.c_str());

        const MonitorData monitor = Sample15();
        ASSERT_EQ(AddMonitorData(path.c_str(), &monitor), 0u);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), SAMPLE15_TEXT));
        if (c.otherExists) {
            EXPECT_TRUE(SameBytes(krldtest::ReadFile(other).value_or(""), old));
        } else {
            EXPECT_FALSE(krldtest::FileExists(other)) << "not made again";
        }
        EXPECT_FALSE(krldtest::FileExists(other + ".journal"));
        EXPECT_EQ(Shared().PendingAppend.State, APPEND_IDLE);
    }
}

// "private.dif" under a limit: the failed append leaves nothing that the
// next start-up would take as the start of a monitor, so the monitors
// appended after it are in the database.
TEST(MonitorDatabaseRoundTrip, MonitorsAppendedAfterAFailedAppendComeBack) {
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", ONE_MONITOR);
    ASSERT_EQ(machine.Attach(), 0u);
    const std::string privateDif = std::string(Shared().PrivateDifPath);
    const MonitorData first = Sample15();
    ASSERT_EQ(AddMonitorData(privateDif.c_str(), &first), 0u);
    const std::string before = krldtest::ReadFile(privateDif).value_or("");
    const MonitorData relb = Relb();
    {
        FileSizeLimit limit(before.size() + 20);
        EXPECT_EQ(AddMonitorData(privateDif.c_str(), &relb), host::ERROR_DISK_FULL);
    }
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(privateDif).value_or(""), before));
    MonitorData later[3] = {Monitor("Later 1"), Monitor("Later 2"), Monitor("Later 3")};
    for (MonitorData& monitor : later) {
        monitor.Modes[0] = MonitorMode{800, 600, 72, 48, 1, 1};
        ASSERT_EQ(AddMonitorData(privateDif.c_str(), &monitor), 0u);
    }

    machine.Detach();
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    ASSERT_EQ(count, 6u) << "Base, Sample 15, the three later ones and the spare slot";
    std::vector<MonitorData> table(count);
    ASSERT_EQ(GetAllMonitors(table.data()), 0u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i + 1 < count; ++i) names.emplace_back(table[i].OEMString);
    EXPECT_EQ(names, (std::vector<std::string>{"Base", "Later 3", "Later 2", "Later 1", "Sample 15"}));
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.err")) << "the file parses cleanly";
}

// Another holder of the file's lock (here another open of it, as the lock
// of a killed process that the kernel has not yet closed would be): the
// append waits for it, boundedly, and never skips silently.
TEST_F(WithDatabase, WaitsForALockHeldByAnother) {
    const std::string path = Path("held.dif");
    krldtest::WriteFile(path, "[DIFVersion]\r\n");
    {
        host::File holder;
        ASSERT_EQ(host::FileOpen(path.c_str(), host::OpenMode::OpenOrCreateReadWriteDenyWrite, &holder), 0u);
        std::thread release([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            (void)host::FileClose(&holder);
        });
        const MonitorData monitor = Sample15();
        EXPECT_EQ(AddMonitorData(path.c_str(), &monitor), 0u) << "the lock was let go within the wait";
        release.join();
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), "[DIFVersion]\r" + SAMPLE15_TEXT));
    }
    {
        const std::string before = krldtest::ReadFile(path).value_or("");
        host::File holder;
        ASSERT_EQ(host::FileOpen(path.c_str(), host::OpenMode::ExistingReadDenyWrite, &holder), 0u);
        const auto start = std::chrono::steady_clock::now();
        const MonitorData monitor = Relb();
        EXPECT_EQ(AddMonitorData(path.c_str(), &monitor), host::ERROR_SHARING_VIOLATION);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(host::LOCK_WAIT_MS));
        (void)host::FileClose(&holder);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path).value_or(""), before));
        EXPECT_FALSE(host::MutexHeldByCaller(Shared().ConfigMutex));
    }
}

TEST(MonitorDatabaseRoundTrip, AddedMonitorsComeBackAtTheNextStartUp) {
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", ONE_MONITOR);
    ASSERT_EQ(machine.Attach(), 0u);

    // Every byte but the two refused ones round-trips, line breaks and
    // comment characters included; 1 to 254 make two names.
    std::string firstName, secondName;
    for (int c = 1; c <= 127; ++c)
        if (c != '"') firstName += static_cast<char>(c);
    for (int c = 128; c <= 254; ++c) secondName += static_cast<char>(c);
    MonitorData first = Monitor(firstName);
    first.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 255};
    first.Modes[1] = MonitorMode{800, 0, 72, 35, 1, 1};  // empty: not written
    first.Modes[2] = MonitorMode{1024, 768, 255, 255, 255, 0};
    MonitorData second = Monitor(secondName);
    second.Modes[0] = MonitorMode{1280, 1024, 85, 91, 7, 0};
    const std::string privateDif = std::string(Shared().PrivateDifPath);
    EXPECT_EQ(privateDif, machine.cfg() + "/private.dif");
    ASSERT_EQ(AddMonitorData(privateDif.c_str(), &first), 0u);
    ASSERT_EQ(AddMonitorData(privateDif.c_str(), &second), 0u);
    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    EXPECT_EQ(count, 2u) << "the database changes only at the next start-up";

    machine.Detach();
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    ASSERT_EQ(count, 4u);
    std::vector<MonitorData> table(count);
    ASSERT_EQ(GetAllMonitors(table.data()), 0u);
    EXPECT_STREQ(table[0].OEMString, "Base");
    EXPECT_EQ(std::string(table[1].OEMString), secondName) << "private.dif's monitors come last first";
    EXPECT_EQ(std::string(table[2].OEMString), firstName);

    const auto fields = [](const MonitorMode& m) {
        return std::vector<int>{m.XResolution,       m.YResolution,       m.VerticalRefresh,
                                m.HorizontalRefresh, m.VPolarityPositive, m.HPolarityPositive};
    };
    EXPECT_EQ(fields(table[1].Modes[0]), std::vector<int>({1280, 1024, 85, 91, 1, 0}));
    EXPECT_EQ(fields(table[2].Modes[0]), std::vector<int>({1024, 768, 255, 255, 1, 0}))
        << "modes come back reversed, a polarity of 255 as 1";
    EXPECT_EQ(fields(table[2].Modes[1]), std::vector<int>({640, 480, 60, 31, 0, 1}));
    EXPECT_EQ(table[2].Modes[2].XResolution, 0u);
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.err")) << "the appended text parses cleanly";
}

}  // namespace
