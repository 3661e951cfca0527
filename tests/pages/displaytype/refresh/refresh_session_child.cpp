// The native program the refresh tests' sessions run for the interpreter:
// it appends what it was given (argv[0], then the command line) to the file
// REFRESH_CHILD_OUTPUT names, and when REFRESH_CHILD_GO names a file it
// waits for that file (at most 20 s) before it ends, so a test can look at
// the caller while the session runs; it then appends "released".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (const char* output = std::getenv("REFRESH_CHILD_OUTPUT")) {
        if (std::FILE* file = std::fopen(output, "a")) {
            std::fprintf(file, "%s\n%s\n", argv[0], argc > 1 ? argv[1] : "");
            std::fclose(file);
        }
    }
    if (const char* go = std::getenv("REFRESH_CHILD_GO")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::FILE* file = std::fopen(go, "r")) {
                std::fclose(file);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (const char* output = std::getenv("REFRESH_CHILD_OUTPUT")) {
            if (std::FILE* file = std::fopen(output, "a")) {
                std::fprintf(file, "released\n");
                std::fclose(file);
            }
        }
    }
    return 0;
}
