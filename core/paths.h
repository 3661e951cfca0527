// Path helpers shared by the DIF parser, start-up and the configuration
// functions.
#pragma once

#include <cstdint>

// Copies source into target (targetSize bytes) and replaces the first
// occurrence of pattern (same case) by replacement, ending the string there.
// Returns false when pattern does not occur (target then holds nothing
// useful) or the result would not fit.
bool DeriveSiblingPath(const char* source, const char* pattern, const char* replacement, char* target,
                       uint32_t targetSize);

// The error log path of a DIF or "video.cfg" file: the path cut at its first
// "." (anywhere, directories included) or at its end, with ".err" appended.
// Cut to fit targetSize. The readers of DIF files and of "video.cfg" keep
// it in a buffer of ERROR_LOG_PATH_SIZE bytes.
inline constexpr uint32_t ERROR_LOG_PATH_SIZE = 260;
void DeriveErrorLogPath(const char* path, char* target, uint32_t targetSize);

// Searches fileName first along "DPATH", then in the current directory.
// 0 and the full path, or the host's error of the last search.
uint32_t SearchDataPathThenCurrent(const char* fileName, char* result, uint32_t resultSize);
