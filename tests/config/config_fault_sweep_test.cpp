// The fault sweep: start-up and each configuration export run with host call
// 1, 2, 3 ... failing, until a run meets no fault. After every run the
// result must be one the operation allows, ConfigMutex must be free for
// another thread, and "video.cfg" must be the old file or a complete new one
// that matches the configuration in memory.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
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

// True when a thread other than this one can take ConfigMutex. A mutex this
// thread leaked is released here afterwards, so a failing run cannot hang
// the rest of the sweep.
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

struct Sweep {
    const char* name;
    MachineFiles files;
    std::function<void(ConfigMachine&)> prepare;  // after the attach, before the faults
    std::function<uint32_t()> operation;
    std::set<uint32_t> allowed;
};

void RunSweep(const Sweep& sweep) {
    for (uint32_t call = 1;; ++call) {
        ConfigMachine machine(sweep.files);
        machine.Attach();
        if (sweep.prepare) sweep.prepare(machine);
        const std::optional<std::string> old = machine.VideoCfg();

        host::FaultSet({host::Role::Count, call, host::FaultMode::Once, INJECTED});
        const uint32_t result = sweep.operation();
        const bool struck = host::FaultStruck();
        host::FaultClear();

        EXPECT_EQ(sweep.allowed.count(result), 1u)
            << sweep.name << ": result " << result << " with host call " << call << " failing";
        EXPECT_TRUE(MutexFreeForAnotherThread()) << sweep.name << ": host call " << call;
        EXPECT_TRUE(FileIntact(machine, old)) << sweep.name << ": host call " << call;
        if (!struck) {
            EXPECT_GT(call, 1u) << sweep.name << " made no host call";
            ::testing::Test::RecordProperty("runs", static_cast<int>(call));
            return;
        }
        ASSERT_LT(call, SWEEP_LIMIT) << sweep.name;
    }
}

// A file for another adapter with a monitor outside the database: start-up
// appends the monitor, rebuilds the modes and rewrites the file.
std::string StaleConfig() {
    return "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n" + MonitorSection("Mystery 21", {{1024, 768, 72}}) +
           AdapterModeSection(1, 640, 480, 256, 8, 60) + AdapterModeSection(4, 800, 600, 256, 8, 72) +
           "[CurrentDesktopMode]\r\nModeId = 4\r\n";
}

TEST(ConfigFaultSweep, StartUp) {
    MachineFiles files;
    files.videoCfg = StaleConfig();

    // What an undisturbed start-up writes.
    std::string fresh;
    {
        ConfigMachine reference(files);
        reference.Attach();
        fresh = reference.VideoCfg().value_or("");
        ASSERT_NE(fresh, *files.videoCfg);
    }

    for (uint32_t call = 1;; ++call) {
        ConfigMachine machine(files);
        host::FaultSet({host::Role::Count, call, host::FaultMode::Once, INJECTED});
        std::string message;
        const uint32_t status = machine.machine().Attach(&message);
        const bool struck = host::FaultStruck();
        host::FaultClear();

        if (status == 0) {
            EXPECT_TRUE(MutexFreeForAnotherThread()) << "host call " << call;
            EXPECT_TRUE(FileIntact(machine, files.videoCfg)) << "host call " << call;
        } else {
            // A refused load ran no reconciliation that got as far as writing,
            // or wrote what an undisturbed start-up writes.
            const std::string now = machine.VideoCfg().value_or("<missing>");
            EXPECT_TRUE(now == *files.videoCfg || now == fresh) << "host call " << call << ": " << message;
            EXPECT_FALSE(krldtest::FileExists(machine.VideoCfgPath() + ".new")) << "host call " << call;
        }
        if (!struck) {
            EXPECT_EQ(status, 0u);
            EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), fresh));
            ::testing::Test::RecordProperty("runs", static_cast<int>(call));
            break;
        }
        ASSERT_LT(call, SWEEP_LIMIT);
    }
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

TEST(ConfigFaultSweep, GetCurrentCfgReReading) {
    RunSweep({"GetCurrentCfg",
              WithoutMonitor(),
              PlaceOtherConfig,
              [] {
                  AdapterInfo adapter{};
                  MonitorData monitor{};
                  return GetCurrentCfg(&adapter, &monitor);
              },
              {0, ERR_NO_CONFIG, INJECTED}});
}

TEST(ConfigFaultSweep, SetCurrentCfg) {
    RunSweep({"SetCurrentCfg",
              MachineFiles(),
              nullptr,
              [] {
                  AdapterInfo adapter{};
                  std::strcpy(adapter.OEMString, ADAPTER_NAME);
                  MonitorData monitor{};
                  std::strcpy(monitor.OEMString, "Pellory 19");
                  monitor.Modes[0] = MonitorMode{800, 600, 72, 48, 1, 1};
                  return SetCurrentCfg(&adapter, &monitor);
              },
              {0, INJECTED}});
}

TEST(ConfigFaultSweep, KRLD16Request) {
    static AdapterInfo adapter{};
    static MonitorData monitor{};
    static uint32_t adapter16 = 0, monitor16 = 0;
    RunSweep({"KRLD16Request",
              WithoutMonitor(),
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
              {0, ERR_INVALID_PARAMETER, ERR_NO_CONFIG, INJECTED}});
}

MachineFiles WithUnofferedDriverDefault() {
    MachineFiles files;
    files.driver.defaultResolution = Resolution(1152, 864, 256);
    files.driver.resolutions.push_back(Resolution(1152, 864, 256));
    return files;
}

TEST(ConfigFaultSweep, GetCurrentDesktopModeFallingBackByColours) {
    RunSweep({"GetCurrentDesktopMode",
              WithUnofferedDriverDefault(),
              nullptr,
              [] {
                  DesktopModeRecord record{};
                  return GetCurrentDesktopMode(&record);
              },
              {0, 1}});
}

TEST(ConfigFaultSweep, GetCurrentQEZDesktopModeFallingBackByColours) {
    RunSweep({"GetCurrentQEZDesktopMode",
              WithUnofferedDriverDefault(),
              nullptr,
              [] {
                  DesktopModeRecord record{};
                  return GetCurrentQEZDesktopMode(&record);
              },
              {0, 1}});
}

TEST(ConfigFaultSweep, SetCurrentDesktopMode) {
    RunSweep({"SetCurrentDesktopMode",
              MachineFiles(),
              nullptr,
              [] {
                  DesktopModeRecord record{};
                  record.Mode = Mode(0, 800, 600, 256, 8, 255);  // falls back by colours: sets the driver's default
                  return SetCurrentDesktopMode(&record);
              },
              {0, 1}});
}

}  // namespace
}  // namespace configtest
