// What the platform's code modules share: keeping the module's own copy of
// the machine description in step with the process that loaded it.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/host/machine_description.h"
#include "core/host/machine_store.h"

namespace platform {

// A module carries its own copy of the description reader, which reads
// KORALIND_HOST once. A process that switches machines (tests do) names
// another description; the module follows when the name changes, as a
// system service would see the machine it runs on.
inline void FollowProcessMachine() {
    static std::mutex lock;
    static std::string seen;
    static bool read = false;
    const char* named = std::getenv("KORALIND_HOST");
    std::string now = named == nullptr ? std::string() : std::string(named);
    std::lock_guard<std::mutex> guard(lock);
    if (read && now == seen) return;
    if (read) host::ReloadMachine();
    (void)host::CurrentMachine();
    seen = now;
    read = true;
}

// Gives the module's copy of the descriptions back when the module is
// unloaded (or, for a module the system keeps loaded, at exit). One
// instance per module, in its entry file.
struct ReleaseMachineAtUnload {
    ReleaseMachineAtUnload() = default;
    ReleaseMachineAtUnload(const ReleaseMachineAtUnload&) = delete;
    ReleaseMachineAtUnload& operator=(const ReleaseMachineAtUnload&) = delete;
    ~ReleaseMachineAtUnload() { host::ReleaseMachineStore(); }
};

}  // namespace platform

// Gives an export-table symbol default visibility in a module built with
// hidden visibility, so the host loader finds it and nothing else.
#define KORALIND_MODULE_VISIBLE __attribute__((visibility("default")))
