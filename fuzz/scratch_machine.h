// A machine of its own for a fuzz target or benchmark: a scratch directory
// with a minimal machine description, an empty data path, and this process
// attached as the first process (the start-up finds no DIF files). The
// destructor detaches and removes the machine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/attach.h"
#include "core/host/machine.h"
#include "core/host/machine_description.h"

class ScratchMachine {
public:
    ScratchMachine() {
        std::random_device random;
        name_ = "scratch-" + std::to_string(random()) + std::to_string(random());
        dir_ = std::filesystem::temp_directory_path() / name_;
        std::filesystem::create_directories(dir_ / "cfg");
        std::ofstream(dir_ / "host.toml") << "[host]\nmajor = 20\nminor = 40\nboot_drive = \"C\"\n";
        setenv("KORALIND_MACHINE", name_.c_str(), 1);
        setenv("KORALIND_HOST", (dir_ / "host.toml").c_str(), 1);
        setenv("DPATH", (dir_ / "cfg").c_str(), 1);
        host::ReloadMachine();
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
};
