// A ZYNDORA that lacks one of its two palette entries, for the version
// probe's tests: built once without ordinal 5358 and once without 5276 (and
// once with both, the control), each into a directory of its own.
#include <cstdint>

#include "core/host/module_exports.h"

namespace {

uint32_t QueryPaletteAware() { return 0; }
[[maybe_unused]] uint32_t SetPaletteAware(uint32_t) { return 0; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) extern const ModuleExport KoralindModuleExports[];
__attribute__((visibility("default"))) extern const uint32_t KoralindModuleExportCount;

const ModuleExport KoralindModuleExports[] = {
#ifndef WITHOUT_QUERY
    {5276, nullptr, reinterpret_cast<void*>(&QueryPaletteAware)},
#endif
#ifndef WITHOUT_SET
    {5358, nullptr, reinterpret_cast<void*>(&SetPaletteAware)},
#endif
    {1, "ZyndoraPartial", reinterpret_cast<void*>(&QueryPaletteAware)},
};
const uint32_t KoralindModuleExportCount = sizeof KoralindModuleExports / sizeof KoralindModuleExports[0];
}
