// The library's data area: every machine-wide variable, in one record that
// lives in the machine's segment, so every attached process sees the same
// bytes. Links and table bases are ShmPtr offsets. Unless a field says
// otherwise it is written only with ConfigMutex held.
//
// Process-local state (text buffers, module handles, entry points) is in
// ProcessState below, never in the segment.
#pragma once

#include <cstdint>

#include "core/host/host.h"
#include "core/host/machine.h"
#include "core/shm_ptr.h"
#include "koralind.h"
#include "koralind_ravqprof.h"

// CurrentConfig.Flags
inline constexpr uint32_t CFG_PRESENT = 1;     // a configuration with a named monitor is present
inline constexpr uint32_t CFG_FILE_FOUND = 4;  // ConfigFilePath is a "video.cfg" a search found

inline constexpr uint32_t SHARED_HEAP_SIZE = 0x30000;  // 196,608 bytes
inline constexpr uint32_t SHARED_HEAP_MIN_CHUNK = 3968;
// The shared block of SharedHeap holds, after the heap's SHARED_HEAP_SIZE
// bytes, the configuration reserve, from which each read of "video.cfg"
// takes its "[Monitor]" nodes afresh, so that no database, however large,
// and no number of re-reads can starve that read, while the database keeps
// the whole heap. The reserve holds 62 sections of a name and ten modes; a
// file as the library writes it has one.
inline constexpr uint32_t SHARED_HEAP_CONFIG_RESERVE = 4 * SHARED_HEAP_MIN_CHUNK;                  // 15,872 bytes
inline constexpr uint32_t SHARED_HEAP_BLOCK_SIZE = SHARED_HEAP_SIZE + SHARED_HEAP_CONFIG_RESERVE;  // 212,480 bytes
inline constexpr uint32_t PATH_BUFFER_SIZE = 256;
inline constexpr uint32_t NO_MONITOR_INDEX = 65535;
inline constexpr uint16_t NO_MODE_ID = 255;
inline constexpr uint32_t MSG_MONITOR_CHANGED = 4096;

struct CurrentConfigRecord {
    uint32_t Flags;       // CFG_PRESENT | CFG_FILE_FOUND
    MonitorData Monitor;  // the configured monitor ("[Monitor]" of "video.cfg")
    AdapterInfo Adapter;  // the adapter as recorded ("[Adapter]")
};
static_assert(sizeof(CurrentConfigRecord) == 620, "CurrentConfig is 620 bytes");
static_assert(offsetof(CurrentConfigRecord, Monitor) == 4);
static_assert(offsetof(CurrentConfigRecord, Adapter) == 212);

// The DIF parse list, in SharedHeap, never freed one node at a time.
struct ModeNode {
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t VerticalRefresh;
    uint8_t HorizontalRefresh;
    uint8_t VPolarityPositive;
    uint8_t HPolarityPositive;
    ShmPtr<ModeNode> Next;  // null = end
};
struct MonitorNode {
    char OEMString[128];
    ShmPtr<ModeNode> Modes;    // first mode; null = none
    ShmPtr<MonitorNode> Next;  // null = end
};

// The single machine-wide DIF reader. TextBuffer itself is process memory
// and lives in ProcessState; everything else is here. Used only under
// ConfigMutex, from LoadText until the loader releases the text.
struct ReaderState {
    uint32_t TextLength;
    uint32_t TextPosition;
    uint8_t CurrentChar;  // END_MARKER (monitordb/lexer.h) past the end
    int32_t LineNumber;
    int32_t ColumnNumber;
    char TokenText[256];
    int32_t NumberValue;
};

// AddMonitorData's append in progress, so that whoever takes ConfigMutex
// next can undo what a writer killed in its write left in the file (a part
// of the text, which would swallow the next append's "[Monitor]"). Set
// under ConfigMutex before the text is written, cleared once it is in
// whole or the failed write is undone; the same entry is kept in a journal
// file beside the DIF file for a machine that dies whole
// (monitordb/append_journal.cpp). Found set by a holder of the mutex, it was
// left by a writer that did not finish.
inline constexpr uint32_t APPEND_IDLE = 0;
inline constexpr uint32_t APPEND_WRITING = 1;
struct AppendRecord {
    uint32_t State;                   // APPEND_IDLE or APPEND_WRITING
    uint32_t LengthBefore;            // the file's length before the append
    uint32_t LengthAfter;             // its length with the whole text in
    uint8_t ReplacesLast;             // 1: the text's first byte went over the file's last byte
    uint8_t LastByte;                 // that byte, put back by an undo
    char Path[host::HOST_PATH_SIZE];  // the file, as the caller of AddMonitorData named it
};

// The Screen page, one per machine. Written only by the thread that runs the
// page's dialog procedure, in the process whose registry slot is
// ScreenPageOwner; other processes only read ScreenPageWindow (after
// checking the owner). The buffers the page owns (the driver's resolution
// list, listToRecord, the capability records and pages) and the caller's
// notebookFlag are process memory and live in that process, never here.
struct ScreenPageState {
    uint32_t ready;               // initialisation finished; cleared while a command, a rebuild or destruction runs
    uint32_t inCommand;           // commands 102 and 103 are reselecting the lists
    uint32_t basicModeOnly;       // IsBasicDisplay at initialisation
    int32_t selectedIndex;        // record index of the chosen resolution; -1 none
    int32_t initialIndex;         // record index chosen at initialisation; -1 none
    char itemFormat[260];         // string 1
    char defaultRefreshText[32];  // string 3
    char currentText[260];        // list text of the resolution current at initialisation
    char defaultText[260];        // list text of the driver's default resolution
    uint8_t refreshChosen;        // 255 the default entry; 0 no refresh list built
    uint8_t refreshListed;        // what the last refresh-list build chose
    uint32_t paletteInitial;
    uint32_t capabilityCount;
    uint32_t capabilitiesWindow;  // the capabilities window's frame, a window of the owner; 0 none
};

// The monitor-list Display type page, one per machine. Open is set by the
// page's initialisation and cleared by its destruction; Owner names the
// registry slot of the process whose page it is (-1 none), so that a
// notebook killed with its page up does not keep the page from the machine
// (ForgetDisplayTypePageOfGoneOwner). Busy and Pending are written by the
// page's two threads (the dialog's and its list worker), without
// ConfigMutex.
struct DisplayTypePageState {
    uint32_t DisplayTypePageOpen;
    int32_t DisplayTypePageOwner;
    uint32_t MonitorListBusy;       // the program itself fills or reselects list 3256
    uint32_t MonitorChoicePending;  // a pick waits for the next deactivation
};

// Sizes of the profile page's buffers. A service list is a text whose
// format belongs to the profile service (include/koralind_ravqprof.h).
inline constexpr uint32_t PROFILE_LIST_SIZE = 640;
inline constexpr uint32_t PROFILE_MODEL_LIST_SIZE = 6400;
inline constexpr uint32_t PROFILE_ITEM_SIZE = 80;

// The profile-based Display type page's data, one instance per machine. The
// service's module handle and entry points are addresses of a process and
// live in ProcessState, not here. Written by the page's threads and by the
// page-data query, without ConfigMutex.
struct ProfilePageData {
    uint8_t InstallBlockA[8];
    uint8_t InstallBlockB[128];
    uint8_t ProfileContext[128];
    uint8_t ProfileBlockA[640];
    uint8_t ProfileBlockB[640];
    uint32_t ProfileValid;
    int32_t DisplaySelection[2];  // the selected display's number (-1 none), and a word kept with it
    int32_t DisplayCount;
    char DisplayNumbers[PROFILE_LIST_SIZE];
    char DisplayMonitorIds[PROFILE_LIST_SIZE];
    char DisplayMonitorNames[PROFILE_LIST_SIZE];
    char MonitorIds[PROFILE_MODEL_LIST_SIZE];
    char MonitorNames[PROFILE_MODEL_LIST_SIZE];
    int32_t SavedSelection[2];
    char SavedDisplayNumbers[PROFILE_LIST_SIZE];
    char SavedDisplayMonitorIds[PROFILE_LIST_SIZE];
    char SavedDisplayMonitorNames[PROFILE_LIST_SIZE];
    uint32_t ProfilePageBusy;
};

struct SharedData {
    // Attach (written by the attach routine; attaches and detaches of
    // different processes are serialised by the host's attach lock).
    int32_t AttachCount;
    host::MutexHandle ConfigMutex;

    // SharedHeap and its current chunk (written under ConfigMutex by
    // SharedHeapAlloc; created and released by the attach routine).
    ShmPtr<uint8_t> SharedHeap;
    ShmPtr<uint8_t> SharedHeapCursor;
    uint32_t SharedHeapLeft;
    // The configuration reserve (written under ConfigMutex by
    // SharedHeapAlloc during a read of "video.cfg"; both set to 0 when a read
    // begins): bytes the read has taken, and 1 once a request of the read
    // found the reserve full.
    uint32_t ConfigReserveUsed;
    uint32_t ConfigReserveRanOut;
    // 1 once a request for the database's chunks found its part exhausted.
    uint32_t DatabaseHeapRanOut;

    // Host version probe (first attach only).
    uint32_t PaletteAwareSupported;
    uint32_t NewerHost;

    // Monitor database (start-up only; read without the mutex afterwards,
    // except the spare slot of MonitorTable, written under the mutex).
    ShmPtr<MonitorData> MonitorTable;
    uint32_t MonitorCount;
    ShmPtr<MonitorNode> MonitorList;

    // Adapter (created once by the first successful QueryAdapterModes;
    // AdapterModeCount is published after the table is filled).
    ShmPtr<AdapterModeInfo> AdapterModeTable;
    uint32_t AdapterModeCount;
    ShmPtr<AdapterInfo> SharedAdapterInfo;

    // The current configuration.
    ShmPtr<AdapterModeInfo> ConfiguredModeTable;
    uint32_t ConfiguredModeCount;
    uint32_t ConfiguredModeCapacity;
    uint16_t CurrentModeId;           // initial 255
    uint32_t ConfiguredMonitorIndex;  // initial 65535
    uint32_t SelectedMonitorIndex;    // initial 65535
    char MonitorDifPath[PATH_BUFFER_SIZE];
    char PrivateDifPath[PATH_BUFFER_SIZE];
    char ConfigFilePath[PATH_BUFFER_SIZE];
    CurrentConfigRecord CurrentConfig;
    // 1 when the last load of "video.cfg" ran out of the configuration
    // reserve, so that what CurrentConfig holds of the file's "[Monitor]" is
    // not what the file holds: WriteConfigFile then keeps the file as it is.
    // Set or cleared by every LoadCurrentConfig; cleared by SetCurrentCfg
    // when it stores the caller's monitor.
    uint32_t ConfigMonitorLost;
    // 1 when the monitor database filled its part of SharedHeap at start-up,
    // so that monitors of the files are missing from MonitorTable. A
    // configured monitor not found there may then be in "private.dif"
    // already, and is not appended again (each start-up would add it once
    // more). Written by LoadMonitorDatabase only.
    uint32_t MonitorDatabaseFull;

    // The append in progress (written under ConfigMutex by AddMonitorData
    // and by whoever repairs what a killed writer left).
    AppendRecord PendingAppend;

    // The DIF reader.
    ReaderState Reader;

    // Display driver probe (IsBasicDisplay; no lock, same answers each time).
    char DisplayDriverName[260];
    DriverResolutionHeader DriverResolutionList;

    // The Screen page (see ScreenPageState; written by its owner's page
    // thread, without ConfigMutex). ScreenPageWindow is the page's dialog from
    // the end of its initialisation to its destruction, else 0; it names a
    // window of the process in registry slot ScreenPageOwner (-1 none), and
    // no other process takes it for one of its own.
    uint32_t ScreenPageWindow;
    int32_t ScreenPageOwner;
    ScreenPageState ScreenPage;

    // The Display type page in its two forms.
    DisplayTypePageState DisplayTypePage;
    ProfilePageData ProfilePage;
};

// Forgets the Screen page of a process that is no longer attached (a dead
// one detached on its behalf, or one that detaches with its page still up):
// ScreenPageWindow 0, ScreenPageOwner -1, ready 0, capabilitiesWindow 0, so
// a killed notebook never keeps the page from the machine. Run by every
// detach; a page of a live process is left alone.
void ForgetScreenPageOfGoneOwner();
// The same for the monitor-list Display type page: DisplayTypePageOpen 0 and
// DisplayTypePageOwner -1 when the owner is gone, so the page is offered
// again.
void ForgetDisplayTypePageOfGoneOwner();

// The data area of the machine this process is attached to.
inline SharedData& Shared() { return *static_cast<SharedData*>(host::DataArea()); }

// Sets the initial values of a freshly created data area (all else zero).
void InitialiseSharedData(void* dataArea);
// Changes whenever SharedData's layout does; part of the segment's stamp.
uint64_t SharedDataStamp();

// Per-process state: what cannot be shared between processes.
struct ProcessState {
    uint8_t* TextBuffer = nullptr;          // the DIF reader's loaded text
    host::ModuleHandle ResourceModule = 0;  // KRLDMRI in this process
    host::ModuleHandle PaletteModule = 0;   // ZYNDORA in this process
    uint32_t (*QueryPaletteAware)() = nullptr;
    uint32_t (*SetPaletteAware)(uint32_t value) = nullptr;
    // When set, LogSyntaxError reports each syntax error here instead of
    // appending it to the error log (the file checker).
    void (*SyntaxErrorSink)(void* context, int32_t line, int32_t column) = nullptr;
    void* SyntaxErrorContext = nullptr;
    // Between ConfigReserveBegin and ConfigReserveEnd SharedHeapAlloc takes
    // from the configuration reserve. Kept per process, so that a process
    // killed in the middle of a read leaves no other one taking from it.
    bool HeapFromConfigReserve = false;
    // The profile service RAVQPROF as this process loaded it for the profile
    // page, with its entry points (0 and empty while not loaded).
    host::ModuleHandle ProfileService = 0;
    RavqEntryPoints ProfileEntries{};
};
ProcessState& Process();
