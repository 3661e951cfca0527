// SharedHeap: the 196,608-byte shared region from which the DIF parser takes
// its list nodes, in chunks of at least 3968 bytes, and after it in the same
// block the configuration reserve, which each read of "video.cfg" takes
// afresh.
// Memory is never freed one block at a time; it goes with the whole heap at
// the last detach. Called only with ConfigMutex held.
#pragma once

#include <cstdint>

#include "core/host/host.h"

// 0 or the host's error number of the step that failed.
host::Status SharedHeapCreate();
// The host's result of freeing the block; SharedHeap is null afterwards.
host::Status SharedHeapRelease();
// size bytes, 4-byte aligned, or nullptr when the heap cannot supply them:
// from the database's chunks, or from the configuration reserve while a read
// of "video.cfg" has it.
void* SharedHeapAlloc(uint32_t size);

// A read of "video.cfg" brackets itself with these. ConfigReserveBegin
// empties the reserve and makes SharedHeapAlloc take from it in this
// process; ConfigReserveEnd gives the database's chunks back. The nodes are
// valid only until the next ConfigReserveBegin: the reader copies what it
// keeps before it ends.
void ConfigReserveBegin();
void ConfigReserveEnd();
// True when a request since the last ConfigReserveBegin found the reserve
// full, so that the read lost nodes for lack of memory.
bool ConfigReserveRanOut();

// Makes the whole heap free again, every node in it lost. Only for programs
// that parse over and over in a machine of their own (the fuzz target, the
// benchmark); nothing in the library frees list nodes.
void SharedHeapReset();
