// Stop points: KORALIND_STOP_AT is parsed once; each pass of the named point
// counts, and the chosen pass sends SIGKILL to the process itself, which
// cannot be caught, so the process dies exactly as a kill -9 would leave it.
#include "core/host/stop_points.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace host {

namespace {

struct StopChoice {
    char name[128];     // empty: no stop in this process
    unsigned pass = 1;  // which pass of the point kills
};
std::atomic<unsigned> passes{0};  // of the chosen point

// Trivially destructible and never allocated: stop points are passed during
// process exit too, and a module that carries its own copy (the machine
// description reader's) is unloaded with nothing left behind.
StopChoice& Choice() {
    static StopChoice choice = [] {
        StopChoice parsed{};
        const char* value = std::getenv("KORALIND_STOP_AT");
        if (value == nullptr || *value == '\0') return parsed;
        std::string text = value;
        const size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            const long pass = std::strtol(text.c_str() + colon + 1, nullptr, 10);
            if (pass > 0) parsed.pass = static_cast<unsigned>(pass);
            text.resize(colon);
        }
        std::strncpy(parsed.name, text.c_str(), sizeof parsed.name - 1);
        return parsed;
    }();
    return choice;
}

}  // namespace

void StopPoint(const char* name) {
    StopChoice& choice = Choice();
    if (choice.name[0] == '\0' || std::strcmp(choice.name, name) != 0) return;
    if (passes.fetch_add(1) + 1 != choice.pass) return;
    kill(getpid(), SIGKILL);
    for (;;) pause();  // SIGKILL is delivered before kill() returns to user code
}

}  // namespace host
