// The export table every code module carries: its entry points by ordinal
// and, for those exported by name, by name. The host's look-up by name and by
// ordinal both read this table, never the dynamic linker's symbol names, so
// an ordinal-only entry has no name anywhere.
//
// A module defines both symbols with C linkage:
//   extern "C" const ModuleExport KoralindModuleExports[] = {...};
//   extern "C" const uint32_t KoralindModuleExportCount = ...;
#pragma once

#include <cstdint>

struct ModuleExport {
    uint32_t ordinal;
    const char* name;  // nullptr for an entry exported by ordinal only
    void* address;
};

#define KORALIND_MODULE_EXPORTS_SYMBOL "KoralindModuleExports"
#define KORALIND_MODULE_EXPORT_COUNT_SYMBOL "KoralindModuleExportCount"

namespace host {
// Registers a module that is part of this process's image (the library
// itself, "KORALIND"): ModuleLoad and ModuleQueryLoaded find it without
// loading a file.
void RegisterBuiltinModule(const char* name, const ModuleExport* exports, uint32_t count);
}  // namespace host
