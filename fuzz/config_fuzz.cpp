// libFuzzer target over the "video.cfg" reader and the reconciliation that
// ends every load, in a scratch machine with an adapter (NEVRALUX loaded,
// four distinct modes in nine records) and a monitor database of two. Each
// input is written as the machine's "video.cfg" and loaded as a first load.
// Checked:
// - the file checker (CheckDataFile) changes nothing of the machine;
// - after the load, the configured modes are exactly as many as the
//   adapter's distinct modes, each one of the adapter's modes, and the
//   adapter's name is the adapter's;
// - a load that rewrote the file wrote exactly the composed text of what it
//   left in memory;
// - the composed text, loaded again, gives the same configuration back
//   (the monitor's modes in the order the reader gives them).
// Everything a load changes is put back before the next input: the shared
// heap, the configured table (freed, so every load is a first load), the
// spare monitor slot, "private.dif" and the files of the data path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "devtools/scratch_machine.h"
#include "fuzz/read_back.h"
#include "koralind.h"

namespace {

constexpr const char* ADAPTER_DATA =
    "adapter \"Scratch Adapter 9\"\n"
    "mode 1 640x480 8 256 60,72 31 - -\n"
    "mode 3 800x600 8 256 56,60,72 37 + +\n"
    "mode 5 1024x768 8 256 60,70,75 48 - -\n"
    "mode 8 1024x768 16 65536 60 48 ? ?\n"
    "mode 9 640x480 4 16 60 31 - -\n";  // 4 bits per pixel: left out by the library

constexpr const char* MONITOR_DIF =
    "[DIFVersion]\r\n1\r\n"
    "[Monitor]\r\nOEMString = \"Scratch 17\"\r\n"
    "[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\nVerticalRefresh = 72\r\n"
    "[ModeInfo]\r\nXResolution = 1024\r\nYResolution = 768\r\nVerticalRefresh = 70\r\n"
    "[Monitor]\r\nOEMString = \"Scratch 15\"\r\n"
    "[ModeInfo]\r\nXResolution = 800\r\nYResolution = 600\r\nVerticalRefresh = 56\r\n";

ScratchMachine* machine = nullptr;
std::string configPath;
std::string privatePath;
std::string errorLog;
uint32_t heapUsedAtStartUp = 0;  // the chunks the start-up's monitor list is in
ShmPtr<uint8_t> heapCursorAfterStartUp;
uint32_t heapLeftAfterStartUp = 0;
MonitorData spareSlotAfterStartUp{};
uint32_t runs = 0;

void Check(bool condition) {
    if (!condition) std::abort();
}

void WriteWhole(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(file.good());
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

MonitorData& SpareSlot() {
    SharedData& shared = Shared();
    return shared.MonitorTable.get()[shared.MonitorCount - 1];
}

// The machine as the start-up left it, except that no configured table
// exists: the next load is a first load.
void ResetMachine() {
    SharedData& shared = Shared();
    // The heap is emptied and the start-up's chunks taken again, so the
    // monitor list stays where it is and the nodes of earlier inputs go.
    SharedHeapReset();
    if (heapUsedAtStartUp != 0) {
        host::ShmOffset chunk = 0;
        Check(host::SubAlloc(shared.SharedHeap.offset, heapUsedAtStartUp, &chunk) == 0);
        Check(chunk == shared.SharedHeap.offset);
    }
    shared.SharedHeapCursor = heapCursorAfterStartUp;
    shared.SharedHeapLeft = heapLeftAfterStartUp;
    SpareSlot() = spareSlotAfterStartUp;
    if (!shared.ConfiguredModeTable.IsNull()) Check(host::SharedFree(shared.ConfiguredModeTable.offset) == 0);
    shared.ConfiguredModeTable.Clear();
    shared.ConfiguredModeCapacity = 0;
    shared.ConfiguredModeCount = 0;
    shared.CurrentModeId = NO_MODE_ID;
    (void)host::FileDelete(privatePath.c_str());
}

// What "video.cfg" carries of the configuration in memory.
struct Snapshot {
    char adapterName[KRLD_ADAPTER_NAME_SIZE];
    MonitorData monitor;
    std::vector<AdapterModeInfo> configured;
    uint16_t currentModeId;
};

Snapshot Take() {
    const SharedData& shared = Shared();
    Snapshot snapshot{};
    std::memcpy(snapshot.adapterName, shared.CurrentConfig.Adapter.OEMString, sizeof snapshot.adapterName);
    snapshot.monitor = shared.CurrentConfig.Monitor;
    const AdapterModeInfo* table = ConfiguredModeEntries();
    if (table != nullptr) snapshot.configured.assign(table, table + shared.ConfiguredModeCount);
    snapshot.currentModeId = shared.CurrentModeId;
    return snapshot;
}

bool SameCarriedFields(const AdapterModeInfo& a, const AdapterModeInfo& b) {
    return a.ModeId == b.ModeId && a.XResolution == b.XResolution && a.YResolution == b.YResolution &&
           a.Colors == b.Colors && a.BitsPerPixel == b.BitsPerPixel && a.VerticalRefresh == b.VerticalRefresh &&
           a.HorizontalRefresh == b.HorizontalRefresh;
}

bool OfferedByAdapter(const AdapterModeInfo& entry, bool withRate) {
    const AdapterModeInfo* adapter = AdapterModeEntries();
    for (uint32_t i = 0; i < PublishedAdapterModeCount(); ++i) {
        if (SameMode(adapter[i], entry) && (!withRate || adapter[i].VerticalRefresh == entry.VerticalRefresh))
            return true;
    }
    return false;
}

void CheckAfterLoad() {
    const SharedData& shared = Shared();
    Check(shared.ConfiguredModeCapacity == CountDistinctAdapterModes());
    Check(shared.ConfiguredModeCount == shared.ConfiguredModeCapacity);
    const AdapterModeInfo* configured = ConfiguredModeEntries();
    for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) Check(OfferedByAdapter(configured[i], false));
    Check(std::strncmp(shared.CurrentConfig.Adapter.OEMString, shared.SharedAdapterInfo.get()->OEMString,
                       KRLD_ADAPTER_NAME_SIZE) == 0);
    const MonitorData& monitor = shared.CurrentConfig.Monitor;
    Check(std::memchr(monitor.OEMString, 0, sizeof monitor.OEMString) != nullptr);
}

uint32_t Load(const void* text, size_t size) {
    WriteWhole(configPath, text, size);
    return LoadCurrentConfig(configPath.c_str(), &Shared().CurrentConfig);
}

void CountError(void* context, int32_t, int32_t) { ++*static_cast<uint32_t*>(context); }

// The checker reads every section into a scratch record: the machine must
// not change.
void CheckTheChecker(size_t size) {
    const Snapshot before = Take();
    const MonitorData spare = SpareSlot();
    uint32_t reported = 0, errors = 0;
    Check(CheckDataFile(configPath.c_str(), KRLD_CHECK_CONFIG, CountError, &reported, &errors) == 0);
    Check(errors == reported);
    Check(errors <= size + 1);  // every error is at a token of its own
    const Snapshot after = Take();
    Check(std::memcmp(before.adapterName, after.adapterName, sizeof before.adapterName) == 0);
    Check(std::memcmp(&before.monitor, &after.monitor, sizeof before.monitor) == 0);
    Check(before.currentModeId == after.currentModeId);
    Check(before.configured.size() == after.configured.size());
    Check(std::memcmp(&spare, &SpareSlot(), sizeof spare) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    machine = new ScratchMachine("\n[modules]\nloaded = [\"NEVRALUX\"]\n",
                                 {{"kelfdata.nlx", ADAPTER_DATA}, {"monitor.dif", MONITOR_DIF}}, {"NEVRALUX"});
    if (!machine->attached()) std::abort();
    std::atexit([] { delete machine; });
    configPath = machine->Path("cfg/video.cfg");
    privatePath = machine->Path("cfg/private.dif");
    errorLog = machine->Path("cfg/video.err");

    MutexGuard lock;
    if (!lock.held()) std::abort();
    SharedData& shared = Shared();
    // Without the adapter or the database the reconciliation has nothing to
    // do, and the target would be blind to it.
    if (CountDistinctAdapterModes() != 4 || shared.MonitorCount != 3 || shared.SharedAdapterInfo.IsNull()) {
        std::fprintf(stderr, "config_fuzz: the scratch machine has no adapter modes or monitors\n");
        std::abort();
    }
    if (!shared.SharedHeapCursor.IsNull())
        heapUsedAtStartUp = shared.SharedHeapCursor.offset + shared.SharedHeapLeft - shared.SharedHeap.offset;
    heapCursorAfterStartUp = shared.SharedHeapCursor;
    heapLeftAfterStartUp = shared.SharedHeapLeft;
    spareSlotAfterStartUp = SpareSlot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    MutexGuard lock;
    if (!lock.held()) std::abort();
    ResetMachine();

    WriteWhole(configPath, data, size);
    CheckTheChecker(size);

    Check(Load(data, size) == 0);
    CheckAfterLoad();
    const Snapshot first = Take();
    const std::string composed = ComposeConfigText(&Shared().CurrentConfig);
    const std::string onDisk = ReadWhole(configPath);
    if (onDisk.size() != size || std::memcmp(onDisk.data(), data, size) != 0) Check(onDisk == composed);

    // Read back as a first load again. The spare slot keeps the monitor the
    // first load put there, as it would while the library stays loaded.
    // Without a name the file holds no monitor; a monitor whose modes are
    // all left out is written as a header alone, which the reader does not
    // keep, and the load goes on without a monitor (so other rates).
    const bool named = first.monitor.OEMString[0] != '\0';
    const MonitorData expectedMonitor = named ? AsReadBack(first.monitor) : MonitorData{};
    const bool monitorSurvives = !named || expectedMonitor.Modes[0].XResolution != 0;
    const MonitorData spare = SpareSlot();
    ResetMachine();
    SpareSlot() = spare;
    Check(Load(composed.data(), composed.size()) == 0);
    CheckAfterLoad();
    const Snapshot second = Take();
    Check(std::memcmp(first.adapterName, second.adapterName, sizeof first.adapterName) == 0);
    if (monitorSurvives) {
        Check(std::memcmp(&second.monitor, &expectedMonitor, sizeof expectedMonitor) == 0);
        // Rates the adapter does not offer (a monitor's "not given") make the
        // second load rebuild; otherwise the modes come back as they were.
        bool allOffered = true;
        for (const AdapterModeInfo& entry : first.configured) allOffered = allOffered && OfferedByAdapter(entry, true);
        if (allOffered) {
            Check(second.configured.size() == first.configured.size());
            for (size_t i = 0; i < first.configured.size(); ++i)
                Check(SameCarriedFields(first.configured[i], second.configured[i]));
            Check(second.currentModeId == first.currentModeId);
        }
    }

    // The error log only grows; start it afresh now and then.
    if (++runs % 512 == 0) (void)host::FileDelete(errorLog.c_str());
    return 0;
}
