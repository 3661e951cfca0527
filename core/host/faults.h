// The fault injector: makes any host operation fail on demand, so every
// failure row of the system can be tested. A rule names a role (or every
// role), the call count at which it strikes (1 = the next call), whether it
// strikes once or from then on, and the error number to report.
//
// Rules are process-local. A process can also take its rules from the
// environment variable KORALIND_FAULTS, read once at first use:
//   KORALIND_FAULTS="Files:3:once:5,SharedMutex:1:always:105"
// (role name as RoleName gives it, or "Any").
#pragma once

#include <cstdint>
#include <string>

#include "core/host/host.h"

namespace host {

enum class FaultMode : uint8_t { Once, FromThenOn };

struct FaultRule {
    Role role = Role::Any;
    uint32_t atCall = 1;  // strikes at this call of the role, counted from when the rule was set
    FaultMode mode = FaultMode::Once;
    Status error = ERROR_GEN_FAILURE;
};

// Replaces every rule with this one; call counts restart from 0.
void FaultSet(const FaultRule& rule);
// Adds a rule beside the existing ones.
void FaultAdd(const FaultRule& rule);
void FaultClear();
// Calls of a role since the last FaultSet/FaultClear (Role::Any = all).
uint32_t FaultCallCount(Role role);
// Whether any rule struck since the last FaultSet/FaultClear.
bool FaultStruck();

// One entry of KORALIND_FAULTS, "Role:atCall:once|always:error". False,
// and *rule unchanged, when it is malformed (the fuzz target calls it).
bool ParseFaultRule(const std::string& text, FaultRule* rule);

// Called at the top of every host operation: 0 to go on, or the error to
// report without doing anything.
Status FaultCheck(Role role);

// Frees the injector. Only a code module that carries its own copy of host
// roles calls this, from its unload, when nothing of it runs any more (the
// library's injector lives for the process).
void ReleaseFaultInjector();

}  // namespace host
