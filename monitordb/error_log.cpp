// The error log of DIF and "video.cfg" syntax errors: one line per error,
// appended to the ".err" file beside the text, never emptied or deleted.
#include <cstring>

#include "core/host/decimal_text.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "monitordb/parser.h"

namespace {

// Writes value into a field that ends at `end`, its last digit on the
// field's last character. The field is `width` blanks already in the line;
// a number with more digits than that widens the field to the right instead
// of running back over the label, so the line grows and every following
// character moves with it. Returns the new end of the line.
char* PlaceRightAligned(char* end, uint32_t width, uint32_t value) {
    char digits[MAX_DECIMAL_DIGITS];
    const uint32_t count = FormatDecimal(value, digits);
    if (count > width) end += count - width;
    std::memcpy(end - count, digits, count);
    return end;
}

char* Append(char* at, const char* text) {
    const size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}

}  // namespace

void LogSyntaxError(const char* errorLogPath) {
    const ReaderState& reader = LexerState();
    // The file checker takes the positions itself, and no log is written.
    if (const ProcessState& process = Process(); process.SyntaxErrorSink) {
        process.SyntaxErrorSink(process.SyntaxErrorContext, reader.LineNumber, reader.ColumnNumber);
        return;
    }
    host::FileHandle file;
    // Another writer of the log killed under ConfigMutex may hold its lock for
    // a moment longer; wait for it, bounded, before the line is given up.
    if (host::FileOpenWhenFree(errorLogPath, host::OpenMode::OpenOrCreateReadWriteDenyWrite, host::LOCK_WAIT_MS,
                               file.Receive()) != host::NO_ERROR)
        return;  // the line is lost
    uint32_t end = 0;
    if (host::FileSeek(file.get(), host::SeekTo::End, &end) != host::NO_ERROR) return;
    char line[128];
    char* at = Append(line, "Error at line:     ");
    // Both counters only ever grow from 1 and 0; they are written unsigned.
    at = PlaceRightAligned(at, 5, static_cast<uint32_t>(reader.LineNumber));
    at = Append(at, ", column:     ");
    at = PlaceRightAligned(at, 5, static_cast<uint32_t>(reader.ColumnNumber));
    at = Append(at, "\r\n");
    uint32_t written = 0;
    (void)host::FileWrite(file.get(), line, static_cast<uint32_t>(at - line), &written);
}
