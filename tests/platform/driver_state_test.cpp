// The driver state beside the machine description: its file, what a writer
// of one value leaves of the other, replacement without leftovers, a faulty
// file, process-local state without a description, and two processes
// updating at once without losing each other's changes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/host/errors.h"
#include "core/host/machine_description.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Tests the stored driver state by writing it and then reading it back, comparing the file's
// bytes, or listing what is left in the machine's directory. A write overlays the values its state
// has and keeps the others from the file, so PaletteOnly and DefaultOnly each build a state that
// touches one value. Two tests bring in other processes, killed in the middle of a write or
// writing at the same time. Names gives a sorted list, so it can be compared whole, and an empty
// one for a directory that cannot be opened.
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // "cfg" and "cwd" are the test machine's own directories.
            if (name != "." && name != ".." && name != "cfg" && name != "cwd") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The flag makes the value count: a write leaves alone what its state does not flag as present.
host::DriverState PaletteOnly(uint32_t value) {
    host::DriverState state;
    state.hasPaletteAware = true;
    state.paletteAware = value;
    return state;
}

host::DriverState DefaultOnly(uint32_t width, uint32_t height, uint32_t colors) {
    host::DriverState state;
    state.hasDefaultResolution = true;
    state.defaultResolution.Width = width;
    state.defaultResolution.Height = height;
    state.defaultResolution.Colors = colors;
    return state;
}

TEST(DriverStateTest, NothingStoredAtFirst) {
    platformtest::Machine machine("");
    // Starts with a value set, to show that a read clears the caller's state and does not just
    // leave it as it was.
    host::DriverState state = PaletteOnly(5);
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    EXPECT_FALSE(state.hasDefaultResolution);
    EXPECT_FALSE(state.hasPaletteAware);
    EXPECT_EQ(host::ReadDriverState(nullptr), host::ERROR_INVALID_PARAMETER);
}

TEST(DriverStateTest, WritesTheFileAndKeepsTheOtherValue) {
    platformtest::Machine machine("");
    // The fields beyond the size get values that differ from one another, so a dropped or mixed-up
    // field shows in the file. Flags are written in decimal: 0xC0 is 12 * 16 = 192.
    host::DriverState told = DefaultOnly(800, 600, 256);
    told.defaultResolution.DriverWord = 77;
    told.defaultResolution.Flags = 0xC0;
    told.defaultResolution.DriverBytes[0] = 1;
    told.defaultResolution.DriverBytes[1] = 2;
    told.defaultResolution.DriverBytes[2] = 3;
    ASSERT_EQ(host::WriteDriverState(told), 0u);
    // This state has no default resolution, so the table expected below can come only from what
    // the first write stored.
    ASSERT_EQ(host::WriteDriverState(PaletteOnly(1)), 0u);

    const std::string expected = "# What the display driver of " + machine.file() +
                                 " has been told.\n"
                                 "# Rewritten whole by the driver; see docs/machine-description.md.\n"
                                 "\n[default_resolution]\nwidth = 800\nheight = 600\ncolors = 256\n"
                                 "driver_word = 77\nflags = 192\ndriver_bytes = [1, 2, 3]\n"
                                 "\n[palette]\naware = 1\n";
    auto text = krldtest::ReadFile(machine.stateFile());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*text, expected));

    host::ReloadMachine();
    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    ASSERT_TRUE(state.hasDefaultResolution);
    EXPECT_EQ(0, std::memcmp(&state.defaultResolution, &told.defaultResolution, sizeof(DriverResolution)));
    ASSERT_TRUE(state.hasPaletteAware);
    EXPECT_EQ(state.paletteAware, 1u);
    // Only the description, its state and the lock are left: no temporary file.
    EXPECT_EQ(Names(machine.root()),
              (std::vector<std::string>{"host.toml", "host.toml.state", "host.toml.state.lock"}));
}

// Capability values are kept by name, each write overlaying only the ones
// it has; names and texts of any characters come back as they went in.
TEST(DriverStateTest, CapabilityValuesByName) {
    platformtest::Machine machine("");
    host::DriverState first;
    first.capabilities["Refresh"] = uint32_t{70};
    first.capabilities["Font \"small\" \\ wide"] = std::string("8 x 16");
    ASSERT_EQ(host::WriteDriverState(first), 0u);
    // Refresh is given again and replaces 70 with 4294967295, the largest 32-bit word. The Font
    // entry is absent here and has to survive from the first write.
    host::DriverState second = PaletteOnly(2);
    second.capabilities["Refresh"] = uint32_t{4294967295};
    second.capabilities["Tab\there, \xC3\xA9t\xC3\xA9"] = std::string("line\nbreak\x7F");
    ASSERT_EQ(host::WriteDriverState(second), 0u);

    const std::string expected = "# What the display driver of " + machine.file() +
                                 " has been told.\n"
                                 "# Rewritten whole by the driver; see docs/machine-description.md.\n"
                                 "\n[palette]\naware = 2\n"
                                 "\n[capabilities]\n"
                                 "\"Font \\\"small\\\" \\\\ wide\" = \"8 x 16\"\n"
                                 "\"Refresh\" = 4294967295\n"
                                 "\"Tab\\u0009here, \xC3\xA9t\xC3\xA9\" = \"line\\u000Abreak\\u007F\"\n";
    auto text = krldtest::ReadFile(machine.stateFile());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*text, expected));

    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    const std::map<std::string, host::CapabilityValue> values = {
        {"Font \"small\" \\ wide", std::string("8 x 16")},
        {"Refresh", uint32_t{4294967295}},
        {"Tab\there, \xC3\xA9t\xC3\xA9", std::string("line\nbreak\x7F")},
    };
    EXPECT_EQ(state.capabilities, values);
    EXPECT_EQ(state.paletteAware, 2u);
    EXPECT_FALSE(state.hasDefaultResolution);
}

TEST(DriverStateTest, AFileOfBeforeCapabilitiesStillReads) {
    platformtest::Machine machine("");
    krldtest::WriteFile(machine.stateFile(), "[palette]\naware = 3\n");
    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    EXPECT_EQ(state.paletteAware, 3u);
    EXPECT_TRUE(state.capabilities.empty());
    // Has a capability alone, so the write must carry aware = 3 over from the older file while it
    // adds the new table.
    host::DriverState update;
    update.capabilities["A"] = uint32_t{1};
    ASSERT_EQ(host::WriteDriverState(update), 0u);
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    EXPECT_EQ(state.paletteAware, 3u) << "the older value is kept";
    EXPECT_EQ(state.capabilities.size(), 1u);
}

TEST(DriverStateTest, AFaultyFileReadsAsNothingAndIsReplaced) {
    platformtest::Machine machine("");
    // Each text breaks a rule of the reader. 4294967296 is one more than a 32-bit word holds. The
    // last entry has a correct palette value that must not be returned either: a file is taken
    // whole or not at all.
    const char* const faulty[] = {
        "[palette\naware = 1\n",                // not TOML
        "[palette]\naware = -1\n",              // negative
        "[default_resolution]\nwidth = 800\n",  // incomplete
        ("[default_resolution]\nwidth = 1\nheight = 1\ncolors = 1\ndriver_word = 0\nflags = 0\n"
         "driver_bytes = [0, 0]\n"),                        // two driver bytes
        "[capabilities]\n\"A\" = true\n",                   // a capability value is a word or a text
        "[capabilities]\n\"A\" = -1\n",                     // a negative word
        "[capabilities]\n\"A\" = 4294967296\n",             // a word of more than 32 bits
        "[capabilities]\n\"A\" = [1]\n",                    // a list
        "[capabilities.A]\nvalue = 1\n",                    // a table for a value
        "capabilities = 3\n",                               // no table
        "[palette]\naware = 1\n[capabilities]\nA = 1.5\n",  // one bad value spoils the file
    };
    for (const char* text : faulty) {
        SCOPED_TRACE(text);
        krldtest::WriteFile(machine.stateFile(), text);
        // Set beforehand, so the checks below prove that a failing read clears the state and does
        // not leave 9 in it.
        host::DriverState state = PaletteOnly(9);
        EXPECT_EQ(host::ReadDriverState(&state), host::ERROR_INVALID_DATA);
        EXPECT_FALSE(state.hasPaletteAware);
        EXPECT_FALSE(state.hasDefaultResolution);
        EXPECT_TRUE(state.capabilities.empty());
        // A writer that meets a faulty file does not fail on it: the write succeeds, and its value
        // can be read at once.
        ASSERT_EQ(host::WriteDriverState(PaletteOnly(4)), 0u);
        ASSERT_EQ(host::ReadDriverState(&state), 0u);
        EXPECT_EQ(state.paletteAware, 4u);
    }
}

TEST(DriverStateTest, WithoutADescriptionTheStateIsTheProcesss) {
    krldtest::ScopedEnv unset("KORALIND_HOST", std::nullopt);
    host::ReloadMachine();
    host::DriverState before;
    ASSERT_EQ(host::ReadDriverState(&before), 0u);
    // Counted up from what was there, because this state lives in the process and an earlier test
    // may have left a value in it.
    ASSERT_EQ(host::WriteDriverState(PaletteOnly(before.paletteAware + 1)), 0u);
    host::DriverState after;
    ASSERT_EQ(host::ReadDriverState(&after), 0u);
    EXPECT_TRUE(after.hasPaletteAware);
    EXPECT_EQ(after.paletteAware, before.paletteAware + 1);
    EXPECT_EQ(after.hasDefaultResolution, before.hasDefaultResolution);
    host::ReloadMachine();
}

TEST(DriverStateTest, AWriteThatCannotBeMadeFails) {
    platformtest::Machine machine("");
    // The state file's place is taken by a directory: nothing can replace it.
    krldtest::MakeDirectory(machine.stateFile());
    // The file inside shows that a failed write neither empties nor removes what stands in its
    // way.
    krldtest::WriteFile(machine.stateFile() + "/keep", "x");
    EXPECT_NE(host::WriteDriverState(PaletteOnly(1)), 0u);
    EXPECT_TRUE(krldtest::FileExists(machine.stateFile() + "/keep"));
}

TEST(DriverStateTest, AWriterKilledBeforeItsRenameLeavesNoPileOfTemporaries) {
    platformtest::Machine machine("");
    // Each writer dies with its temporary written and not yet renamed.
    for (int writer = 0; writer < 3; ++writer) {
        krldtest::HelperResult killed =
            krldtest::RunHelper({"write-driver-palette:" + std::to_string(writer)},
                                {{"KORALIND_HOST", machine.file()}, {"KORALIND_STOP_AT", "driver-state.written"}});
        ASSERT_EQ(killed.signal, 9) << killed.output;
    }
    // No host.toml.state exists yet, since no writer reached its rename. The temporary has one
    // fixed name, so three dead writers leave one file. The lock file stays too, yet the second
    // and third writer got past it: its being there does not mean that the lock is held.
    EXPECT_EQ(Names(machine.root()),
              (std::vector<std::string>{"host.toml", "host.toml.state.lock", "host.toml.state.tmp"}))
        << "dead writers share one temporary";
    krldtest::HelperResult writer =
        krldtest::RunHelper({"write-driver-palette:7"}, {{"KORALIND_HOST", machine.file()}});
    EXPECT_NE(writer.output.find("driver-state 0\n"), std::string::npos) << writer.output;
    EXPECT_EQ(Names(machine.root()), (std::vector<std::string>{"host.toml", "host.toml.state", "host.toml.state.lock"}))
        << "the next write takes the leftover temporary over";
    host::ReloadMachine();
    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    EXPECT_TRUE(state.hasPaletteAware);
    EXPECT_EQ(state.paletteAware, 7u);
}

// A write reads the file, overlays its value and replaces the file. Were two writes to overlap,
// one that had read palette 59 could rename its file after 60 was stored and bring 59 back, which
// the checks at the end would catch.
TEST(DriverStateTest, TwoProcessesDoNotLoseEachOthersUpdates) {
    platformtest::Machine machine("");
    constexpr uint32_t ROUNDS = 60;
    // One process sets the palette value over and over, the other the
    // default resolution; each checks that its own last value is there.
    krldtest::HelperProcess palette = krldtest::StartChild([&] {
        host::ReloadMachine();
        for (uint32_t i = 1; i <= ROUNDS; ++i) {
            if (host::WriteDriverState(PaletteOnly(i)) != 0) return 1;
        }
        return 0;
    });
    // Failures are counted and not asserted, since an ASSERT would leave the test here without
    // waiting for the child.
    int failures = 0;
    for (uint32_t i = 1; i <= ROUNDS; ++i) {
        if (host::WriteDriverState(DefaultOnly(640 + i, 480, 256)) != 0) ++failures;
    }
    ASSERT_GT(palette.pid, 0);
    const krldtest::HelperResult paletteEnd = palette.Wait();
    ASSERT_EQ(paletteEnd.signal, 0);
    EXPECT_EQ(paletteEnd.exitCode, 0);
    EXPECT_EQ(failures, 0);

    host::DriverState state;
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    ASSERT_TRUE(state.hasPaletteAware);
    EXPECT_EQ(state.paletteAware, ROUNDS);
    ASSERT_TRUE(state.hasDefaultResolution);
    // The last round stores a width of 640 + 60 = 700, which has to be there whichever process
    // wrote last.
    EXPECT_EQ(state.defaultResolution.Width, 640 + ROUNDS);
}

}  // namespace
