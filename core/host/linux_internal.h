// What the Linux implementation files of the host layer share among
// themselves and nobody else: look-ups that are parts of a larger host
// operation, and so must not count as host calls of their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/host/host.h"

namespace host::internal {

// The variable's value from the process environment, else from the machine
// description's defaults; nullptr when neither has it. No fault check.
const char* LookUpEnvironment(const char* name);

// Reads the strings of a resource module file ("<NAME>.res"). 0, or
// ERROR_BAD_FORMAT when the file is not a valid resource module, or the
// error of reading it. (linux_strings.cpp)
Status ParseResourceStrings(const std::string& path, std::map<uint32_t, std::string>* strings);

// String id of a loaded resource module, copied into buffer as LoadString
// does. False when the handle is not a loaded resource module or it has no
// such string. (linux_modules.cpp)
bool CopyModuleString(ModuleHandle module, uint32_t id, char* buffer, uint32_t size, uint32_t* length);

// The directories the module loader searches, in order: the machine
// description's module path, or the build's module directory when it names
// none. The help manager finds help libraries along the same directories.
// (linux_modules.cpp)
std::vector<std::string> ModuleDirectories();

// ModuleLoad and ModuleEntryByName without their fault check, for a host
// operation that loads a module as a part of itself (the window system's
// binding), so that it counts no module calls. (linux_modules.cpp)
Status LoadModule(const char* name, char* failName, uint32_t failNameSize, ModuleHandle* out);
Status EntryByName(ModuleHandle module, const char* name, void** out);

// True when the Linux path names a regular file (through links). The module
// loader and the path search alike look for files this way; no fault check.
// (linux_paths.cpp)
bool IsRegularFile(const std::string& path);

// The zero-terminated text at a 32-bit address of the selector table
// (Register16BitBuffer), the terminator inside the registered buffer; 0 is
// the empty text. ERROR_INVALID_SEGMENT for an address no buffer has,
// ERROR_INVALID_PARAMETER for a text without a terminator in its buffer. No
// fault check: a part of the operation that reads it. (linux_16bit.cpp)
Status TextFrom16Bit(uint32_t address16, std::string* text);

// A socket connected to the queue held under name, for writing elements to
// it later whoever then holds the name: 0 and *descriptor, or the errors of
// QueueWrite (ERROR_INVALID_NAME, ERROR_QUE_NAME_NOT_EXIST). No fault
// check. (linux_queues.cpp)
Status ConnectToQueue(const char* name, int* descriptor);
// Writes one element through such a socket. No fault check.
Status SendElement(int descriptor, uint32_t requestCode, const void* data, uint32_t dataLength);

}  // namespace host::internal
