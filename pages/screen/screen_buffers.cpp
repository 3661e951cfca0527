/*
 * Keeps one set of page buffers per process, built on first use.
 */
#include "pages/screen/screen_buffers.h"

ScreenPageBuffers& ScreenBuffers() {
    static ScreenPageBuffers buffers;
    return buffers;
}
