// SharedHeap: the 196,608-byte shared region from which the DIF parser takes
// its list nodes, handed out in chunks of at least 3968 bytes. Memory is
// never freed one block at a time; it goes with the whole heap at the last
// detach. Called only with ConfigMutex held.
#pragma once

#include <cstdint>

#include "core/host/host.h"

// 0 or the host's error number of the step that failed.
host::Status SharedHeapCreate();
// The host's result of freeing the block; SharedHeap is null afterwards.
host::Status SharedHeapRelease();
// size bytes, 4-byte aligned, or nullptr when the heap cannot supply them.
void* SharedHeapAlloc(uint32_t size);
// Makes the whole heap free again, every node in it lost. Only for programs
// that parse over and over in a machine of their own (the fuzz target, the
// benchmark); nothing in the library frees list nodes.
void SharedHeapReset();
