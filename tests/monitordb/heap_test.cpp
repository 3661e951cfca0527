// A monitor database larger than SharedHeap: the monitors beyond it are lost
// without a crash and the start-up still succeeds; the one monitor whose
// node fits but whose first mode does not is dropped as a monitor without
// modes, with that rule's log line. And how many monitors the heap holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/shared_data.h"
#include "koralind.h"
#include "tests/support/test_support.h"

namespace {

// The heap hands out whole chunks of SHARED_HEAP_MIN_CHUNK bytes; a monitor
// takes one MonitorNode and one ModeNode per "[ModeInfo]" section.
constexpr uint32_t MONITOR_BYTES = sizeof(MonitorNode);
constexpr uint32_t MODE_BYTES = sizeof(ModeNode);
constexpr uint32_t CHUNK = SHARED_HEAP_MIN_CHUNK;
constexpr uint32_t CHUNKS = SHARED_HEAP_SIZE / CHUNK;  // the reserve after the region is not the database's
static_assert(MONITOR_BYTES % 4 == 0 && MODE_BYTES % 4 == 0, "node sizes need no rounding");

struct Layout {
    uint32_t perFullChunk;  // one-mode monitors in each of the first CHUNKS - 1 chunks
    uint32_t lastOneMode;   // in the last chunk: one-mode monitors ...
    uint32_t lastTwoMode;   // ... and two-mode monitors, which leave exactly one MonitorNode free
};

// One-mode monitors fill a chunk until the next node does not fit, so every
// chunk starts with a monitor. The last chunk is filled with one- and
// two-mode monitors so that exactly MONITOR_BYTES remain.
Layout PlanLayout() {
    Layout layout{};
    layout.perFullChunk = CHUNK / (MONITOR_BYTES + MODE_BYTES);
    const uint32_t target = CHUNK - MONITOR_BYTES;
    for (uint32_t monitors = 1; monitors <= layout.perFullChunk; ++monitors) {
        const uint32_t base = monitors * (MONITOR_BYTES + MODE_BYTES);
        if (base > target || (target - base) % MODE_BYTES != 0) continue;
        const uint32_t two = (target - base) / MODE_BYTES;
        if (two <= monitors) {
            layout.lastOneMode = monitors - two;
            layout.lastTwoMode = two;
        }
    }
    return layout;
}

std::string MonitorText(uint32_t index, uint32_t modes) {
    std::string text = "[Monitor]\nOEMString = \"M" + std::to_string(index) + "\"\n";
    for (uint32_t m = 0; m < modes; ++m) text += "[ModeInfo]\n\tXResolution = 640\n\tYResolution = 480\n";
    return text;
}

TEST(SharedHeapExhaustion, MonitorsBeyondTheHeapAreLostAndStartUpSucceeds) {
    const Layout layout = PlanLayout();
    ASSERT_GT(layout.lastOneMode + layout.lastTwoMode, 0u) << "no layout leaves exactly one node free";
    ASSERT_LT(CHUNK - layout.perFullChunk * (MONITOR_BYTES + MODE_BYTES), MONITOR_BYTES)
        << "a full chunk must leave too little for another node";

    std::string text;
    uint32_t index = 0;
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < (CHUNKS - 1) * layout.perFullChunk + layout.lastOneMode; ++i) {
        kept.push_back("M" + std::to_string(index));
        text += MonitorText(index++, 1);
    }
    for (uint32_t i = 0; i < layout.lastTwoMode; ++i) {
        kept.push_back("M" + std::to_string(index));
        text += MonitorText(index++, 2);
    }
    // This node takes the last bytes; its first mode gets nothing.
    const int droppedLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 4;
    text += MonitorText(index++, 1);
    for (uint32_t i = 0; i < 200; ++i) text += MonitorText(index++, 1);  // no heap left at all

    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", text);
    machine.Write("cfg/private.dif", MonitorText(9999, 1));
    ASSERT_EQ(machine.Attach(), 0u) << "a full heap does not stop the start-up";

    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    ASSERT_EQ(count, kept.size() + 1) << "the monitors that fit, and the spare slot";
    std::vector<MonitorData> table(count);
    ASSERT_EQ(GetAllMonitors(table.data()), 0u);
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(std::string(table[i].OEMString), kept[kept.size() - 1 - i]) << "slot " << i;
    EXPECT_EQ(Shared().SharedHeapLeft, 0u);

    // The mode section's keyword was read before the allocation failed; the
    // token after it ("=") ended the monitor: its position is after that
    // "=" and the blank behind it. Failed allocations themselves log nothing.
    char line[64];
    std::snprintf(line, sizeof line, "Error at line:%5d, column:%5d\r\n", droppedLine, 15);
    EXPECT_TRUE(krldtest::SameBytes(machine.Read("cfg/monitor.err").value_or(""), line));
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.err"));
}

// The capacity docs/dif-format.md gives. A monitor with n modes takes
// MONITOR_BYTES + n * MODE_BYTES; a chunk holds as many whole monitors as
// fit, and the database has CHUNKS chunks, whichever file the monitors are
// in: "private.dif" goes on in the chunk "monitor.dif" left.
struct CapacityCase {
    const char* what;
    uint32_t modes;
    uint32_t documented;
};

class DatabaseCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(DatabaseCapacity, IsWhatTheChunksHoldAndWhatTheDocumentationSays) {
    const CapacityCase& c = GetParam();
    const uint32_t computed = CHUNKS * (CHUNK / (MONITOR_BYTES + c.modes * MODE_BYTES));
    EXPECT_EQ(computed, c.documented) << c.what;

    // Half again as many as fit, split between the two files.
    const uint32_t offered = c.documented * 3 / 2;
    std::string monitorDif;
    std::string privateDif;
    for (uint32_t i = 0; i < offered; ++i) (i < offered / 3 ? monitorDif : privateDif) += MonitorText(i, c.modes);
    krldtest::TestMachine machine;
    machine.Write("cfg/monitor.dif", monitorDif);
    machine.Write("cfg/private.dif", privateDif);
    ASSERT_EQ(machine.Attach(), 0u);

    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    EXPECT_EQ(count - 1, c.documented) << c.what << ": monitors kept, the spare slot not counted";
    std::vector<MonitorData> table(count);
    ASSERT_EQ(GetAllMonitors(table.data()), 0u);
    const std::string lastKept = "M" + std::to_string(c.documented - 1);
    EXPECT_STREQ(table[offered / 3].OEMString, lastKept.c_str()) << "the first monitors of the files are the kept ones";
}

INSTANTIATE_TEST_SUITE_P(OneAndTenModes, DatabaseCapacity,
                         ::testing::Values(CapacityCase{"one-mode monitors (148 bytes, 26 a chunk)", 1, 1274},
                                           CapacityCase{"ten-mode monitors (256 bytes, 15 a chunk)", 10, 735}));

}  // namespace
