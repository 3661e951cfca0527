// Start-up's monitor database: finding "monitor.dif" and "private.dif",
// undoing what a killed append left in them, parsing both into MonitorList,
// and copying the list into MonitorTable with its spare slot.
#include <cstring>

#include "core/host/host.h"
#include "core/paths.h"
#include "core/shared_data.h"
#include "monitordb/append_journal.h"
#include "monitordb/parser.h"

namespace {

// The last node of a non-empty list.
MonitorNode* LastNode(ShmPtr<MonitorNode> list) {
    MonitorNode* node = list.get();
    while (node->Next) node = node->Next.get();
    return node;
}

// "private.dif" beside "monitor.dif", where AddMonitorData will create it,
// or just "private.dif" when the found path does not name "monitor.dif".
void DerivePrivateDifPath(SharedData& shared) {
    if (!DeriveSiblingPath(shared.MonitorDifPath, "monitor.dif", "private.dif", shared.PrivateDifPath,
                           sizeof shared.PrivateDifPath))
        std::strcpy(shared.PrivateDifPath, "private.dif");
}

}  // namespace

void CopyMonitorNode(const MonitorNode& node, MonitorData* record) {
    // The name up to and including its terminator; the bytes after it are
    // the caller's.
    const size_t nameLength = strnlen(node.OEMString, sizeof node.OEMString - 1);
    std::memcpy(record->OEMString, node.OEMString, nameLength);
    record->OEMString[nameLength] = '\0';
    uint32_t slot = 0;
    for (const ModeNode* mode = node.Modes.get(); mode && slot < KRLD_MONITOR_MODES; mode = mode->Next.get()) {
        record->Modes[slot++] = MonitorMode{mode->XResolution,       mode->YResolution,       mode->VerticalRefresh,
                                            mode->HorizontalRefresh, mode->VPolarityPositive, mode->HPolarityPositive};
    }
}

uint32_t LoadMonitorDatabase() {
    SharedData& shared = Shared();
    char found[PATH_BUFFER_SIZE];
    if (SearchDataPathThenCurrent("monitor.dif", found, sizeof found) != 0) return 0;  // an empty database
    std::memcpy(shared.MonitorDifPath, found, sizeof found);

    const bool privateFound = SearchDataPathThenCurrent("private.dif", found, sizeof found) == 0;
    if (privateFound)
        std::memcpy(shared.PrivateDifPath, found, sizeof found);
    else
        DerivePrivateDifPath(shared);

    // An append that a machine dying whole cut short is undone before the
    // file is read, or its part would swallow the monitors appended later.
    RepairBeforeReading(shared.MonitorDifPath);
    if (privateFound) RepairBeforeReading(shared.PrivateDifPath);

    uint32_t count = 0;
    ShmPtr<MonitorNode> list;
    (void)ParseDifFile(shared.MonitorDifPath, &count, &list);
    shared.MonitorList = list;
    shared.MonitorCount = count;
    if (count == 0) return 0;  // "private.dif" only extends a database that exists

    if (privateFound) {
        uint32_t privateCount = 0;
        ShmPtr<MonitorNode> privateList;
        (void)ParseDifFile(shared.PrivateDifPath, &privateCount, &privateList);
        if (privateCount != 0) {
            LastNode(shared.MonitorList)->Next = privateList;
            shared.MonitorCount += privateCount;
        }
    }
    shared.MonitorCount += 1;  // the spare slot
    // Monitors beyond the heap are lost to this start-up, not to the files.
    shared.MonitorDatabaseFull = shared.DatabaseHeapRanOut;

    host::ShmOffset block = 0;
    if (host::Status status = host::SharedAlloc(shared.MonitorCount * sizeof(MonitorData), host::Commit::Now, &block))
        return status;
    auto* table = static_cast<MonitorData*>(host::SharedAddress(block));
    std::memset(table, 0, shared.MonitorCount * sizeof(MonitorData));
    uint32_t index = 0;
    for (const MonitorNode* node = shared.MonitorList.get(); node; node = node->Next.get())
        CopyMonitorNode(*node, &table[index++]);
    shared.MonitorTable = ShmPtr<MonitorData>::FromOffset(block);
    return 0;
}
