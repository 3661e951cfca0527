// The library's entry points a settings notebook needs to show its pages:
// the page-data queries, the resource file of a module, and the host's
// module look-up. krld's loader fills them (library_loader.h); tests give
// the library's own.
#pragma once

#include <cstdint>

namespace krld::settings {

struct NotebookLibrary {
    uint32_t (*QueryScreenPageData)(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize,
                                    uint16_t* helpPanel, char* procedureName, const uint32_t* notebookFlag) = nullptr;
    uint32_t (*QueryDisplayTypePageData)(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize,
                                         uint16_t* helpPanel, char* procedureName) = nullptr;
    uint32_t (*QueryResourceFile)(uint32_t module, char* path, uint32_t size) = nullptr;
    uint32_t (*LoadModule)(const char* name, char* failName, uint32_t failNameSize, uint32_t* module) = nullptr;
    uint32_t (*QueryProcAddr)(uint32_t module, uint32_t ordinal, const char* name, void** address) = nullptr;
    uint32_t (*FreeModule)(uint32_t module) = nullptr;
};

}  // namespace krld::settings
