// What the monitor-list page's tests share: the page loaded as the notebook
// loads it and waited for until its worker has filled the list; a window of
// the test's own recorded as this process's Screen page, which counts the
// MSG_MONITOR_CHANGED it is posted; and a count of the writes of
// "video.cfg", taken from the kernel's file events (each SetCurrentCfg that
// stores a monitor writes the file once).
#pragma once

#include <cstdint>
#include <string>

#include "tests/pages/screen/screen_page_machine.h"

namespace monitorlisttest {

// Loads dialog 3250 with DIF_DisplayTypeDlgProc and pumps until the worker
// has made its last send; false when the dialog was not made or the worker
// did not finish.
bool OpenMonitorList(krldtest::PageHarness& harness);

class ScreenStandIn {
public:
    // Made on the calling thread (the harness's), recorded as ScreenPageWindow
    // with this process as ScreenPageOwner.
    ScreenStandIn();
    ~ScreenStandIn();
    ScreenStandIn(const ScreenStandIn&) = delete;
    ScreenStandIn& operator=(const ScreenStandIn&) = delete;
    KrldWindow window() const { return window_; }
    // MSG_MONITOR_CHANGED handled by this window since it was made.
    uint32_t changes() const;

private:
    KrldWindow window_ = 0;
};

class ConfigWrites {
public:
    explicit ConfigWrites(const std::string& directory);
    ~ConfigWrites();
    ConfigWrites(const ConfigWrites&) = delete;
    ConfigWrites& operator=(const ConfigWrites&) = delete;
    // Writes of "video.cfg" finished since the last call (or since made).
    uint32_t Take();

private:
    int fd_ = -1;
};

}  // namespace monitorlisttest
