// The module loader: the process's table of loaded modules, found by name
// among the built-in modules and along the module path (code modules are
// shared libraries with an export table, resource modules are ".res" data
// files), their look-ups by name and by ordinal, and their release.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/host/dos_program.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/linux_internal.h"
#include "core/host/machine_description.h"
#include "core/host/module_exports.h"

#ifndef KORALIND_DEFAULT_MODULE_DIR
#define KORALIND_DEFAULT_MODULE_DIR ""
#endif

namespace host {

namespace {

enum class ModuleKind : uint8_t { Builtin, Code, Resource };

struct Entry {
    std::string name;  // upper case, without ".DLL"
    ModuleKind kind = ModuleKind::Code;
    uint32_t references = 0;  // loads not yet released
    void* library = nullptr;  // dlopen handle of a code module
    std::string file;         // where it was found (empty for a built-in)
    std::vector<ModuleExport> exports;
    std::vector<std::string> exportNames;     // own copies; exports[i].name points here
    std::map<uint32_t, std::string> strings;  // a resource module's strings
};

struct ModuleTable {
    std::mutex lock;
    std::map<ModuleHandle, Entry> entries;
    ModuleHandle nextHandle = 1;  // never reused, so a stale handle stays invalid
};

ModuleTable& TheTable() {
    // Never destroyed: the library releases its modules when it detaches,
    // which may happen after static destructors have run.
    static ModuleTable& table = *new ModuleTable;
    return table;
}

// The module's name as the system knows it: upper case, without ".DLL".
std::string CanonicalName(const char* name) {
    std::string canonical(name);
    for (char& c : canonical) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (canonical.size() > 4 && canonical.compare(canonical.size() - 4, 4, ".DLL") == 0) {
        canonical.resize(canonical.size() - 4);
    }
    return canonical;
}

// A name is looked up along the module path, never as a path of its own.
bool ValidName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

void CopyName(const std::string& name, char* failName, uint32_t failNameSize) {
    if (failName == nullptr || failNameSize == 0) return;
    size_t length = std::min<size_t>(name.size(), failNameSize - 1);
    std::memcpy(failName, name.data(), length);
    failName[length] = '\0';
}

ModuleHandle FindLoadedLocked(const ModuleTable& table, const std::string& name) {
    for (const auto& [handle, entry] : table.entries) {
        if (entry.name == name) return handle;
    }
    return 0;
}

void SetExports(Entry* entry, const ModuleExport* exports, uint32_t count) {
    entry->exports.assign(exports, exports + count);
    entry->exportNames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (exports[i].name == nullptr) continue;
        entry->exportNames[i] = exports[i].name;
        entry->exports[i].name = entry->exportNames[i].c_str();
    }
}

// Where the modules are when the machine names no module path: the build's
// module directory while it exists, else "koralind" beside the image that
// holds this code (an installed libkoralind.so in <libdir> has its modules
// in <libdir>/koralind).
std::string DefaultModuleDirectory() {
    struct stat info {};
    if (*KORALIND_DEFAULT_MODULE_DIR != '\0' && stat(KORALIND_DEFAULT_MODULE_DIR, &info) == 0 && S_ISDIR(info.st_mode))
        return KORALIND_DEFAULT_MODULE_DIR;
    Dl_info image{};
    if (dladdr(reinterpret_cast<void*>(&DefaultModuleDirectory), &image) == 0 || image.dli_fname == nullptr)
        return KORALIND_DEFAULT_MODULE_DIR;
    std::string path = image.dli_fname;
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/koralind";
}

}  // namespace

namespace internal {

// The directories searched: the machine description's module path in order
// (relative entries taken from the description's directory); the build's own
// module directory only when the description names none, so that a machine
// can leave a module out.
std::vector<std::string> ModuleDirectories() { return NativeProgramDirectories(DefaultModuleDirectory()); }

}  // namespace internal

namespace {

// Opens a code module and reads its export table. A shared library without
// the table is not a module.
Status OpenCodeModule(const std::string& path, Entry* entry) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return ERROR_BAD_FORMAT;
    auto* exports = static_cast<const ModuleExport*>(dlsym(library, KORALIND_MODULE_EXPORTS_SYMBOL));
    auto* count = static_cast<const uint32_t*>(dlsym(library, KORALIND_MODULE_EXPORT_COUNT_SYMBOL));
    if (exports == nullptr || count == nullptr) {
        dlclose(library);
        return ERROR_BAD_FORMAT;
    }
    entry->kind = ModuleKind::Code;
    entry->library = library;
    entry->file = path;
    SetExports(entry, exports, *count);
    return NO_ERROR;
}

Status OpenResourceModule(const std::string& path, Entry* entry) {
    if (Status status = internal::ParseResourceStrings(path, &entry->strings)) return status;
    entry->kind = ModuleKind::Resource;
    entry->file = path;
    return NO_ERROR;
}

// Finds and opens the module's file: in each directory the code module
// "<NAME>.so" first, then the resource module "<NAME>.res", so an earlier
// directory wins over a later one whatever the kind.
Status OpenModuleFile(const std::string& name, Entry* entry) {
    for (const std::string& directory : internal::ModuleDirectories()) {
        std::string base = directory.back() == '/' ? directory + name : directory + "/" + name;
        if (internal::IsRegularFile(base + ".so")) return OpenCodeModule(base + ".so", entry);
        if (internal::IsRegularFile(base + ".res")) return OpenResourceModule(base + ".res", entry);
    }
    return ERROR_MOD_NOT_FOUND;
}

// Loads of a name already in the table share its entry.
bool ReferenceLoadedLocked(ModuleTable& table, const std::string& name, ModuleHandle* out) {
    ModuleHandle handle = FindLoadedLocked(table, name);
    if (handle == 0) return false;
    ++table.entries[handle].references;
    *out = handle;
    return true;
}

}  // namespace

void RegisterBuiltinModule(const char* name, const ModuleExport* exports, uint32_t count) {
    if (name == nullptr) return;
    std::string canonical = CanonicalName(name);
    if (!ValidName(canonical)) return;
    ModuleTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // A built-in module is part of the image: its entry stays for the life
    // of the process, and registering it again replaces its table.
    ModuleHandle handle = FindLoadedLocked(table, canonical);
    if (handle == 0) handle = table.nextHandle++;
    Entry& entry = table.entries[handle];
    if (entry.library != nullptr) dlclose(entry.library);
    entry.name = canonical;
    entry.kind = ModuleKind::Builtin;
    entry.library = nullptr;
    entry.file.clear();
    entry.strings.clear();
    SetExports(&entry, exports, exports == nullptr ? 0 : count);
}

Status ModuleLoad(const char* name, char* failName, uint32_t failNameSize, ModuleHandle* out) {
    if (out != nullptr) *out = 0;
    if (Status fault = FaultCheck(Role::Modules)) {
        CopyName(name == nullptr ? std::string() : CanonicalName(name), failName, failNameSize);
        return fault;
    }
    return internal::LoadModule(name, failName, failNameSize, out);
}

namespace internal {

Status LoadModule(const char* name, char* failName, uint32_t failNameSize, ModuleHandle* out) {
    if (out != nullptr) *out = 0;
    std::string canonical = name == nullptr ? std::string() : CanonicalName(name);
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    if (!ValidName(canonical)) {
        CopyName(canonical, failName, failNameSize);
        return ERROR_INVALID_NAME;
    }

    ModuleTable& table = TheTable();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (ReferenceLoadedLocked(table, canonical, out)) return NO_ERROR;
    }

    // The file is opened without the table's lock: a module's initialisers
    // may themselves load modules.
    Entry entry;
    entry.name = canonical;
    if (Status status = OpenModuleFile(canonical, &entry)) {
        CopyName(canonical, failName, failNameSize);
        return status;
    }

    std::lock_guard<std::mutex> guard(table.lock);
    if (ReferenceLoadedLocked(table, canonical, out)) {
        // Another thread loaded it meanwhile; keep one entry.
        if (entry.library != nullptr) dlclose(entry.library);
        return NO_ERROR;
    }
    entry.references = 1;
    ModuleHandle handle = table.nextHandle++;
    table.entries.emplace(handle, std::move(entry));
    *out = handle;
    return NO_ERROR;
}

}  // namespace internal

Status ModuleQueryLoaded(const char* name, ModuleHandle* out) {
    if (out != nullptr) *out = 0;
    if (Status fault = FaultCheck(Role::Modules)) return fault;
    if (name == nullptr || *name == '\0') return ERROR_INVALID_PARAMETER;
    std::string canonical = CanonicalName(name);
    {
        ModuleTable& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        ModuleHandle handle = FindLoadedLocked(table, canonical);
        if (handle != 0) {
            if (out != nullptr) *out = handle;
            return NO_ERROR;
        }
    }
    // Loaded by the system but not by this process: it is there, and this
    // process has no handle for it yet.
    for (const std::string& loaded : CurrentMachine().loadedModules) {
        if (CanonicalName(loaded.c_str()) == canonical) return NO_ERROR;
    }
    return ERROR_MOD_NOT_FOUND;
}

Status ModuleEntryByName(ModuleHandle module, const char* name, void** out) {
    if (out != nullptr) *out = nullptr;
    if (Status fault = FaultCheck(Role::Modules)) return fault;
    return internal::EntryByName(module, name, out);
}

namespace internal {

Status EntryByName(ModuleHandle module, const char* name, void** out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || name == nullptr) return ERROR_INVALID_PARAMETER;
    ModuleTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(module);
    if (found == table.entries.end()) return ERROR_INVALID_HANDLE;
    for (const ModuleExport& entry : found->second.exports) {
        if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) {
            *out = entry.address;
            return NO_ERROR;
        }
    }
    return ERROR_PROC_NOT_FOUND;
}

}  // namespace internal

Status ModuleEntryByOrdinal(ModuleHandle module, uint32_t ordinal, void** out) {
    if (out != nullptr) *out = nullptr;
    if (Status fault = FaultCheck(Role::Modules)) return fault;
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    ModuleTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(module);
    if (found == table.entries.end()) return ERROR_INVALID_HANDLE;
    for (const ModuleExport& entry : found->second.exports) {
        if (entry.ordinal == ordinal) {
            *out = entry.address;
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_ORDINAL;
}

// Not subject to faults, like every release: the caller has no second
// chance to give the module back.
Status ModuleRelease(ModuleHandle module) {
    void* library = nullptr;
    {
        ModuleTable& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.entries.find(module);
        if (found == table.entries.end() || found->second.references == 0) {
            return ERROR_INVALID_HANDLE;
        }
        Entry& entry = found->second;
        --entry.references;
        // A built-in module belongs to the image and stays in the table.
        if (entry.references == 0 && entry.kind != ModuleKind::Builtin) {
            library = entry.library;
            table.entries.erase(found);
        }
    }
    if (library != nullptr) dlclose(library);
    return NO_ERROR;
}

// Part of another host operation (loading a dialog), so not a call of its own.
Status ModuleResourceFile(ModuleHandle module, char* path, uint32_t size) {
    if (path == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
    path[0] = '\0';
    ModuleTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(module);
    if (found == table.entries.end() || found->second.kind != ModuleKind::Resource) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string& file = found->second.file;
    if (file.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(path, file.c_str(), file.size() + 1);
    return NO_ERROR;
}

namespace internal {

bool CopyModuleString(ModuleHandle module, uint32_t id, char* buffer, uint32_t size, uint32_t* length) {
    *length = 0;
    ModuleTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(module);
    if (found == table.entries.end() || found->second.kind != ModuleKind::Resource) return false;
    auto text = found->second.strings.find(id);
    if (text == found->second.strings.end()) return false;
    size_t copied = std::min<size_t>(text->second.size(), size - 1);
    std::memcpy(buffer, text->second.data(), copied);
    buffer[copied] = '\0';
    *length = static_cast<uint32_t>(copied);
    return true;
}

}  // namespace internal

}  // namespace host
