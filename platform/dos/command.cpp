// COMMAND.COM, the DOS command interpreter of the machine, as far as the
// library needs it: "/C PROGRAM ARGUMENTS" runs PROGRAM (a DOS-style path
// through the drive map, or a bare name searched along PATH) with
// ARGUMENTS as its command line, waits for it and ends with its exit
// status. PROGRAM is a DOS program image, started as the host's sessions
// start one (core/host/dos_program.h). Anything else is refused.
//
// Exit status: the program's (128 + the signal that killed it), or 1 for a
// command line other than /C, 2 when the program cannot be found or
// started.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host/dos_program.h"
#include "core/host/machine_description.h"

namespace {

constexpr int REFUSED = 1;
constexpr int NOT_STARTED = 2;

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "COMMAND: %s\n", message.c_str());
    return status;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A bare name names no drive and no directory.
bool IsBareName(const std::string& name) { return name.find_first_of(":\\/") == std::string::npos; }

// The directory containing this program: where its sibling native
// programs are when the machine names no module path.
std::string OwnDirectory() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    const std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A bare name along PATH (Linux directories separated by ':', or DOS-style
// ones through the drive map separated by ';'), as given and, without an extension, with ".COM"
// and ".EXE": the first file found, or the reason. A name with a directory
// goes through the drive map only.
bool FindProgram(const std::string& name, std::string* dosPath, std::string* linuxPath, std::string* why) {
    if (!IsBareName(name)) {
        *dosPath = name;
        *linuxPath = host::ResolveHostPath(name);
        return true;
    }
    std::vector<std::string> names{name};
    if (name.find('.') == std::string::npos) {
        names.push_back(name + ".COM");
        names.push_back(name + ".EXE");
    }
    const char* list = std::getenv("PATH");
    const std::string value = list ? list : "";
    // A DOS-style list ("C:\TOOLS;C:\QEZ") is split at ';', a Linux one at ':'.
    const char separator = value.find_first_of(";\\") != std::string::npos ? ';' : ':';
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        std::string directory = value.substr(start, end - start);
        start = end + 1;
        if (directory.empty()) continue;
        const bool dos = directory.find('\\') != std::string::npos || directory.find(':') == 1;
        const std::string linuxDirectory = host::ResolveHostPath(directory);
        for (const std::string& candidate : names) {
            const std::string path = linuxDirectory + "/" + candidate;
            if (access(path.c_str(), F_OK) == 0) {
                *dosPath = dos ? directory + (directory.back() == '\\' ? "" : "\\") + candidate : path;
                *linuxPath = path;
                return true;
            }
        }
    }
    *why = name + " is not along PATH";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (line.compare(at, 2, "/C") != 0 && line.compare(at, 2, "/c") != 0) {
        return Fail("only /C PROGRAM [ARGUMENTS] is understood", REFUSED);
    }
    at += 2;
    if (at < line.size() && !IsBlank(line[at])) return Fail("only /C PROGRAM [ARGUMENTS] is understood", REFUSED);
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    const std::string program = line.substr(at, end - at);
    if (program.empty()) return Fail("/C needs a program to run", REFUSED);
    while (end < line.size() && IsBlank(line[end])) ++end;
    const std::string arguments = line.substr(end);

    std::string dosPath, linuxPath, why, native, nativePath;
    if (!FindProgram(program, &dosPath, &linuxPath, &why)) return Fail(why, NOT_STARTED);
    if (host::Status status = host::ReadDosProgramImage(linuxPath, &native)) {
        return Fail(
            program + ": " + (status == host::ERROR_BAD_FORMAT ? "not a DOS program" : host::StatusName(status)),
            NOT_STARTED);
    }
    if (host::FindNativeProgram(native, host::NativeProgramDirectories(OwnDirectory()), &nativePath) != 0) {
        return Fail(program + ": its program " + native + " is not installed", NOT_STARTED);
    }
    pid_t child = -1;
    if (host::Status status = host::SpawnDosProgram(nativePath, dosPath, arguments, &child)) {
        return Fail(program + ": " + host::StatusName(status), NOT_STARTED);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Fail(program + ": lost", NOT_STARTED);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
