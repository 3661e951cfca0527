// The configuration stress test's worker: attaches to the machine of its
// environment and runs the configuration exports in a loop, as a program
// that changes the display settings would.
//
//   koralind_config_worker <name> <stop file>
//
// Loops until the stop file exists. Prints "ready" once attached, then
// "rounds <m>" and "failures <n>"; a failure is a result that an export does
// not allow in this setting.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config_interface.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "library/library_attach.h"
#include "tests/support/worker.h"

namespace {

using krldtest::Say;

// The worker's monitor: the name it writes, and modes that allow every
// configured rate so that each state a worker writes is one of a few.
MonitorData WorkerMonitor(const std::string& name) {
    MonitorData monitor{};
    std::snprintf(monitor.OEMString, sizeof monitor.OEMString, "%s", name.c_str());
    monitor.Modes[0] = MonitorMode{640, 480, 72, 48, 1, 1};
    monitor.Modes[1] = MonitorMode{800, 600, 72, 48, 1, 1};
    monitor.Modes[2] = MonitorMode{1024, 768, 72, 56, 1, 1};
    return monitor;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Say("usage: koralind_config_worker <name> <stop file>");
        return 2;
    }
    const std::string name = argv[1];
    const std::filesystem::path stopFile = argv[2];
    if (!krldtest::AttachAndSayReady()) return 1;

    AdapterInfo adapter{};
    if (const AdapterInfo* shared = Shared().SharedAdapterInfo.get()) adapter = *shared;
    const MonitorData monitor = WorkerMonitor(name);
    uint32_t failures = 0;
    long round = 0;
    for (; !std::filesystem::exists(stopFile); ++round) {
        AdapterInfo gotAdapter{};
        MonitorData gotMonitor{};
        const uint32_t got = GetCurrentCfg(&gotAdapter, &gotMonitor);
        if (got != 0 && got != ERR_NO_CONFIG) ++failures;
        if (SetCurrentCfg(&adapter, &monitor) != 0) ++failures;

        DesktopModeRecord record{};
        record.Mode.XResolution = 800;
        record.Mode.YResolution = 600;
        record.Mode.Colors = 256;
        record.Mode.VerticalRefresh = (round % 2 == 0) ? 72 : 60;
        if (SetCurrentDesktopMode(&record) != 1) ++failures;
        DesktopModeRecord current{};
        if (GetCurrentDesktopMode(&current) != 1) ++failures;
    }
    Say("rounds " + std::to_string(round));
    Say("failures " + std::to_string(failures));
    return DetachProcess() == 0 ? 0 : 1;
}
