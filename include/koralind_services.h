/*
 * koralind_services.h - the interfaces of the service modules the library
 * calls: the adapter-mode service NEVRALUX (its one named entry point, the
 * request block and the request numbers) and the window system's palette
 * service ZYNDORA (its two ordinals). The library includes this file as the
 * caller, the modules as the implementation, so both sides hold the same
 * contract; koralind.h does not include it. Valid C and C++.
 */
#ifndef KORALIND_SERVICES_H
#define KORALIND_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "koralind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- NEVRALUX, the adapter-mode service ---- */

/* The module's name for the loader and its one entry point, by name. */
#define NEVRALUX_MODULE_NAME "NEVRALUX"
#define NEVRALUX_ENTRY_NAME "NEVRALUX32Request"

/* Requests on a block: 21 describes the adapter from the data file whose
 * path is the input (an empty path: none was found); 15 writes the number of
 * mode records to the output (a uint32_t); 17 copies that many
 * AdapterModeInfo records to the output. */
#define NEVRALUX_REQUEST_DESCRIBE 21u
#define NEVRALUX_REQUEST_COUNT 15u
#define NEVRALUX_REQUEST_MODES 17u

/* The longest adapter name the service gives, of the 403 characters
 * AdapterInfo holds: the library keeps the name in "video.cfg" and reads it
 * back as one token of its DIF reader, which keeps 255 characters, so a
 * longer name would come back cut and no longer match the adapter. */
#define NEVRALUX_ADAPTER_NAME_LIMIT 255u

/* The block every request of one query carries. ServiceWord is the
 * service's alone (the caller zeroes it once and leaves it be); the service
 * fills Adapter on request 21. */
typedef struct NevraluxRequestBlock {
    uint32_t ServiceWord;
    AdapterInfo Adapter;
} NevraluxRequestBlock;

/* 0 for done, else a host error number. */
typedef uint32_t (*NevraluxRequestFn)(void* requestBlock, uint32_t request, void* input, void* output);

/* ---- ZYNDORA, the palette service ---- */

/* Both entry points are exported by ordinal only. */
#define ZYNDORA_MODULE_NAME "ZYNDORA"
#define ZYNDORA_ORDINAL_QUERY_PALETTE_AWARE 5276u
#define ZYNDORA_ORDINAL_SET_PALETTE_AWARE 5358u

/* The desktop's palette awareness; setting gives 0 for done, else the error
 * of storing it. */
typedef uint32_t (*ZyndoraQueryPaletteAwareFn)(void);
typedef uint32_t (*ZyndoraSetPaletteAwareFn)(uint32_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(NevraluxRequestBlock) == 412, "NevraluxRequestBlock is 412 bytes");
static_assert(offsetof(NevraluxRequestBlock, Adapter) == 4, "NevraluxRequestBlock.Adapter");
#else
_Static_assert(sizeof(NevraluxRequestBlock) == 412, "NevraluxRequestBlock is 412 bytes");
_Static_assert(offsetof(NevraluxRequestBlock, Adapter) == 4, "NevraluxRequestBlock.Adapter");
#endif

#endif /* KORALIND_SERVICES_H */
