/*
 * koralind_ravqprof.h - the interface of the monitor-profile service module
 * RAVQPROF, which drives the profile form of the Display type page: its
 * thirteen entry points by name, their arguments and results. The library
 * includes it as the caller, the module as the implementation. Valid C and
 * C++.
 *
 * Every entry point returns a 32-bit value. On this platform an argument
 * that is a buffer is passed as a pointer of the calling process (the
 * buffers live in the library's shared data area, so their addresses differ
 * from process to process, and the service keeps none of them between
 * calls).
 *
 * A "service list" is a text buffer whose format belongs to the service
 * (docs/profile-service.md): the caller only hands it to the service,
 * appends, reads, finds and replaces items through the list entry points,
 * and copies a whole list by copying its text up to the first zero byte. The
 * display lists are RAVQ_LIST_SIZE bytes, the model lists
 * RAVQ_MODEL_LIST_SIZE; an item holds at most RAVQ_ITEM_SIZE - 1
 * characters. No entry point ever writes past a list's size.
 */
#ifndef KORALIND_RAVQPROF_H
#define KORALIND_RAVQPROF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RAVQPROF_MODULE_NAME "RAVQPROF"

#define RAVQ_LIST_SIZE 640u
#define RAVQ_MODEL_LIST_SIZE 6400u
#define RAVQ_ITEM_SIZE 80u
/* A display's monitor identifier beginning with these four characters: no
 * known monitor. The model lists end with this identifier. */
#define RAVQ_UNKNOWN_MONITOR_ID "FFFF"

/* installBlockA: 8 bytes; installBlockB, context: 128 bytes each. Nonzero:
 * the context is usable by the calls below. */
typedef uint32_t (*RavqGetInstallDataFn)(void* installBlockA, void* installBlockB, void* context);
/* profileBlockA, profileBlockB: 640 bytes each; selection: two 32-bit words,
 * the number of the selected display and a word of the service's. Nonzero:
 * a profile exists and selection holds it. */
typedef uint32_t (*RavqGetProfileDataFn)(void* context, void* profileBlockA, void* profileBlockB, int32_t* selection);
/* Fills *displayCount and the three display lists (item k of each describes
 * display k). useProfile nonzero: the profile's monitors where it names
 * them; 0: the system's own. Nonzero: success. */
typedef uint32_t (*RavqGetCurrentSystemDataFn)(void* context, int32_t* displayCount, char* displayNumbers,
                                               char* displayMonitorIds, char* displayMonitorNames, void* profileBlockA,
                                               void* profileBlockB, uint32_t useProfile);
/* Fills the two model lists in parallel. Nonzero: success. */
typedef uint32_t (*RavqGetDIFDataFn)(void* context, char* monitorIds, char* monitorNames);
/* Stores the profile: displayCount displays described by the three lists,
 * and the selection. */
typedef uint32_t (*RavqWriteProfileFn)(void* context, int32_t displayCount, const char* displayNumbers,
                                       const char* displayMonitorIds, const char* displayMonitorNames,
                                       const int32_t* selection);

/* The list entry points. Positions count from 0. */
typedef uint32_t (*RqAddListItemFn)(char* list, const char* text);
typedef uint32_t (*RqGetListCountFn)(const char* list);
/* The item's text into item (RAVQ_ITEM_SIZE bytes). */
typedef uint32_t (*RqGetListItemFn)(const char* list, int32_t position, char* item);
/* The position of the first item whose text equals text; -1 none. */
typedef int32_t (*RqGetListItemIndexFn)(const char* list, const char* text);
typedef uint32_t (*RqGetMaxListItemLengthFn)(const char* list);
typedef uint32_t (*RqInsertListItemFn)(char* list, int32_t position, const char* text);
typedef uint32_t (*RqInsertSortItemFn)(char* list, const char* text);
typedef uint32_t (*RqUpdateListItemFn)(char* list, int32_t position, const char* text);

/* The thirteen entry points, in the order the page looks them up. */
typedef struct RavqEntryPoints {
    RavqGetInstallDataFn GetInstallData;
    RavqGetProfileDataFn GetProfileData;
    RavqGetCurrentSystemDataFn GetCurrentSystemData;
    RavqGetDIFDataFn GetDIFData;
    RavqWriteProfileFn WriteProfile;
    RqAddListItemFn AddListItem;
    RqGetListCountFn GetListCount;
    RqGetListItemFn GetListItem;
    RqGetListItemIndexFn GetListItemIndex;
    RqGetMaxListItemLengthFn GetMaxListItemLength;
    RqInsertListItemFn InsertListItem;
    RqInsertSortItemFn InsertSortItem;
    RqUpdateListItemFn UpdateListItem;
} RavqEntryPoints;

/* The entry points' names, in the same order. */
#define RAVQ_ENTRY_NAMES                                                                                   \
    {                                                                                                      \
        "RAVQ_GetInstallData", "RAVQ_GetProfileData", "RAVQ_GetCurrentSystemData", "RAVQ_GetDIFData",      \
            "RAVQ_WriteProfile", "RQAddListItem", "RQGetListCount", "RQGetListItem", "RQGetListItemIndex", \
            "RQGetMaxListItemLength", "RQInsertListItem", "RQInsertSortItem", "RQUpdateListItem"           \
    }
#define RAVQ_ENTRY_COUNT 13

#ifdef __cplusplus
}
#endif

#endif /* KORALIND_RAVQPROF_H */
