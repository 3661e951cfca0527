// Sessions: a DOS session is a child process. The start record's program,
// a DOS-style path through the drive map, is a DOS program image
// (dos_program.h) naming the native program to run; the record's inputs
// are its command line. A watcher thread waits for the child and reports
// its end to the termination queue as an element of request code 0.
//
// A foreground session takes the caller's terminal, so it can only start
// in the foreground when the caller has one and is its foreground process
// group; otherwise it starts in the background and the answer is
// ERROR_SMG_START_IN_BACKGROUND. Either way the child shares the caller's
// standard files.
//
// A front end drawing on that terminal is told, by the screen hook, when a
// foreground session takes it and when the session has given it back.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/host/dos_program.h"
#include "core/host/faults.h"
#include "core/host/host_sessions.h"
#include "core/host/linux_internal.h"
#include "core/host/machine_description.h"

namespace host {

namespace {

constexpr uint16_t RECORD_LENGTH = 60;
constexpr uint16_t RELATED_CHILD = 1;
constexpr uint16_t FOREGROUND = 0;
constexpr uint16_t BACKGROUND = 1;
constexpr uint16_t FULL_SCREEN_DOS = 4;
constexpr uint32_t KILLED_RESULT = 0xFFFF;

struct Log {
    std::mutex lock;
    std::deque<SessionLogRecord> records;
};

Log& TheLog() {
    static Log& log = *new Log;  // a watcher may still run while the process exits
    return log;
}

// A record that cannot be kept for want of memory is dropped: the log only
// tells, and the session's start stands.
void Record(const SessionLogRecord& entry) {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    try {
        log.records.push_back(entry);
    } catch (const std::bad_alloc&) {
        return;
    }
    while (log.records.size() > SESSION_LOG_MAX) log.records.pop_front();
}

std::atomic<uint32_t> lastSessionId{0};

struct ScreenHookSlot {
    std::mutex lock;
    ScreenHook hook = nullptr;  // both written by SetScreenHook under lock
    void* context = nullptr;
};

ScreenHookSlot& TheScreenHook() {
    static ScreenHookSlot& slot = *new ScreenHookSlot;  // a watcher may still run while the process exits
    return slot;
}

// The hook a session told that it takes the screen: that one alone is told
// the screen is back, whatever was set meanwhile. It is called without the
// lock, so a hook may set the hook.
struct ScreenTold {
    ScreenHook hook = nullptr;
    void* context = nullptr;
    void Back() const {
        if (hook) hook(context, SCREEN_BACK);
    }
};

ScreenTold TellScreenToSession() {
    ScreenTold told;
    {
        ScreenHookSlot& slot = TheScreenHook();
        std::lock_guard<std::mutex> guard(slot.lock);
        told.hook = slot.hook;
        told.context = slot.context;
    }
    if (told.hook) told.hook(told.context, SCREEN_TO_SESSION);
    return told;
}

// Whether this process is the foreground of a terminal on its standard input.
bool OwnsTerminal() {
    if (!isatty(STDIN_FILENO)) return false;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground >= 0 && foreground == getpgrp();
}

// Waits for the child, then gives the screen back (to a hook told it went
// to the session), then tells the termination queue (descriptor -1: no
// queue) and lets the descriptor go: a reader of the queue finds the screen
// given back.
void Watch(pid_t child, int queue, uint32_t sessionId, ScreenTold screen) {
    int status = 0;
    pid_t ended = -1;
    // A caller that ignores SIGCHLD has its children reaped by the kernel;
    // the wait then lasts until they are all gone and fails with ECHILD, so
    // the end is never told before the child's.
    do {
        ended = waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    screen.Back();
    SessionEndData end;
    end.sessionId = sessionId;
    end.resultCode = ended == child && WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : KILLED_RESULT;
    if (queue >= 0) {
        // A queue closed meanwhile has no one to tell.
        (void)internal::SendElement(queue, 0, &end, sizeof end);
        close(queue);
    }
}

Status ReadTexts(const SessionStartRecord& record, SessionLogRecord* entry) {
    const struct {
        uint32_t address;
        std::string* text;
    } fields[] = {{record.PgmTitle, &entry->title},
                  {record.PgmName, &entry->program},
                  {record.PgmInputs, &entry->inputs},
                  {record.TermQ, &entry->termQueue}};
    for (const auto& field : fields) {
        if (internal::TextFrom16Bit(field.address, field.text) != NO_ERROR) return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

Status Start(const SessionStartRecord* given, SessionLogRecord* entry, uint32_t* sessionId, uint32_t* processId) {
    if (given == nullptr) return ERROR_INVALID_PARAMETER;
    entry->record = *given;
    const SessionStartRecord& record = entry->record;
    if (record.Length != RECORD_LENGTH || record.Related != RELATED_CHILD ||
        (record.FgBg != FOREGROUND && record.FgBg != BACKGROUND) || record.TraceOpt != 0 ||
        record.SessionType != FULL_SCREEN_DOS || record.Environment != 0 || record.PgmName == 0)
        return ERROR_INVALID_PARAMETER;
    if (Status status = ReadTexts(record, entry)) return status;
    if (entry->program.empty()) return ERROR_INVALID_PARAMETER;

    entry->programFile = ResolveHostPath(entry->program);
    std::string native;
    if (Status status = ReadDosProgramImage(entry->programFile, &native)) return status;
    if (Status status = FindNativeProgram(native, internal::ModuleDirectories(), &entry->nativeProgram)) return status;

    int queue = -1;
    if (record.TermQ != 0) {
        if (Status status = internal::ConnectToQueue(entry->termQueue.c_str(), &queue)) return status;
    }
    const Status answer = record.FgBg == FOREGROUND && !OwnsTerminal() ? ERROR_SMG_START_IN_BACKGROUND : NO_ERROR;

    // Only a session that takes the terminal takes the screen.
    ScreenTold screen;
    if (record.FgBg == FOREGROUND && answer == NO_ERROR) screen = TellScreenToSession();

    pid_t child = -1;
    Status spawned = NO_ERROR;
    try {
        spawned = SpawnDosProgram(entry->nativeProgram, entry->program, entry->inputs, &child);
    } catch (const std::bad_alloc&) {
        spawned = ERROR_NOT_ENOUGH_MEMORY;  // before any child was made
    }
    if (spawned != NO_ERROR) {
        screen.Back();
        if (queue >= 0) close(queue);
        return spawned;
    }
    const uint32_t id = ++lastSessionId;
    try {
        std::thread(Watch, child, queue, id, screen).detach();
    } catch (const std::exception&) {
        // No thread (std::system_error) or no memory for it (std::bad_alloc).
        // Without a watcher no end could be told: the session does not start.
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        screen.Back();
        if (queue >= 0) close(queue);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    entry->processId = static_cast<uint32_t>(child);
    if (sessionId) *sessionId = id;
    if (processId) *processId = static_cast<uint32_t>(child);
    return answer;
}

}  // namespace

Status SessionStart(const SessionStartRecord* record, uint32_t* sessionId, uint32_t* processId) {
    if (sessionId) *sessionId = 0;
    if (processId) *processId = 0;
    if (Status fault = FaultCheck(Role::Sessions)) return fault;
    // The texts, paths and the environment are strings: want of memory before
    // the child is made is this answer, never an exception. Once the child
    // runs nothing here throws (Record drops what it cannot keep).
    try {
        SessionLogRecord entry;
        entry.result = Start(record, &entry, sessionId, processId);
        Record(entry);
        return entry.result;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void SetScreenHook(ScreenHook hook, void* context) {
    ScreenHookSlot& slot = TheScreenHook();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.hook = hook;
    slot.context = hook ? context : nullptr;
}

std::vector<SessionLogRecord> SessionLog() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    return {log.records.begin(), log.records.end()};
}

void SessionLogClear() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.records.clear();
}

}  // namespace host
