// A directory of its own for a fuzz target that reads its input from a
// file: under /dev/shm when there is one (a tmpfs, so the writes and the
// flushes of millions of inputs cost no disk), else the temporary
// directory. Its path holds no ".", so paths derived by cutting at the
// first "." stay inside it. Removed with its content by the destructor.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class ScratchDir {
public:
    ScratchDir() {
        std::random_device random;
        const std::string name = "fuzz-" + std::to_string(random()) + std::to_string(random());
        std::error_code failure;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, failure)) base = std::filesystem::temp_directory_path();
        dir_ = base / name;
        std::filesystem::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& path() const { return dir_; }

    // Replaces the file's content with the bytes; false when it cannot.
    bool Write(const std::string& name, const void* data, size_t size) const {
        std::ofstream file(dir_ / name, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return file.good();
    }

private:
    std::filesystem::path dir_;
};
