// Host error numbers: the system's own numbering, which the exported
// functions pass on unchanged. errno values are mapped to these in one table
// (errors.cpp), so every role reports the same number for the same fault.
#pragma once

#include <cstdint>

namespace host {

using Status = uint32_t;

inline constexpr Status NO_ERROR = 0;
inline constexpr Status ERROR_FILE_NOT_FOUND = 2;
inline constexpr Status ERROR_PATH_NOT_FOUND = 3;
inline constexpr Status ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr Status ERROR_ACCESS_DENIED = 5;
inline constexpr Status ERROR_INVALID_HANDLE = 6;
inline constexpr Status ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr Status ERROR_BAD_FORMAT = 11;
inline constexpr Status ERROR_INVALID_DATA = 13;
inline constexpr Status ERROR_NOT_SAME_DEVICE = 17;
inline constexpr Status ERROR_WRITE_PROTECT = 19;
inline constexpr Status ERROR_WRITE_FAULT = 29;
inline constexpr Status ERROR_READ_FAULT = 30;
inline constexpr Status ERROR_GEN_FAILURE = 31;
inline constexpr Status ERROR_SHARING_VIOLATION = 32;
inline constexpr Status ERROR_LOCK_VIOLATION = 33;
inline constexpr Status ERROR_NOT_SUPPORTED = 50;
inline constexpr Status ERROR_FILE_EXISTS = 80;
inline constexpr Status ERROR_INVALID_PARAMETER = 87;
inline constexpr Status ERROR_INTERRUPT = 95;
inline constexpr Status ERROR_TOO_MANY_SEM_REQUESTS = 103;
inline constexpr Status ERROR_SEM_OWNER_DIED = 105;
inline constexpr Status ERROR_BUFFER_OVERFLOW = 111;
inline constexpr Status ERROR_DISK_FULL = 112;
inline constexpr Status ERROR_INVALID_NAME = 123;
inline constexpr Status ERROR_MOD_NOT_FOUND = 126;
inline constexpr Status ERROR_PROC_NOT_FOUND = 127;
inline constexpr Status ERROR_INVALID_SEGMENT = 180;
inline constexpr Status ERROR_INVALID_ORDINAL = 182;
inline constexpr Status ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr Status ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr Status ERROR_NOT_OWNER = 288;
// A queue of that name is held already (host_sessions.h).
inline constexpr Status ERROR_QUE_DUPLICATE = 332;
// No queue of that name is held.
inline constexpr Status ERROR_QUE_NAME_NOT_EXIST = 343;

// Maps an errno value to the host's number (ERROR_GEN_FAILURE when unknown).
Status StatusFromErrno(int error);
// A short English name of a host error number, for messages ("file not found").
const char* StatusName(Status status);
// The same, or null for a number the host has no name for.
const char* FindStatusName(Status status);

}  // namespace host
