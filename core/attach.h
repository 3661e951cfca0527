// The library's attach routine, which the host calls once when a process
// loads the library (host::ATTACH_REASON_ATTACH) and once when it unloads it
// (host::ATTACH_REASON_DETACH; both in core/host/machine.h).
#pragma once

#include <cstdint>
#include <string>

// 1 for success, 0 for failure (a 0 on attach refuses the load).
uint32_t LibraryInitTerm(uint32_t moduleHandle, uint32_t reason);

// What the module's top (library/) gives the attach routine, which sits
// below it: the first attach's start-up, and the registration of the
// module's export table before the host's loader is asked to load it.
struct ModuleTop {
    uint32_t (*startUp)();  // 0 or the error number of the step that failed
    void (*registerExports)();
};

// Attach this process to the machine named by KORALIND_MACHINE (or the
// default), as the host loader does when the library is loaded. 0 or the
// host's reason for refusing; *message (optional) gets a sentence for people.
// The library's own callers go through library/library_attach.h, which
// passes the library's top.
uint32_t AttachProcess(const ModuleTop& top, std::string* message = nullptr);
// Detach this process. 0 or an error. When the machine's names were removed
// or its segment cut short while this process was attached, says so in one
// "koralind: ..." line on standard error.
uint32_t DetachProcess();
