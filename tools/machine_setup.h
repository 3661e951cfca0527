// Which machine krld attaches to: the one --machine/--host or the
// environment names, the bundled sample machine when krld runs from a build
// and nothing names one, or a scratch machine of its own for `krld check`.
// All of it happens before the library is loaded.
#pragma once

#include <filesystem>
#include <string>

#include "library_loader.h"
#include "messages.h"

namespace krld {

struct MachineChoice {
    std::string machine;   // the machine's name, as the library takes it (AskLibrary)
    std::string hostFile;  // the machine description; empty: the built-in one
    bool sample = false;   // the bundled sample machine
    // Why the machine description cannot be used, "FILE:LINE: what", for a
    // warning (empty: it can). The library takes a faulty description for
    // none at all and says nothing, so krld asks its reader and tells.
    std::string descriptionProblem;
};

// Sets KORALIND_MACHINE and KORALIND_HOST from the options (empty: not
// given), or prepares the sample machine. False with a sentence in *error.
bool ChooseMachine(const std::string& machineOption, const std::string& hostOption, MachineChoice* choice,
                   std::string* error);

// What only the library knows of the chosen machine: the name it is
// attached by and the problem of its description.
void AskLibrary(const KoralindApi& api, MachineChoice* choice);

// Where the library of this process looks for its files: the directories of
// "DPATH" as its search takes them (QuerySearchPath) and the current
// directory.
SearchPlaces FindSearchPlaces(const KoralindApi& api, const MachineChoice& choice);

// True when this program is the krld of a build tree (then the sample
// machine is at hand).
bool RunsFromBuildTree();
// The build's copy of the sample machine.
std::filesystem::path SampleMachineDirectory();
// Copies the repository's sample machine afresh into the build.
bool ResetSampleMachine(std::string* error);

// The scratch machine of `krld check`: a machine name of its own, no machine
// description, DPATH and the current directory an empty directory, so the
// start-up finds no files and nothing of any real machine is touched.
struct CheckMachine {
    std::filesystem::path scratch;  // empty directory: DPATH and current directory
    std::filesystem::path copies;   // where the checked files are copied
};
bool PrepareCheckMachine(CheckMachine* machine, std::string* error);
// Removes the scratch directories (the machine's segment goes with the last
// detach, at exit).
void RemoveCheckMachine(const CheckMachine& machine);

}  // namespace krld
