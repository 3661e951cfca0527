// The anchor for the pages' strings.
#include "pages/displaytype/string_anchor.h"

#include "core/host/host_winsys.h"
#include "pages/screen/screen_buffers.h"

namespace displaytype {

void KeepStringAnchor() { ScreenBuffers().anchor = host::winsys::QueryAnchor(KRLD_DESKTOP); }

KrldAnchor StringAnchor() {
    if (ScreenBuffers().anchor == 0) KeepStringAnchor();
    return ScreenBuffers().anchor;
}

}  // namespace displaytype
