/*
 * koralind_driver.h - the display driver's resolution records, which cross
 * the library's interface and the host layer's display-driver role alike;
 * koralind.h includes this file. Valid C and C++.
 */
#ifndef KORALIND_DRIVER_H
#define KORALIND_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#define RES_OFFERED 0x40u
#define RES_DEFAULT 0x80u

/* The display driver's resolution record, also used for its default
 * resolution (query and set). */
typedef struct DriverResolution {
    uint32_t Width;
    uint32_t Height;
    uint32_t Colors;
    uint32_t DriverWord;
    uint8_t Flags;              /* RES_OFFERED, RES_DEFAULT; others the driver's */
    uint8_t DriverBytes[3];
} DriverResolution;

/* Head of the driver's resolution list; DriverResolution records follow. */
typedef struct DriverResolutionHeader {
    uint32_t Count;             /* resolutions the driver offers */
    uint32_t Returned;          /* records that follow */
    uint32_t DriverWord;
} DriverResolutionHeader;

/* ---- Layout checks ----
 * KRLD_STATIC_ASSERT serves the layout checks of every public header;
 * koralind.h, which includes this one, uses it too and removes it at its
 * end. */
#ifndef KRLD_STATIC_ASSERT
#ifdef __cplusplus
#define KRLD_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KRLD_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#endif

KRLD_STATIC_ASSERT(sizeof(DriverResolution) == 20, "DriverResolution is 20 bytes");
KRLD_STATIC_ASSERT(offsetof(DriverResolution, Width) == 0, "DriverResolution.Width");
KRLD_STATIC_ASSERT(offsetof(DriverResolution, Height) == 4, "DriverResolution.Height");
KRLD_STATIC_ASSERT(offsetof(DriverResolution, Colors) == 8, "DriverResolution.Colors");
KRLD_STATIC_ASSERT(offsetof(DriverResolution, Flags) == 16, "DriverResolution.Flags");

KRLD_STATIC_ASSERT(sizeof(DriverResolutionHeader) == 12, "DriverResolutionHeader is 12 bytes");
KRLD_STATIC_ASSERT(offsetof(DriverResolutionHeader, Count) == 0, "DriverResolutionHeader.Count");
KRLD_STATIC_ASSERT(offsetof(DriverResolutionHeader, Returned) == 4, "DriverResolutionHeader.Returned");


#endif /* KORALIND_DRIVER_H */
