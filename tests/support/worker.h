// The other side of the tests' processes: the helper and the workers tell
// the test what they do one line at a time, flushed at once so that the
// test reads each line as it happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "library/library_attach.h"

namespace krldtest {

inline void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Attaches to the machine of the environment and says "ready"; on a
// refusal says "attach <status> <message>" instead and gives false.
inline bool AttachAndSayReady() {
    std::string message;
    if (const uint32_t status = AttachProcess(&message)) {
        Say("attach " + std::to_string(status) + " " + message);
        return false;
    }
    Say("ready");
    return true;
}

}  // namespace krldtest
