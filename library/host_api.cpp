// The host services exported to outside programs (koralind_host.h): thin
// C entries over the host layer's module loader and selector table.
#include "core/export_guard.h"
#include "koralind_host.h"

#include "core/host/host.h"

#include "core/host/host_sessions.h"

// Thin C entries that check the pointers they need, pass the call to the host layer inside
// GuardExport and, except for the hook setter, return its status. Values flow between them: the
// module KrhLoadModule stores is what KrhQueryProcAddr and KrhFreeModule take, and the address
// KrhRegister16BitBuffer stores is what KrhUnregister16BitBuffer takes back. The assertion stops
// the build if the public screen event values drift from the host's.
static_assert(KRH_SCREEN_TO_SESSION == host::SCREEN_TO_SESSION && KRH_SCREEN_BACK == host::SCREEN_BACK,
              "the screen hook's events are the host's");

extern "C" {

KORALIND_API uint32_t KrhLoadModule(const char* name, char* failName, uint32_t failNameSize, uint32_t* module) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!name || !module) return host::ERROR_INVALID_PARAMETER;
        return host::ModuleLoad(name, failName, failNameSize, module);
    });
}

KORALIND_API uint32_t KrhQueryProcAddr(uint32_t module, uint32_t ordinal, const char* name, void** address) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        // Ordinal 0 means "look up by name", so only then is a null name refused.
        if (!address || (ordinal == 0 && !name)) return host::ERROR_INVALID_PARAMETER;
        // A nonzero ordinal wins: with ordinal 5 and a name, the name is ignored.
        return ordinal ? host::ModuleEntryByOrdinal(module, ordinal, address)
                       : host::ModuleEntryByName(module, name, address);
    });
}

KORALIND_API uint32_t KrhFreeModule(uint32_t module) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t { return host::ModuleRelease(module); });
}

KORALIND_API uint32_t KrhRegister16BitBuffer(void* flat, uint32_t size, uint32_t* address16) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (!address16) return host::ERROR_INVALID_PARAMETER;
        return host::Register16BitBuffer(flat, size, address16);
    });
}

KORALIND_API uint32_t KrhUnregister16BitBuffer(uint32_t address16) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t { return host::Unregister16BitBuffer(address16); });
}

KORALIND_API void KrhSetScreenHook(KrhScreenHook hook, void* context) {
    (void)GuardExport(0, [&]() -> uint32_t {
        // The void return leaves callers no status to test.
        host::SetScreenHook(hook, context);
        return 0;
    });
}

}  // extern "C"
