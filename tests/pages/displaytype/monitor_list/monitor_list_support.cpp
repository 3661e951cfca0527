#include "tests/pages/displaytype/monitor_list/monitor_list_support.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "core/host/machine.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/display_type.h"

namespace monitorlisttest {

bool OpenMonitorList(krldtest::PageHarness& harness) {
    if (!harness.Load(displaytype::DLG_MONITOR_LIST_NEWER, DIF_DisplayTypeDlgProc)) return false;
    return harness.PumpUntil([] { return displaytype::MonitorListWorkerDone(); });
}

namespace {

uint32_t changesSeen = 0;

KrldResult StandInProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // A message with either parameter nonzero goes to the default procedure uncounted, so a
    // malformed notice shows up as a missing one.
    if (message == MSG_MONITOR_CHANGED && first == 0 && second == 0) {
        ++changesSeen;
        return 0;
    }
    return QueryWindowSystem()->DefaultWindowProc(window, message, first, second);
}

}  // namespace

ScreenStandIn::ScreenStandIn() {
    const KrldWindowSystemApi* api = QueryWindowSystem();
    const KrldAnchor anchor = api->QueryThreadAnchor();
    EXPECT_NE(api->RegisterClass(anchor, "monitorlisttest.screen", StandInProc, 0, 0), 0);
    window_ = api->CreateWindow(KRLD_DESKTOP, "monitorlisttest.screen", "", 0, 0, 0, 10, 10, 0, KRLD_TOP, 0, nullptr);
    EXPECT_NE(window_, 0u);
    changesSeen = 0;
    Shared().ScreenPageWindow = window_;
    Shared().ScreenPageOwner = host::OwnRegistrySlot();
}

ScreenStandIn::~ScreenStandIn() {
    Shared().ScreenPageWindow = 0;
    Shared().ScreenPageOwner = -1;
    if (window_ != 0) QueryWindowSystem()->DestroyWindow(window_);
}

uint32_t ScreenStandIn::changes() const { return changesSeen; }

ConfigWrites::ConfigWrites(const std::string& directory) {
    // Non-blocking, so the read in Take fails once the queue is empty and ends its loop instead of
    // waiting.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    if (fd_ >= 0) {
        EXPECT_GE(inotify_add_watch(fd_, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    }
}

ConfigWrites::~ConfigWrites() {
    if (fd_ >= 0) close(fd_);
}

uint32_t ConfigWrites::Take() {
    uint32_t writes = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A write in place ends in a close; a replacement in a rename of
            // "video.cfg.new" over it.
            if (event->len > 0 && std::strcmp(event->name, "video.cfg") == 0) ++writes;
            // Records vary in length: "video.cfg" with its padding takes 16 bytes after the
            // 16-byte header, so the next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return writes;
}

}  // namespace monitorlisttest
