// The load-time attach of libkoralind.so. A program that links the library,
// or loads it, is attached to its machine before it can call anything; when
// the attach is refused the process cannot go on, so the library says why
// on standard error and ends it, as a host loader refusing the load would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/library_attach.h"

namespace {

// Status with which a process whose attach was refused ends.
constexpr int EXIT_ATTACH_REFUSED = 70;

__attribute__((constructor)) void AttachAtLoad() {
    std::string message;
    if (AttachProcess(&message) != 0) {
        std::fprintf(stderr, "koralind: %s\n", message.c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_ATTACH_REFUSED);
    }
}

__attribute__((destructor)) void DetachAtUnload() { (void)DetachProcess(); }

}  // namespace
