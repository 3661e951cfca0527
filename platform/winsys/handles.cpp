// Handles: bits 20-31 name the process (its tag), bits 0-19 the object. A
// serial is not given out again while its object lives; after 2^20 handles
// the counter wraps and skips the live ones. A handle of another tag is never
// taken for a local object.
#include <unistd.h>

#include "platform/winsys/state.h"

namespace winsys {

namespace {

constexpr uint32_t SERIAL_BITS = 20;
constexpr uint32_t SERIAL_MASK = (1u << SERIAL_BITS) - 1;
constexpr uint32_t TAG_LIMIT = 4095;

}  // namespace

// Without a tag set before the first object, the process's id gives one.
uint32_t ProcessTagLocked(State& state) {
    if (state.tag == 0) state.tag = static_cast<uint32_t>(::getpid()) % TAG_LIMIT + 1;
    return state.tag;
}

uint32_t NewHandleLocked(State& state, ObjectKind kind) {
    const uint32_t tag = ProcessTagLocked(state);
    for (uint32_t tries = 0; tries < SERIAL_MASK; ++tries) {
        uint32_t serial = state.nextSerial;
        state.nextSerial = serial >= SERIAL_MASK ? 1 : serial + 1;
        if (state.objects.count(serial) != 0) continue;
        state.objects.emplace(serial, kind);
        return tag << SERIAL_BITS | serial;
    }
    return 0;
}

void FreeHandleLocked(State& state, uint32_t handle) { state.objects.erase(handle & SERIAL_MASK); }

bool IsLocalLocked(State& state, uint32_t handle, ObjectKind kind) {
    if (state.tag == 0 || handle >> SERIAL_BITS != state.tag) return false;
    auto found = state.objects.find(handle & SERIAL_MASK);
    return found != state.objects.end() && found->second == kind;
}

int SetProcessTag(uint32_t tag) {
    if (tag == 0 || tag > TAG_LIMIT) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    // Handles already given out carry the old tag; only the same one again is fine then.
    if (!state.objects.empty() || state.nextSerial != 1) return state.tag == tag ? 1 : 0;
    state.tag = tag;
    return 1;
}

}  // namespace winsys
