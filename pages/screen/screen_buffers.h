// What the Screen page owns in the process that runs it: buffers are process
// memory, so they live here, beside the machine-wide ScreenPageState.
#pragma once

#include <cstdint>

#include "koralind_driver.h"
#include "koralind_winsys.h"

struct CapabilityPage;  // capabilities.cpp

struct ScreenPageBuffers {
    uint8_t* resolutions = nullptr;             // DriverResolutionHeader + DriverResolution records
    int32_t* listToRecord = nullptr;            // one per resolution the driver reports
    const uint32_t* notebookFlag = nullptr;     // the caller's value, from QueryScreenPageData
    uint8_t* capabilities = nullptr;            // 32-bit count + DriverCapability records (escape 40010's reply)
    CapabilityPage* capabilityPages = nullptr;  // one per capability while the window is open
    KrldAnchor anchor = 0;                      // the desktop's anchor QueryScreenPageData took, for the page's strings
    KrldWindow pageDialog = 0;  // the dialog that holds the machine's page (ScreenPageOwner is this process)
};

ScreenPageBuffers& ScreenBuffers();
