// DOS program images: how a program on a drive of the machine names the
// native program that runs it. A DOS program cannot be a Linux binary in
// the machine's files, so its file is an image of ours, a text whose first
// line is
//     KRLD-DOS-PROGRAM <name>
// and the program run is the native program <name>, found along the
// directories the module loader searches. The rest of the file is free
// (for the reader). The host's sessions and the command interpreter
// COMMAND.COM start programs this one way (docs/dos-programs.md).
//
// Part of the host base, so the DOS programs of platform/dos carry it. No
// fault checks here: the operations that use it make their own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/host/errors.h"

namespace host {

inline constexpr char DOS_PROGRAM_TAG[] = "KRLD-DOS-PROGRAM";
// The first line's longest length, its line end excluded.
inline constexpr size_t DOS_PROGRAM_LINE_MAX = 255;

// The native program's name an image file (a Linux path) names. 0, or the
// error of opening the file (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED...), or ERROR_BAD_FORMAT for a file that is not an
// image: a first line other than the tag, one space and a name of letters,
// digits, '-', '_' and '.' (not starting with '.'), ended by "\n", "\r\n"
// or the end of the file.
Status ReadDosProgramImage(const std::string& linuxPath, std::string* nativeName);

// The first of directories holding an executable regular file name; its
// path into *path. ERROR_FILE_NOT_FOUND when none has it.
Status FindNativeProgram(const std::string& name, const std::vector<std::string>& directories, std::string* path);

// The directories modules and native programs are searched along for this
// process's machine: the machine description's module path (relative
// entries from its directory), else fallback when it names none. The host
// loader's module search and the DOS programs' both go through it.
std::vector<std::string> NativeProgramDirectories(const std::string& fallback);

// Starts the native program as a child: argv[0] the DOS path it was named
// by, argv[1] the command line (absent when empty); the environment this
// process's, with KORALIND_HOST naming this process's machine description
// (removed when it has none), so the program sees the same machine. The
// child shares the standard files; no shell is involved. 0 and *pid, or
// the error of the start.
Status SpawnDosProgram(const std::string& nativePath, const std::string& dosPath, const std::string& commandLine,
                       pid_t* pid);

}  // namespace host
