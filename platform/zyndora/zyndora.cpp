// ZYNDORA, the window-system module's palette service: the desktop's palette
// awareness, asked for by ordinal 5276 and set by ordinal 5358. The value is
// kept in the driver state beside the machine description, so every process
// of the machine sees what one of them set; until something is set it is the
// description's [palette] aware.
#include <cstdint>

#include "core/host/errors.h"
#include "core/host/machine_description.h"
#include "core/host/module_exports.h"
#include "koralind_services.h"
#include "platform/module_machine.h"

namespace {

platform::ReleaseMachineAtUnload releaseMachineAtUnload;

// ZyndoraQueryPaletteAwareFn: the value as stored; a driver state that cannot be read counts as nothing
// set, so the description's value holds.
uint32_t QueryPaletteAware() {
    platform::FollowProcessMachine();
    host::DriverState state;
    if (host::ReadDriverState(&state) == host::NO_ERROR && state.hasPaletteAware) return state.paletteAware;
    return host::CurrentMachine().paletteAware;
}

// ZyndoraSetPaletteAwareFn: any value is kept as given; 0 for done, else the error of storing it.
uint32_t SetPaletteAware(uint32_t value) {
    platform::FollowProcessMachine();
    host::DriverState update;
    update.hasPaletteAware = true;
    update.paletteAware = value;
    return host::WriteDriverState(update);
}

}  // namespace

extern "C" {

KORALIND_MODULE_VISIBLE extern const ModuleExport KoralindModuleExports[];
KORALIND_MODULE_VISIBLE extern const uint32_t KoralindModuleExportCount;

// Both entries are exported by ordinal only, as the window system does.
const ModuleExport KoralindModuleExports[] = {
    {ZYNDORA_ORDINAL_QUERY_PALETTE_AWARE, nullptr, reinterpret_cast<void*>(&QueryPaletteAware)},
    {ZYNDORA_ORDINAL_SET_PALETTE_AWARE, nullptr, reinterpret_cast<void*>(&SetPaletteAware)},
};
const uint32_t KoralindModuleExportCount = sizeof KoralindModuleExports / sizeof KoralindModuleExports[0];

}  // extern "C"
