// The fault sweep: start-up and each configuration export run with call 1,
// 2, 3 ... of each host role failing in turn, until a run meets no fault.
// Each run knows which call failed and expects the result of the step that
// made it; ConfigMutex must be free for another thread afterwards, and
// "video.cfg" must be the old file or a complete new one that matches the
// configuration in memory.
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

constexpr host::Status INJECTED = host::ERROR_GEN_FAILURE;
constexpr uint32_t SWEEP_LIMIT = 3000;

// The old file, or a complete new one: exactly what the configuration in
// memory composes to. No temporary file stays behind.
::testing::AssertionResult FileIntact(const ConfigMachine& machine, const std::optional<std::string>& old) {
    const std::optional<std::string> now = machine.VideoCfg();
    if (krldtest::FileExists(machine.VideoCfgPath() + ".new")) {
        return ::testing::AssertionFailure() << "a temporary file was left";
    }
    if (now == old) return ::testing::AssertionSuccess();
    if (!now) return ::testing::AssertionFailure() << "video.cfg was removed";
    return SameBytes(*now, ComposeConfigText(&Shared().CurrentConfig));
}

constexpr uint32_t ROLE_COUNT = host::ROLE_COUNT;

// The result one run must give, and why: the step whose host call failed
// decides it. Role::Any stands for a run in which nothing failed.
struct Expectation {
    uint32_t result;
    const char* why;
};
using Expect = std::function<Expectation(host::Role role, uint32_t call)>;

std::string Described(const char* name, host::Role role, uint32_t call, const Expectation& expected) {
    if (role == host::Role::Any) return std::string(name) + ", undisturbed";
    return std::string(name) + ", " + host::RoleName(role) + " call " + std::to_string(call) + " failing (" +
           expected.why + ")";
}

// A rule that never strikes: the injector only counts.
void CountCallsOnly() { host::FaultSet({host::Role::Any, UINT32_MAX, host::FaultMode::Once, INJECTED}); }

std::array<uint32_t, ROLE_COUNT> CallsByRole() {
    std::array<uint32_t, ROLE_COUNT> calls{};
    for (uint32_t r = 0; r < ROLE_COUNT; ++r) calls[r] = host::FaultCallCount(static_cast<host::Role>(r));
    return calls;
}

struct Sweep {
    const char* name;
    MachineFiles files;
    std::function<void(ConfigMachine&)> prepare;  // after the attach, before the faults
    std::function<uint32_t()> operation;
    Expect expect;
    std::function<void(host::Role, uint32_t)> after;  // further checks on the state a run left
};

// Fails each call of each role in turn, one per run, so that every run knows
// which host call failed and expects the result that step gives.
void RunSweep(const Sweep& sweep) {
    uint32_t failedRuns = 0;
    for (uint32_t r = 0; r < ROLE_COUNT; ++r) {
        const auto role = static_cast<host::Role>(r);
        for (uint32_t call = 1;; ++call) {
            ConfigMachine machine(sweep.files);
            machine.Attach();
            if (sweep.prepare) sweep.prepare(machine);
            const std::optional<std::string> old = machine.VideoCfg();

            host::FaultSet({role, call, host::FaultMode::Once, INJECTED});
            const uint32_t result = sweep.operation();
            const bool struck = host::FaultStruck();
            host::FaultClear();

            const host::Role failed = struck ? role : host::Role::Any;
            const Expectation expected = sweep.expect(failed, call);
            const std::string what = Described(sweep.name, failed, call, expected);
            EXPECT_EQ(result, expected.result) << what;
            if (sweep.after) sweep.after(failed, call);
            EXPECT_TRUE(MutexFreeForAnotherThread()) << what;
            EXPECT_TRUE(FileIntact(machine, old)) << what;
            if (!struck) break;
            ++failedRuns;
            ASSERT_LT(call, SWEEP_LIMIT) << what;
        }
    }
    EXPECT_GT(failedRuns, 0u) << sweep.name << " made no host call";
    ::testing::Test::RecordProperty("failedRuns", static_cast<int>(failedRuns));
}

// A file for another adapter with a monitor outside the database: start-up
// appends the monitor, rebuilds the modes and rewrites the file.
std::string StaleConfig() {
    return "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n" + MonitorSection("Mystery 21", {{1024, 768, 72}}) +
           AdapterModeSection(1, 640, 480, 256, 8, 60) + AdapterModeSection(4, 800, 600, 256, 8, 72) +
           "[CurrentDesktopMode]\r\nModeId = 4\r\n";
}

// Only the creation of the shared heap and of ConfigMutex (by the attach),
// taking the mutex, allocating MonitorTable and loading KRLDMRI refuse the
// load, with the host's number. Every other failure leaves part of the state
// empty and the load succeeds.
TEST(ConfigFaultSweep, StartUp) {
    MachineFiles files;
    files.videoCfg = StaleConfig();

    // What an undisturbed start-up writes, and how many module calls it
    // makes: KRLDMRI is its last module load (the adapter query's come
    // before it; the version probe after it loads nothing on this host).
    std::string fresh;
    uint32_t resourceModuleCall = 0;
    {
        ConfigMachine reference(files);
        CountCallsOnly();
        reference.Attach();
        resourceModuleCall = host::FaultCallCount(host::Role::Modules);
        host::FaultClear();
        fresh = reference.VideoCfg().value_or("");
        ASSERT_NE(fresh, *files.videoCfg);
        ASSERT_GT(resourceModuleCall, 0u);
    }
    auto expect = [resourceModuleCall](host::Role role, uint32_t call) -> Expectation {
        using host::Role;
        if (role == Role::SharedMemory && call == 1) return {INJECTED, "the shared heap's block"};
        if (role == Role::SubAllocHeap && call == 1) return {INJECTED, "the shared heap"};
        if (role == Role::SharedMutex && call == 1) return {INJECTED, "creating ConfigMutex"};
        if (role == Role::SharedMutex && call == 2) return {INJECTED, "taking ConfigMutex"};
        if (role == Role::SharedMemory && call == 2) return {INJECTED, "allocating MonitorTable"};
        if (role == Role::Modules && call == resourceModuleCall) return {INJECTED, "loading KRLDMRI"};
        if (role == Role::Any) return {0, "nothing failed"};
        return {0, "a step whose failure leaves part of the state empty"};
    };

    uint32_t failedRuns = 0;
    for (uint32_t r = 0; r < ROLE_COUNT; ++r) {
        const auto role = static_cast<host::Role>(r);
        for (uint32_t call = 1;; ++call) {
            ConfigMachine machine(files);
            host::FaultSet({role, call, host::FaultMode::Once, INJECTED});
            std::string message;
            const uint32_t status = machine.machine().Attach(&message);
            const bool struck = host::FaultStruck();
            host::FaultClear();

            const host::Role failed = struck ? role : host::Role::Any;
            const Expectation expected = expect(failed, call);
            const std::string what = Described("StartUp", failed, call, expected) + ": " + message;
            EXPECT_EQ(status, expected.result) << what;
            if (status == 0) {
                EXPECT_TRUE(MutexFreeForAnotherThread()) << what;
                EXPECT_TRUE(FileIntact(machine, files.videoCfg)) << what;
            } else {
                // A refused load ran no reconciliation that got as far as
                // writing, or wrote what an undisturbed start-up writes.
                const std::string now = machine.VideoCfg().value_or("<missing>");
                EXPECT_TRUE(now == *files.videoCfg || now == fresh) << what;
                EXPECT_FALSE(krldtest::FileExists(machine.VideoCfgPath() + ".new")) << what;
            }
            if (!struck) {
                EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), fresh));
                break;
            }
            ++failedRuns;
            ASSERT_LT(call, SWEEP_LIMIT) << what;
        }
    }
    EXPECT_GT(failedRuns, 0u);
    ::testing::Test::RecordProperty("failedRuns", static_cast<int>(failedRuns));
}

// While no configuration is present, GetCurrentCfg re-reads a file that
// names "OTHER": the re-read renames it, appends it to "private.dif" and
// rewrites "video.cfg".
MachineFiles WithoutMonitor() {
    MachineFiles files;
    files.videoCfg = "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n" + AdapterModeSection(1, 640, 480, 256, 8, 60) +
                     AdapterModeSection(3, 800, 600, 256, 8, 60) + AdapterModeSection(5, 1024, 768, 256, 8, 60) +
                     AdapterModeSection(8, 1024, 768, 65536, 16, 60);
    return files;
}

void PlaceOtherConfig(ConfigMachine& machine) {
    machine.machine().Write("cfg/video.cfg", *WithoutMonitor().videoCfg + MonitorSection("OTHER", {{800, 600, 72}}));
}

// The calls of each role that finding and reading "video.cfg" make (the
// search, then the reader on its own), measured on an undisturbed machine.
// They come before any call of the reconciliation: the reader loads the
// whole text first.
std::array<uint32_t, ROLE_COUNT> SearchAndReadCalls() {
    ConfigMachine machine(WithoutMonitor());
    machine.Attach();
    PlaceOtherConfig(machine);
    MutexGuard guard;
    CountCallsOnly();
    SearchConfigFile();
    CurrentConfigRecord scratch{};
    (void)CheckConfigFile(Shared().ConfigFilePath, &scratch);
    const std::array<uint32_t, ROLE_COUNT> calls = CallsByRole();
    host::FaultClear();
    return calls;
}

// GetCurrentCfg: the mutex's failure is passed on; a failure while finding
// or reading the file leaves no configuration (65302); a failure after the
// read (the name of "OTHER", the append to "private.dif", the rewrite)
// changes nothing the caller sees.
Expect GetCurrentCfgExpect() {
    const std::array<uint32_t, ROLE_COUNT> reads = SearchAndReadCalls();
    return [reads](host::Role role, uint32_t call) -> Expectation {
        if (role == host::Role::Any) return {0, "nothing failed"};
        if (role == host::Role::SharedMutex && call == 1) return {INJECTED, "taking ConfigMutex"};
        if (call <= reads[static_cast<uint32_t>(role)]) return {ERR_NO_CONFIG, "finding or reading video.cfg"};
        return {0, "after the read: naming, appending or writing"};
    };
}

TEST(ConfigFaultSweep, GetCurrentCfgReReading) {
    RunSweep({"GetCurrentCfg", WithoutMonitor(), PlaceOtherConfig,
              [] {
                  AdapterInfo adapter{};
                  MonitorData monitor{};
                  return GetCurrentCfg(&adapter, &monitor);
              },
              GetCurrentCfgExpect(), nullptr});
}

TEST(ConfigFaultSweep, SetCurrentCfg) {
    RunSweep({"SetCurrentCfg", MachineFiles(), nullptr,
              [] {
                  AdapterInfo adapter{};
                  std::strcpy(adapter.OEMString, ADAPTER_NAME);
                  MonitorData monitor{};
                  std::strcpy(monitor.OEMString, "Pellory 19");
                  monitor.Modes[0] = MonitorMode{800, 600, 72, 48, 1, 1};
                  return SetCurrentCfg(&adapter, &monitor);
              },
              [](host::Role role, uint32_t call) -> Expectation {
                  if (role == host::Role::SharedMutex && call == 1) return {INJECTED, "taking ConfigMutex"};
                  if (role == host::Role::Any) return {0, "nothing failed"};
                  if (role == host::Role::PrivateMemory && call == 1) {
                      return {INJECTED, "the buffer of video.cfg's text: the write gives up before any file call"};
                  }
                  // The temporary file that cannot be made hands over to a
                  // rewrite in place, whose open is the next call.
                  if (role == host::Role::Files && call == 2) {
                      return {0, "no temporary file: video.cfg is rewritten in place"};
                  }
                  // Every other host call of the run is a step of writing
                  // "video.cfg" (the link's resolution, write, flush,
                  // close, rename): the change is stored in memory, but the
                  // file, and so the next start, does not have it, and the
                  // caller is told.
                  if (role == host::Role::Files) return {INJECTED, "a step of writing video.cfg fails"};
                  return {0, "a step that does not decide the result"};
              },
              [](host::Role role, uint32_t call) {
                  // Stored in memory whatever the file's fate.
                  if (role == host::Role::SharedMutex && call == 1) return;
                  EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Pellory 19")
                      << host::RoleName(role) << " call " << call;
              }});
}

// The two buffers are converted before anything else (arguments 3 and 4);
// a failed conversion refuses the request. Then it is GetCurrentCfg.
TEST(ConfigFaultSweep, KRLD16Request) {
    static AdapterInfo adapter{};
    static MonitorData monitor{};
    static uint32_t adapter16 = 0, monitor16 = 0;
    const Expect getCurrentCfg = GetCurrentCfgExpect();
    RunSweep({"KRLD16Request", WithoutMonitor(),
              [](ConfigMachine& machine) {
                  PlaceOtherConfig(machine);
                  ASSERT_EQ(host::Register16BitBuffer(&adapter, sizeof adapter, &adapter16), 0u);
                  ASSERT_EQ(host::Register16BitBuffer(&monitor, sizeof monitor, &monitor16), 0u);
              },
              [] {
                  const uint32_t result = KRLD16Request(0, 0, adapter16, monitor16);
                  (void)host::Unregister16BitBuffer(adapter16);
                  (void)host::Unregister16BitBuffer(monitor16);
                  return result;
              },
              [getCurrentCfg](host::Role role, uint32_t call) -> Expectation {
                  if (role == host::Role::SixteenBit) return {ERR_INVALID_PARAMETER, "converting a buffer's address"};
                  return getCurrentCfg(role, call);
              },
              nullptr});
}

MachineFiles WithUnofferedDriverDefault() {
    MachineFiles files;
    files.driver.defaultResolution = Resolution(1152, 864, 256);
    files.driver.resolutions.push_back(Resolution(1152, 864, 256));
    return files;
}

// The driver runs 1152 x 864 x 256, which the adapter lacks: the first
// 256-colour mode (ModeId 1) becomes the driver's default and the current
// mode, and the file is rewritten.
TEST(ConfigFaultSweep, GetCurrentDesktopModeFallingBackByColours) {
    RunSweep({"GetCurrentDesktopMode", WithUnofferedDriverDefault(), nullptr,
              [] {
                  DesktopModeRecord record{};
                  return GetCurrentDesktopMode(&record);
              },
              [](host::Role role, uint32_t call) -> Expectation {
                  using host::Role;
                  if (role == Role::SharedMutex && call == 1) return {0, "taking ConfigMutex"};
                  if (role == Role::DisplayDriver && call == 1) {
                      return {1, "no driver default: 640 x 480 x 256 is configured"};
                  }
                  if (role == Role::DisplayDriver && call == 2) {
                      return {1, "the driver refuses the new default: the mode is current all the same"};
                  }
                  if (role == Role::Files) return {1, "writing video.cfg fails silently"};
                  if (role == Role::PrivateMemory && call == 1) {
                      return {1, "the buffer of video.cfg's text: the write gives up silently"};
                  }
                  return {1, role == Role::Any ? "nothing failed" : "a step that does not decide the result"};
              },
              [](host::Role role, uint32_t call) {
                  // Only the fallback sets the current mode.
                  const bool fellBack = !(role == host::Role::SharedMutex && call == 1) &&
                                        !(role == host::Role::DisplayDriver && call == 1);
                  EXPECT_EQ(Shared().CurrentModeId, fellBack ? 1 : NO_MODE_ID)
                      << host::RoleName(role) << " call " << call;
              }});
}

TEST(ConfigFaultSweep, GetCurrentQEZDesktopModeFallingBackByColours) {
    RunSweep({"GetCurrentQEZDesktopMode", WithUnofferedDriverDefault(), nullptr,
              [] {
                  DesktopModeRecord record{};
                  return GetCurrentQEZDesktopMode(&record);
              },
              [](host::Role role, uint32_t call) -> Expectation {
                  using host::Role;
                  if (role == Role::SharedMutex && call == 1) return {0, "taking ConfigMutex"};
                  if (role == Role::DisplayDriver && call == 1) return {0, "the QEZ form needs the driver's default"};
                  if (role == Role::DisplayDriver && call == 2) {
                      return {1, "the driver refuses the new default: the mode is current all the same"};
                  }
                  if (role == Role::Files) return {1, "writing video.cfg fails silently"};
                  if (role == Role::PrivateMemory && call == 1) {
                      return {1, "the buffer of video.cfg's text: the write gives up silently"};
                  }
                  return {1, role == Role::Any ? "nothing failed" : "a step that does not decide the result"};
              },
              nullptr});
}

// No adapter mode has refresh 255: the first 256-colour mode is chosen and
// becomes the driver's default.
TEST(ConfigFaultSweep, SetCurrentDesktopMode) {
    RunSweep({"SetCurrentDesktopMode", MachineFiles(), nullptr,
              [] {
                  DesktopModeRecord record{};
                  record.Mode = Mode(0, 800, 600, 256, 8, 255);
                  return SetCurrentDesktopMode(&record);
              },
              [](host::Role role, uint32_t call) -> Expectation {
                  using host::Role;
                  if (role == Role::SharedMutex && call == 1) return {0, "taking ConfigMutex"};
                  if (role == Role::DisplayDriver && call == 1) {
                      return {1, "no driver record to start from: one of just the three values is set"};
                  }
                  if (role == Role::DisplayDriver && call == 2) {
                      return {1, "the driver refuses the new default: the mode is current all the same"};
                  }
                  if (role == Role::Files) return {1, "writing video.cfg fails silently"};
                  if (role == Role::PrivateMemory && call == 1) {
                      return {1, "the buffer of video.cfg's text: the write gives up silently"};
                  }
                  return {1, role == Role::Any ? "nothing failed" : "a step that does not decide the result"};
              },
              [](host::Role role, uint32_t call) {
                  const bool chosen = !(role == host::Role::SharedMutex && call == 1);
                  EXPECT_EQ(Shared().CurrentModeId, chosen ? 1 : NO_MODE_ID)
                      << host::RoleName(role) << " call " << call;
              }});
}

}  // namespace
}  // namespace configtest
