// A live machine's segment damaged from outside: a block size written over,
// the object cut short. No process hangs (the last detach walks the arena
// while it holds the attach lock) or dies of SIGBUS; a new attach is refused
// with a sentence that says the segment is damaged and what to do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/host/machine.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::HelperProcess;
using krldtest::HelperResult;
using krldtest::TestMachine;

// Offsets of the header's fields, as docs/machine.md gives them.
constexpr off_t SEGMENT_SIZE_FIELD = 20;
constexpr off_t ARENA_OFFSET_FIELD = 32;

uint32_t ReadField(int fd, off_t at) {
    uint32_t value = 0;
    EXPECT_EQ(pread(fd, &value, sizeof value, at), static_cast<ssize_t>(sizeof value));
    return value;
}
void WriteField(int fd, off_t at, uint32_t value) {
    EXPECT_EQ(pwrite(fd, &value, sizeof value, at), static_cast<ssize_t>(sizeof value));
}

// True when output has a line equal to pattern, where "%h" in pattern stands
// for a number.
bool HasLineLike(const std::string& output, const std::string& pattern) {
    const size_t hole = pattern.find("%h");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (hole == std::string::npos) {
            if (line == pattern) return true;
            continue;
        }
        const std::string before = pattern.substr(0, hole), after = pattern.substr(hole + 2);
        if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
            line.compare(line.size() - after.size(), after.size(), after) != 0)
            continue;
        const std::string number = line.substr(before.size(), line.size() - before.size() - after.size());
        if (number.find_first_not_of("0123456789") == std::string::npos) return true;
    }
    return false;
}

void Substitute(std::string* text, const std::string& hole, const std::string& value) {
    for (size_t at; (at = text->find(hole)) != std::string::npos;) text->replace(at, hole.size(), value);
}

enum class Damage { FirstBlockSize, TruncateAt };

struct DamageCase {
    const char* why;
    Damage damage;
    uint32_t value;       // the first block's new size, or where to cut the object
    bool fromArena;       // TruncateAt: value counts from the arena's start
    const char* told;     // what the refusal says is wrong (%a arena, %c cut, %s size, %h any number)
    bool liveSeesShrink;  // the live process's detach notices the cut
    bool pidsReadable;    // the refusal can name the attached processes' pids
};

class DamagedSegment : public ::testing::TestWithParam<DamageCase> {
protected:
    std::string Flag(const std::string& name) const { return machine.root() + "/" + name; }
    TestMachine machine;
};

TEST_P(DamagedSegment, IsRefusedClearlyAndNothingHangs) {
    const DamageCase& c = GetParam();
    HelperProcess live =
        krldtest::StartHelper({"attach", "ready", "await:" + Flag("go"), "detach"}, machine.Environment());
    ASSERT_TRUE(live.WaitForLine("ready")) << live.seen;

    const std::string path = "/dev/shm/koralind-" + machine.name();
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const uint32_t arena = ReadField(fd, ARENA_OFFSET_FIELD);
    const uint32_t size = ReadField(fd, SEGMENT_SIZE_FIELD);
    ASSERT_GT(arena, 0u);
    ASSERT_GT(size, arena);
    if (c.damage == Damage::FirstBlockSize) {
        WriteField(fd, arena, c.value);
    } else {
        ASSERT_EQ(ftruncate(fd, (c.fromArena ? arena : 0) + c.value), 0);
    }
    close(fd);

    HelperProcess refused = krldtest::StartHelper({"attach"}, machine.Environment());
    EXPECT_TRUE(refused.EndsWithin(5000)) << "the refusal comes at once";
    HelperResult result = refused.Wait();
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_NE(result.output.find("attach 13\n"), std::string::npos) << result.output;
    std::string told = c.told;
    Substitute(&told, "%a", std::to_string(arena));
    Substitute(&told, "%c", std::to_string(arena + c.value));
    Substitute(&told, "%s", std::to_string(size));
    const std::string expected = "message the shared segment " + path + " of machine '" + machine.name() +
                                 "' is damaged: " + told + "; end the processes attached to it (" +
                                 (c.pidsReadable ? "pids " + std::to_string(live.pid) : std::string("1 process")) +
                                 "), and the next attach builds the machine afresh";
    EXPECT_TRUE(HasLineLike(result.output, expected)) << expected << "\n" << result.output;

    krldtest::WriteFile(Flag("go"), "");
    EXPECT_TRUE(live.EndsWithin(5000)) << "the last detach ends";
    HelperResult last = live.Wait();
    EXPECT_EQ(last.signal, 0) << last.output;
    EXPECT_NE(last.output.find("detach 0\n"), std::string::npos) << last.output;
    std::string notice = "koralind: machine '" + machine.name() + "': its shared segment " + path +
                         " was cut short to " + std::to_string((c.fromArena ? arena : 0) + c.value) + " of " +
                         std::to_string(size) +
                         " bytes while this process was attached; this process let go of it without releasing "
                         "the shared state";
    EXPECT_EQ(HasLineLike(last.output, notice), c.liveSeesShrink) << last.output;
    EXPECT_FALSE(host::MachineExists(machine.name())) << "the last exit removes the damaged machine";

    HelperResult next = krldtest::RunHelper({"attach", "show-count", "detach"}, machine.Environment());
    EXPECT_NE(next.output.find("AttachCount 1\n"), std::string::npos) << next.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSegment,
    ::testing::Values(DamageCase{"BlockOfSizeZero", Damage::FirstBlockSize, 0, false,
                                 "the arena block at offset %a has the impossible size 0", false, true},
                      DamageCase{"BlockSizeOffTheAlignment", Damage::FirstBlockSize, 100, false,
                                 "the arena block at offset %a has the impossible size 100", false, true},
                      DamageCase{"BlockPastTheArena", Damage::FirstBlockSize, 0xFFFFFFC0u, false,
                                 "the arena block at offset %a has the impossible size 4294967232", false, true},
                      DamageCase{"CutInsideTheHeader", Damage::TruncateAt, 100, false,
                                 "it is 100 bytes long, shorter than its header (%h bytes)", true, false},
                      DamageCase{"CutInsideTheArena", Damage::TruncateAt, 4096, true,
                                 "it is %c bytes long where its header says %s", true, true}),
    [](const ::testing::TestParamInfo<DamageCase>& damage) { return std::string(damage.param.why); });

}  // namespace
