// StartUp: loads the whole machine-wide state once, at the first attach.
#pragma once

#include <cstdint>

// 0 or the error number of the step that failed.
uint32_t StartUp();
