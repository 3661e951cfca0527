// The end of the machine description's store, for the code modules only:
// the library keeps its descriptions for the life of the process, a module
// gives its own copy back when it is unloaded.
#pragma once

namespace host {

// Frees every description read and the process-local driver state. Called
// from a module's unload; the module's next use reads the description anew.
void ReleaseMachineStore();

}  // namespace host
