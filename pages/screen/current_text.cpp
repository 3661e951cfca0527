/*
 * Finds the mode that counts as current and writes its width, height and colors through the
 * caller's format. A configured mode id is looked up in the shared table under the mutex; without
 * one the driver is asked with the mutex released, and the mutex is taken again only to record the
 * matching id.
 */
#include "pages/screen/current_text.h"

#include <cstdint>

#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/decimal_text.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "pages/screen/resolution_lists.h"

namespace {

// Each number gets its own buffer with one byte more than the longest decimal text, for the
// terminator. text must hold LIST_TEXT_SIZE bytes.
void FormatResolution(char* text, const char* format, uint32_t width, uint32_t height, uint32_t colors) {
    char w[MAX_DECIMAL_DIGITS + 1], h[MAX_DECIMAL_DIGITS + 1], c[MAX_DECIMAL_DIGITS + 1];
    w[FormatDecimal(width, w)] = '\0';
    h[FormatDecimal(height, h)] = '\0';
    c[FormatDecimal(colors, c)] = '\0';
    FormatText(text, LIST_TEXT_SIZE, format, w, h, c);
}

}  // namespace

void FindCurrentText(const char* itemFormat, char* currentText, bool setCurrentModeId) {
    SharedData& shared = Shared();
    currentText[0] = '\0';
    {
        MutexGuard guard;
        if (!guard.held()) return;
        const uint16_t current = shared.CurrentModeId;
        if (current != NO_MODE_ID) {
            const AdapterModeInfo* table = ConfiguredModeEntries();
            for (uint32_t i = 0; table != nullptr && i < shared.ConfiguredModeCount; ++i) {
                if (!CarriesModeId(table[i], current)) continue;
                FormatResolution(currentText, itemFormat, table[i].XResolution, table[i].YResolution, table[i].Colors);
                break;
            }
            // Also reached when no entry carries the id: the text stays empty and the driver's
            // default is not used instead.
            return;
        }
    }
    DriverResolution byDefault{};
    if (!host::DriverQueryDefaultResolution(&byDefault)) return;
    FormatResolution(currentText, itemFormat, byDefault.Width, byDefault.Height, byDefault.Colors);
    if (!setCurrentModeId) return;
    MutexGuard guard;
    if (!guard.held()) return;
    // The table is fetched anew, since the pointer read under the first guard may be stale once
    // that guard has gone.
    const AdapterModeInfo* table = ConfiguredModeEntries();
    for (uint32_t i = 0; table != nullptr && i < shared.ConfiguredModeCount; ++i) {
        if (SameResolutionAndColors(table[i], byDefault.Width, byDefault.Height, byDefault.Colors)) {
            shared.CurrentModeId = static_cast<uint16_t>(table[i].ModeId & 0xFFFFu);
            break;
        }
    }
}
