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
};

struct KillCase {
    const char* point;  // KORALIND_STOP_AT of the killed process
    Road road;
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
    static const char* const roads[] = {"AttachBesideLive", "DetachBesideLive", "AttachDropsDead", "DetachDropsDead",
                                        "LastDetach"};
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

    const bool withLive = c.road != Road::LastDetach;
    HelperProcess live;
    if (withLive) {
        live = krldtest::StartHelper({"attach", "ready", "await:" + Flag("go"), "show-count", "show-blocks",
                                      "show-tables", "get-cfg", "get-mode", "detach"},
                                     Environment());
        ASSERT_TRUE(live.WaitForLine("ready")) << live.seen;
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

    if (withLive) {
        HelperResult checker = krldtest::RunHelper({"attach", "show-count", "show-tables", "detach"}, Environment());
        EXPECT_TRUE(HasLine(checker.output, "AttachCount 2")) << "the live process and the checker: " << checker.output;
        EXPECT_TRUE(HasLine(checker.output, tables)) << "no second start-up: " << checker.output;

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
        KillCase{"load.locked", Road::AttachBesideLive}, KillCase{"load.dropped-dead", Road::AttachBesideLive},
        KillCase{"load.slot-taken", Road::AttachBesideLive}, KillCase{"attach.later-counted", Road::AttachBesideLive},
        KillCase{"load.attached", Road::AttachBesideLive}, KillCase{"unload.locked", Road::DetachBesideLive},
        KillCase{"unload.dropped-dead", Road::DetachBesideLive}, KillCase{"unload.detaching", Road::DetachBesideLive},
        KillCase{"detach.counted", Road::DetachBesideLive}, KillCase{"unload.after-detach", Road::DetachBesideLive},
        KillCase{"unload.slot-freed", Road::DetachBesideLive}, KillCase{"drop-dead.marked", Road::AttachDropsDead},
        KillCase{"detach.counted", Road::AttachDropsDead}, KillCase{"drop-dead.after-detach", Road::AttachDropsDead},
        KillCase{"drop-dead.slot-freed", Road::AttachDropsDead}, KillCase{"drop-dead.marked", Road::DetachDropsDead},
        KillCase{"drop-dead.after-detach", Road::DetachDropsDead}, KillCase{"attach.first-counted", Road::LastDetach},
        KillCase{"detach.counted", Road::LastDetach}, KillCase{"detach.heap-released", Road::LastDetach},
        KillCase{"detach.released", Road::LastDetach}, KillCase{"unload.after-detach", Road::LastDetach},
        KillCase{"unload.slot-freed", Road::LastDetach}, KillCase{"unload.names-removed", Road::LastDetach}),
    CaseName);

}  // namespace
