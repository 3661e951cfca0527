// Included before everything in the fuzz build (top CMakeLists.txt): the
// TOML parser compiled in from its headers, without its internal
// assertions, as the system's library is built. See fuzz/crashes/README.md.
#pragma once

#define TOML_HEADER_ONLY 1
#define TOML_ASSERT(expr) static_cast<void>(0)
