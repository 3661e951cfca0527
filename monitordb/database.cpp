// The monitor database's exported functions: how many records to expect,
// copying the monitors out, and appending one monitor to a DIF file. The
// list and its count never change after start-up, so the two queries read
// them without ConfigMutex; the append holds it around the file.
#include <cstring>

#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "monitordb/monitor_text.h"
#include "monitordb/parser.h"

namespace {

constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t END_OF_FILE_MARK = 26;

// Where an append puts its text, and what it must put back when the write
// fails.
struct AppendPlace {
    uint32_t length = 0;        // the file's length before the append
    bool replacesLast = false;  // the text's first byte goes over the file's last
    uint8_t last = 0;           // that byte
};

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

// A failed write may have left part of the text, which the reader would
// take as the start of a monitor and let swallow every later append. The
// file is cut back to its old length and the byte the text replaced is put
// back, so it is byte for byte what it was. Shrinking needs no space, and
// the byte goes where one stood, so this works on a full disk too. The
// write's failure is what the caller reports, whatever this meets.
void RestoreAfterFailedWrite(host::File file, const AppendPlace& place, uint32_t written) {
    if (host::FileSetSize(file, place.length) != host::NO_ERROR) return;
    if (!place.replacesLast || written == 0) return;
    uint32_t position = 0;
    if (host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position) != host::NO_ERROR) return;
    uint32_t put = 0;
    (void)host::FileWrite(file, &place.last, 1, &put);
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

        MutexGuard lock;
        if (!lock.held()) return lock.status();

        host::FileHandle file;
        if (host::Status status = host::FileOpenWhenFree(path, host::OpenMode::OpenOrCreateReadWriteDenyWrite,
                                                         host::LOCK_WAIT_MS, file.Receive()))
            return status;
        AppendPlace place;
        if (host::Status status = PositionForAppend(file.get(), &place)) return status;

        // Freed before the file is closed, and the file closed before the mutex
        // is released, on every way out.
        host::PrivateBuffer buffer;
        if (host::Status status = buffer.Allocate(MONITOR_TEXT_BUFFER_SIZE)) return status;
        const uint32_t length = BuildMonitorText(*monitor, MonitorNameLength(*monitor), buffer.as<char>());
        uint32_t written = 0;
        host::Status result = host::FileWrite(file.get(), buffer.get(), length, &written);
        if (result == host::NO_ERROR && written != length) result = host::ERROR_WRITE_FAULT;
        if (result != host::NO_ERROR) RestoreAfterFailedWrite(file.get(), place, written);
        return result;
    });
}
