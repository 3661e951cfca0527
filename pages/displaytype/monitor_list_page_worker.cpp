// MonitorListThread: the monitor-list page's worker. It finds the configured
// monitor and fills list 3256 through messages sent to the page's controls,
// which the window system carries out on the page's own thread.
//
// A slot other than the spare one may have an empty name (a DIF monitor
// whose quoted name is empty); it is not listed, which would shift every
// later item against its slot. So the worker keeps, for this process, a map
// of list positions to slots, taken from the positions the list gives back,
// and the page reads both ways through it. The map is process memory: a
// page and its list are this process's. When the map cannot be allocated a
// position is taken as the slot itself, which is right while only the spare
// slot is unnamed.
#include <atomic>
#include <cstring>

#include "config/configured_monitor.h"
#include "core/config_mutex.h"
#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"

namespace displaytype {

namespace {

struct PositionMap {
    uint32_t listed;  // positions that name a slot
    uint32_t slots[1];
};

// This process's worker and what it left. A worker whose page went while
// it filled is forgotten (page 0) and ends on its own: its sends find no
// window, and it neither publishes its map nor clears the busy flag.
struct Worker {
    std::atomic<KrldWindow> page{0};        // the page the current worker serves
    std::atomic<KrldWindow> sendingFor{0};  // that page until the worker's last send
    host::ThreadId thread = 0;              // the current worker, not yet joined
    std::atomic<PositionMap*> map{nullptr};
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

void Show(KrldWindow page, uint16_t id, bool show) {
    (void)host::winsys::ShowWindow(host::winsys::ControlById(page, id), show);
}

PositionMap* AllocateMap(uint32_t slots) {
    void* block = nullptr;
    const uint64_t size = sizeof(PositionMap) + uint64_t{4} * slots;
    if (size > UINT32_MAX || host::PrivateAlloc(static_cast<uint32_t>(size), &block) != host::NO_ERROR) return nullptr;
    auto* map = static_cast<PositionMap*>(block);
    map->listed = 0;
    return map;
}

void FreeMap(PositionMap* map) {
    if (map != nullptr) (void)host::PrivateFree(map);
}

// Slot i's name, copied under ConfigMutex (the spare slot is written under
// it); false for a slot without one.
bool SlotName(uint32_t i, char* name) {
    MutexGuard guard;
    const MonitorData* table = Shared().MonitorTable.get();
    if (!guard.held() || table == nullptr) return false;
    std::memcpy(name, table[i].OEMString, KRLD_MONITOR_NAME_SIZE);
    name[KRLD_MONITOR_NAME_SIZE - 1] = '\0';
    return name[0] != '\0';
}

// The named slots, in table order, at the end of the list; their positions
// into map when there is one.
void FillList(KrldWindow page, PositionMap* map) {
    const KrldWindow list = host::winsys::ControlById(page, ID_MONITOR_LIST);
    const uint32_t count = Shared().MonitorCount;
    char name[KRLD_MONITOR_NAME_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        if (!SlotName(i, name)) continue;
        const int32_t position = host::winsys::ListAppend(list, name);
        // An item the list refused takes no position.
        if (map == nullptr || position < 0 || static_cast<uint32_t>(position) >= count) continue;
        map->slots[position] = i;
        if (static_cast<uint32_t>(position) >= map->listed) map->listed = static_cast<uint32_t>(position) + 1;
    }
}

int32_t PositionIn(const PositionMap* map, uint32_t slot) {
    if (map == nullptr) return slot < Shared().MonitorCount ? static_cast<int32_t>(slot) : -1;
    for (uint32_t position = 0; position < map->listed; ++position) {
        if (map->slots[position] == slot) return static_cast<int32_t>(position);
    }
    return -1;
}

}  // namespace

void MonitorListThread(uint32_t argument) {
    const KrldWindow page = argument;
    Worker& worker = TheWorker();
    SharedData& shared = Shared();
    const KrldAnchor anchor = host::winsys::Initialize();
    const KrldQueue queue = anchor != 0 ? host::winsys::CreateQueue(anchor) : 0;
    if (queue != 0) (void)host::winsys::KeepOutOfShutdown(queue, true);

    Show(page, ID_MONITOR_WAIT, true);
    const uint32_t rc = FindConfiguredMonitor();
    PositionMap* map = nullptr;
    if (rc == 0) {
        // Every slot's entry is written before a position can be read.
        map = AllocateMap(shared.MonitorCount);
        if (map != nullptr) std::memset(map->slots, 0xFF, sizeof(uint32_t) * shared.MonitorCount);
        FillList(page, map);
        // The preselection's position is read before the map is handed to
        // the page, which may give it back from then on. The map is
        // published before busy is cleared, and the preselection's
        // notification comes while busy.
        const int32_t position = PositionIn(map, shared.ConfiguredMonitorIndex);
        PositionMap* left = nullptr;
        if (worker.page.load() == page) {
            left = worker.map.exchange(map);
        } else {
            left = map;  // the page went while the list was filled
        }
        FreeMap(left);
        const KrldWindow list = host::winsys::ControlById(page, ID_MONITOR_LIST);
        if (position >= 0) (void)host::winsys::ListSelect(list, position, true);
        (void)host::winsys::ShowWindow(list, true);
    }
    // A worker that outlived its page never clears the busy flag of a page
    // opened after it.
    if (worker.page.load() == page) std::atomic_ref<uint32_t>(shared.DisplayTypePage.MonitorListBusy).store(0);
    Show(page, ID_MONITOR_WAIT, false);
    Show(page, ID_MONITOR_PLEASE_WAIT, false);
    if (rc != 0) Show(page, ID_MONITOR_ERROR, true);
    KrldWindow mine = page;
    (void)worker.sendingFor.compare_exchange_strong(mine, 0);

    if (queue != 0) (void)host::winsys::DestroyQueue(queue);
    if (anchor != 0) (void)host::winsys::Terminate(anchor);
}

bool StartMonitorListThread(KrldWindow page) {
    Worker& worker = TheWorker();
    EndMonitorListWorker();
    worker.page.store(page);
    worker.sendingFor.store(page);
    host::ThreadId thread = 0;
    if (host::ThreadStart(MonitorListThread, page, &thread) != host::NO_ERROR) {
        worker.sendingFor.store(0);
        worker.page.store(0);
        return false;
    }
    worker.thread = thread;
    return true;
}

bool MonitorListWorkerDone() { return TheWorker().sendingFor.load() == 0; }

void EndMonitorListWorker() {
    Worker& worker = TheWorker();
    worker.page.store(0);
    // A worker still sending may wait on this very thread: it is not waited
    // for here (its thread is left to end unjoined).
    if (worker.sendingFor.exchange(0) == 0 && worker.thread != 0) (void)host::ThreadJoin(worker.thread);
    worker.thread = 0;
    FreeMap(worker.map.exchange(nullptr));
}

uint32_t MonitorAtPosition(int32_t position) {
    const uint32_t count = Shared().MonitorCount;
    if (position < 0) return NO_MONITOR_INDEX;
    const PositionMap* map = TheWorker().map.load();
    if (map == nullptr)
        return static_cast<uint32_t>(position) < count ? static_cast<uint32_t>(position) : NO_MONITOR_INDEX;
    if (static_cast<uint32_t>(position) >= map->listed) return NO_MONITOR_INDEX;
    const uint32_t slot = map->slots[position];
    return slot < count ? slot : NO_MONITOR_INDEX;
}

int32_t PositionOfMonitor(uint32_t slot) { return PositionIn(TheWorker().map.load(), slot); }

}  // namespace displaytype
