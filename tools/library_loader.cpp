// Loads libkoralind.so with dlopen and fills the entry-point table: the named
// exports with dlsym, SetCurrentDesktopMode and CheckAdapterRefresh by their
// ordinals through the host's module look-up, as any outside program reaches
// them.
#include "library_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "process.h"

namespace krld {

namespace {

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Function is deduced from the table field, so the cast takes on the field's declared signature.
// Nothing compares that with the library's real one: a changed export must be changed in the table
// too.
template <typename Function>
bool LookUp(void* library, const char* name, Function* function, std::string* error) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        *error = std::string("the library has no entry point named ") + name +
                 "; it is older than this krld: build both from the same tree";
        return false;
    }
    *function = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

std::string FindLibraryPath() {
    // A path named here is returned without an existence check, so a wrong one fails in dlopen and
    // shows up in the error message instead of being passed over for another library. An empty
    // value counts as unset.
    if (const char* named = std::getenv("KORALIND_LIBRARY"); named != nullptr && *named != '\0') return named;
    const std::filesystem::path programDir = ExecutablePath().parent_path();
    // The order decides when several exist. For a program at /b/tools/krld, /b/libkoralind.so is
    // tried first, then the soname in /b, then the installed directory taken relative to /b/tools.
    const std::filesystem::path candidates[] = {
        programDir.parent_path() / "libkoralind.so",
        programDir.parent_path() / KRLD_LIBRARY_SONAME,
        programDir / KRLD_INSTALLED_LIBRARY_DIR / KRLD_LIBRARY_SONAME,
        programDir / KRLD_INSTALLED_LIBRARY_DIR / "libkoralind.so",
    };
    for (const std::filesystem::path& candidate : candidates) {
        // With no known program directory the candidates would be relative to the current
        // directory, so none is accepted.
        if (!programDir.empty() && Exists(candidate)) return candidate.lexically_normal().string();
    }
    // A name without a slash makes dlopen use the loader's own search path.
    return KRLD_LIBRARY_SONAME;
}

// Works in three steps: open the file, look up the named exports, then use two of those,
// KrhLoadModule and KrhQueryProcAddr, to reach the functions known by ordinal.
bool LoadKoralind(KoralindApi* api, std::string* error) {
    const std::string path = FindLibraryPath();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not some later call. RTLD_LOCAL keeps its symbols out of the look-ups of objects loaded
    // afterwards.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept; it may
        // be null.
        const char* why = dlerror();
        *error = "cannot load the koralind library " + path + ": " + (why ? why : "unknown reason") +
                 "; build it (target koralind) or name it with KORALIND_LIBRARY";
        return false;
    }
    // Filled locally and copied to *api only at the end, so a failed load leaves the caller's
    // table as it was.
    KoralindApi found;
    // The chain stops at the first missing name, and that is the one *error reports. A new
    // required entry point needs both its field in KoralindApi and a line here.
    if (!LookUp(library, "QueryNumMonitors", &found.QueryNumMonitors, error) ||
        !LookUp(library, "GetAllMonitors", &found.GetAllMonitors, error) ||
        !LookUp(library, "AddMonitorData", &found.AddMonitorData, error) ||
        !LookUp(library, "GetCurrentCfg", &found.GetCurrentCfg, error) ||
        !LookUp(library, "SetCurrentCfg", &found.SetCurrentCfg, error) ||
        !LookUp(library, "GetCurrentDesktopMode", &found.GetCurrentDesktopMode, error) ||
        !LookUp(library, "GetCurrentQEZDesktopMode", &found.GetCurrentQEZDesktopMode, error) ||
        !LookUp(library, "QueryDataPaths", &found.QueryDataPaths, error) ||
        !LookUp(library, "CheckDataFile", &found.CheckDataFile, error) ||
        !LookUp(library, "ReadConfigFile", &found.ReadConfigFile, error) ||
        !LookUp(library, "CheckMachineDescription", &found.CheckMachineDescription, error) ||
        !LookUp(library, "QueryMachineName", &found.QueryMachineName, error) ||
        !LookUp(library, "QueryErrorName", &found.QueryErrorName, error) ||
        !LookUp(library, "QuerySearchPath", &found.QuerySearchPath, error) ||
        !LookUp(library, "CheckMonitorName", &found.CheckMonitorName, error) ||
        !LookUp(library, "QueryWindowSystem", &found.QueryWindowSystem, error) ||
        !LookUp(library, "QueryScreenLists", &found.QueryScreenLists, error) ||
        !LookUp(library, "ExplainScreenLists", &found.ExplainScreenLists, error) ||
        !LookUp(library, "QueryCapabilities", &found.QueryCapabilities, error) ||
        !LookUp(library, "ApplyCapability", &found.ApplyCapability, error) ||
        !LookUp(library, "ExplainAdapterRefresh", &found.ExplainAdapterRefresh, error) ||
        !LookUp(library, "QueryScreenPageData", &found.pages.QueryScreenPageData, error) ||
        !LookUp(library, "QueryDisplayTypePageData", &found.pages.QueryDisplayTypePageData, error) ||
        !LookUp(library, "QueryResourceFile", &found.pages.QueryResourceFile, error) ||
        !LookUp(library, "KrhFreeModule", &found.pages.FreeModule, error)) {
        return false;
    }
    uint32_t (*loadModule)(const char*, char*, uint32_t, uint32_t*) = nullptr;
    uint32_t (*queryProcAddr)(uint32_t, uint32_t, const char*, void**) = nullptr;
    if (!LookUp(library, "KrhLoadModule", &loadModule, error) ||
        !LookUp(library, "KrhQueryProcAddr", &queryProcAddr, error)) {
        return false;
    }
    // The notebook gets the same two host functions that the ordinal look-ups below use.
    found.pages.LoadModule = loadModule;
    found.pages.QueryProcAddr = queryProcAddr;
    // Plain dlsym instead of LookUp, because absence is allowed here: the field becomes null, so
    // callers must test it.
    found.SetScreenHook = reinterpret_cast<void (*)(KrhScreenHook, void*)>(dlsym(library, "KrhSetScreenHook"));
    uint32_t module = 0;
    void* entry = nullptr;
    char failName[64] = {};
    uint32_t status = loadModule("KORALIND", failName, sizeof failName, &module);
    // The ordinal look-up needs the module handle, so it runs only if loadModule succeeded; status
    // then holds whichever call failed.
    if (status == 0) status = queryProcAddr(module, KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE, nullptr, &entry);
    // A zero status with a null entry is refused too, and the message then ends in "host error 0".
    if (status != 0 || entry == nullptr) {
        *error = "the host's module look-up cannot give the library's ordinal " +
                 std::to_string(KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE) + " (SetCurrentDesktopMode): host error " +
                 std::to_string(status);
        return false;
    }
    found.SetCurrentDesktopMode = reinterpret_cast<SetCurrentDesktopModeFn>(entry);
    // Cleared so that the address of SetCurrentDesktopMode cannot be left over as the result of
    // the next look-up.
    entry = nullptr;
    found.CheckAdapterRefreshLookUp = queryProcAddr(module, KRLD_ORDINAL_CHECK_ADAPTER_REFRESH, nullptr, &entry);
    // A failed look-up leaves CheckAdapterRefresh null and the load still succeeds, so callers
    // must test the pointer before calling.
    if (found.CheckAdapterRefreshLookUp == 0)
        found.CheckAdapterRefresh = reinterpret_cast<CheckAdapterRefreshFn>(entry);
    *api = found;
    return true;
}

}  // namespace krld
