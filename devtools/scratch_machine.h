// A machine of its own for a fuzz target or benchmark: a scratch directory
// (under /dev/shm when there is one, else the temporary directory) with a minimal machine description, a data path
// holding only the files given (none by default, so the start-up finds no DIF files), and this process attached as the
// first process. The destructor detaches and removes the machine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/machine.h"
#include "core/host/machine_description.h"
#include "library/library_attach.h"

class ScratchMachine {
public:
    // A file placed in the machine's "cfg" directory (on DPATH) before the
    // start-up looks for it.
    struct DataFile {
        std::string name;
        std::string text;
    };

    // hostExtra is appended to the machine description (say a [modules]
    // table naming NEVRALUX as loaded); files go into "cfg".
    // Modules named in keepLoaded are loaded before the attach and never
    // released (the end of the process takes them): an instrumented module
    // must not be unloaded while libFuzzer still counts the edges in it,
    // which it does up to its last exit handler.
    explicit ScratchMachine(const std::string& hostExtra = "", const std::vector<DataFile>& files = {},
                            const std::vector<std::string>& keepLoaded = {}) {
        std::random_device random;
        name_ = "scratch-" + std::to_string(random()) + std::to_string(random());
        // A tmpfs when there is one: a run writes and flushes "video.cfg"
        // and its logs over and over, which on a disk would be most of the
        // time it takes.
        std::error_code failure;
        const std::filesystem::path shm = "/dev/shm";
        dir_ = (std::filesystem::is_directory(shm, failure) ? shm : std::filesystem::temp_directory_path()) / name_;
        std::filesystem::create_directories(dir_ / "cfg");
        std::ofstream(dir_ / "host.toml") << "[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n" << hostExtra;
        for (const DataFile& file : files) std::ofstream(dir_ / "cfg" / file.name, std::ios::binary) << file.text;
        setenv("KORALIND_MACHINE", name_.c_str(), 1);
        setenv("KORALIND_HOST", (dir_ / "host.toml").c_str(), 1);
        setenv("DPATH", (dir_ / "cfg").c_str(), 1);
        host::ReloadMachine();
        for (const std::string& name : keepLoaded) {
            host::ModuleHandle module = 0;
            if (host::ModuleLoad(name.c_str(), nullptr, 0, &module) == host::NO_ERROR) kept_.push_back(module);
        }
        std::string message;
        attached_ = AttachProcess(&message) == 0;
        if (!attached_) std::fprintf(stderr, "cannot attach a scratch machine: %s\n", message.c_str());
    }
    ~ScratchMachine() {
        if (attached_) (void)DetachProcess();
        (void)host::MachineRemove(name_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;

    bool attached() const { return attached_; }
    // A path inside the scratch directory.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::string name_;
    std::filesystem::path dir_;
    bool attached_ = false;
    std::vector<host::ModuleHandle> kept_;  // held, see the constructor
};
