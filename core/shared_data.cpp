// The data area's accessors, its initial values and its layout stamp.
#include "core/shared_data.h"

#include <cstddef>
#include <new>

#include "core/host/machine.h"

SharedData& Shared() { return *static_cast<SharedData*>(host::DataArea()); }

void InitialiseSharedData(void* dataArea) {
    auto* data = new (dataArea) SharedData{};
    data->CurrentModeId = NO_MODE_ID;
    data->ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    data->SelectedMonitorIndex = NO_MONITOR_INDEX;
}

uint64_t SharedDataStamp() {
    // Sizes and a few offsets spread through the record: any change of layout
    // moves at least one of them.
    return (uint64_t{sizeof(SharedData)} << 32) ^ (offsetof(SharedData, CurrentConfig) << 16) ^
           (offsetof(SharedData, Reader) << 4) ^ offsetof(SharedData, DriverResolutionList) ^
           (uint64_t{sizeof(ReaderState)} << 48);
}

ProcessState& Process() {
    static ProcessState state;
    return state;
}
