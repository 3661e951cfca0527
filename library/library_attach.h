// The module's top's attach: the core's attach routine with the library's
// start-up and export table. Every in-process user of the library (the
// load-time attach, tests, helper processes, fuzz targets and benchmarks)
// attaches through here.
#pragma once

#include <string>

#include "core/attach.h"

// Attach this process as the loader does when libkoralind.so is loaded; see
// AttachProcess(const ModuleTop&, std::string*).
uint32_t AttachProcess(std::string* message = nullptr);
