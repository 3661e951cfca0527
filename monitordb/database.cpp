// The monitor database's exported functions: how many records to expect,
// copying the monitors out, and appending one monitor to a DIF file. The
// list and its count never change after start-up, so the two queries read
// them without ConfigMutex; the append holds it around the file.
#include <cstring>

#include "core/config_mutex.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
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
host::Status PositionForAppend(host::File file) {
    uint32_t position = 0;
    if (host::Status status = host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position)) return status;
    uint8_t last = 0;
    uint32_t got = 0;
    if (host::Status status = host::FileRead(file, &last, 1, &got)) return status;
    if (got == 0) return host::NO_ERROR;  // an empty file: the text starts at its beginning
    if (last != LINE_FEED && last != END_OF_FILE_MARK) return host::NO_ERROR;  // after the byte just read
    return host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position);
}

// Closes a file on every way out of a scope.
struct FileCloser {
    host::File* file;
    ~FileCloser() { (void)host::FileClose(file); }
};

}  // namespace

uint32_t QueryNumMonitors(uint32_t* count) {
    if (!count) return ERR_INVALID_PARAMETER;  // nowhere to store the count
    const uint32_t monitors = Shared().MonitorCount;
    *count = monitors;
    return monitors == 0 ? ERR_NO_MONITOR_DATA : 0;
}

uint32_t GetAllMonitors(MonitorData* buffer) {
    const SharedData& shared = Shared();
    if (shared.MonitorCount == 0 || !shared.MonitorList) return ERR_NO_MONITOR_DATA;
    if (!buffer) return ERR_INVALID_PARAMETER;
    uint32_t index = 0;
    for (const MonitorNode* node = shared.MonitorList.get(); node; node = node->Next.get())
        CopyMonitorNode(*node, &buffer[index++]);
    return 0;
}

uint32_t AddMonitorData(const char* path, const MonitorData* monitor) {
    if (!monitor) return ERR_INVALID_PARAMETER;
    if (!Shared().MonitorList) return ERR_NO_MONITOR_DATA;
    // A name the DIF text cannot carry is refused before the file is
    // touched, so nothing is written.
    const size_t nameLength = MonitorNameLength(*monitor);
    if (!IsWritableMonitorName(monitor->OEMString, nameLength)) return ERR_INVALID_PARAMETER;

    MutexGuard lock;
    if (!lock.held()) return lock.status();

    host::File file;
    if (host::Status status = host::FileOpen(path, host::OpenMode::OpenOrCreateReadWriteDenyWrite, &file))
        return status;
    FileCloser closer{&file};
    if (host::Status status = PositionForAppend(file)) return status;

    void* buffer = nullptr;
    if (host::Status status = host::PrivateAlloc(MONITOR_TEXT_BUFFER_SIZE, &buffer)) return status;
    const uint32_t length = BuildMonitorText(*monitor, nameLength, static_cast<char*>(buffer));
    uint32_t written = 0;
    const host::Status result = host::FileWrite(file, buffer, length, &written);
    (void)host::PrivateFree(buffer);
    return result;
}
