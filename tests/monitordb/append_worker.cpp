// The append test's worker: attaches to the machine of its environment and
// appends monitors to "private.dif", as several programs adding monitors at
// once would.
//
//   koralind_append_worker <tag> <count> <start file>
//
// Prints "ready" once attached, waits for the start file, appends <count>
// monitors named "<tag> <i>" (see AppendedMonitor), then prints
// "failures <n>": the appends that did not return 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/shared_data.h"
#include "koralind.h"
#include "library/library_attach.h"
#include "tests/monitordb/appended_monitor.h"
#include "tests/support/worker.h"

namespace {

using krldtest::Say;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        Say("usage: koralind_append_worker <tag> <count> <start file>");
        return 2;
    }
    const uint32_t tag = static_cast<uint32_t>(std::atoi(argv[1]));
    const uint32_t count = static_cast<uint32_t>(std::atoi(argv[2]));
    const std::filesystem::path startFile = argv[3];
    if (!krldtest::AttachAndSayReady()) return 1;
    while (!std::filesystem::exists(startFile)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Say("appending");
    const std::string path = Shared().PrivateDifPath;
    uint32_t failures = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MonitorData monitor = monitordbtest::AppendedMonitor(tag, i);
        if (AddMonitorData(path.c_str(), &monitor) != 0) ++failures;
    }
    Say("failures " + std::to_string(failures));
    return DetachProcess() == 0 ? 0 : 1;
}
