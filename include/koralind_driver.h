/*
 * koralind_driver.h - the display driver's records, which cross the
 * library's interface and the host layer's display-driver role alike: the
 * resolution records, and the capability record of the driver's private
 * escapes 40010-40012. koralind.h includes this file. Valid C and C++.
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
    uint8_t Flags; /* RES_OFFERED, RES_DEFAULT; others the driver's */
    uint8_t DriverBytes[3];
} DriverResolution;

/* Head of the driver's resolution list; DriverResolution records follow. */
typedef struct DriverResolutionHeader {
    uint32_t Count;    /* resolutions the driver offers */
    uint32_t Returned; /* records that follow */
    uint32_t DriverWord;
} DriverResolutionHeader;

/* ---- The driver's capabilities: escapes 40010-40012 ----
 * 40010 lists the capabilities (a 32-bit count, then as many records as the
 * output buffer holds), 40011 fills one capability's buffers, 40012 applies
 * the value in its current-value buffer. 40011 and 40012 take one record and
 * name the capability by Name; the driver looks nothing else up by the
 * record. docs/machine-description.md tells how the simulated driver
 * answers. */
#define ESC_LIST_CAPABILITIES 40010
#define ESC_FILL_CAPABILITY 40011
#define ESC_APPLY_CAPABILITY 40012

/* Value types, in the low 24 bits of Type. */
#define CAP_ONOFF 1u  /* a 32-bit word, 1 on, 0 off */
#define CAP_NUMBER 2u /* a 32-bit unsigned word, one of the choices */
#define CAP_TEXT 3u   /* zero-terminated text within ValueSize, one of the choices */
#define CAP_TYPE_MASK 0x00FFFFFFu

/* One capability as exchanged with the driver (552 bytes, little-endian).
 *
 * The three buffer fields hold 32-bit buffer handles, not flat addresses: a
 * 32-bit address does not hold a pointer of this platform. The library
 * registers each buffer it allocates with the host layer
 * (host::Register16BitBuffer) and stores the 16:16 handle it gets; the driver
 * maps a handle back (host::FlatFrom16Bit) with the size it is about to
 * touch, so a buffer that is unknown or smaller than the driver needs is
 * refused rather than overrun. 0 is no buffer. */
typedef struct DriverCapability {
    uint32_t DriverWord;   /* not interpreted by the library; the simulated driver gives 0 */
    char Name[256];        /* zero-terminated; names the capability in 40011 and 40012 */
    char HelpLibrary[256]; /* zero-terminated name of the capability's help file */
    uint32_t HelpPanel;    /* 0 for none; the low 16 bits are used */
    uint32_t Type;         /* CAP_* in the low 24 bits; the top 8 bits are not interpreted */
    uint32_t ValueSize;    /* bytes of the current value, the default value and each choice */
    uint32_t ChoiceCount;  /* 0 for CAP_ONOFF */
    uint32_t Choices;      /* handle: ChoiceCount x ValueSize bytes; 0 for CAP_ONOFF */
    uint32_t CurrentValue; /* handle: ValueSize bytes */
    uint32_t DefaultValue; /* handle: ValueSize bytes */
    uint32_t HasDefault;   /* nonzero: the capability has a default value */
    uint32_t ShowsNotice;  /* nonzero: a change of it shows the page's notice */
} DriverCapability;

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

KRLD_STATIC_ASSERT(sizeof(DriverCapability) == 552, "DriverCapability is 552 bytes");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, DriverWord) == 0, "DriverCapability.DriverWord");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, Name) == 4, "DriverCapability.Name");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, HelpLibrary) == 260, "DriverCapability.HelpLibrary");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, HelpPanel) == 516, "DriverCapability.HelpPanel");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, Type) == 520, "DriverCapability.Type");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, ValueSize) == 524, "DriverCapability.ValueSize");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, ChoiceCount) == 528, "DriverCapability.ChoiceCount");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, Choices) == 532, "DriverCapability.Choices");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, CurrentValue) == 536, "DriverCapability.CurrentValue");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, DefaultValue) == 540, "DriverCapability.DefaultValue");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, HasDefault) == 544, "DriverCapability.HasDefault");
KRLD_STATIC_ASSERT(offsetof(DriverCapability, ShowsNotice) == 548, "DriverCapability.ShowsNotice");

#endif /* KORALIND_DRIVER_H */
