// The append journal: the entry (record in the data area, journal file
// beside the DIF file), the undo that a length decides, and the three places
// that look for what a killed writer left: another file's record, the
// writer's own file, and the start-up's DIF files before they are read.
#include "monitordb/append_journal.h"

#include <atomic>
#include <cstring>

#include "core/host/file_handle.h"
#include "core/shared_data.h"

namespace {

constexpr char JOURNAL_MAGIC[8] = {'K', 'R', 'L', 'D', 'J', 'R', 'N', 'L'};

// "<path>.journal"; the path was checked with JournalablePath.
struct JournalPath {
    explicit JournalPath(const char* path) {
        const size_t length = std::strlen(path);
        std::memcpy(text, path, length);
        std::memcpy(text + length, APPEND_JOURNAL_SUFFIX, sizeof APPEND_JOURNAL_SUFFIX);
    }
    char text[host::HOST_PATH_SIZE + sizeof APPEND_JOURNAL_SUFFIX];
};

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

void EncodeJournal(const AppendPlace& place, uint8_t* bytes) {
    std::memset(bytes, 0, APPEND_JOURNAL_FILE_SIZE);
    std::memcpy(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC);
    PutU32(bytes + 8, place.length);
    PutU32(bytes + 12, place.lengthAfter);
    bytes[16] = place.replacesLast ? 1 : 0;
    bytes[17] = place.last;
}

// What a journal file holds. Its entry is written and flushed before the
// first byte of the text, so a file that is not a whole entry (the writer
// died while writing it) stands for an append that never began.
enum class Journal { None, Incomplete, Entry };

// Reads the journal file at journalPath. 0 with None when there is none.
host::Status ReadJournal(const char* journalPath, AppendPlace* place, Journal* found) {
    *found = Journal::None;
    host::FileHandle file;
    const host::Status opened =
        host::FileOpenWhenFree(journalPath, host::OpenMode::ExistingReadDenyWrite, host::LOCK_WAIT_MS, file.Receive());
    if (opened == host::ERROR_FILE_NOT_FOUND) return host::NO_ERROR;
    if (opened != host::NO_ERROR) return opened;
    uint8_t bytes[APPEND_JOURNAL_FILE_SIZE + 1] = {};
    uint32_t got = 0;
    if (host::Status status = host::FileRead(file.get(), bytes, sizeof bytes, &got)) return status;
    *found = Journal::Incomplete;
    if (got != APPEND_JOURNAL_FILE_SIZE || std::memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0)
        return host::NO_ERROR;
    place->length = GetU32(bytes + 8);
    place->lengthAfter = GetU32(bytes + 12);
    place->replacesLast = bytes[16] != 0;
    place->last = bytes[17];
    *found = Journal::Entry;
    return host::NO_ERROR;
}

// Removes a journal file; one that is not there is removed already.
host::Status RemoveJournal(const char* journalPath) {
    const host::Status status = host::FileDelete(journalPath);
    return status == host::ERROR_FILE_NOT_FOUND ? host::NO_ERROR : status;
}

AppendPlace PlaceOfRecord(const AppendRecord& record) {
    AppendPlace place;
    place.length = record.LengthBefore;
    place.lengthAfter = record.LengthAfter;
    place.replacesLast = record.ReplacesLast != 0;
    place.last = record.LastByte;
    return place;
}

// The record's state is what a later holder of the mutex looks at: it is
// written after the entry it stands for and cleared before it, each time
// behind a fence, so a kill between two of these stores (which the compiler
// may otherwise reorder) never leaves a state over a half-written entry.
void ClearRecord() {
    AppendRecord& record = Shared().PendingAppend;
    record.State = APPEND_IDLE;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memset(&record, 0, sizeof record);
}

bool RecordNames(const char* path) {
    const AppendRecord& record = Shared().PendingAppend;
    return record.State == APPEND_WRITING && std::strcmp(record.Path, path) == 0;
}

// Undoes what the entry describes in the open file, then forgets the entry:
// the journal file is removed and, when the record named this file, the
// record cleared. Any failure keeps both, so the next writer tries again;
// the undo can be made twice, as it only ever gives the file its old length
// and its old last byte.
host::Status Settle(host::File file, const char* path, Journal journal, const AppendPlace& place) {
    if (journal == Journal::Entry) {
        if (host::Status status = UndoPartOfAppend(file, place)) return status;
    }
    const JournalPath journalPath(path);
    if (host::Status status = RemoveJournal(journalPath.text)) return status;
    if (RecordNames(path)) ClearRecord();
    return host::NO_ERROR;
}

}  // namespace

bool JournalablePath(const char* path) { return strnlen(path, host::HOST_PATH_SIZE) < host::HOST_PATH_SIZE; }

host::Status UndoPartOfAppend(host::File file, const AppendPlace& place) {
    uint32_t length = 0;
    if (host::Status status = host::FileSeek(file, host::SeekTo::End, &length)) return status;
    // Shorter than before the append, or longer than the whole text makes
    // it: someone changed the file by hand since, and what the entry says
    // no longer fits it. The file is left alone and the entry dropped.
    if (length < place.length || length > place.lengthAfter) return host::NO_ERROR;
    // The whole text is in: the writer died after its write, before it
    // removed the journal. The monitor stays.
    if (length == place.lengthAfter) return host::NO_ERROR;
    // Shrinking needs no space and the byte goes where one stood, so this
    // works on a full disk too.
    if (host::Status status = host::FileSetSize(file, place.length)) return status;
    if (!place.replacesLast) return host::NO_ERROR;
    uint32_t position = 0;
    if (host::Status status = host::FileSeek(file, host::SeekTo::OneBeforeEnd, &position)) return status;
    uint32_t put = 0;
    if (host::Status status = host::FileWrite(file, &place.last, 1, &put)) return status;
    return put == 1 ? host::NO_ERROR : host::ERROR_WRITE_FAULT;
}

host::Status JournalAppend(const char* path, const AppendPlace& place) {
    AppendRecord& record = Shared().PendingAppend;
    record.LengthBefore = place.length;
    record.LengthAfter = place.lengthAfter;
    record.ReplacesLast = place.replacesLast ? 1 : 0;
    record.LastByte = place.last;
    std::strcpy(record.Path, path);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    record.State = APPEND_WRITING;

    const JournalPath journalPath(path);
    uint8_t bytes[APPEND_JOURNAL_FILE_SIZE];
    EncodeJournal(place, bytes);
    host::FileHandle journal;
    host::Status status = host::FileOpenWhenFree(journalPath.text, host::OpenMode::CreateOrReplaceWriteDenyWrite,
                                                 host::LOCK_WAIT_MS, journal.Receive());
    uint32_t written = 0;
    if (status == host::NO_ERROR) status = host::FileWrite(journal.get(), bytes, sizeof bytes, &written);
    if (status == host::NO_ERROR && written != sizeof bytes) status = host::ERROR_WRITE_FAULT;
    if (status == host::NO_ERROR) status = host::FileFlush(journal.get());
    (void)journal.Close();
    if (status == host::NO_ERROR) return host::NO_ERROR;
    // No text was written: a part of a journal left behind would be read as
    // an append that never began, or as one whose file has its old length,
    // and either way change nothing.
    (void)RemoveJournal(journalPath.text);
    ClearRecord();
    return status;
}

void EndAppendJournal(const char* path) {
    const JournalPath journalPath(path);
    (void)RemoveJournal(journalPath.text);
    ClearRecord();
}

host::Status RepairRecordedAppend(const char* path) {
    const AppendRecord& record = Shared().PendingAppend;
    if (record.State != APPEND_WRITING || std::strcmp(record.Path, path) == 0) return host::NO_ERROR;
    // The file was removed since: there is nothing to cut back.
    bool exists = false;
    if (host::Status status = host::FileExists(record.Path, &exists)) return status;
    if (!exists) {
        const JournalPath journalPath(record.Path);
        if (host::Status status = RemoveJournal(journalPath.text)) return status;
        ClearRecord();
        return host::NO_ERROR;
    }
    host::FileHandle file;
    if (host::Status status = host::FileOpenWhenFree(record.Path, host::OpenMode::OpenOrCreateReadWriteDenyWrite,
                                                     host::LOCK_WAIT_MS, file.Receive()))
        return status;
    char other[host::HOST_PATH_SIZE];
    std::memcpy(other, record.Path, sizeof other);
    return Settle(file.get(), other, Journal::Entry, PlaceOfRecord(record));
}

host::Status RepairAppendBeside(host::File file, const char* path) {
    // The record is the entry while the machine lives: the journal file
    // beside may be only a part, when the writer died writing it.
    if (RecordNames(path)) return Settle(file, path, Journal::Entry, PlaceOfRecord(Shared().PendingAppend));
    const JournalPath journalPath(path);
    AppendPlace place;
    Journal journal = Journal::None;
    if (host::Status status = ReadJournal(journalPath.text, &place, &journal)) return status;
    if (journal == Journal::None) return host::NO_ERROR;
    return Settle(file, path, journal, place);
}

void RepairBeforeReading(const char* path) {
    if (!JournalablePath(path)) return;
    const JournalPath journalPath(path);
    AppendPlace place;
    Journal journal = Journal::None;
    if (ReadJournal(journalPath.text, &place, &journal) != host::NO_ERROR || journal == Journal::None) return;
    host::FileHandle file;
    if (host::FileOpenWhenFree(path, host::OpenMode::OpenOrCreateReadWriteDenyWrite, host::LOCK_WAIT_MS,
                               file.Receive()) != host::NO_ERROR)
        return;
    (void)Settle(file.get(), path, journal, place);
}
