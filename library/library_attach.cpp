// The library's top as the attach routine sees it: StartUp for the first
// attach, and the "KORALIND" export table registered before the load.
#include "library/library_attach.h"

#include "library/startup.h"

// The library's own export table (library_exports.cpp).
void RegisterLibraryModule();

namespace {

constexpr ModuleTop LIBRARY_TOP = {StartUp, RegisterLibraryModule};

}  // namespace

uint32_t AttachProcess(std::string* message) { return AttachProcess(LIBRARY_TOP, message); }
