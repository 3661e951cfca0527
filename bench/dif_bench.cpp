// Lexing and parsing a "monitor.dif" as large as SharedHeap can hold, beside
// two yardsticks over the same bytes in the same run: a memchr pass that
// only finds each line feed, and inih parsing the text as an INI file.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config_mutex.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "devtools/scratch_machine.h"
#include "monitordb/monitor_text.h"
#include "monitordb/parser.h"

namespace {

std::string difText;
uint32_t difMonitors = 0;
std::string errorLog;

// Each parse starts from an empty heap: the sub-allocation heap is set up
// afresh over the same region and the current chunk dropped.
void ResetSharedHeap() {
    SharedData& shared = Shared();
    if (host::SubAllocCreate(shared.SharedHeap.offset, SHARED_HEAP_SIZE) != host::NO_ERROR) std::abort();
    shared.SharedHeapCursor.Clear();
    shared.SharedHeapLeft = 0;
}

uint32_t ParseOnce(const std::string& text) {
    ResetSharedHeap();
    LoadTextFromMemory(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    uint32_t count = 0;
    ShmPtr<MonitorNode> list;
    ParseDifText(errorLog.c_str(), &count, &list);
    ReleaseText();
    return count;
}

// Monitors as AddMonitorData writes them, one mode each with values that
// vary from monitor to monitor.
std::string GenerateDif(uint32_t monitors) {
    std::string text = "[DIFVersion]\r\n1\r\n";
    char buffer[MONITOR_TEXT_BUFFER_SIZE];
    for (uint32_t i = 0; i < monitors; ++i) {
        MonitorData monitor{};
        std::snprintf(monitor.OEMString, sizeof monitor.OEMString, "Generated Display Model %05u", i);
        monitor.Modes[0] = MonitorMode{static_cast<uint16_t>(640 + i % 1400), static_cast<uint16_t>(480 + i % 1000),
                                       static_cast<uint8_t>(56 + i % 64),     static_cast<uint8_t>(31 + i % 80),
                                       static_cast<uint8_t>(i & 1),           static_cast<uint8_t>((i >> 1) & 1)};
        text.append(buffer, BuildMonitorText(monitor, std::strlen(monitor.OEMString), buffer));
    }
    return text;
}

// As many monitors as the heap keeps: generate more than fit, see how many
// the parser kept, and generate exactly that many.
void PrepareText() {
    MutexGuard lock;
    difMonitors = ParseOnce(GenerateDif(SHARED_HEAP_SIZE / sizeof(MonitorNode)));
    difText = GenerateDif(difMonitors);
    if (ParseOnce(difText) != difMonitors) std::abort();
}

void BM_DifParse(benchmark::State& state) {
    MutexGuard lock;
    for (auto _ : state) {
        state.PauseTiming();
        ResetSharedHeap();
        state.ResumeTiming();
        LoadTextFromMemory(reinterpret_cast<const uint8_t*>(difText.data()), static_cast<uint32_t>(difText.size()));
        uint32_t count = 0;
        ShmPtr<MonitorNode> list;
        ParseDifText(errorLog.c_str(), &count, &list);
        ReleaseText();
        if (count != difMonitors) state.SkipWithError("the parser lost monitors");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(difText.size()));
    state.counters["monitors"] = difMonitors;
}

void BM_MemchrLineFeeds(benchmark::State& state) {
    for (auto _ : state) {
        const char* at = difText.data();
        const char* end = at + difText.size();
        uint32_t lines = 0;
        while (const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
            ++lines;
            at = static_cast<const char*>(found) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(difText.size()));
}

// What a user of inih would write for the same job: a new monitor at each
// name, a mode at each "[ModeInfo]" key with its numbers converted.
struct InihMonitors {
    uint32_t monitors = 0;
    uint32_t values = 0;
    long checksum = 0;
    char name[128] = {};
};

int InihHandler(void* user, const char* section, const char* name, const char* value) {
    auto* out = static_cast<InihMonitors*>(user);
    if (std::strcmp(section, "Monitor") == 0 && std::strcmp(name, "OEMString") == 0) {
        std::snprintf(out->name, sizeof out->name, "%s", value);
        ++out->monitors;
    } else if (std::strcmp(section, "ModeInfo") == 0) {
        out->checksum += std::strtol(value, nullptr, 0);
        ++out->values;
    }
    return 1;
}

void BM_Inih(benchmark::State& state) {
    for (auto _ : state) {
        InihMonitors result;
        ini_parse_string(difText.c_str(), InihHandler, &result);
        if (result.monitors != difMonitors) state.SkipWithError("inih saw another number of monitors");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(difText.size()));
}

}  // namespace

int main(int argc, char** argv) {
    ScratchMachine machine;
    if (!machine.attached()) return 1;
    errorLog = machine.Path("bench.err");
    PrepareText();
    std::printf("monitor.dif: %u monitors, %zu bytes\n", difMonitors, difText.size());
    // "--parse-only N" parses the text N times and nothing else, for a
    // profiler such as callgrind that should see a known amount of work.
    if (argc == 3 && std::strcmp(argv[1], "--parse-only") == 0) {
        MutexGuard lock;
        const long times = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < times; ++i)
            if (ParseOnce(difText) != difMonitors) return 1;
        return 0;
    }

    benchmark::RegisterBenchmark("DifParse", BM_DifParse);
    benchmark::RegisterBenchmark("MemchrLineFeeds", BM_MemchrLineFeeds);
    benchmark::RegisterBenchmark("Inih", BM_Inih);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
