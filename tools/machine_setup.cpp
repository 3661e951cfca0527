// Choosing the machine before the library is loaded: the options, the sample
// machine of a build tree (copied once into the build, or where
// KRLD_SAMPLE_HOME says, so the library's writes never touch the
// repository), and the scratch machine of the checker.
#include "machine_setup.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <system_error>

#include <toml++/toml.h>

#include "process.h"

namespace krld {

namespace {

namespace fs = std::filesystem;

bool Given(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The library's own default when KORALIND_MACHINE is unset: one per user.
std::string DefaultMachineName() { return "user-" + std::to_string(UserId()); }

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

// What is wrong with the description as TOML text, "LINE: what", or empty.
// Only the text is checked here; the platform reads the keys.
std::string CheckMachineDescription(const std::string& path) {
    std::error_code failure;
    if (!fs::exists(path, failure)) return "it does not exist";
    if (fs::is_directory(path, failure)) return "it is a directory";
    if (!std::ifstream(path)) return "it cannot be read";
    try {
        (void)toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        const std::string what(error.description());
        const auto line = error.source().begin.line;
        return line > 0 ? std::to_string(line) + ": " + what : what;
    }
    return "";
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
    const char* machine = std::getenv("KORALIND_MACHINE");
    const char* host = std::getenv("KORALIND_HOST");
    choice->machine = machine != nullptr && *machine != '\0' ? machine : DefaultMachineName();
    choice->hostFile = host != nullptr ? host : "";
    if (!choice->hostFile.empty()) choice->descriptionProblem = CheckMachineDescription(choice->hostFile);
    return true;
}

SearchPlaces FindSearchPlaces(const MachineChoice& choice) {
    SearchPlaces places;
    std::error_code failure;
    places.currentDirectory = fs::current_path(failure).string();
    std::string value;
    fs::path descriptionDir;
    if (const char* own = std::getenv("DPATH")) {
        value = own;
        places.dpathOrigin = "the environment";
    } else if (!choice.hostFile.empty()) {
        try {
            toml::table description = toml::parse_file(choice.hostFile);
            if (std::optional<std::string> given = description["environment"]["DPATH"].value<std::string>()) {
                value = *given;
                descriptionDir = fs::path(choice.hostFile).parent_path();
                places.dpathOrigin = "the machine description " + choice.hostFile;
            }
        } catch (const toml::parse_error&) {
            // The library reports a faulty description itself; the message
            // then just names no directories.
        }
    }
    size_t start = 0;
    while (start <= value.size() && !value.empty()) {
        size_t colon = value.find(':', start);
        std::string entry = value.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        bool relative = entry == "." || entry == ".." || entry.rfind("./", 0) == 0 || entry.rfind("../", 0) == 0;
        if (relative && !descriptionDir.empty()) entry = (descriptionDir / entry).lexically_normal().string();
        if (!entry.empty()) places.dpath.push_back(entry);
        if (colon == std::string::npos) break;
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
