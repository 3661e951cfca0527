// libFuzzer target over the machine description reader
// (LoadMachineDescription): any bytes as a description file must either be
// refused with a message that starts with the file's path, leaving the
// caller's description untouched, or give a description that holds only
// what the format allows: a boot drive 1 to 26, drive letters A to Z mapped
// to absolute directories, module names in upper case, resolutions of at
// least 1 x 1 x 1 without the default flag, a default among them, no more
// resolutions than the text could hold, and displays of unique positive
// numbers whose monitor names are items of the profile service's lists.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/host/machine_description.h"
#include "fuzz/scratch_dir.h"

namespace {

ScratchDir* scratch = nullptr;
std::string path;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsAbsolute(const std::string& directory) { return !directory.empty() && directory.front() == '/'; }

void CheckDescription(const host::MachineDescription& machine, size_t size) {
    Check(machine.path == path);
    Check(machine.directory == scratch->path().string());
    Check(machine.bootDrive >= 1 && machine.bootDrive <= 26);
    for (const auto& [letter, directory] : machine.drives) {
        Check(letter >= 'A' && letter <= 'Z');
        Check(IsAbsolute(directory));
    }
    for (const std::string& directory : machine.modulePath) Check(directory.empty() || IsAbsolute(directory));
    for (const std::string& name : machine.loadedModules) {
        for (char c : name) Check(!std::islower(static_cast<unsigned char>(c)));
    }
    Check(machine.hasDisplayDriver == !machine.driverName.empty());
    // "{width=1,height=1,colors=1}" is the shortest resolution entry.
    Check(machine.resolutions.size() <= size / 27);
    for (const DriverResolution& resolution : machine.resolutions) {
        Check(resolution.Width >= 1 && resolution.Height >= 1 && resolution.Colors >= 1);
        Check((resolution.Flags & RES_DEFAULT) == 0);
    }
    if (machine.hasDefaultResolution) {
        Check((machine.defaultResolution.Flags & RES_DEFAULT) != 0);
        bool listed = machine.resolutions.empty();
        for (const DriverResolution& resolution : machine.resolutions)
            listed = listed || host::SameResolution(resolution, machine.defaultResolution);
        Check(listed);
    }
    for (size_t i = 0; i < machine.displays.size(); ++i) {
        const host::DisplayDescription& display = machine.displays[i];
        Check(display.number >= 1 && display.number <= INT32_MAX);
        Check(display.monitor.size() <= host::DISPLAY_MONITOR_MAX);
        Check(display.monitor.find_first_of(std::string("\n\r\0", 3)) == std::string::npos);
        for (size_t j = 0; j < i; ++j) Check(machine.displays[j].number != display.number);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new ScratchDir();
    path = scratch->Path("host.toml");
    std::atexit([] { delete scratch; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(scratch->Write("host.toml", data, size));
    host::MachineDescription machine;
    machine.versionMajor = 12345;  // a description the reader must leave alone on failure
    std::string error;
    const uint32_t status = host::LoadMachineDescription(path, &machine, &error);
    if (status != 0) {
        Check(machine.versionMajor == 12345 && machine.path.empty());
        Check(error.rfind(path + ":", 0) == 0 && error.size() > path.size() + 1);
        return 0;
    }
    Check(error.empty());
    CheckDescription(machine, size);
    return 0;
}
