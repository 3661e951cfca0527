/*
 * koralind.h - the public interface of the display-configuration library.
 *
 * The records below cross the exported interface and the interface of the
 * adapter-mode service, so their byte layouts are fixed; static assertions at
 * the end of this file (and of koralind_driver.h, which holds the display
 * driver's records) hold every size and offset in place. Valid C and C++.
 */
#ifndef KORALIND_H
#define KORALIND_H

#include <stddef.h>
#include <stdint.h>

#include "koralind_driver.h"
#include "koralind_winsys.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KORALIND_API __attribute__((visibility("default")))
#else
#define KORALIND_API
#endif

/* Results of the configuration and database functions: 0, a host error
 * number passed on from the failing host call, or one of these. */
#define ERR_INVALID_PARAMETER 87u
#define ERR_NO_ADAPTER_MODES 65296u
#define ERR_NO_MONITOR_DATA 65301u
#define ERR_NO_CONFIG 65302u

/* Sentinels. */
#define KRLD_NO_MONITOR_INDEX 65535u
#define KRLD_NO_MODE_ID 255u
#define KRLD_NOT_GIVEN 255u

/* One mode a monitor supports. */
typedef struct MonitorMode {
    uint16_t XResolution;      /* pixels per line; 0 with YResolution 0: empty slot */
    uint16_t YResolution;      /* lines */
    uint8_t VerticalRefresh;   /* Hz; 255 = not given */
    uint8_t HorizontalRefresh; /* kHz; 255 = not given */
    uint8_t VPolarityPositive; /* 0 = negative, other = positive; 255 = not given */
    uint8_t HPolarityPositive; /* as VPolarityPositive */
} MonitorMode;

#define KRLD_MONITOR_NAME_SIZE 128
#define KRLD_MONITOR_MODES 10

/* One monitor: a NUL-terminated name of at most 127 characters and ten
 * mode slots. An empty name means "no monitor". */
typedef struct MonitorData {
    char OEMString[KRLD_MONITOR_NAME_SIZE];
    MonitorMode Modes[KRLD_MONITOR_MODES];
} MonitorData;

/* One display mode as the adapter-mode service reports it. The reserved
 * bytes belong to the service and are copied whole, never interpreted. */
typedef struct AdapterModeInfo {
    uint32_t ModeId;
    uint8_t ServiceBytes4[4];
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t ServiceBytes12[8];
    uint8_t BitsPerPixel;
    uint8_t ServiceBytes21[15];
    uint8_t VerticalRefresh;   /* Hz; 255 = not given */
    uint8_t HorizontalRefresh; /* kHz; 255 = not given */
    uint8_t VPolarityPositive;
    uint8_t HPolarityPositive;
    uint8_t ServiceBytes40[8];
    uint32_t Colors; /* number of colours (256 for an 8-bit mode) */
    uint8_t ServiceBytes52[12];
} AdapterModeInfo;

#define KRLD_ADAPTER_NAME_SIZE 404

/* The adapter description the service returns. Only OEMString is the
 * library's; the first word and every byte after the name are the service's. */
typedef struct AdapterInfo {
    uint32_t ServiceWord;
    char OEMString[KRLD_ADAPTER_NAME_SIZE];
} AdapterInfo;

/* The record of the desktop-mode functions. The first 412 bytes are the
 * caller's; the library reads and writes only Mode. */
typedef struct DesktopModeRecord {
    uint32_t CallerWord;
    AdapterInfo Adapter;
    AdapterModeInfo Mode;
} DesktopModeRecord;

/* ---- Monitor database ---- */

/* Stores the number of MonitorData records GetAllMonitors needs (the
 * monitors plus one spare slot). 0, ERR_NO_MONITOR_DATA, or
 * ERR_INVALID_PARAMETER for a null pointer. */
KORALIND_API uint32_t QueryNumMonitors(uint32_t* count);

/* Copies every monitor of the database into buffer, which must hold the
 * number QueryNumMonitors gives. 0, ERR_NO_MONITOR_DATA or
 * ERR_INVALID_PARAMETER (in that order of checks). */
KORALIND_API uint32_t GetAllMonitors(MonitorData* buffer);

/* Appends one monitor to the DIF file at path (normally "private.dif").
 * 0, ERR_INVALID_PARAMETER, ERR_NO_MONITOR_DATA or a host error number. */
KORALIND_API uint32_t AddMonitorData(const char* path, const MonitorData* monitor);

/* ---- Current configuration ---- */

KORALIND_API uint32_t GetCurrentCfg(AdapterInfo* adapter, MonitorData* monitor);
KORALIND_API uint32_t SetCurrentCfg(const AdapterInfo* adapter, const MonitorData* monitor);

/* The entry for 16-bit callers: arguments 1, 3 and 4 are 16:16 addresses. */
KORALIND_API uint32_t KRLD16Request(uint32_t argument1, uint32_t argument2, uint32_t argument3, uint32_t argument4);

/* 1 when the record's mode was filled, else 0. */
KORALIND_API uint32_t GetCurrentDesktopMode(DesktopModeRecord* record);
KORALIND_API uint32_t GetCurrentQEZDesktopMode(DesktopModeRecord* record);

/* SetCurrentDesktopMode has no exported name: look it up by ordinal
 * KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE through the host's module look-up
 * (see koralind_host.h). 1 when a mode was made current, else 0. */
#define KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE 2u
typedef uint32_t (*SetCurrentDesktopModeFn)(DesktopModeRecord* record);

/* ---- The Screen page ---- */

/* What the settings notebook needs to show the Screen page: the resource
 * module's handle (*module), the dialog id (*dialogId: 1000 on newer hosts,
 * else 1050), the tab text (string 0, cut to tabTextSize), the help panel
 * (*helpPanel, 9150) and the dialog procedure's name ("ScreenDlgProc", 14
 * bytes). notebookFlag is kept for the page: the caller's value, nonzero to
 * enable the palette check box. 1 done; 0, and no output written, when the
 * resource module or the tab text cannot be had. */
KORALIND_API uint32_t QueryScreenPageData(uint32_t* module, uint16_t* dialogId, char* tabText, uint32_t tabTextSize,
                                          uint16_t* helpPanel, char* procedureName, const uint32_t* notebookFlag);

/* The Screen page's dialog procedure, for dialog 1000 or 1050 of KRLDMRI. */
KORALIND_API KrldResult ScreenDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

/* ---- The Display type page ---- */

/* What the settings notebook needs to show the Display type page: the
 * resource module (*module), the dialog id (*dialogId), an empty tab text
 * (its terminator only: the page has none; tabTextSize is not read), the
 * help panel (*helpPanel) and the dialog procedure's name
 * ("DIF_DisplayTypeDlgProc" for the monitor list, "RAVQ_DisplayTypeDlgProc"
 * for the profile service's page). 1 done; 0, and no output written, when
 * no page is offered. */
KORALIND_API uint32_t QueryDisplayTypePageData(uint32_t* module, uint16_t* dialogId, char* tabText,
                                               uint32_t tabTextSize, uint16_t* helpPanel, char* procedureName);

/* The monitor-list page's dialog procedure (dialog 3250 or 3225). */
KORALIND_API KrldResult DIF_DisplayTypeDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
/* The profile page's dialog procedure (dialog 3100 or 3150). */
KORALIND_API KrldResult RAVQ_DisplayTypeDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

/* CheckAdapterRefresh has no exported name: look it up by ordinal
 * KRLD_ORDINAL_CHECK_ADAPTER_REFRESH. Checks the monitor at monitorIndex of
 * the database (65535: the one the Display type page picked, asking the
 * user before a run) against the adapter's modes and, when the adapter data
 * lacks what the monitor needs, runs the adapter-data refresh tool (with an
 * index given, only when run is nonzero). */
#define KRLD_ORDINAL_CHECK_ADAPTER_REFRESH 1u
typedef uint32_t (*CheckAdapterRefreshFn)(uint32_t monitorIndex, uint32_t run);

/* ---- Beyond the system's fifteen ordinals: for tools ---- */

/* Where the data files were found or will be written, and the flags of the
 * current configuration (1: a configuration with a named monitor is present;
 * 4: ConfigFilePath names a "video.cfg" a search found). Always 0, or
 * ERR_INVALID_PARAMETER for a null pointer. */
typedef struct KrldDataPaths {
    char MonitorDifPath[256];
    char PrivateDifPath[256];
    char ConfigFilePath[256];
    uint32_t ConfigFlags;
} KrldDataPaths;
KORALIND_API uint32_t QueryDataPaths(KrldDataPaths* paths);

/* Checks a DIF file (kind KRLD_CHECK_DIF) or a "video.cfg" (KRLD_CHECK_CONFIG)
 * with the library's own parsers, reporting each syntax error at the line
 * and column its error log would get. Writes no error log and changes
 * nothing of the current configuration: call it in a machine of its own, as
 * the reader takes list nodes from the machine's shared heap. Returns 0 and
 * the number of errors in *errors, or a host error number. */
#define KRLD_CHECK_DIF 0u
#define KRLD_CHECK_CONFIG 1u
typedef void (*KrldSyntaxErrorFn)(void* context, int32_t line, int32_t column);
KORALIND_API uint32_t CheckDataFile(const char* path, uint32_t kind, KrldSyntaxErrorFn report, void* context,
                                    uint32_t* errors);

/* Reads a "video.cfg" with the library's own reader into the caller's records
 * only, as CheckDataFile reads it: nothing is reconciled and nothing of the
 * current configuration changes. The first capacity configured modes go into
 * entries (which may be null when capacity is 0); *count is every configured
 * mode the file has, *currentModeId the mode id of its [CurrentDesktopMode]
 * (KRLD_NO_MODE_ID without one). An empty monitor name: the file names no
 * monitor the reader keeps. Needs an attached process (ConfigMutex). 0, a
 * host error number (the file cannot be opened), or ERR_INVALID_PARAMETER. */
KORALIND_API uint32_t ReadConfigFile(const char* path, AdapterInfo* adapter, MonitorData* monitor,
                                     AdapterModeInfo* entries, uint32_t capacity, uint32_t* count,
                                     uint16_t* currentModeId);

/* The functions below touch no shared state and take no lock: they answer
 * the same in a process that is not attached to a machine. Text goes into
 * the caller's buffer NUL-terminated; a text that does not fit is cut short
 * and the result is 111 (buffer overflow). A null buffer or a size of 0 is
 * ERR_INVALID_PARAMETER. */

/* Reads a machine description (the file KORALIND_HOST names) with the
 * library's own reader. 0 when it is sound; else the reader's host error
 * number (2: not found or not a regular file; 13: faulty) with its first
 * problem in problem as "FILE:LINE: what" (the line left out where there is
 * none). A faulty description is taken for none at load time. */
KORALIND_API uint32_t CheckMachineDescription(const char* path, char* problem, uint32_t problemSize);

/* The name of the machine the loader attaches to: KORALIND_MACHINE, or one
 * per user when it is unset or empty. */
KORALIND_API uint32_t QueryMachineName(char* buffer, uint32_t size);

/* The host's short English name of a host error number ("file not found").
 * ERR_INVALID_PARAMETER (and an empty text) for a number the host has no
 * name for. */
KORALIND_API uint32_t QueryErrorName(uint32_t code, char* buffer, uint32_t size);

/* The directories of "DPATH" as the library's search for its data files
 * goes through them, ':'-separated in order: the process's own value, else
 * the machine description's default; empty entries dropped, each entry
 * absolute and tidied of "." and ".." segments. Empty when DPATH is unset. */
KORALIND_API uint32_t QuerySearchPath(char* buffer, uint32_t size);

/* Whether the library can write name, NUL-terminated, as a monitor's name
 * between double quotes in "private.dif" and "video.cfg": at most 127 bytes
 * and no double quote (byte 255 is kept). 0, or ERR_INVALID_PARAMETER. */
KORALIND_API uint32_t CheckMonitorName(const char* name);

/* ---- The window system and the resource files, for programs ---- */

/* The window system's table (koralind_winsys.h has its members): the very
 * table the library's host layer uses, so a program (a front end, a test)
 * and the library share one window system in the process. Null when the
 * window-system module KWINSYS cannot be loaded. The first call may load
 * it; it takes no lock of the machine. */
typedef struct KrldWindowSystemApi KrldWindowSystemApi;
KORALIND_API const KrldWindowSystemApi* QueryWindowSystem(void);

/* The file a loaded resource module was read from, for a program that got
 * the module's handle from a page-data query and loads its dialogs with the
 * window system's table. 0; or 6 (invalid handle) when module is not a
 * loaded resource module, 111 when the path does not fit size, 87 for a null
 * path or a size of 0. */
KORALIND_API uint32_t QueryResourceFile(uint32_t module, char* path, uint32_t size);

/* ---- The Screen page's lists, for programs (krld screen) ---- */

/* Why a resolution of the display driver is listed on the Screen page or left
 * out. LISTED: an adapter mode of that size and colour count has a refresh
 * rate within the chosen monitor's limit at that size. The ALLOWED_* reasons
 * list every offered resolution without looking at the adapter or the
 * monitor: no configuration, one made for another adapter, no adapter modes,
 * no monitors, no monitor chosen. */
#define KRLD_SCREEN_LISTED 0u
#define KRLD_SCREEN_NOT_OFFERED 1u         /* the driver does not offer it (no RES_OFFERED) */
#define KRLD_SCREEN_NO_ADAPTER_MODE 2u     /* no adapter mode of that size and colour count */
#define KRLD_SCREEN_ABOVE_MONITOR_LIMIT 3u /* every adapter rate is above the monitor's limit at that size */
#define KRLD_SCREEN_ALLOWED_NO_CONFIG 4u
#define KRLD_SCREEN_ALLOWED_OTHER_ADAPTER 5u
#define KRLD_SCREEN_ALLOWED_NO_ADAPTER_MODES 6u
#define KRLD_SCREEN_ALLOWED_NO_MONITORS 7u
#define KRLD_SCREEN_ALLOWED_NO_MONITOR_CHOSEN 8u

/* Why the refresh list preselects what it does. */
/* KRLD_REFRESH_NOT_BUILT: the page builds no refresh list (a basic driver, no
 * adapter modes or monitors, no resolution chosen). */
#define KRLD_REFRESH_NOT_BUILT 0u
#define KRLD_REFRESH_NO_MONITOR 1u       /* no monitor chosen: nothing chosen, the list left as it was */
#define KRLD_REFRESH_DEFAULT_ENTRY 2u    /* the configured rate is 255: the default entry */
#define KRLD_REFRESH_CONFIGURED 3u       /* the configured rate is within the monitor's limit */
#define KRLD_REFRESH_HIGHEST 4u          /* the configured rate is not allowed (or none): the highest allowed */
#define KRLD_REFRESH_NONE_ALLOWED 5u     /* no adapter rate within the limit: an empty list */
#define KRLD_REFRESH_NOT_CONFIGURED 256u /* RefreshConfigured when no configured mode has the resolution */

/* What the Screen page's initialisation would end with. */
#define KRLD_SCREEN_PAGE_LISTS 0u /* both lists as recorded */
#define KRLD_SCREEN_PAGE_BASIC 1u /* a basic-mode driver: the device's own mode, no refresh list */
#define KRLD_SCREEN_PAGE_ENDS 2u  /* the page would end at once (no strings, no driver list, nothing selected) */

#define KRLD_SCREEN_MAX_ITEMS 64u
#define KRLD_SCREEN_TEXT_SIZE 260u
#define KRLD_SCREEN_RATE_SIZE 32u

/* The two lists as the Screen page builds them now. Counts are the lists'
 * whole counts; texts are kept for the first KRLD_SCREEN_MAX_ITEMS items. */
typedef struct KrldScreenLists {
    uint32_t Page;               /* KRLD_SCREEN_PAGE_* */
    uint32_t RecordCount;        /* the driver's resolution records */
    uint32_t ResolutionCount;    /* items of the resolution list */
    int32_t ResolutionSelection; /* its selected position; -1 none */
    int32_t SelectedRecord;      /* the record index behind it; -1 none */
    uint32_t Width;              /* the chosen resolution */
    uint32_t Height;
    uint32_t Colors;
    uint32_t RefreshReason;     /* KRLD_REFRESH_* */
    uint32_t RefreshConfigured; /* the configured rate; KRLD_REFRESH_NOT_CONFIGURED none */
    uint32_t RefreshLimit;      /* the chosen monitor's limit at that size */
    uint32_t RefreshChosen;     /* a rate, 255 the default entry, 0 nothing chosen */
    uint32_t RefreshCount;      /* items of the refresh list */
    int32_t RefreshSelection;   /* its selected position; -1 none */
    int32_t ListToRecord[KRLD_SCREEN_MAX_ITEMS];
    char Resolutions[KRLD_SCREEN_MAX_ITEMS][KRLD_SCREEN_TEXT_SIZE];
    char Refreshes[KRLD_SCREEN_MAX_ITEMS][KRLD_SCREEN_RATE_SIZE];
    char CurrentText[KRLD_SCREEN_TEXT_SIZE]; /* the resolution current at initialisation */
    char DefaultText[KRLD_SCREEN_TEXT_SIZE]; /* the driver's default resolution */
} KrldScreenLists;

/* Builds the Screen page's lists with the page's own routines on a hidden
 * dialog of the window system, on the calling thread (with an anchor and a
 * queue of its own when the thread has none), and destroys it again. Changes
 * nothing: neither CurrentModeId, nor the monitor indexes, nor a file, nor the
 * driver's default resolution. Needs an attached process. 0; or
 * ERR_INVALID_PARAMETER, or the window system's or the driver's failure as a
 * host error number. */
KORALIND_API uint32_t QueryScreenLists(KrldScreenLists* lists);

/* One of the driver's resolution records and why it is listed or not. */
typedef struct KrldScreenReason {
    DriverResolution Record;
    uint32_t Reason; /* KRLD_SCREEN_* */
    uint32_t Limit;  /* the chosen monitor's limit at that size, when one was consulted */
} KrldScreenReason;

/* The reason for each of the driver's resolution records, in the driver's
 * order: the first capacity records into reasons, *count all of them.
 * Changes nothing, as QueryScreenLists. 0, ERR_INVALID_PARAMETER, or the
 * driver's failure. */
KORALIND_API uint32_t ExplainScreenLists(KrldScreenReason* reasons, uint32_t capacity, uint32_t* count);

/* ---- The adapter-data refresh, explained (krld refresh-check) ---- */

/* Why CheckAdapterRefresh would (or would not) have the refresh tool run for
 * a monitor: the first of the monitor's modes, in slot order, that the
 * adapter's modes do not cover decides. Empty mode slots are covered.
 * KRLD_ADAPTER_STANDARD_MISSING: a standard size (640 x 480, 800 x 600,
 * 1024 x 768, 1280 x 1024, 1600 x 1200) that the adapter lacks altogether. */
#define KRLD_ADAPTER_COVERS 0u        /* every mode is covered: no refresh */
#define KRLD_ADAPTER_RATE_TOO_HIGH 1u /* the adapter has the size, but its highest rate there is lower */
#define KRLD_ADAPTER_STANDARD_MISSING 2u

/* Whether the check finds the current configuration it needs first
 * (GetCurrentCfg). */
#define KRLD_CONFIG_PRESENT 0u /* in memory: the check goes on to decide */
/* None with a monitor in memory, and no "video.cfg" that names one: the
 * check stops with ConfigError. */
#define KRLD_CONFIG_MISSING 1u
/* None in memory, but the "video.cfg" the check reads first (along DPATH,
 * then in the current directory) names a monitor: the check goes on. The
 * file is read here into a scratch record only. */
#define KRLD_CONFIG_IN_FILE 2u

/* Five rates of at most three digits (or "-1") and four spaces. */
#define KRLD_REFRESH_ARGUMENTS_SIZE 32u

typedef struct KrldRefreshCheck {
    char MonitorName[KRLD_MONITOR_NAME_SIZE]; /* the database monitor's name */
    uint32_t Needed;                          /* 1: CheckAdapterRefresh finds a refresh needed */
    uint32_t Reason;                          /* KRLD_ADAPTER_* */
    uint32_t ModeIndex;                       /* the mode slot that needs it (0 to 9); KRLD_MONITOR_MODES none */
    MonitorMode Mode;                         /* that mode; zeros when none */
    uint32_t AdapterBest;      /* KRLD_ADAPTER_RATE_TOO_HIGH: the adapter's highest rate at that size; else 0 */
    uint32_t AdapterModeCount; /* the adapter modes the monitor was compared with */
    /* The refresh arguments the tool would get for this monitor, one for
     * each of the widths 640, 800, 1024, 1280 and 1600, space-separated:
     * the rate of the first mode of that width, "-1" for none. */
    char RefreshArguments[KRLD_REFRESH_ARGUMENTS_SIZE];
    uint32_t Configuration; /* KRLD_CONFIG_* */
    uint32_t ConfigError;   /* KRLD_CONFIG_MISSING: ERR_NO_CONFIG, the check's result; else 0 */
    /* 0: the library has no adapter modes (AdapterModeCount 0), and every
     * standard size the monitor lists counts as missing; 1: it has some. */
    uint32_t AdapterModesKnown;
} KrldRefreshCheck;

/* Decides for the database monitor at monitorIndex exactly as
 * CheckAdapterRefresh does (the same slot of the monitor table, the adapter
 * modes the library holds as they stand, the same rule), and changes
 * nothing: the monitor indexes stay as they are, the adapter is not asked,
 * no configuration is loaded and no tool runs. Configuration tells whether
 * the check would find the current configuration it needs before it
 * decides; when it would not, the decision is what the check would decide
 * with one. Holds ConfigMutex. 0; ERR_INVALID_PARAMETER for a null check or
 * an index not below the number of monitors (the check itself gives
 * ERR_NO_CONFIG first); the mutex's failure. */
KORALIND_API uint32_t ExplainAdapterRefresh(uint32_t monitorIndex, KrldRefreshCheck* check);

/* ---- The display driver's capabilities, for tools ----
 * Asked of the driver with the escapes the Screen page sends (40010, 40011,
 * 40012), through buffers the call allocates and gives back before it
 * returns. They touch no shared state and take no lock. */

/* One capability in QueryCapabilities' buffer. The offsets count from the
 * start of the buffer; 0 is no such bytes. */
typedef struct KrldCapabilityEntry {
    DriverCapability Record; /* as escape 40010 listed it; its three buffer fields are 0 */
    uint32_t Filled;         /* 1: escape 40011 gave the values; 0: the driver refused them (offsets 0) */
    uint32_t ChoicesOffset;  /* ChoiceCount x ValueSize bytes; 0 for CAP_ONOFF */
    uint32_t CurrentOffset;  /* ValueSize bytes: the value the driver runs */
    uint32_t DefaultOffset;  /* ValueSize bytes; 0 when the capability has no default */
} KrldCapabilityEntry;

/* Every capability of the display driver with its values: the buffer gets
 * *count KrldCapabilityEntry records in the driver's order, then the values
 * they point at. *count and *needed (the bytes the buffer must hold) are set
 * whenever the driver answered. 0 (a driver without capabilities: *count
 * 0); 111 when size is less than *needed (nothing written); 50 when the
 * machine has no display driver; 31 when the driver did not answer escape
 * 40010; 8 when the buffers could not be allocated; 87 for a null count or
 * needed, or a null buffer with a size. */
KORALIND_API uint32_t QueryCapabilities(void* buffer, uint32_t size, uint32_t* count, uint32_t* needed);

/* Sends escape 40012 for the capability named name (exactly, as 40010 lists
 * it), its current-value buffer holding the valueSize bytes at value and
 * zeros up to the capability's value size. 0 when it was sent, with the
 * escape's result in *escapeResult: 1 the driver took the value, 0 it
 * refused it (nothing changed), -1 it did not carry the escape out. 123 when
 * the driver has no capability of that name; 87 for a null name or
 * escapeResult, a name of 256 bytes or more, or more bytes than the value
 * size; 50, 31 and 8 as for QueryCapabilities. */
KORALIND_API uint32_t ApplyCapability(const char* name, const void* value, uint32_t valueSize, int32_t* escapeResult);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks (KRLD_STATIC_ASSERT comes from koralind_driver.h) ---- */

KRLD_STATIC_ASSERT(sizeof(KrldCapabilityEntry) == 568, "KrldCapabilityEntry is 568 bytes");
KRLD_STATIC_ASSERT(offsetof(KrldCapabilityEntry, Filled) == 552, "KrldCapabilityEntry.Filled");
KRLD_STATIC_ASSERT(offsetof(KrldCapabilityEntry, DefaultOffset) == 564, "KrldCapabilityEntry.DefaultOffset");

KRLD_STATIC_ASSERT(sizeof(KrldRefreshCheck) == 200, "KrldRefreshCheck is 200 bytes");
KRLD_STATIC_ASSERT(offsetof(KrldRefreshCheck, Mode) == 140, "KrldRefreshCheck.Mode");
KRLD_STATIC_ASSERT(offsetof(KrldRefreshCheck, RefreshArguments) == 156, "KrldRefreshCheck.RefreshArguments");
KRLD_STATIC_ASSERT(offsetof(KrldRefreshCheck, Configuration) == 188, "KrldRefreshCheck.Configuration");

KRLD_STATIC_ASSERT(sizeof(MonitorMode) == 8, "MonitorMode is 8 bytes");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, XResolution) == 0, "MonitorMode.XResolution");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, YResolution) == 2, "MonitorMode.YResolution");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, VerticalRefresh) == 4, "MonitorMode.VerticalRefresh");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, HorizontalRefresh) == 5, "MonitorMode.HorizontalRefresh");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, VPolarityPositive) == 6, "MonitorMode.VPolarityPositive");
KRLD_STATIC_ASSERT(offsetof(MonitorMode, HPolarityPositive) == 7, "MonitorMode.HPolarityPositive");

KRLD_STATIC_ASSERT(sizeof(MonitorData) == 208, "MonitorData is 208 bytes");
KRLD_STATIC_ASSERT(offsetof(MonitorData, OEMString) == 0, "MonitorData.OEMString");
KRLD_STATIC_ASSERT(offsetof(MonitorData, Modes) == 128, "MonitorData.Modes");

KRLD_STATIC_ASSERT(sizeof(AdapterModeInfo) == 64, "AdapterModeInfo is 64 bytes");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, ModeId) == 0, "AdapterModeInfo.ModeId");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, XResolution) == 8, "AdapterModeInfo.XResolution");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, YResolution) == 10, "AdapterModeInfo.YResolution");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, BitsPerPixel) == 20, "AdapterModeInfo.BitsPerPixel");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, VerticalRefresh) == 36, "AdapterModeInfo.VerticalRefresh");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, HorizontalRefresh) == 37, "AdapterModeInfo.HorizontalRefresh");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, VPolarityPositive) == 38, "AdapterModeInfo.VPolarityPositive");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, HPolarityPositive) == 39, "AdapterModeInfo.HPolarityPositive");
KRLD_STATIC_ASSERT(offsetof(AdapterModeInfo, Colors) == 48, "AdapterModeInfo.Colors");

KRLD_STATIC_ASSERT(sizeof(AdapterInfo) == 408, "AdapterInfo is 408 bytes");
KRLD_STATIC_ASSERT(offsetof(AdapterInfo, OEMString) == 4, "AdapterInfo.OEMString");

KRLD_STATIC_ASSERT(sizeof(DesktopModeRecord) == 476, "DesktopModeRecord is 476 bytes");
KRLD_STATIC_ASSERT(offsetof(DesktopModeRecord, Adapter) == 4, "DesktopModeRecord.Adapter");
KRLD_STATIC_ASSERT(offsetof(DesktopModeRecord, Mode) == 412, "DesktopModeRecord.Mode");

#undef KRLD_STATIC_ASSERT

#endif /* KORALIND_H */
