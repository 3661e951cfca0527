// A process killed at every step of attach and detach: the attach count
// still equals the processes alive, a live process keeps a working machine,
// and after the last exit the machine is released and the next attach
// builds it afresh.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/host/machine.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::HelperProcess;
using krldtest::HelperResult;
using krldtest::TestMachine;

// How the killed process reaches its stop point.
enum class Road {
    AttachBesideLive,  // it attaches while another process is attached
    DetachBesideLive,  // it detaches while another process is attached
    AttachDropsDead,   // it attaches and detaches a dead process on its behalf
    DetachDropsDead,   // it detaches and detaches a dead process on its behalf
    LastDetach,        // it is the last process and detaches
    FirstAttach,       // it is the only process and attaches (the machine's first attach)
};

// Whether the machine's segment is there right after the kill.
enum class Left { Segment, Nothing };

struct KillCase {
    const char* point;  // KORALIND_STOP_AT of the killed process
    Road road;
    Left left;        // what the kill leaves behind
    const char* why;  // why that, and why the next attach still finds the count right
};

bool HasLine(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The line of output that starts with prefix ("" when none).
std::string LineStarting(const std::string& output, const std::string& prefix) {
    size_t at = ("\n" + output).find("\n" + prefix);
    if (at == std::string::npos) return "";
    size_t end = output.find('\n', at);
    return output.substr(at, end - at);
}

std::string CaseName(const ::testing::TestParamInfo<KillCase>& info) {
    static const char* const roads[] = {"AttachBesideLive", "DetachBesideLive", "AttachDropsDead",
                                        "DetachDropsDead",  "LastDetach",       "FirstAttach"};
    std::string name = std::string(roads[static_cast<int>(info.param.road)]) + "_";
    for (const char* p = info.param.point; *p; ++p) name += (*p == '.' || *p == '-') ? '_' : *p;
    return name;
}

class KillAtEveryStep : public ::testing::TestWithParam<KillCase> {
protected:
    std::map<std::string, std::string> Environment(const char* stopAt = nullptr) const {
        auto environment = machine.Environment();
        if (stopAt) environment["KORALIND_STOP_AT"] = stopAt;
        return environment;
    }
    std::string Flag(const std::string& name) const { return machine.root() + "/" + name; }
    TestMachine machine;
};

TEST_P(KillAtEveryStep, LeavesTheCountRightAndTheLiveProcessWorking) {
    const KillCase& c = GetParam();
    // What a machine fresh from its start-up looks like here.
    HelperResult reference =
        krldtest::RunHelper({"attach", "show-tables", "get-cfg", "get-mode", "detach"}, Environment());
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const std::string tables = LineStarting(reference.output, "tables ");
    const std::string cfg = LineStarting(reference.output, "GetCurrentCfg ");
    const std::string mode = LineStarting(reference.output, "GetCurrentDesktopMode ");
    ASSERT_FALSE(tables.empty() || cfg.empty() || mode.empty()) << reference.output;

    const bool withLive = c.road != Road::LastDetach && c.road != Road::FirstAttach;
    HelperProcess live;
    std::string offsets;  // where the machine's one start-up put its blocks
    if (withLive) {
        live = krldtest::StartHelper({"attach", "ready", "await:" + Flag("go"), "show-count", "show-blocks",
                                      "show-tables", "get-cfg", "get-mode", "detach"},
                                     Environment());
        ASSERT_TRUE(live.WaitForLine("ready")) << live.seen;
        HelperResult probe = krldtest::RunHelper({"attach", "show-offsets", "detach"}, Environment());
        offsets = LineStarting(probe.output, "offsets ");
        ASSERT_FALSE(offsets.empty()) << probe.output;
    }

    HelperResult victim;
    if (c.road == Road::DetachDropsDead) {
        HelperProcess detacher =
            krldtest::StartHelper({"attach", "ready", "await:" + Flag("go-victim"), "detach"}, Environment(c.point));
        ASSERT_TRUE(detacher.WaitForLine("ready")) << detacher.seen;
        ASSERT_EQ(krldtest::RunHelper({"attach", "die"}, Environment()).exitCode, 0);
        krldtest::WriteFile(Flag("go-victim"), "");
        victim = detacher.Wait();
    } else {
        if (c.road == Road::AttachDropsDead) {
            ASSERT_EQ(krldtest::RunHelper({"attach", "die"}, Environment()).exitCode, 0);
        }
        victim = krldtest::RunHelper({"attach", "detach"}, Environment(c.point));
    }
    ASSERT_EQ(victim.signal, 9) << "the stop point was not reached: " << victim.output;
    EXPECT_EQ(host::MachineExists(machine.name()), c.left == Left::Segment) << c.why;

    if (withLive) {
        HelperResult checker =
            krldtest::RunHelper({"attach", "show-count", "show-tables", "show-offsets", "detach"}, Environment());
        EXPECT_TRUE(HasLine(checker.output, "AttachCount 2"))
            << "the live process and the checker: " << checker.output << c.why;
        EXPECT_TRUE(HasLine(checker.output, tables)) << checker.output;
        EXPECT_TRUE(HasLine(checker.output, offsets)) << "no second start-up: " << checker.output << c.why;

        krldtest::WriteFile(Flag("go"), "");
        HelperResult alive = live.Wait();
        EXPECT_EQ(alive.exitCode, 0) << alive.output;
        EXPECT_TRUE(HasLine(alive.output, "AttachCount 1")) << alive.output;
        EXPECT_TRUE(HasLine(alive.output, "heap reachable mutex open")) << alive.output;
        EXPECT_TRUE(HasLine(alive.output, tables)) << alive.output;
        EXPECT_TRUE(HasLine(alive.output, cfg)) << alive.output;
        EXPECT_TRUE(HasLine(alive.output, mode)) << alive.output;
        EXPECT_FALSE(host::MachineExists(machine.name())) << "the last exit releases the machine";
    }

    HelperResult fresh =
        krldtest::RunHelper({"attach", "show-count", "show-tables", "get-cfg", "get-mode", "detach"}, Environment());
    EXPECT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_TRUE(HasLine(fresh.output, "AttachCount 1")) << fresh.output;
    EXPECT_TRUE(HasLine(fresh.output, tables)) << "a start-up of its own: " << fresh.output;
    EXPECT_TRUE(HasLine(fresh.output, cfg)) << fresh.output;
    EXPECT_TRUE(HasLine(fresh.output, mode)) << fresh.output;
    EXPECT_FALSE(host::MachineExists(machine.name()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KillAtEveryStep,
    ::testing::Values(
        // Beside a live process: the live process keeps the segment, and the
        // victim's slot, whatever state it was left in, is cleaned up by the
        // next attach without touching the live process's count.
        KillCase{"load.locked", Road::AttachBesideLive, Left::Segment,
                 "killed holding only the attach lock: the kernel drops it, no slot was taken"},
        KillCase{"load.dropped-dead", Road::AttachBesideLive, Left::Segment,
                 "killed before taking a slot: nothing of it is in the registry"},
        KillCase{"load.slot-taken", Road::AttachBesideLive, Left::Segment,
                 "an ATTACHING slot never counted: it is freed without a detach"},
        KillCase{"attach.later-counted", Road::AttachBesideLive, Left::Segment,
                 "the count it wrote included itself, but its slot is ATTACHING: freed, and recounted"},
        KillCase{"load.attached", Road::AttachBesideLive, Left::Segment,
                 "an ATTACHED dead slot is detached on its behalf"},
        KillCase{"unload.locked", Road::DetachBesideLive, Left::Segment,
                 "still ATTACHED: detached on its behalf by the next attach"},
        KillCase{"unload.dropped-dead", Road::DetachBesideLive, Left::Segment,
                 "still ATTACHED: detached on its behalf by the next attach"},
        KillCase{"unload.detaching", Road::DetachBesideLive, Left::Segment,
                 "a DETACHING slot is detached again; the count is derived, so once"},
        KillCase{"detach.counted", Road::DetachBesideLive, Left::Segment,
                 "the detach ran half-way: run again, it derives the same count"},
        KillCase{"unload.after-detach", Road::DetachBesideLive, Left::Segment,
                 "detached but not freed: the detach run again changes nothing"},
        KillCase{"unload.slot-freed", Road::DetachBesideLive, Left::Segment,
                 "all done but the unlock: the kernel drops the locks"},
        // Cleaning up after a dead process while a live one is attached.
        KillCase{"drop-dead.marked", Road::AttachDropsDead, Left::Segment,
                 "the dead slot is DETACHING: the next process detaches it"},
        KillCase{"detach.counted", Road::AttachDropsDead, Left::Segment,
                 "the detach on the dead's behalf ran half-way: run again by the next process"},
        KillCase{"drop-dead.after-detach", Road::AttachDropsDead, Left::Segment,
                 "the dead slot is detached but not freed: detached again, harmlessly"},
        KillCase{"drop-dead.slot-freed", Road::AttachDropsDead, Left::Segment,
                 "the dead slot is freed; the cleaner's own ATTACHING slot is freed in turn"},
        KillCase{"drop-dead.marked", Road::DetachDropsDead, Left::Segment,
                 "the dead slot is DETACHING, the cleaner's ATTACHED: both detached by the next process"},
        KillCase{"detach.counted", Road::DetachDropsDead, Left::Segment,
                 "the detach on the dead's behalf ran half-way: run again, then the cleaner's own"},
        KillCase{"drop-dead.after-detach", Road::DetachDropsDead, Left::Segment,
                 "the dead slot is detached but not freed, the cleaner's ATTACHED: both run again"},
        KillCase{"drop-dead.slot-freed", Road::DetachDropsDead, Left::Segment,
                 "the dead slot is freed; the cleaner, still ATTACHED, is detached on its behalf"},
        // The only process: whatever it leaves is stale, and the next attach
        // builds the machine afresh with a start-up of its own.
        KillCase{"load.locked", Road::FirstAttach, Left::Nothing,
                 "killed before the segment was made: the next attach makes it"},
        KillCase{"load.dropped-dead", Road::FirstAttach, Left::Segment,
                 "the segment is made but no slot taken: stale, rebuilt"},
        KillCase{"load.slot-taken", Road::FirstAttach, Left::Segment,
                 "its ATTACHING slot is dead: the segment is stale, rebuilt"},
        KillCase{"attach.first-counted", Road::LastDetach, Left::Segment,
                 "killed in its first attach after the start-up: stale, rebuilt"},
        KillCase{"load.attached", Road::FirstAttach, Left::Segment, "attached and dead: the segment is stale, rebuilt"},
        KillCase{"unload.locked", Road::LastDetach, Left::Segment, "killed before its detach began: stale, rebuilt"},
        KillCase{"unload.dropped-dead", Road::LastDetach, Left::Segment,
                 "killed before its detach began: stale, rebuilt"},
        KillCase{"unload.detaching", Road::LastDetach, Left::Segment,
                 "its slot DETACHING: stale, rebuilt, never released twice under anyone"},
        KillCase{"detach.counted", Road::LastDetach, Left::Segment, "the release half-done: stale, rebuilt"},
        KillCase{"detach.heap-released", Road::LastDetach, Left::Segment, "the release half-done: stale, rebuilt"},
        KillCase{"detach.released", Road::LastDetach, Left::Segment, "released but the names kept: stale, rebuilt"},
        KillCase{"unload.after-detach", Road::LastDetach, Left::Segment, "released but the names kept: stale, rebuilt"},
        KillCase{"unload.slot-freed", Road::LastDetach, Left::Segment, "released but the names kept: stale, rebuilt"},
        KillCase{"unload.names-removed", Road::LastDetach, Left::Nothing,
                 "the names were removed: the next attach is a first attach"}),
    CaseName);

}  // namespace
