// NOTABLE: a shared library without an export table, which is not a module.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t NoTableEntry() { return 1; }
