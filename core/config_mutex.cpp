// Every acquisition of ConfigMutex, in one place.
#include "core/config_mutex.h"

#include "core/shared_data.h"

host::Status TakeConfigMutex() { return host::MutexRequest(Shared().ConfigMutex); }

void ReleaseConfigMutex() { (void)host::MutexRelease(Shared().ConfigMutex); }
