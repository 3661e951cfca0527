// The desktop's anchor that the page-data queries keep for loading the
// pages' strings: one variable for the Screen page and both forms of the
// Display type page.
#pragma once

#include "koralind_winsys.h"

namespace displaytype {

// Asks the window system for the desktop's anchor and keeps it (the first
// step of QueryDisplayTypePageData).
void KeepStringAnchor();
// The anchor kept; when no page-data query ran in this process (an outside
// program calling CheckAdapterRefresh), the desktop's anchor, asked now and
// kept, so its strings load all the same.
KrldAnchor StringAnchor();

}  // namespace displaytype
