// The window procedures of the built-in classes, one file each.
#pragma once

#include "koralind_winsys.h"

namespace winsys::controls {

// Gives the built-in controls one common signature. The list, entry and notebook procedures keep
// per-window data from create to destroy and answer 0 when an exception is caught; the text and
// group ones hold no data.
KrldResult TextProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult GroupProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult ButtonProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult ListProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult EntryProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult NotebookProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

}  // namespace winsys::controls
