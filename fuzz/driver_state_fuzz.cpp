// libFuzzer target over the driver state file beside the machine
// description ("host.toml.state"), as the display driver and ZYNDORA read
// it (ReadDriverState). Any bytes as the state file must read as a state or
// as nothing set with an error; a state that reads must be written back
// (WriteDriverState: read, merge, replace) and read again unchanged, and the
// text the writer leaves must be the writer's fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/host/machine_description.h"
#include "fuzz/scratch_dir.h"

namespace {

constexpr const char* DESCRIPTION =
    "[host]\nmajor = 20\nminor = 40\n\n[display]\ndriver = \"SCRATCHDRV\"\n"
    "resolutions = [{ width = 640, height = 480, colors = 256 }]\n";

ScratchDir* scratch = nullptr;
std::string statePath;

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Same(const host::DriverState& a, const host::DriverState& b) {
    return a.hasDefaultResolution == b.hasDefaultResolution && a.hasPaletteAware == b.hasPaletteAware &&
           a.paletteAware == b.paletteAware &&
           std::memcmp(&a.defaultResolution, &b.defaultResolution, sizeof a.defaultResolution) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new ScratchDir();
    std::atexit([] { delete scratch; });
    if (!scratch->Write("host.toml", DESCRIPTION, std::strlen(DESCRIPTION))) std::abort();
    setenv("KORALIND_HOST", scratch->Path("host.toml").c_str(), 1);
    host::ReloadMachine();
    if (host::CurrentMachine().path != scratch->Path("host.toml")) {
        std::fprintf(stderr, "driver_state_fuzz: the scratch description does not read\n");
        std::abort();
    }
    statePath = scratch->Path("host.toml.state");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(scratch->Write("host.toml.state", data, size));
    host::DriverState state;
    state.hasPaletteAware = true;  // the reader must replace it, also on failure
    state.paletteAware = 7;
    if (host::ReadDriverState(&state) != 0) {
        Check(Same(state, host::DriverState{}));
        return 0;
    }
    Check(host::WriteDriverState(state) == 0);
    const std::string written = ReadWhole(statePath);
    host::DriverState back;
    Check(host::ReadDriverState(&back) == 0);
    Check(Same(back, state));
    Check(host::WriteDriverState(back) == 0);
    Check(ReadWhole(statePath) == written);
    return 0;
}
