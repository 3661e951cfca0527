// CentreDialog: places one of the library's own dialogs at the centre of
// the window its creation record names (for ours, the desktop).
#include "core/host/host_winsys.h"
#include "pages/displaytype/display_type.h"

namespace displaytype {

void CentreDialog(KrldWindow dialog, const DialogCreationRecord* record) {
    if (record == nullptr) return;
    KrldWindowPos dialogPos{};
    KrldWindowPos windowPos{};
    if (!host::winsys::QueryWindowPos(dialog, &dialogPos) || !host::winsys::QueryWindowPos(record->window, &windowPos))
        return;
    KrldPoint origin{0, 0};
    if (!host::winsys::MapPointsToDesktop(record->window, &origin, 1)) return;
    // Signed throughout: a dialog larger than the window gets a negative
    // offset, and / truncates toward zero. The host keeps positions in 16
    // bits.
    const int32_t x = (windowPos.width - dialogPos.width) / 2 + origin.x;
    const int32_t y = (windowPos.height - dialogPos.height) / 2 + origin.y;
    (void)host::winsys::SetWindowPos(dialog, 0, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0, KRLD_POS_MOVE);
}

}  // namespace displaytype
