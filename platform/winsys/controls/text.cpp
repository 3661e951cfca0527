// The static text and the group frame: they show their window text, take
// no focus and no input, and hand any character that reaches them to their
// owner.
#include "platform/winsys/api.h"
#include "platform/winsys/controls/control_common.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys::controls {

KrldResult TextProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CHAR) return PassCharToOwner(window, first, second);
    return Api().DefaultWindowProc(window, message, first, second);
}

KrldResult GroupProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CHAR) return PassCharToOwner(window, first, second);
    return Api().DefaultWindowProc(window, message, first, second);
}

}  // namespace winsys::controls
