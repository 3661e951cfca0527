// The refresh tool's run: KELF.EXE under the DOS command interpreter in a
// child DOS session, waited for on the termination queue; the wait dialog
// 3280 that runs it; and the failure message (string 5 and the error).
#include <cstring>

#include "core/export_guard.h"
#include "core/host/host_sessions.h"
#include "core/host/host_winsys.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/refresh_decision.h"
#include "pages/displaytype/string_anchor.h"

namespace displaytype {

namespace {

constexpr uint32_t RUN_BUFFER_SIZE = 100;
constexpr uint32_t FAILURE_TEXT_SIZE = 100;
constexpr const char TOOL_TEMPLATE[] = "?:\\QEZ\\KELF.EXE";
constexpr const char INTERPRETER_TEMPLATE[] = "?:\\QEZ\\BRUNK\\COMMAND.COM";
constexpr const char TOOL_NAME[] = "KELF.EXE";
constexpr const char INTERPRETER_NAME[] = "COMMAND.COM";
constexpr const char SESSION_TITLE[] = "KELF.EXE";
constexpr const char TERMINATION_QUEUE[] = "\\queues\\runkelf.que";
constexpr uint16_t SESSION_CHILD = 1;
constexpr uint16_t SESSION_FULL_SCREEN_DOS = 4;

// The four buffers of one run, cleared before use.
struct RunBuffers {
    char commandLine[RUN_BUFFER_SIZE];
    char toolPath[RUN_BUFFER_SIZE];
    char interpreterPath[RUN_BUFFER_SIZE];
    host::SessionStartRecord start;
};

// The template with its "?" made the boot drive's letter; when no file is
// there, the name found along "PATH" instead. 0 or the search's error.
host::Status LocateProgram(const char* pathTemplate, const char* name, uint32_t bootDrive, char* path) {
    std::memcpy(path, pathTemplate, std::strlen(pathTemplate) + 1);
    path[0] = static_cast<char>('A' + bootDrive - 1);
    bool exists = false;
    if (host::FileExists(path, &exists) == host::NO_ERROR && exists) return host::NO_ERROR;
    return host::SearchPath(host::SearchIn::EnvironmentVariable, "PATH", name, path, RUN_BUFFER_SIZE);
}

// Appends text to the command line; false when it would not fit with its
// terminator (the line is then left as it was).
bool Append(char* line, size_t* length, const char* text) {
    const size_t more = std::strlen(text);
    if (*length + more + 1 > RUN_BUFFER_SIZE) return false;
    std::memcpy(line + *length, text, more + 1);
    *length += more;
    return true;
}

// "/C <tool> ON REFRESH r640 r800 r1024 r1280 r1600". A tool path too long
// for the 100 bytes is ERROR_BUFFER_OVERFLOW: a cut line would run
// something else.
host::Status BuildCommandLine(const char* toolPath, char* line) {
    const SharedData& shared = Shared();
    if (shared.SelectedMonitorIndex >= shared.MonitorCount || !shared.MonitorTable)
        return host::ERROR_INVALID_PARAMETER;
    const MonitorData& monitor = shared.MonitorTable[shared.SelectedMonitorIndex];
    size_t length = 0;
    bool fits = Append(line, &length, "/C ") && Append(line, &length, toolPath) && Append(line, &length, " ON REFRESH");
    for (const StandardResolution& standard : StandardResolutions) {
        char argument[4];
        FormatToolRefresh(monitor, standard.width, argument);
        fits = fits && Append(line, &length, " ") && Append(line, &length, argument);
    }
    return fits ? host::NO_ERROR : host::ERROR_BUFFER_OVERFLOW;
}

// The start record's texts as this platform's 32-bit addresses, registered
// for the run and given back after it.
class RegisteredTexts {
public:
    ~RegisteredTexts() {
        for (uint32_t i = 0; i < count_; ++i) (void)host::Unregister16BitBuffer(addresses_[i]);
    }
    host::Status Register(char* text, uint32_t size, uint32_t* address) {
        const host::Status status = host::Register16BitBuffer(text, size, address);
        if (status == host::NO_ERROR) addresses_[count_++] = *address;
        return status;
    }

private:
    uint32_t addresses_[4] = {};
    uint32_t count_ = 0;
};

// Waits for the session's end: elements until a read fails or one with
// request code 0 (the session has ended) arrives; each element's data is
// given back before the next is read.
void WaitForSessionEnd(host::QueueHandle queue) {
    for (;;) {
        host::QueueElement element;
        if (host::QueueRead(queue, &element) != host::NO_ERROR) return;
        const bool ended = element.requestCode == 0;
        host::QueueReleaseElement(&element);
        if (ended) return;
    }
}

// Fills the start record, creates the queue, starts the session and waits
// for its end. The first error, 0 when the session ran to its end.
host::Status StartAndWait(RunBuffers& run) {
    char title[sizeof SESSION_TITLE];
    char queueName[sizeof TERMINATION_QUEUE];
    std::memcpy(title, SESSION_TITLE, sizeof title);
    std::memcpy(queueName, TERMINATION_QUEUE, sizeof queueName);

    host::SessionStartRecord& start = run.start;
    start.Length = sizeof(host::SessionStartRecord);
    start.Related = SESSION_CHILD;
    start.FgBg = 0;
    start.TraceOpt = 0;
    start.InheritOpt = 0;
    start.SessionType = SESSION_FULL_SCREEN_DOS;
    RegisteredTexts texts;
    if (host::Status status = texts.Register(title, sizeof title, &start.PgmTitle)) return status;
    if (host::Status status = texts.Register(run.interpreterPath, RUN_BUFFER_SIZE, &start.PgmName)) return status;
    if (host::Status status = texts.Register(run.commandLine, RUN_BUFFER_SIZE, &start.PgmInputs)) return status;
    if (host::Status status = texts.Register(queueName, sizeof queueName, &start.TermQ)) return status;

    host::QueueHandle queue = 0;
    if (host::Status status = host::QueueCreate(TERMINATION_QUEUE, &queue)) return status;
    uint32_t sessionId = 0;
    uint32_t processId = 0;
    host::Status status = host::SessionStart(&start, &sessionId, &processId);
    if (status == host::ERROR_SMG_START_IN_BACKGROUND) status = host::NO_ERROR;
    if (status == host::NO_ERROR) WaitForSessionEnd(queue);
    (void)host::QueueClose(queue);
    return status;
}

// Appends the error in decimal to text, cutting the text (never the number,
// never inside a character of several bytes) so both fit size bytes with
// the terminator.
void AppendErrorNumber(char* text, uint32_t size, host::Status error) {
    char digits[11];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0);
    size_t length = std::strlen(text);
    if (length + count + 1 > size) {
        length = size - count - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    for (uint32_t i = 0; i < count; ++i) text[length + i] = digits[count - 1 - i];
    text[length + count] = '\0';
}

void ShowFailure(host::Status error) {
    char text[FAILURE_TEXT_SIZE] = "";
    if (LoadResourceModule() != host::NO_ERROR) return;
    if (host::winsys::LoadString(StringAnchor(), Process().ResourceModule, STRING_REFRESH_FAILED, text, sizeof text) ==
        0)
        return;
    AppendErrorNumber(text, sizeof text, error);
    (void)host::winsys::MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, text, nullptr, 0,
                                   KRLD_MB_OK | KRLD_MB_ERROR | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE);
}

}  // namespace

host::Status RunRefreshTool(uint32_t report) {
    RunBuffers run;
    std::memset(&run, 0, sizeof run);
    uint32_t bootDrive = 0;
    host::Status error = host::QueryBootDrive(&bootDrive);
    if (error == host::NO_ERROR && (bootDrive < 1 || bootDrive > 26)) error = host::ERROR_INVALID_PARAMETER;
    if (error == host::NO_ERROR)
        error = LocateProgram(INTERPRETER_TEMPLATE, INTERPRETER_NAME, bootDrive, run.interpreterPath);
    if (error == host::NO_ERROR) error = LocateProgram(TOOL_TEMPLATE, TOOL_NAME, bootDrive, run.toolPath);
    if (error == host::NO_ERROR) error = BuildCommandLine(run.toolPath, run.commandLine);
    if (error == host::NO_ERROR) error = StartAndWait(run);
    if (report != 0 && error != host::NO_ERROR) ShowFailure(error);
    return error;
}

namespace {

KrldResult RefreshToolDispatch(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_INIT_DIALOG:
            // The run starts from the queue, so the dialog shows first.
            CentreDialog(window, reinterpret_cast<const DialogCreationRecord*>(second));
            (void)host::winsys::PostMessage(window, MSG_RUN_TOOL, 0, 0);
            return 0;
        case MSG_RUN_TOOL:
            // The dialog ends after the run whatever the run met.
            (void)GuardExport(EXPORT_FAILED_FOR_MEMORY, [] { return RunRefreshTool(1); });
            (void)host::winsys::PostMessage(window, MSG_TOOL_DONE, 0, 0);
            return 0;
        case MSG_TOOL_DONE:
            (void)host::winsys::DismissDialog(window, static_cast<uint32_t>(first & 0xFFFF));
            return 0;
        case KRLD_MSG_CLOSE:
            // Not while the tool runs.
            return 0;
        default:
            return host::winsys::DefaultDialogProc(window, message, first, second);
    }
}

}  // namespace

KrldResult RefreshToolDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Nothing thrown may reach the window system, which is C.
    try {
        return RefreshToolDispatch(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace displaytype
