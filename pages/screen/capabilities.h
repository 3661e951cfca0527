// The driver capabilities window: the driver's capabilities asked for with
// escapes 40010 and 40011 when the Screen page opens, and the window of one
// notebook page per capability, whose changes go to the driver at once with
// escape 40012.
#pragma once

#include <cstdint>

#include "koralind_driver.h"
#include "koralind_winsys.h"

// 1 when the driver answered escape 40010 with records, else 0; fills
// ScreenPageState's capabilityCount and this process's capability buffers.
uint32_t QueryDriverCapabilities();
// Opens the window and runs its loop on the calling thread; returns when the
// window has closed.
void OpenCapabilitiesWindow();
KrldResult CapabilitiesWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult CapabilityPageDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
// Releases every record's buffers and the records (the Screen page's
// destruction when no capabilities window is open, or the window's end when
// the page went first); capabilityCount = 0.
void ReleaseCapabilityBuffers();
