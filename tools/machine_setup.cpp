// Choosing the machine before the library is loaded: the options, the sample
// machine of a build tree (copied once into the build, or where
// KRLD_SAMPLE_HOME says, so the library's writes never touch the
// repository), and the scratch machine of the checker.
#include "machine_setup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "process.h"

namespace krld {

namespace {

namespace fs = std::filesystem;

bool Given(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// One sample machine per user and copy: two copies have different files, so
// they must not share a segment.
std::string SampleMachineName() {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%08zx",
                  std::hash<std::string>{}(SampleMachineDirectory().string()) & 0xffffffffu);
    return "sample-" + std::to_string(UserId()) + "-" + hash;
}

// Copies the sample into a directory of its own and renames it into place,
// so two krld processes starting at once never see a half copy.
bool CopySample(const fs::path& target, bool replace, std::string* error) {
    const fs::path source = KORALIND_SAMPLE_DIR;
    std::error_code failure;
    if (!fs::exists(source / "host.toml", failure)) {
        *error = "the sample machine " + source.string() + " has no host.toml";
        return false;
    }
    fs::create_directories(target.parent_path(), failure);
    const std::string suffix = "." + std::to_string(ProcessId());
    const fs::path fresh = target.string() + ".new" + suffix;
    fs::remove_all(fresh, failure);
    fs::copy(source, fresh, fs::copy_options::recursive, failure);
    if (failure) {
        *error = "cannot copy the sample machine from " + source.string() + " to " + fresh.string() + ": " +
                 failure.message();
        fs::remove_all(fresh, failure);
        return false;
    }
    const fs::path old = target.string() + ".old" + suffix;
    if (replace && fs::exists(target, failure)) fs::rename(target, old, failure);
    fs::rename(fresh, target, failure);
    if (failure) {
        // Another krld put its copy in place first: that one serves.
        fs::remove_all(fresh, failure);
        if (!fs::exists(target / "host.toml", failure)) {
            *error = "cannot put the sample machine into " + target.string();
            return false;
        }
    }
    fs::remove_all(old, failure);
    return true;
}

}  // namespace

bool RunsFromBuildTree() {
    std::error_code failure;
    const fs::path programDir = ExecutablePath().parent_path();
    return !programDir.empty() && fs::equivalent(programDir, KRLD_BUILD_TOOLS_DIR, failure) && !failure;
}

// KRLD_SAMPLE_HOME moves the copy out of the build, so a test or a packaged
// build works on a copy of its own and never on the one a user runs.
fs::path SampleMachineDirectory() {
    const char* home = std::getenv("KRLD_SAMPLE_HOME");
    if (home == nullptr || *home == '\0') return fs::path(KRLD_BUILD_DIR) / "sample-machine";
    std::error_code failure;
    const fs::path holder = fs::absolute(home, failure);
    return (failure ? fs::path(home) : holder).lexically_normal() / "sample-machine";
}

bool ResetSampleMachine(std::string* error) {
    if (!RunsFromBuildTree()) {
        *error = "there is no sample machine here: it comes with the krld of a build tree";
        return false;
    }
    return CopySample(SampleMachineDirectory(), true, error);
}

bool ChooseMachine(const std::string& machineOption, const std::string& hostOption, MachineChoice* choice,
                   std::string* error) {
    if (!machineOption.empty()) SetEnvironment("KORALIND_MACHINE", machineOption.c_str());
    if (!hostOption.empty()) {
        std::error_code failure;
        const fs::path absolute = fs::absolute(hostOption, failure);
        if (!fs::exists(absolute, failure)) {
            *error = "the machine description " + hostOption + " (--host) does not exist";
            return false;
        }
        SetEnvironment("KORALIND_HOST", absolute.string().c_str());
    }
    if (!Given("KORALIND_MACHINE") && !Given("KORALIND_HOST") && RunsFromBuildTree()) {
        const fs::path sample = SampleMachineDirectory();
        std::error_code failure;
        if (!fs::exists(sample / "host.toml", failure) && !CopySample(sample, fs::exists(sample, failure), error)) {
            return false;
        }
        SetEnvironment("KORALIND_MACHINE", SampleMachineName().c_str());
        SetEnvironment("KORALIND_HOST", (sample / "host.toml").string().c_str());
        // The sample machine is complete in itself: its description gives
        // DPATH, which applies only to a process that has none of its own.
        SetEnvironment("DPATH", nullptr);
        choice->sample = true;
    }
    const char* host = std::getenv("KORALIND_HOST");
    choice->hostFile = host != nullptr ? host : "";
    return true;
}

void AskLibrary(const KoralindApi& api, MachineChoice* choice) {
    // A machine name the loader refuses never gets here: the load ends the
    // process with the library's own message.
    char name[256] = {};
    (void)api.QueryMachineName(name, sizeof name);
    choice->machine = name;
    choice->descriptionProblem.clear();
    if (choice->hostFile.empty()) return;
    char problem[8192] = {};
    if (api.CheckMachineDescription(choice->hostFile.c_str(), problem, sizeof problem) != 0) {
        choice->descriptionProblem = problem;
    }
}

SearchPlaces FindSearchPlaces(const KoralindApi& api, const MachineChoice& choice) {
    SearchPlaces places;
    std::error_code failure;
    places.currentDirectory = fs::current_path(failure).string();
    std::string list(8192, '\0');
    if (api.QuerySearchPath(list.data(), static_cast<uint32_t>(list.size())) != 0) list.clear();
    list.resize(std::strlen(list.c_str()));
    // The library takes the process's own DPATH before the description's.
    if (std::getenv("DPATH") != nullptr)
        places.dpathOrigin = "the environment";
    else if (!choice.hostFile.empty() && !list.empty())
        places.dpathOrigin = "the machine description " + choice.hostFile;
    size_t start = 0;
    while (start < list.size()) {
        const size_t colon = std::min(list.find(':', start), list.size());
        places.dpath.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return places;
}

bool PrepareCheckMachine(CheckMachine* machine, std::string* error) {
    machine->scratch = MakeScratchDirectory("krld-check");
    if (machine->scratch.empty()) {
        *error = "cannot make a scratch directory for the checker";
        return false;
    }
    machine->copies = MakeScratchDirectory("krld-check-files");
    std::error_code failure;
    if (machine->copies.empty()) {
        fs::remove_all(machine->scratch, failure);
        *error = "cannot make a scratch directory for the checker";
        return false;
    }
    const std::string name = "krld-check-" + std::to_string(ProcessId());
    SetEnvironment("KORALIND_MACHINE", name.c_str());
    SetEnvironment("KORALIND_HOST", nullptr);
    SetEnvironment("DPATH", machine->scratch.string().c_str());
    fs::current_path(machine->scratch, failure);
    if (failure) {
        *error = "cannot enter the scratch directory " + machine->scratch.string() + ": " + failure.message();
        RemoveCheckMachine(*machine);
        return false;
    }
    return true;
}

void RemoveCheckMachine(const CheckMachine& machine) {
    std::error_code failure;
    if (!machine.scratch.empty()) fs::remove_all(machine.scratch, failure);
    if (!machine.copies.empty()) fs::remove_all(machine.copies, failure);
}

}  // namespace krld
