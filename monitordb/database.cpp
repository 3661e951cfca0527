// The monitor database's exported functions: how many records to expect,
// copying the monitors out, and appending one monitor to a DIF file. The
// list and its count never change after start-up, so the two queries read
// them without ConfigMutex; the append holds it around the file and
// journals its write (monitordb/append_journal.h).
#include <cstring>

#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/host/stop_points.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/append_journal.h"
#include "monitordb/monitor_text.h"
#include "monitordb/parser.h"

namespace {

constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t END_OF_FILE_MARK = 26;

// Places the file position where the new text starts. The last byte of a
// file this library wrote is a line feed, which the text's first carriage
// return replaces; an end-of-file mark (26) is replaced too. Any other last
// byte belongs to the file's last line (a hand-edited file without a final
// line break) and is kept: the text follows it.
host::Status PositionForAppend(host::File file, AppendPlace* place) {
    uint32_t position = 0;
    if (host::Status status = host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position)) return status;
    uint32_t got = 0;
    if (host::Status status = host::FileRead(file, &place->last, 1, &got)) return status;
    if (got == 0) return host::NO_ERROR;  // an empty file: the text starts at its beginning
    place->length = position + 1;
    if (place->last != LINE_FEED && place->last != END_OF_FILE_MARK) return host::NO_ERROR;  // after the byte read
    place->replacesLast = true;
    return host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position);
}

// Writes the text at the file position, in two writes with a stop point
// between them: a kill there leaves the file as the kernel leaves it when a
// fatal signal ends one write between two pages, with the first part of the
// text in it. The bytes written go to *written.
host::Status WriteText(host::File file, const char* text, uint32_t length, uint32_t* written) {
    const uint32_t firstPart = length / 2;
    host::Status status = host::FileWrite(file, text, firstPart, written);
    if (status == host::NO_ERROR && *written != firstPart) status = host::ERROR_WRITE_FAULT;
    if (status != host::NO_ERROR) return status;
    host::StopPoint("append.part-written");
    uint32_t more = 0;
    status = host::FileWrite(file, text + firstPart, length - firstPart, &more);
    *written += more;
    if (status == host::NO_ERROR && more != length - firstPart) status = host::ERROR_WRITE_FAULT;
    return status;
}

}  // namespace

uint32_t QueryNumMonitors(uint32_t* count) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!count) return ERR_INVALID_PARAMETER;  // nowhere to store the count
        const uint32_t monitors = Shared().MonitorCount;
        *count = monitors;
        return monitors == 0 ? ERR_NO_MONITOR_DATA : 0;
    });
}

uint32_t GetAllMonitors(MonitorData* buffer) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        const SharedData& shared = Shared();
        if (shared.MonitorCount == 0 || !shared.MonitorList) return ERR_NO_MONITOR_DATA;
        if (!buffer) return ERR_INVALID_PARAMETER;
        uint32_t index = 0;
        for (const MonitorNode* node = shared.MonitorList.get(); node; node = node->Next.get())
            CopyMonitorNode(*node, &buffer[index++]);
        return 0;
    });
}

uint32_t AddMonitorData(const char* path, const MonitorData* monitor) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!monitor) return ERR_INVALID_PARAMETER;
        if (!Shared().MonitorList) return ERR_NO_MONITOR_DATA;
        // A monitor the next start-up could not read back is refused before the
        // file is touched: a name the DIF text cannot carry, or no mode at all
        // (the reader drops such a monitor).
        if (!IsWritableNameField(monitor->OEMString, sizeof monitor->OEMString) || !HasMonitorMode(*monitor))
            return ERR_INVALID_PARAMETER;

        // The record and the journal name the file as the caller does, so its
        // name must fit them (no longer name could be opened anyway).
        if (!path) return ERR_INVALID_PARAMETER;
        if (!JournalablePath(path)) return host::ERROR_FILENAME_EXCED_RANGE;

        MutexGuard lock;
        if (!lock.held()) return lock.status();
        // What a writer killed in its append left is undone before any new
        // text goes in: the text would follow the part and be swallowed by it.
        if (host::Status status = RepairRecordedAppend(path)) return status;

        host::FileHandle file;
        if (host::Status status = host::FileOpenWhenFree(path, host::OpenMode::OpenOrCreateReadWriteDenyWrite,
                                                         host::LOCK_WAIT_MS, file.Receive()))
            return status;
        if (host::Status status = RepairAppendBeside(file.get(), path)) return status;
        AppendPlace place;
        if (host::Status status = PositionForAppend(file.get(), &place)) return status;

        // Freed before the file is closed, and the file closed before the mutex
        // is released, on every way out.
        host::PrivateBuffer buffer;
        if (host::Status status = buffer.Allocate(MONITOR_TEXT_BUFFER_SIZE)) return status;
        const uint32_t length = BuildMonitorText(*monitor, MonitorNameLength(*monitor), buffer.as<char>());
        place.lengthAfter = place.length - (place.replacesLast ? 1 : 0) + length;
        if (host::Status status = JournalAppend(path, place)) return status;
        host::StopPoint("append.journal-written");

        uint32_t written = 0;
        const host::Status result = WriteText(file.get(), buffer.as<char>(), length, &written);
        // A failed write may have left part of the text, which the reader
        // would take as the start of a monitor and let swallow every later
        // append: the file is cut back to what it was. The write's failure
        // is what the caller hears, whatever the undo meets; an undo that
        // fails keeps the journal, so the next writer makes it.
        if (result == host::NO_ERROR)
            host::StopPoint("append.written");
        else if (UndoPartOfAppend(file.get(), place) != host::NO_ERROR)
            return result;
        EndAppendJournal(path);
        return result;
    });
}
