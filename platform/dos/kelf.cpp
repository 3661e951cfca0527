// KELF.EXE, the adapter-data refresh tool: brings the adapter data file
// "kelfdata.nlx", found along DPATH as the library finds it, up to the
// refresh rates its command line gives for the five standard sizes, and
// rewrites it atomically (docs/dos-programs.md).
//
// Exit status: 0 done (or nothing to add), 1 the data file could not be
// found, read, understood or written (the old file is left as it was), 2
// the arguments are not ON REFRESH r640 r800 r1024 r1280 r1600.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host/machine_description.h"
#include "core/host/stop_points.h"
#include "platform/dos/kelf_update.h"

namespace {

constexpr char DATA_FILE[] = "kelfdata.nlx";
constexpr char TEMP_SUFFIX[] = ".kelf-new";
constexpr int DONE = 0;
constexpr int FILE_TROUBLE = 1;
constexpr int BAD_ARGUMENTS = 2;

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "KELF: %s\n", message.c_str());
    return status;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Along DPATH (the process's, else the machine description's default),
// ':'-separated, a relative entry taken from the current directory.
std::string FindDataFile() {
    const char* list = std::getenv("DPATH");
    std::string value;
    if (list != nullptr) {
        value = list;
    } else {
        const auto& environment = host::CurrentMachine().environment;
        auto found = environment.find("DPATH");
        if (found == environment.end()) return {};
        value = found->second;
    }
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        std::string directory = value.substr(start, end - start);
        start = end + 1;
        if (directory.empty()) continue;
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        const std::string candidate = directory + "/" + DATA_FILE;
        if (IsRegularFile(candidate)) return candidate;
    }
    return {};
}

bool ReadWhole(const std::string& path, std::string* text, std::string* why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t got = 0;
    text->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) *why = "read error";
    return !failed;
}

bool WriteAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(descriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new text beside the file, flushed to the disk, then renamed over it,
// then the directory flushed: a reader sees the old file or the new one,
// never a part, and a crash keeps one of them. The new file gets the old
// one's permission bits. False with the reason, the old file untouched and
// no temporary file left.
bool ReplaceAtomically(const std::string& path, const std::string& text, std::string* why) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    const std::string target = real;
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string directory = slash == 0 ? "/" : target.substr(0, slash);
    const std::string temporary = target + TEMP_SUFFIX;
    (void)unlink(temporary.c_str());  // left by a run that was killed
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        *why = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = WriteAll(descriptor, text);
    int error = errno;
    if (written && fchmod(descriptor, info.st_mode & 07777) != 0) written = false, error = errno;
    if (written && fsync(descriptor) != 0) written = false, error = errno;
    if (close(descriptor) != 0 && written) written = false, error = errno;
    if (!written) {
        (void)unlink(temporary.c_str());
        *why = "cannot write " + temporary + ": " + std::strerror(error);
        return false;
    }
    host::StopPoint("kelf.before-rename");
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        (void)unlink(temporary.c_str());
        *why = "cannot replace " + target + ": " + std::strerror(error);
        return false;
    }
    const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        (void)fsync(directoryFd);
        close(directoryFd);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    std::array<int, 5> rates{};
    std::string why;
    if (!dosprog::ParseRefreshArguments(commandLine, &rates, &why)) return Fail(why, BAD_ARGUMENTS);

    const std::string path = FindDataFile();
    if (path.empty()) return Fail(std::string("no ") + DATA_FILE + " along DPATH", FILE_TROUBLE);
    std::string text;
    if (!ReadWhole(path, &text, &why)) return Fail("cannot read " + path + ": " + why, FILE_TROUBLE);
    std::string updated;
    std::vector<dosprog::Addition> additions;
    if (!dosprog::UpdateAdapterText(text, rates, &updated, &additions, &why)) {
        return Fail(path + ": " + why, FILE_TROUBLE);
    }
    if (additions.empty()) {
        std::printf("KELF: %s has these refresh rates already\n", path.c_str());
        return DONE;
    }
    if (!ReplaceAtomically(path, updated, &why)) return Fail(why, FILE_TROUBLE);
    for (const dosprog::Addition& a : additions) {
        std::printf("KELF: %ux%u %u bpp at %u Hz (%s mode %u)\n", a.width, a.height, a.bitsPerPixel, a.rate,
                    a.newLine ? "new" : "in", a.modeId);
    }
    std::printf("KELF: %s updated\n", path.c_str());
    return DONE;
}
