// The host-service interface: every operation the library needs from the
// system it runs on, grouped by role. The library never calls Linux directly;
// each operation here first asks the fault injector (faults.h) whether this
// call should fail, then runs the Linux implementation (linux_*.cpp).
// Releasing operations (frees, closes, mutex release) and pure address
// look-ups are not subject to faults: no caller could act on their failure.
//
// Results are host error numbers (errors.h): 0 for success. The display-driver
// role reports success as true, as the driver interface does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/errors.h"
#include "koralind_driver.h"

namespace host {

// ---- Roles, for fault injection and diagnostics ----
enum class Role : uint8_t {
    PrivateMemory,
    SharedMemory,
    SubAllocHeap,
    SharedMutex,
    Files,
    PathSearch,
    HostValues,
    Modules,
    Threads,
    SixteenBit,
    DisplayDriver,
    Strings,
    Environment,
    WindowSystem,  // windows, messages, dialogs, message boxes, strings with an anchor (host_winsys.h)
    HelpManager,
    UserProfile,
    Sessions,  // named queues and DOS sessions (host_sessions.h)
    Any,  // not a role of a host call: every role, in fault rules and call counts
};
// The roles a host call can have (those before Role::Any).
inline constexpr size_t ROLE_COUNT = static_cast<size_t>(Role::Any);
const char* RoleName(Role role);

// ---- Private memory (process-local, committed, read/write) ----
[[nodiscard]] Status PrivateAlloc(uint32_t size, void** out);
Status PrivateFree(void* block);

// ---- Shared memory: blocks carved from the machine's segment ----
// A block is named by its offset from the segment's base; offsets are the
// same in every process, addresses are not. 0 is never a valid block.
using ShmOffset = uint32_t;
enum class Commit : uint8_t { Now, OnFirstTouch };
[[nodiscard]] Status SharedAlloc(uint32_t size, Commit commit, ShmOffset* out);
[[nodiscard]] Status SharedGainAccess(ShmOffset block);
Status SharedFree(ShmOffset block);
// This process's mapping of the machine's segment, written only by the
// loader (all zero while not attached). The two conversions below run for
// every link the parser follows, so they are inline.
struct SegmentView {
    uint8_t* base;
    uint32_t size;
    uint8_t* dataArea;
};
extern SegmentView segmentView;
// Address of an offset in this process's mapping (nullptr for 0).
inline void* SharedAddress(ShmOffset offset) {
    return offset == 0 || offset >= segmentView.size ? nullptr : segmentView.base + offset;
}
// Offset of an address inside the mapping (0 for nullptr).
inline ShmOffset SharedOffsetOf(const void* address) {
    auto* byte = static_cast<const uint8_t*>(address);
    if (!byte || byte < segmentView.base || byte >= segmentView.base + segmentView.size) return 0;
    return static_cast<ShmOffset>(byte - segmentView.base);
}

// ---- Sub-allocation heap over a shared block ----
// The heap's bookkeeping lives in the segment header, so the whole region is
// usable. A heap is identified by its region's offset.
[[nodiscard]] Status SubAllocCreate(ShmOffset region, uint32_t size);
[[nodiscard]] Status SubAlloc(ShmOffset region, uint32_t size, ShmOffset* out);

// ---- Shared mutex: process-shared, recursive, robust ----
using MutexHandle = uint32_t;  // same value in every process; 0 = none
[[nodiscard]] Status MutexCreate(MutexHandle* out);
[[nodiscard]] Status MutexOpen(MutexHandle handle);
// Waits without limit. A dead previous owner is repaired here: the caller
// gets the mutex and 0.
[[nodiscard]] Status MutexRequest(MutexHandle handle);
Status MutexRelease(MutexHandle handle);
Status MutexClose(MutexHandle handle);
// True when the calling thread holds the mutex (for assertions and detach).
bool MutexHeldByCaller(MutexHandle handle);

// ---- Files ----
enum class OpenMode : uint8_t {
    ExistingReadDenyWrite,           // existing only, read, sequential, others may not write
    OpenOrCreateReadWriteDenyWrite,  // open or create, read and write, others may not write
    CreateOrReplaceWriteDenyWrite,   // create or replace, write only, sequential, others may not write
};
enum class SeekTo : uint8_t { Start, End, OneBeforeEnd };
struct File {
    int descriptor = -1;
    bool IsOpen() const { return descriptor >= 0; }
};
// "Others may not write" is an advisory lock: a second writer of the same
// file, in this or another process, gets ERROR_SHARING_VIOLATION.
[[nodiscard]] Status FileOpen(const char* path, OpenMode mode, File* out);
// FileOpen, but a lock held by another is waited for, polling, up to waitMs
// milliseconds; then ERROR_SHARING_VIOLATION. For the library's own opens
// under ConfigMutex, reads as well as writes: a process killed while it
// writes a file ("video.cfg.new", an append to "private.dif", a ".err"
// line) hands the mutex on before the kernel has closed its files, so its
// lock outlives it briefly. One call of the role, however many times it
// polls.
[[nodiscard]] Status FileOpenWhenFree(const char* path, OpenMode mode, uint32_t waitMs, File* out);
// How long the library's own opens under ConfigMutex wait so.
inline constexpr uint32_t LOCK_WAIT_MS = 2000;
// Position after the move; OneBeforeEnd on an empty file gives 0.
[[nodiscard]] Status FileSeek(File file, SeekTo where, uint32_t* position);
[[nodiscard]] Status FileRead(File file, void* buffer, uint32_t size, uint32_t* got);
[[nodiscard]] Status FileWrite(File file, const void* data, uint32_t size, uint32_t* written);
[[nodiscard]] Status FileFlush(File file);
// Cuts the file to size bytes, or extends it with zeros; the position stays.
[[nodiscard]] Status FileSetSize(File file, uint32_t size);
Status FileClose(File* file);  // sets descriptor to -1
[[nodiscard]] Status FileExists(const char* path, bool* exists);
// What a rename carries over from the file it replaces.
enum class RenameKeeps : uint8_t {
    Nothing,
    // The permission bits of the file replaced, when to is a regular file,
    // go to the file renamed before it takes to's place, so a replacement
    // changes the bytes only. A to that does not exist keeps nothing.
    TargetPermissions,
};
// Replaces an existing to.
[[nodiscard]] Status FileRename(const char* from, const char* to, RenameKeeps keeps = RenameKeeps::Nothing);
Status FileDelete(const char* path);
// The longest path FileResolveLink gives, its terminator included.
inline constexpr uint32_t HOST_PATH_SIZE = 4096;
// The file a write to path reaches: path itself when it is not a symbolic
// link (unchanged, as the caller gave it); otherwise the file the link
// names, through a chain of links to its end, also when that end does not
// exist (a dangling link names the file a write would create). A relative
// target is taken from its link's directory. The result is a path the host
// layer takes, so a file beside it can be named by adding to it.
// ERROR_BUFFER_OVERFLOW when it does not fit size, ERROR_PATH_NOT_FOUND for
// a chain that loops.
[[nodiscard]] Status FileResolveLink(const char* path, char* result, uint32_t size);

// ---- Path search ----
enum class SearchIn : uint8_t { EnvironmentVariable, CurrentDirectory };
// Finds fileName in the directories listed by the environment variable
// variable (':'-separated), or in the current directory, and puts the full
// path into result. ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_BUFFER_OVERFLOW when the path does not fit resultSize.
[[nodiscard]] Status SearchPath(SearchIn where, const char* variable, const char* fileName, char* result,
                                uint32_t resultSize);
// The directories that SearchPath(EnvironmentVariable, variable, ...) goes
// through, in order, each as the search takes it: empty entries dropped, a
// relative one taken from the current directory, "." and ".." segments
// tidied away lexically. Empty when the variable is unset.
std::vector<std::string> SearchDirectories(const char* variable);

// ---- Environment (process env first, then the machine description's) ----
[[nodiscard]] Status GetEnvironment(const char* name, const char** value);

// ---- Host values ----
[[nodiscard]] Status QueryHostVersion(uint32_t* major, uint32_t* minor);
[[nodiscard]] Status QueryBootDrive(uint32_t* drive);  // 1 = A

// ---- Modules ----
using ModuleHandle = uint32_t;  // process-local; 0 = none
// failName (may be null) receives the name of the module that failed to load.
[[nodiscard]] Status ModuleLoad(const char* name, char* failName, uint32_t failNameSize, ModuleHandle* out);
// 0 when the module is loaded in the system (machine description) or in this
// process; ERROR_MOD_NOT_FOUND otherwise. Never loads anything.
[[nodiscard]] Status ModuleQueryLoaded(const char* name, ModuleHandle* out);
[[nodiscard]] Status ModuleEntryByName(ModuleHandle module, const char* name, void** out);
[[nodiscard]] Status ModuleEntryByOrdinal(ModuleHandle module, uint32_t ordinal, void** out);
Status ModuleRelease(ModuleHandle module);
// The file a loaded resource module was read from ("<NAME>.res"), for the
// window system, which takes the module's dialogs from the same file. 0, or
// ERROR_INVALID_HANDLE when the handle is not a loaded resource module, or
// ERROR_BUFFER_OVERFLOW when the path does not fit size.
[[nodiscard]] Status ModuleResourceFile(ModuleHandle module, char* path, uint32_t size);

// ---- Resource strings ----
// Loads string id of a resource module into buffer (at most size - 1 bytes
// and a terminator). The length, 0 when not loaded.
uint32_t LoadString(ModuleHandle module, uint32_t id, char* buffer, uint32_t size);

// ---- Threads ----
using ThreadRoutine = void (*)(uint32_t argument);
using ThreadId = uint64_t;
// Starts at once; a stack of at least 64 KiB is given (the minimum chosen for
// this platform). A routine that ends by an exception ends its thread only.
[[nodiscard]] Status ThreadStart(ThreadRoutine routine, uint32_t argument, ThreadId* out);
[[noreturn]] void ThreadEnd();
// Waits for a thread started here (for orderly tests and shut-down).
Status ThreadJoin(ThreadId thread);

// ---- 16-bit callers ----
// A selector table maps 16:16 addresses (selector in the high word) to flat
// ones. Callers register the buffers they pass; zero stays zero.
[[nodiscard]] Status Register16BitBuffer(void* flat, uint32_t size, uint32_t* address16);
Status Unregister16BitBuffer(uint32_t address16);
// The flat address of the size bytes at address16. They must all lie inside
// the registered buffer (size 0: the offset itself must), as the segment's
// limit would demand, or the result is ERROR_INVALID_PARAMETER.
[[nodiscard]] Status FlatFrom16Bit(uint32_t address16, uint32_t size, void** flat);

// ---- Display driver (true = done) ----
bool DriverQueryName(char* buffer, uint32_t size);
// Fills as much of the DriverResolutionHeader-plus-records list as *size
// holds; *size becomes the bytes filled.
bool DriverQueryResolutions(const char* driverName, void* buffer, uint32_t* size);
bool DriverQueryDefaultResolution(DriverResolution* out);     // option 0
bool DriverSetDefaultResolution(const DriverResolution* in);  // option 32
// The display device's width and height in pels and its number of colours
// (the desktop's device: the machine has one).
bool DriverQueryDevice(uint32_t* width, uint32_t* height, uint32_t* colors);

// The desktop window's presentation space and its device, through which the
// driver's escapes go. Both handles are process-local, nonzero, never reused
// in the process, and valid until the space is released. A machine without a
// display driver has no presentation space. Releasing is not subject to
// faults (no caller could act on its failure, and the handle would be lost);
// false only for a handle that is not an open space.
using PresentationSpace = uint32_t;
using DeviceHandle = uint32_t;
bool DriverOpenPresentationSpace(PresentationSpace* out);
bool DriverQuerySpaceDevice(PresentationSpace space, DeviceHandle* out);
bool DriverReleasePresentationSpace(PresentationSpace space);

// Results of DriverEscape.
inline constexpr int32_t ESCAPE_DONE = 1;
// Known and well formed, but not done: a capability the driver does not
// have, a buffer handle that does not map with the size needed, a value the
// capability does not take, a value that could not be kept, or an output
// buffer too small for 40010's count.
inline constexpr int32_t ESCAPE_NOT_DONE = 0;
// Not carried out at all: an injected fault, a device handle that is not
// open, an escape code the driver does not have, or an input or output that
// is missing or not the escape's size.
inline constexpr int32_t ESCAPE_ERROR = -1;
// Sends escape code to device. inData holds inSize bytes; *outSize is the
// room at outData going in and the bytes written coming out (0 for escapes
// that write nothing; outSize and outData may then be null). The escapes are
// ESC_LIST_CAPABILITIES, ESC_FILL_CAPABILITY and ESC_APPLY_CAPABILITY of
// koralind_driver.h, from [[display.capabilities]]; 40012 keeps the value in
// the driver state (docs/machine-description.md).
int32_t DriverEscape(DeviceHandle device, uint32_t code, uint32_t inSize, const void* inData, uint32_t* outSize,
                     void* outData);

// Every escape sent in this process, oldest first, for tests and the page
// harness: code, result, a copy of the input (at most one record's worth),
// the output size going in and coming out (0 without one),
// and for 40012 the value the driver read from the current-value buffer
// (empty when it was not read). The last DRIVER_ESCAPE_LOG_MAX are kept.
struct DriverEscapeRecord {
    uint32_t code = 0;
    int32_t result = 0;
    std::vector<uint8_t> input;
    uint32_t outputRoom = 0;     // *outSize going in
    uint32_t outputWritten = 0;  // *outSize coming out
    std::vector<uint8_t> value;
};
inline constexpr size_t DRIVER_ESCAPE_LOG_MAX = 256;
std::vector<DriverEscapeRecord> DriverEscapeLog();
void DriverEscapeLogClear();

}  // namespace host
