// The journal of AddMonitorData's append: what a writer records before its
// text goes into a DIF file, and the repair that whoever writes the file
// next (or the next start-up, before the file is read) makes of what a
// writer killed in its write left. The entry is kept twice: in the data
// area (AppendRecord, core/shared_data.h), for the processes that outlive
// the writer, and in "<file>.journal" beside the file, for a machine whose
// processes all died with it. All of it runs under ConfigMutex.
#pragma once

#include <cstdint>

#include "core/host/host.h"

// Where an append puts its text and what an undo must put back.
struct AppendPlace {
    uint32_t length = 0;        // the file's length before the append
    uint32_t lengthAfter = 0;   // its length with the whole text in
    bool replacesLast = false;  // the text's first byte goes over the file's last
    uint8_t last = 0;           // that byte
};

// The journal file's name is the DIF file's with this added.
inline constexpr char APPEND_JOURNAL_SUFFIX[] = ".journal";
// The journal file: "KRLDJRNL", the lengths before and after as
// little-endian u32, the replaced flag and byte, two zero bytes.
inline constexpr uint32_t APPEND_JOURNAL_FILE_SIZE = 20;

// A path the journal can name: shorter than host::HOST_PATH_SIZE.
bool JournalablePath(const char* path);

// Cuts the open file back to what it was before the append, when its length
// shows a part of the text in it: the file is left as it is when the text
// is whole (the writer died after its write) and when its length does not
// fit the entry at all (someone changed it by hand since).
[[nodiscard]] host::Status UndoPartOfAppend(host::File file, const AppendPlace& place);

// Before the text is written: the record in the data area, then the journal
// file, written and flushed. On a failure nothing stays recorded (the part
// of a journal written is removed) and the host's error is given.
[[nodiscard]] host::Status JournalAppend(const char* path, const AppendPlace& place);
// Once the text is whole, or the failed write undone: removes the journal
// file and clears the record. A journal that cannot be removed names a
// whole append, which the next repair recognises and only removes.
void EndAppendJournal(const char* path);

// AddMonitorData, before it opens its own file: what a killed writer left in
// another file than path. 0 when there was nothing, or it is repaired.
[[nodiscard]] host::Status RepairRecordedAppend(const char* path);
// AddMonitorData, with its file open: what a killed writer left in it, from
// the data area's record or, after a machine that died whole, from the
// journal file beside it. 0 when there was nothing, or it is repaired; on
// an error the file may still hold the part, and must not be appended to.
[[nodiscard]] host::Status RepairAppendBeside(host::File file, const char* path);
// The start-up, before a DIF file is read: the journal file beside it.
// Errors leave the journal for the next writer of the file.
void RepairBeforeReading(const char* path);
