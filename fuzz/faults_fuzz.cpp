// libFuzzer target over the KORALIND_FAULTS rules: the input is a value of
// the variable, split at "," as the injector splits it, and each entry goes
// through the rule parser. A malformed entry must leave the rule alone; a
// rule that parses must come back the same from its shortest spelling
// (which is no longer than the entry), and, set alone, must strike exactly
// at its call: nothing before, its error at the call, and then nothing more
// for "once" or its error on every call for "always".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/host/faults.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Same(const host::FaultRule& a, const host::FaultRule& b) {
    return a.role == b.role && a.atCall == b.atCall && a.mode == b.mode && a.error == b.error;
}

std::string Spelling(const host::FaultRule& rule) {
    return std::string(host::RoleName(rule.role)) + ":" + std::to_string(rule.atCall) + ":" +
           (rule.mode == host::FaultMode::Once ? "once" : "always") + ":" + std::to_string(rule.error);
}

// Calls are cheap, but a rule may wait for four billion of them.
constexpr uint32_t MAX_CALLS_TRIED = 64;

void CheckStrikes(const host::FaultRule& rule) {
    if (rule.atCall > MAX_CALLS_TRIED) return;
    const uint32_t atCall = rule.atCall == 0 ? 1 : rule.atCall;  // 0 means the next call, like 1
    const host::Role role = rule.role == host::Role::Any ? host::Role::Files : rule.role;
    host::FaultSet(rule);
    for (uint32_t call = 1; call < atCall; ++call) Check(host::FaultCheck(role) == host::NO_ERROR);
    Check(!host::FaultStruck());
    Check(host::FaultCheck(role) == rule.error);
    Check(host::FaultStruck());
    const host::Status after = rule.mode == host::FaultMode::Once ? host::NO_ERROR : rule.error;
    Check(host::FaultCheck(role) == after);
    Check(host::FaultCallCount(role) == atCall + 1);
    host::FaultClear();
}

void CheckEntry(const std::string& entry) {
    host::FaultRule sentinel;
    sentinel.role = host::Role::Threads;
    sentinel.atCall = 77;
    sentinel.mode = host::FaultMode::FromThenOn;
    sentinel.error = 4242;
    host::FaultRule rule = sentinel;
    if (!host::ParseFaultRule(entry, &rule)) {
        Check(Same(rule, sentinel));
        return;
    }
    Check(rule.error != host::NO_ERROR);
    const std::string spelling = Spelling(rule);
    Check(spelling.size() <= entry.size());
    host::FaultRule back = sentinel;
    Check(host::ParseFaultRule(spelling, &back));
    Check(Same(back, rule));
    CheckStrikes(rule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        CheckEntry(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return 0;
}
