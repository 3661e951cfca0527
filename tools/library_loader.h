// Loading libkoralind.so at run time: where krld finds it, and the table of
// entry points it uses. Loading attaches the process to its machine, so the
// caller sets the machine's environment first.
#pragma once

#include <string>

#include "koralind.h"
#include "koralind_host.h"
#include "settings/page_library.h"

namespace krld {

// The library's entry points, looked up once after the load.
struct KoralindApi {
    uint32_t (*QueryNumMonitors)(uint32_t* count) = nullptr;
    uint32_t (*GetAllMonitors)(MonitorData* buffer) = nullptr;
    uint32_t (*AddMonitorData)(const char* path, const MonitorData* monitor) = nullptr;
    uint32_t (*GetCurrentCfg)(AdapterInfo* adapter, MonitorData* monitor) = nullptr;
    uint32_t (*SetCurrentCfg)(const AdapterInfo* adapter, const MonitorData* monitor) = nullptr;
    uint32_t (*GetCurrentDesktopMode)(DesktopModeRecord* record) = nullptr;
    uint32_t (*GetCurrentQEZDesktopMode)(DesktopModeRecord* record) = nullptr;
    // Reached by ordinal through the host's module look-up: it has no name.
    SetCurrentDesktopModeFn SetCurrentDesktopMode = nullptr;
    uint32_t (*QueryDataPaths)(KrldDataPaths* paths) = nullptr;
    uint32_t (*CheckDataFile)(const char* path, uint32_t kind, KrldSyntaxErrorFn report, void* context,
                              uint32_t* errors) = nullptr;
    uint32_t (*ReadConfigFile)(const char* path, AdapterInfo* adapter, MonitorData* monitor, AdapterModeInfo* entries,
                               uint32_t capacity, uint32_t* count, uint16_t* currentModeId) = nullptr;
    // These need no attach: they read only files and the environment.
    uint32_t (*CheckMachineDescription)(const char* path, char* problem, uint32_t problemSize) = nullptr;
    uint32_t (*QueryMachineName)(char* buffer, uint32_t size) = nullptr;
    uint32_t (*QueryErrorName)(uint32_t code, char* buffer, uint32_t size) = nullptr;
    uint32_t (*QuerySearchPath)(char* buffer, uint32_t size) = nullptr;
    uint32_t (*CheckMonitorName)(const char* name) = nullptr;
    // The window system's table; null when its module cannot be loaded.
    const KrldWindowSystemApi* (*QueryWindowSystem)(void) = nullptr;
    // The Screen page's lists and why (krld screen).
    uint32_t (*QueryScreenLists)(KrldScreenLists* lists) = nullptr;
    uint32_t (*ExplainScreenLists)(KrldScreenReason* reasons, uint32_t capacity, uint32_t* count) = nullptr;
    // The display driver's capabilities, through the escapes the Screen page
    // sends.
    uint32_t (*QueryCapabilities)(void* buffer, uint32_t size, uint32_t* count, uint32_t* needed) = nullptr;
    uint32_t (*ApplyCapability)(const char* name, const void* value, uint32_t valueSize,
                                int32_t* escapeResult) = nullptr;
    // The adapter-data refresh decision for one monitor (krld refresh-check).
    uint32_t (*ExplainAdapterRefresh)(uint32_t monitorIndex, KrldRefreshCheck* check) = nullptr;
    // Reached by ordinal, as SetCurrentDesktopMode. A library without it
    // still loads: only `refresh-check --run` needs it, and says so; the
    // host's answer to the look-up is kept for that message.
    CheckAdapterRefreshFn CheckAdapterRefresh = nullptr;
    uint32_t CheckAdapterRefreshLookUp = 0;
    // What the settings notebook needs to show the pages (krld settings):
    // the page-data queries, QueryResourceFile and the host's module look-up.
    settings::NotebookLibrary pages;
    // Null in a library without it: the notebook then keeps the screen
    // while a DOS session runs.
    void (*SetScreenHook)(KrhScreenHook hook, void* context) = nullptr;
};

// The library file krld loads: KORALIND_LIBRARY when set; else the build's
// library beside the tools directory; else the installed one in the library
// directory next to the program's; else the plain name for the loader's own
// search.
std::string FindLibraryPath();

// Loads the library (which attaches this process to its machine; a refused
// attach ends the process with the library's own message and status 70) and
// looks up every entry point. False with a sentence in *error when the file
// cannot be loaded or lacks an entry point. The library stays loaded for the
// life of the process: its unload detaches from the machine at exit.
bool LoadKoralind(KoralindApi* api, std::string* error);

}  // namespace krld
