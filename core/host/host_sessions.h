// Named queues and DOS sessions: how the library runs a DOS program of the
// machine (the adapter-data refresh tool) and waits for its end.
//
// A queue is first-in first-out, named like "\queues\runkelf.que", and
// machine-wide: while one caller holds a queue of a name, creating another
// of that name fails, in this or any other process of the machine. A
// session is a child process started from a 60-byte start record; when it
// ends, an element with request code 0 is written to its termination queue.
//
// Every operation but the releases is a call of Role::Sessions (fault
// injector first). docs/host-layer.md ("Queues and sessions") tells how
// each is carried out on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/host.h"

namespace host {

// ---- Queues ----
using QueueHandle = uint32_t;  // process-local; 0 = none

// The longest queue name, "\queues\" included (a name's letters are taken
// without regard to case: "\QUEUES\RUNKELF.QUE" is "\queues\runkelf.que").
inline constexpr size_t QUEUE_NAME_MAX = 40;
// The most data one element carries.
inline constexpr uint32_t QUEUE_ELEMENT_DATA_MAX = 4096;

// Creates the queue name (first-in first-out) and holds it until it is
// closed or its holder ends, killed or not. ERROR_INVALID_NAME for a name
// that is not "\queues\..." or is longer than QUEUE_NAME_MAX;
// ERROR_QUE_DUPLICATE while a queue of that name is held, in this or any
// other process of the machine.
[[nodiscard]] Status QueueCreate(const char* name, QueueHandle* out);

// Writes an element to the queue held under name, from any process of the
// machine. ERROR_INVALID_NAME as QueueCreate; ERROR_QUE_NAME_NOT_EXIST when
// no one holds the queue; ERROR_INVALID_PARAMETER for more data than
// QUEUE_ELEMENT_DATA_MAX (or data null with a length).
[[nodiscard]] Status QueueWrite(const char* name, uint32_t requestCode, const void* data, uint32_t dataLength);

// One element read from a queue. data (dataLength bytes, may be null) is
// the reader's until QueueReleaseElement.
struct QueueElement {
    uint32_t requestCode = 0;  // 0: the session that reports to this queue has ended
    uint32_t dataLength = 0;
    void* data = nullptr;
};
// Takes the oldest element, waiting for one without limit.
// ERROR_INVALID_HANDLE for a handle that is not an open queue, also when it
// is closed while the read waits; then the caller stops waiting.
[[nodiscard]] Status QueueRead(QueueHandle queue, QueueElement* out);
// Gives back an element's data (not subject to faults).
void QueueReleaseElement(QueueElement* element);
// Not subject to faults; afterwards the name is free again.
Status QueueClose(QueueHandle queue);

// ---- Sessions ----
// The start record, 60 bytes, fields in their order. A pointer field holds
// a 32-bit address of this platform's selector table (Register16BitBuffer,
// host.h): the caller registers each text it names and gives the record the
// address it got; 0 is a null pointer.
struct SessionStartRecord {
    uint16_t Length;         // 60
    uint16_t Related;        // 1: a child session of the caller
    uint16_t FgBg;           // 0: foreground
    uint16_t TraceOpt;       // 0
    uint32_t PgmTitle;       // the session's title
    uint32_t PgmName;        // the program, a DOS-style path
    uint32_t PgmInputs;      // its command line
    uint32_t TermQ;          // the termination queue's name
    uint32_t Environment;    // 0: none given
    uint16_t InheritOpt;     // 0: from the shell
    uint16_t SessionType;    // 4: full-screen DOS session
    uint32_t IconFile;       // 0
    uint32_t PgmHandle;      // 0
    uint8_t Reserved40[20];  // control, position, size, reserved, object buffer and its length: 0
};
static_assert(sizeof(SessionStartRecord) == 60, "the session start record is 60 bytes");
static_assert(offsetof(SessionStartRecord, PgmTitle) == 8);
static_assert(offsetof(SessionStartRecord, Environment) == 24);
static_assert(offsetof(SessionStartRecord, InheritOpt) == 28);
static_assert(offsetof(SessionStartRecord, SessionType) == 30);
static_assert(offsetof(SessionStartRecord, IconFile) == 32);
static_assert(offsetof(SessionStartRecord, PgmHandle) == 36);

// The host's answer for a session started but not in the foreground: it
// counts as started.
inline constexpr Status ERROR_SMG_START_IN_BACKGROUND = 457;

// Starts the session the record describes. 0, or
// ERROR_SMG_START_IN_BACKGROUND (when the host does so is in
// docs/host-layer.md), or the error that kept it from starting:
// ERROR_INVALID_PARAMETER for a record other than the one the library
// fills (Length 60, Related 1, FgBg 0 or 1, TraceOpt 0, SessionType 4,
// Environment 0, a program named) or a pointer naming no registered text;
// ERROR_QUE_NAME_NOT_EXIST when TermQ names a queue no one holds; the error
// of the program's file (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND...);
// ERROR_BAD_FORMAT for a file that is not a DOS program image
// (core/host/dos_program.h); ERROR_FILE_NOT_FOUND when the native program
// the image names is not along the module path. The program runs as a
// child process with PgmInputs as its command line; when it ends, an
// element of request code 0 with a SessionEndData goes to TermQ (a TermQ of
// 0: no report). sessionId and processId may be null.
[[nodiscard]] Status SessionStart(const SessionStartRecord* record, uint32_t* sessionId, uint32_t* processId);

// The screen hook: a front end drawing on the caller's terminal is told
// when a foreground session takes it and when it has given it back.
// SCREEN_TO_SESSION comes on the thread that starts the session, just before
// its program starts, only for a session asked for in the foreground while
// the caller owns its terminal (the start's answer 0). SCREEN_BACK comes once
// that program has ended, on the watcher thread before the end is written to
// the termination queue, or on the starting thread when the program did not
// start after all (the start then fails). SCREEN_BACK goes to the hook that
// was told SCREEN_TO_SESSION, also when another was set meanwhile or the
// hook was taken away: its context must outlive the session. One hook per
// process; null takes it away. The hook must not start a session. The
// numbers are those of koralind_host.h, which this layer cannot include.
inline constexpr uint32_t SCREEN_TO_SESSION = 1;
inline constexpr uint32_t SCREEN_BACK = 2;
using ScreenHook = void (*)(void* context, uint32_t event);
void SetScreenHook(ScreenHook hook, void* context);

// The data of the element that reports a session's end.
struct SessionEndData {
    uint32_t sessionId = 0;
    uint32_t resultCode = 0;  // the program's exit status; 0xFFFF when killed by a signal
};
static_assert(sizeof(SessionEndData) == 8);

// Every SessionStart of this process that got past the fault check, oldest
// first, for tests: the record, the texts its pointers named, the Linux
// path of the program's file, the native program run (empty when none),
// the result and the child's process id (0 when none started). The last
// SESSION_LOG_MAX are kept.
struct SessionLogRecord {
    SessionStartRecord record{};
    std::string title;
    std::string program;
    std::string inputs;
    std::string termQueue;
    std::string programFile;
    std::string nativeProgram;
    Status result = 0;
    uint32_t processId = 0;
};
inline constexpr size_t SESSION_LOG_MAX = 64;
std::vector<SessionLogRecord> SessionLog();
void SessionLogClear();

}  // namespace host
