// Stop points: named places in the host layer and the library where a test
// can have the process killed outright, so that what a kill -9 at exactly
// that step leaves behind can be checked without relying on timing.
//
// A process takes its stop from the environment variable KORALIND_STOP_AT,
// read once at first use: "NAME" kills the process the first time it passes
// NAME, "NAME:N" the N-th time. Without the variable a stop point costs one
// relaxed load.
#pragma once

namespace host {

// Kills the calling process with SIGKILL when name is the stop this process
// was given and its pass count is reached; otherwise does nothing.
void StopPoint(const char* name);

}  // namespace host
