// No C++ exception crosses the C interface: when the standard library under
// an export throws (here: the first allocation after the test arms this
// program's own operator new), the export gives its failure result, holds
// ConfigMutex no longer, and leaves the files as they were.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <thread>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace {

// Armed, the next allocation of the arming thread throws std::bad_alloc.
thread_local bool failNextAllocation = false;

}  // namespace

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace configtest {
namespace {

using krldtest::SameBytes;

MonitorData Monitor(const char* name) {
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, name);
    monitor.Modes[0] = MonitorMode{800, 600, 72, 48, 1, 1};
    return monitor;
}

// Each export reaches an allocation of the host layer (a path made a
// string) before it is done.
TEST(ExportGuard, AnExceptionUnderAnExportBecomesItsFailureResult) {
    ConfigMachine machine;
    machine.Attach();
    const std::string before = machine.VideoCfg().value_or("");
    const std::string privateDif = machine.machine().cfg() + "/private.dif";
    AdapterInfo adapter{};
    std::strcpy(adapter.OEMString, ADAPTER_NAME);
    const MonitorData monitor = Monitor("Pellory 19");

    struct Case {
        const char* what;
        uint32_t expected;
        uint32_t (*call)(AdapterInfo*, const MonitorData*, const char*);
    };
    const Case cases[] = {
        {"GetCurrentCfg searching video.cfg", EXPORT_FAILED_FOR_MEMORY,
         [](AdapterInfo* a, const MonitorData*, const char*) {
             MonitorData out{};
             return GetCurrentCfg(a, &out);
         }},
        {"SetCurrentCfg writing video.cfg", EXPORT_FAILED_FOR_MEMORY,
         [](AdapterInfo* a, const MonitorData* m, const char*) { return SetCurrentCfg(a, m); }},
        {"AddMonitorData opening the file", EXPORT_FAILED_FOR_MEMORY,
         [](AdapterInfo*, const MonitorData* m, const char* path) { return AddMonitorData(path, m); }},
        {"CheckDataFile, a tool export, opening the file", EXPORT_FAILED_FOR_MEMORY,
         [](AdapterInfo*, const MonitorData*, const char* path) {
             uint32_t errors = 0;
             return CheckDataFile(path, KRLD_CHECK_DIF, nullptr, nullptr, &errors);
         }},
        {"GetCurrentDesktopMode asking the driver", EXPORT_NOT_DONE,
         [](AdapterInfo*, const MonitorData*, const char*) {
             DesktopModeRecord record{};
             return GetCurrentDesktopMode(&record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failNextAllocation = true;
        const uint32_t result = c.call(&adapter, &monitor, privateDif.c_str());
        const bool thrown = !failNextAllocation;
        failNextAllocation = false;
        EXPECT_TRUE(thrown) << "the export made no allocation: the case tests nothing";
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(MutexFreeForAnotherThread()) << "the mutex is released as the exception passes";
        EXPECT_TRUE(SameBytes(machine.VideoCfg().value_or(""), before));
        EXPECT_FALSE(krldtest::FileExists(privateDif));
    }
    // And nothing is left in a state the next call could trip on.
    EXPECT_EQ(SetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_NE(machine.VideoCfg().value_or("").find("Pellory 19"), std::string::npos);
}

}  // namespace
}  // namespace configtest
