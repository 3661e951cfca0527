// HOSTTEST, the code module the loader tests load: one entry exported by
// name and ordinal, one by ordinal only, and a name the dynamic linker knows
// but the export table does not.
#include "core/host/module_exports.h"

namespace {

uint32_t AddNumbers(uint32_t a, uint32_t b) { return a + b; }
uint32_t MultiplyNumbers(uint32_t a, uint32_t b) { return a * b; }

}  // namespace

extern "C" {

// Visible to dlsym, absent from the table: a look-up by name must not find it.
__attribute__((visibility("default"))) uint32_t HostTestHidden() { return 99; }

__attribute__((visibility("default"))) extern const ModuleExport KoralindModuleExports[];
__attribute__((visibility("default"))) extern const uint32_t KoralindModuleExportCount;

const ModuleExport KoralindModuleExports[] = {
    {1, "HostTestAdd", reinterpret_cast<void*>(&AddNumbers)},
    {7, nullptr, reinterpret_cast<void*>(&MultiplyNumbers)},
};
const uint32_t KoralindModuleExportCount = 2;
}
