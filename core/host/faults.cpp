// The fault injector: per-role call counters, the rules that make a call
// fail, the KORALIND_FAULTS parser, and the names of the roles. One mutex
// guards all of it, since host calls come from every thread of a process.
#include "core/host/faults.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/host/decimal_text.h"

namespace host {

namespace {

// The counters: one per role, then one of every call (Role::Any's).
constexpr size_t ALL_ROLES = static_cast<size_t>(Role::Any);

// In the order of Role; KORALIND_FAULTS names roles this way.
constexpr const char* ROLE_NAMES[] = {
    "PrivateMemory", "SharedMemory", "SubAllocHeap", "SharedMutex", "Files",         "PathSearch",
    "HostValues",    "Modules",      "Threads",      "SixteenBit",  "DisplayDriver", "Strings",
    "Environment",   "WindowSystem", "HelpManager",  "UserProfile", "Sessions",
};
static_assert(std::size(ROLE_NAMES) == ROLE_COUNT, "every role needs a name");

struct ActiveRule {
    FaultRule rule;
    uint32_t baseline = 0;  // the counter of the rule's role when the rule was set
    bool spent = false;     // a Once rule that has struck
};

struct Injector {
    std::mutex lock;
    bool environmentRead = false;
    std::vector<ActiveRule> rules;
    std::array<uint32_t, ROLE_COUNT + 1> calls{};
    bool struck = false;
};

Injector* createdInjector = nullptr;

Injector& TheInjector() {
    // Never destroyed: the library detaches during process exit and may
    // still make host calls then. A module's copy is freed at its unload.
    static Injector& injector = *(createdInjector = new Injector);
    return injector;
}

size_t CounterIndex(Role role) {
    size_t index = static_cast<size_t>(role);
    return index < ROLE_COUNT ? index : ALL_ROLES;
}

// A call count of 0 would never be reached; it means the next call, like 1.
FaultRule Normalised(FaultRule rule) {
    if (rule.atCall == 0) rule.atCall = 1;
    if (static_cast<size_t>(rule.role) > ROLE_COUNT) rule.role = Role::Any;
    return rule;
}

void AddLocked(Injector& injector, const FaultRule& rule) {
    ActiveRule active;
    active.rule = Normalised(rule);
    active.baseline = injector.calls[CounterIndex(active.rule.role)];
    injector.rules.push_back(active);
}

void ResetLocked(Injector& injector) {
    injector.rules.clear();
    injector.calls.fill(0);
    injector.struck = false;
}

bool ParseUnsigned(const std::string& text, uint32_t* value) {
    uint64_t result = 0;
    if (!ParseDecimal(text, UINT32_MAX, &result)) return false;
    *value = static_cast<uint32_t>(result);
    return true;
}

bool ParseRole(const std::string& text, Role* role) {
    if (text == "Any") {
        *role = Role::Any;
        return true;
    }
    for (size_t i = 0; i < ROLE_COUNT; ++i) {
        if (text == ROLE_NAMES[i]) {
            *role = static_cast<Role>(i);
            return true;
        }
    }
    return false;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool ParseFaultRule(const std::string& text, FaultRule* rule) {
    std::vector<std::string> fields = Split(text, ':');
    if (fields.size() != 4) return false;
    FaultRule parsed;
    if (!ParseRole(fields[0], &parsed.role)) return false;
    if (!ParseUnsigned(fields[1], &parsed.atCall)) return false;
    if (fields[2] == "once") {
        parsed.mode = FaultMode::Once;
    } else if (fields[2] == "always") {
        parsed.mode = FaultMode::FromThenOn;
    } else {
        return false;
    }
    if (!ParseUnsigned(fields[3], &parsed.error) || parsed.error == NO_ERROR) return false;
    *rule = parsed;
    return true;
}

namespace {

// KORALIND_FAULTS is read once, at the first use of the injector. A malformed
// entry is skipped and the others still apply: the variable is a testing aid,
// and the library reports nothing outside its results.
void ReadEnvironmentLocked(Injector& injector) {
    if (injector.environmentRead) return;
    injector.environmentRead = true;
    const char* value = std::getenv("KORALIND_FAULTS");
    if (value == nullptr || *value == '\0') return;
    for (const std::string& entry : Split(value, ',')) {
        FaultRule rule;
        if (ParseFaultRule(entry, &rule)) AddLocked(injector, rule);
    }
}

}  // namespace

const char* RoleName(Role role) {
    size_t index = static_cast<size_t>(role);
    return index < ROLE_COUNT ? ROLE_NAMES[index] : "Any";
}

void FaultSet(const FaultRule& rule) {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    injector.environmentRead = true;  // replaced: the environment's rules no longer apply
    ResetLocked(injector);
    AddLocked(injector, rule);
}

void FaultAdd(const FaultRule& rule) {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    ReadEnvironmentLocked(injector);
    AddLocked(injector, rule);
}

void FaultClear() {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    injector.environmentRead = true;
    ResetLocked(injector);
}

uint32_t FaultCallCount(Role role) {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    return injector.calls[CounterIndex(role)];
}

bool FaultStruck() {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    return injector.struck;
}

Status FaultCheck(Role role) {
    Injector& injector = TheInjector();
    std::lock_guard<std::mutex> guard(injector.lock);
    ReadEnvironmentLocked(injector);
    size_t index = CounterIndex(role);
    if (index != ALL_ROLES) ++injector.calls[index];
    ++injector.calls[ALL_ROLES];

    // Every rule that is due is evaluated, so a Once rule that falls on the
    // same call as another is spent too; the first due rule gives the error.
    Status result = NO_ERROR;
    for (ActiveRule& active : injector.rules) {
        if (active.spent) continue;
        bool anyRole = active.rule.role == Role::Any;
        if (!anyRole && active.rule.role != role) continue;
        uint32_t count = injector.calls[anyRole ? ALL_ROLES : index] - active.baseline;
        bool due = active.rule.mode == FaultMode::Once ? count == active.rule.atCall : count >= active.rule.atCall;
        if (!due) continue;
        if (active.rule.mode == FaultMode::Once) active.spent = true;
        if (result == NO_ERROR) result = active.rule.error;
    }
    if (result != NO_ERROR) injector.struck = true;
    return result;
}

void ReleaseFaultInjector() {
    delete createdInjector;
    createdInjector = nullptr;
}

}  // namespace host
