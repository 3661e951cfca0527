// The shared mode tables: publication of AdapterModeCount, entry access, the
// same-mode comparisons and the bounded append to ConfiguredModeTable.
#include "config/mode_tables.h"

#include <atomic>

uint32_t PublishedAdapterModeCount() {
    // The field is a plain integer in the shared data, so atomic_ref gives it atomic access; this
    // acquire pairs with the release store in PublishAdapterModeCount.
    return std::atomic_ref<uint32_t>(Shared().AdapterModeCount).load(std::memory_order_acquire);
}

void PublishAdapterModeCount(uint32_t count) {
    // Release makes the table writes done before this call visible to a reader that loads the new
    // count, so the table must be filled first.
    std::atomic_ref<uint32_t>(Shared().AdapterModeCount).store(count, std::memory_order_release);
}

AdapterModeInfo* AdapterModeEntries() { return Shared().AdapterModeTable.get(); }

AdapterModeInfo* ConfiguredModeEntries() { return Shared().ConfiguredModeTable.get(); }

bool SameMode(const AdapterModeInfo& a, const AdapterModeInfo& b) {
    return a.XResolution == b.XResolution && a.YResolution == b.YResolution && a.Colors == b.Colors &&
           a.BitsPerPixel == b.BitsPerPixel;
}

bool SameResolutionAndColors(const AdapterModeInfo& mode, uint32_t width, uint32_t height, uint32_t colors) {
    return mode.XResolution == width && mode.YResolution == height && mode.Colors == colors;
}

bool CarriesModeId(const AdapterModeInfo& mode, uint16_t modeId) {
    // A ModeId of 0x10003 matches modeId 3, as the mask drops the upper half.
    return static_cast<uint16_t>(mode.ModeId & 0xFFFFu) == modeId;
}

// Duplicates are not looked for, and the count is read and raised without atomics, so callers
// search first and hold ConfigMutex.
bool AppendConfiguredMode(const AdapterModeInfo& entry) {
    SharedData& shared = Shared();
    AdapterModeInfo* table = ConfiguredModeEntries();
    if (table == nullptr || shared.ConfiguredModeCount >= shared.ConfiguredModeCapacity) {
        return false;
    }
    table[shared.ConfiguredModeCount] = entry;
    shared.ConfiguredModeCount += 1;
    return true;
}
