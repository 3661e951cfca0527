// Several processes run the configuration exports in loops on one machine.
// None may deadlock, "video.cfg" must at every moment be a complete file of a
// state one of them wrote, and a process killed in the middle of its calls
// must leave the others working.
#include <chrono>
#include <cstring>
#include <set>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

constexpr int WORKERS = 4;

std::string WorkerName(int index) { return "Stress Monitor " + std::to_string(index); }

// Every text the machine can hold while the workers run: the first start's
// file, and each worker's monitor with the 800 x 600 entry as either
// SetCurrentDesktopMode leaves it (the adapter's record at 60 or at 72 Hz)
// or still as rebuilt, with the current mode to match. Composed from the
// machine's own tables before any worker starts, then put back.
std::set<std::string> PossibleTexts(const std::string& firstStart) {
    MutexGuard guard;
    SharedData& shared = Shared();
    const CurrentConfigRecord savedConfig = shared.CurrentConfig;
    const uint16_t savedMode = shared.CurrentModeId;
    AdapterModeInfo* configured = ConfiguredModeEntries();
    const AdapterModeInfo savedEntry = configured[1];
    const std::vector<AdapterModeInfo> adapter = AdapterModes();

    struct EntryState {
        AdapterModeInfo entry;
        uint16_t currentModeId;
    };
    const EntryState states[] = {{savedEntry, NO_MODE_ID}, {adapter[2], 3}, {adapter[3], 4}};

    std::set<std::string> texts = {firstStart};
    for (int worker = 0; worker < WORKERS; ++worker) {
        CurrentConfigRecord config = savedConfig;
        std::memcpy(&config.Adapter, shared.SharedAdapterInfo.get(), sizeof(AdapterInfo));
        std::memset(&config.Monitor, 0, sizeof config.Monitor);
        std::strcpy(config.Monitor.OEMString, WorkerName(worker).c_str());
        config.Monitor.Modes[0] = MonitorMode{640, 480, 72, 48, 1, 1};
        config.Monitor.Modes[1] = MonitorMode{800, 600, 72, 48, 1, 1};
        config.Monitor.Modes[2] = MonitorMode{1024, 768, 72, 56, 1, 1};
        for (const EntryState& state : states) {
            configured[1] = state.entry;
            shared.CurrentModeId = state.currentModeId;
            texts.insert(ComposeConfigText(&config));
        }
    }
    configured[1] = savedEntry;
    shared.CurrentModeId = savedMode;
    shared.CurrentConfig = savedConfig;
    return texts;
}

TEST(ConfigStress, ProcessesChangingTheConfigurationKeepTheFileWhole) {
    ConfigMachine machine;
    machine.Attach();
    const std::string firstStart = machine.VideoCfg().value_or("");
    ASSERT_FALSE(firstStart.empty());
    const std::set<std::string> possible = PossibleTexts(firstStart);
    const std::string stopFile = machine.machine().root() + "/stop";
    const auto environment = machine.machine().Environment();

    std::vector<krldtest::HelperProcess> workers;
    for (int i = 0; i < WORKERS; ++i) {
        workers.push_back(krldtest::StartProgram(KORALIND_CONFIG_WORKER, {WorkerName(i), stopFile}, environment));
    }
    // One more, killed while it is busy, and one that dies holding the mutex.
    krldtest::HelperProcess victim =
        krldtest::StartProgram(KORALIND_CONFIG_WORKER, {WorkerName(0), stopFile}, environment);
    for (krldtest::HelperProcess& worker : workers) ASSERT_TRUE(worker.WaitForLine("ready")) << worker.seen;
    ASSERT_TRUE(victim.WaitForLine("ready")) << victim.seen;

    uint32_t reads = 0, strange = 0;
    std::set<std::string> seen;
    std::string firstStrange;
    auto readFile = [&] {
        const std::optional<std::string> text = machine.VideoCfg();
        ++reads;
        if (text && possible.count(*text) == 1) {
            seen.insert(*text);
        } else if (strange++ == 0) {
            firstStrange = text.value_or("<missing>");
        }
    };
    auto readFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) readFile();
    };

    readFor(std::chrono::milliseconds(400));
    victim.Kill(9);
    EXPECT_EQ(victim.Wait().signal, 9);
    readFor(std::chrono::milliseconds(400));
    const krldtest::HelperResult holder = krldtest::RunHelper({"attach", "die-holding-lock"}, environment);
    EXPECT_NE(holder.output.find("locked 0"), std::string::npos) << holder.output;
    readFor(std::chrono::milliseconds(400));

    krldtest::WriteFile(stopFile, "");
    for (krldtest::HelperProcess& worker : workers) {
        // A deadlock shows as a worker that never finishes.
        EXPECT_TRUE(worker.WaitForLine("failures 0", 60000)) << worker.seen;
        EXPECT_EQ(worker.Wait().exitCode, 0);
    }
    readFile();
    EXPECT_EQ(strange, 0u) << "of " << reads << " reads; the first: " << ::testing::PrintToString(firstStrange);
    EXPECT_GT(seen.size(), 2u) << "the workers changed the file while it was read";
    // The machine still answers this process after all of it.
    AdapterInfo adapter{};
    MonitorData monitor{};
    EXPECT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
}

}  // namespace
}  // namespace configtest
