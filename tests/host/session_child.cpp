// The native program the session tests run: its command line is
// "OUTPUT STATUS [GO]"; it writes what it was given (argv[0], the command
// line, KORALIND_HOST) to the file OUTPUT, one line each, then, when GO is
// named, waits for that file to exist and adds "done" to OUTPUT; it exits
// with STATUS.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string line = argc > 1 ? argv[1] : "";
    const size_t blank = line.find(' ');
    const std::string output = line.substr(0, blank);
    const int status = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
    std::FILE* file = std::fopen(output.c_str(), "w");
    if (file == nullptr) return 99;
    const char* host = std::getenv("KORALIND_HOST");
    std::fprintf(file, "argv0=%s\nline=%s\nhost=%s\nargc=%d\n", argv[0], line.c_str(), host ? host : "", argc);
    std::fclose(file);
    const size_t third = blank == std::string::npos ? std::string::npos : line.find(' ', blank + 1);
    if (third != std::string::npos) {
        const std::string go = line.substr(third + 1);
        for (int i = 0; i < 20000 && access(go.c_str(), F_OK) != 0; ++i) usleep(1000);
        file = std::fopen(output.c_str(), "a");
        if (file == nullptr) return 98;
        std::fprintf(file, "done\n");
        std::fclose(file);
    }
    return status;
}
