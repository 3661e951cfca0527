/*
 * koralind_host.h - the host services that outside programs need beside the
 * library's own functions: loading a module by name and looking up its entry
 * points by ordinal or name (how SetCurrentDesktopMode, which has no exported
 * name, is reached), and registering buffers for 16-bit callers. Valid C and
 * C++.
 */
#ifndef KORALIND_HOST_H
#define KORALIND_HOST_H

#include <stdint.h>

#include "koralind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a module by name ("KORALIND" is the library itself; "NEVRALUX",
 * "ZYNDORA" and "KRLDMRI" are found along the machine's module path).
 * failName (may be null) receives the name of a module that failed to load.
 * 0 and *module, or a host error number (126: module not found). */
KORALIND_API uint32_t KrhLoadModule(const char* name, char* failName, uint32_t failNameSize, uint32_t* module);

/* Looks up an entry point by ordinal, or by name when ordinal is 0.
 * 0 and *address, or 182 (no such ordinal) / 127 (no such name). */
KORALIND_API uint32_t KrhQueryProcAddr(uint32_t module, uint32_t ordinal, const char* name, void** address);

KORALIND_API uint32_t KrhFreeModule(uint32_t module);

/* Makes a buffer reachable by a 16:16 address, as a 16-bit caller passes it
 * to KRLD16Request. 0 and *address16, or a host error number. */
KORALIND_API uint32_t KrhRegister16BitBuffer(void* flat, uint32_t size, uint32_t* address16);
KORALIND_API uint32_t KrhUnregister16BitBuffer(uint32_t address16);

/* A full-screen session takes the screen. A front end that draws on the
 * terminal (krld settings) is told when a foreground session is about to
 * take the caller's terminal and when it has given it back, so it can leave
 * the screen to the session and draw again afterwards:
 *   KRH_SCREEN_TO_SESSION: on the thread that starts the session, just
 *     before the session's program starts (only for a session started in
 *     the foreground with the terminal, the start's answer 0);
 *   KRH_SCREEN_BACK: once the session's program has ended (or did not
 *     start after all), before its end is written to its termination queue,
 *     so a caller reading that queue finds the screen given back. Called on
 *     the thread that waited for the program: the hook must not draw there.
 * One hook per process; null takes it away. The hook must not start a
 * session. */
#define KRH_SCREEN_TO_SESSION 1u
#define KRH_SCREEN_BACK 2u
typedef void (*KrhScreenHook)(void* context, uint32_t event);
KORALIND_API void KrhSetScreenHook(KrhScreenHook hook, void* context);

#ifdef __cplusplus
}
#endif

#endif /* KORALIND_HOST_H */
