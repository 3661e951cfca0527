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

#include "core/host/host.h"

namespace host {

// ---- Queues ----
using QueueHandle = uint32_t;  // process-local; 0 = none

// Creates the queue name (first-in first-out) and holds it until it is
// closed. ERROR_INVALID_NAME for a name that is not "\queues\..." or is too
// long; a queue of that name held already: its error (documented in
// docs/host-layer.md).
[[nodiscard]] Status QueueCreate(const char* name, QueueHandle* out);

// One element read from a queue. data (dataLength bytes, may be null) is
// the reader's until QueueReleaseElement.
struct QueueElement {
    uint32_t requestCode = 0;  // 0: the session that reports to this queue has ended
    uint32_t dataLength = 0;
    void* data = nullptr;
};
// Takes the oldest element, waiting for one without limit.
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
// docs/host-layer.md), or the error that kept it from starting.
[[nodiscard]] Status SessionStart(const SessionStartRecord* record, uint32_t* sessionId, uint32_t* processId);

}  // namespace host
