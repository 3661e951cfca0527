// The machine's segment on Linux: a POSIX shared-memory object mapped by
// every attached process. This file holds its layout stamp, its names and
// this process's attachment; the other pieces are listed in
// linux_segment_layout.h.
#include <gnu/libc-version.h>
#include <pthread.h>

#include <cstring>
#include <string>

#include "core/host/linux_segment_layout.h"

namespace host {

SegmentView segmentView{};

namespace segment {

// FNV-1a over the facts a process must share to read the segment: the
// header's and data area's layouts and the C library whose mutex lives here.
uint64_t LayoutStamp(uint64_t dataAreaStamp) {
    uint64_t hash = 1469598103934665603ULL;
    auto mix = [&hash](const void* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const uint8_t*>(bytes)[i];
            hash *= 1099511628211ULL;
        }
    };
    const uint64_t facts[] = {LAYOUT_VERSION,    sizeof(SegmentHeader), sizeof(pthread_mutex_t),
                              sizeof(MutexSlot), REGISTRY_SLOTS,        ARENA_SIZE,
                              dataAreaStamp};
    mix(facts, sizeof facts);
    const char* libc = gnu_get_libc_version();
    mix(libc, std::strlen(libc));
    return hash;
}

Attachment& Here() {
    // Never destroyed: detach runs while the process exits.
    static Attachment& attachment = *new Attachment;
    return attachment;
}

bool ValidMachineName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return false;
    }
    return name[0] != '.';
}
std::string SegmentName(const std::string& machine) { return "/koralind-" + machine; }
std::string LockFilePath(const std::string& machine) { return "/dev/shm/koralind-" + machine + ".lock"; }

}  // namespace segment
}  // namespace host
