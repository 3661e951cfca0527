// The module loader: code modules found along the module path of a machine
// description, their look-ups by name and ordinal, the name of a module
// that failed, modules loaded by the system, release, built-in modules, and
// resource modules with their strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/module_exports.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

using AddRoutine = uint32_t (*)(uint32_t, uint32_t);

// A description whose module path is the test modules' directory, after a
// directory of the test's own ("mods", relative to the description).
std::string DescriptionToml() {
    // "mods" comes first, so a file a test writes there is found before the test modules'
    // directory. The loaded list spells one name in capitals and the other in mixed case with
    // ".dll", which lets the query tests show that both spellings match.
    return std::string("[modules]\npath = [\"mods\", \"") + HOST_TEST_MODULE_DIR +
           "\"]\nloaded = [\"NEVRALUX\", \"Zyndora.dll\"]\n";
}

// gtest builds a new fixture object for each test, so each one has its own machine and its own
// "mods" directory. Files written by one test are not on the module path of the next.
class HostModules : public ::testing::Test {
protected:
    // Runs also after a failed ASSERT has left the test body early, so a fault armed with
    // FromThenOn cannot strike the tests that follow.
    void TearDown() override { host::FaultClear(); }
    hosttest::DescribedMachine machine{DescriptionToml()};
};

TEST_F(HostModules, LoadsACodeModuleAndReadsItsExportTable) {
    host::ModuleHandle module = 0;
    char failName[100] = "untouched";
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", failName, sizeof failName, &module), 0u);
    EXPECT_NE(module, 0u);

    void* entry = nullptr;
    ASSERT_EQ(host::ModuleEntryByName(module, "HostTestAdd", &entry), 0u);
    EXPECT_EQ(reinterpret_cast<AddRoutine>(entry)(2, 3), 5u);
    ASSERT_EQ(host::ModuleEntryByOrdinal(module, 1, &entry), 0u);
    EXPECT_EQ(reinterpret_cast<AddRoutine>(entry)(2, 3), 5u);
    // The ordinal-only entry has no name anywhere.
    ASSERT_EQ(host::ModuleEntryByOrdinal(module, 7, &entry), 0u);
    // The same arguments give 6 here and 5 from ordinal 1, so the answer tells the two entries
    // apart.
    EXPECT_EQ(reinterpret_cast<AddRoutine>(entry)(2, 3), 6u);

    // Names are looked up in the table, not among the linker's symbols.
    EXPECT_EQ(host::ModuleEntryByName(module, "HostTestHidden", &entry), host::ERROR_PROC_NOT_FOUND);
    // entry still held the address from ordinal 7, so a null here shows that a failed look-up
    // clears the result and leaves no old address to call.
    EXPECT_EQ(entry, nullptr);
    // Entry names are matched with regard to case, unlike module names.
    EXPECT_EQ(host::ModuleEntryByName(module, "hosttestadd", &entry), host::ERROR_PROC_NOT_FOUND);
    // The ordinals have gaps: 1 and 7 exist, 2 does not. An ordinal is looked up by its value, not
    // used as a position in the table.
    EXPECT_EQ(host::ModuleEntryByOrdinal(module, 2, &entry), host::ERROR_INVALID_ORDINAL);
    EXPECT_EQ(host::ModuleEntryByOrdinal(module, 0, &entry), host::ERROR_INVALID_ORDINAL);
    EXPECT_EQ(host::ModuleRelease(module), 0u);
}

TEST_F(HostModules, NamesAreUpperCasedWithoutDll) {
    host::ModuleHandle first = 0, second = 0;
    ASSERT_EQ(host::ModuleLoad("hosttest.dll", nullptr, 0, &first), 0u);
    ASSERT_EQ(host::ModuleLoad("HostTest", nullptr, 0, &second), 0u);
    // Both spellings come to one name and so to one handle, but each load still needs a release of
    // its own.
    EXPECT_EQ(first, second);
    EXPECT_EQ(host::ModuleRelease(first), 0u);
    EXPECT_EQ(host::ModuleRelease(second), 0u);
}

TEST_F(HostModules, ReferencesAreCountedPerName) {
    host::ModuleHandle first = 0, second = 0, queried = 0;
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &first), 0u);
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &second), 0u);
    // Two loads were made, so this release leaves one reference and the module stays usable
    // through second.
    ASSERT_EQ(host::ModuleRelease(first), 0u);
    void* entry = nullptr;
    EXPECT_EQ(host::ModuleEntryByOrdinal(second, 7, &entry), 0u);
    // A query takes no reference: after two loads and this query, two releases are enough to
    // unload the module.
    ASSERT_EQ(host::ModuleQueryLoaded("HOSTTEST", &queried), 0u);
    EXPECT_EQ(queried, second);
    ASSERT_EQ(host::ModuleRelease(second), 0u);
    // Gone: the handle is dead and the name is no longer loaded here.
    EXPECT_EQ(host::ModuleEntryByOrdinal(second, 7, &entry), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::ModuleRelease(second), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::ModuleQueryLoaded("HOSTTEST", &queried), host::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(host::ModuleRelease(0), host::ERROR_INVALID_HANDLE);
    // A new load is a new handle: a stale one never comes back to life.
    host::ModuleHandle third = 0;
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &third), 0u);
    EXPECT_NE(third, second);
    EXPECT_EQ(host::ModuleRelease(third), 0u);
}

TEST_F(HostModules, MissingModuleNamesItselfInFailName) {
    struct Case {
        uint32_t size;
        const char* expected;
    };
    // The size counts the terminator. RAVQPROF needs 9 bytes; size 5 leaves room for 4 characters,
    // "RAVQ", and size 1 for the terminator alone.
    const Case cases[] = {{100, "RAVQPROF"}, {256, "RAVQPROF"}, {5, "RAVQ"}, {1, ""}};
    for (const Case& c : cases) {
        // Larger than the largest size in the cases, 256, so the byte at failName[c.size] is still
        // inside the array when it is checked.
        char failName[300];
        std::memset(failName, '#', sizeof failName);
        // A value other than 0, so that the check below shows the failed load wrote the 0 itself.
        host::ModuleHandle module = 99;
        EXPECT_EQ(host::ModuleLoad("ravqprof.dll", failName, c.size, &module), host::ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(module, 0u);
        EXPECT_STREQ(failName, c.expected);
        EXPECT_EQ(failName[c.size], '#');  // nothing past the size given
    }
}

TEST_F(HostModules, SharedLibraryWithoutTableIsRefused) {
    char failName[100] = "";
    host::ModuleHandle module = 0;
    // The file is found but refused, which gives another status than a name found nowhere.
    // failName is filled in both cases.
    EXPECT_EQ(host::ModuleLoad("NOTABLE", failName, sizeof failName, &module), host::ERROR_BAD_FORMAT);
    EXPECT_STREQ(failName, "NOTABLE");
    EXPECT_EQ(host::ModuleQueryLoaded("NOTABLE", &module), host::ERROR_MOD_NOT_FOUND);
}

TEST_F(HostModules, NamesThatArePathsAreRefused) {
    char failName[100] = "";
    host::ModuleHandle module = 0;
    // The path leads to a module that loads by its plain name, so it is the form of the name that
    // is refused, not a missing file.
    std::string path = std::string(HOST_TEST_MODULE_DIR) + "/HOSTTEST";
    EXPECT_EQ(host::ModuleLoad(path.c_str(), failName, sizeof failName, &module), host::ERROR_INVALID_NAME);
    EXPECT_EQ(host::ModuleLoad("", failName, sizeof failName, &module), host::ERROR_INVALID_NAME);
}

TEST_F(HostModules, QueryLoadedFromTheSystemListNeverLoads) {
    host::ModuleHandle module = 77;
    EXPECT_EQ(host::ModuleQueryLoaded("NEVRALUX", &module), 0u);
    // Status 0 with handle 0 is the answer for a system module: it counts as loaded, but there is
    // no handle to look up entries with or to release.
    EXPECT_EQ(module, 0u);  // loaded by the system, not here
    EXPECT_EQ(host::ModuleQueryLoaded("nevralux.dll", &module), 0u);
    EXPECT_EQ(host::ModuleQueryLoaded("ZYNDORA", &module), 0u);
    // HOSTTEST could be loaded from the module path, so this answer shows that a query does not go
    // looking for files.
    EXPECT_EQ(host::ModuleQueryLoaded("HOSTTEST", &module), host::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(host::ModuleQueryLoaded("KRLDMRI", &module), host::ERROR_MOD_NOT_FOUND);
}

TEST_F(HostModules, EarlierDirectoryWins) {
    // A resource module of the same name in "mods" comes before the code module.
    krldtest::WriteFile(machine / "mods/HOSTTEST.res", "[strings]\n0 = \"from mods\"\n");
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &module), 0u);
    char text[32];
    // The length leaves out the terminator: "from mods" is 9 characters.
    EXPECT_EQ(host::LoadString(module, 0, text, sizeof text), 9u);
    EXPECT_STREQ(text, "from mods");
    void* entry = nullptr;
    // A resource module's handle is valid but has no entries, so the look-ups fail for the ordinal
    // or the name and not for the handle.
    EXPECT_EQ(host::ModuleEntryByOrdinal(module, 1, &entry), host::ERROR_INVALID_ORDINAL);
    EXPECT_EQ(host::ModuleEntryByName(module, "HostTestAdd", &entry), host::ERROR_PROC_NOT_FOUND);
    char file[256];
    ASSERT_EQ(host::ModuleResourceFile(module, file, sizeof file), 0u);
    EXPECT_EQ(std::string(file), machine / "mods/HOSTTEST.res");
    EXPECT_EQ(host::ModuleRelease(module), 0u);
}

TEST_F(HostModules, ResourceStringsCutToTheBuffer) {
    krldtest::WriteFile(machine / "mods/KRLDTRES.res",
                        "[strings]\n0 = \"Screen\"\n1 = \"%0 x %1 x %2\"\n8 = \"\"\n"
                        "[dialogs]\nnote = \"other tables are the window system's\"\n");
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad("KRLDTRES", nullptr, 0, &module), 0u);
    struct Case {
        uint32_t id, size, length;
        const char* text;
    };
    // The length returned is what was stored, not the full length of the string. "Screen" fits
    // size 7 exactly; size 6 keeps 5 characters, and size 1 only the terminator. Id 8 is an empty
    // string and id 2 does not exist, yet both give 0 and "", so a caller cannot tell them apart.
    const Case cases[] = {
        {0, 32, 6, "Screen"},        {0, 7, 6, "Screen"}, {0, 6, 5, "Scree"}, {0, 1, 0, ""},
        {1, 64, 12, "%0 x %1 x %2"}, {8, 16, 0, ""},      {2, 16, 0, ""},  // no such string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(host::LoadString(module, c.id, buffer, c.size), c.length);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], '#');
    }
    char buffer[16] = "x";
    EXPECT_EQ(host::LoadString(module, 0, buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'x');  // a buffer of size 0 is not touched

    // The strings were read at load: the file can go.
    ASSERT_EQ(host::FileDelete((machine / "mods/KRLDTRES.res").c_str()), 0u);
    EXPECT_EQ(host::LoadString(module, 0, buffer, sizeof buffer), 6u);

    host::FaultSet({host::Role::Strings, 1, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
    // LoadString has no status to return, so a fault shows only as length 0. The buffer held
    // "Screen" from the call before and is emptied.
    EXPECT_EQ(host::LoadString(module, 0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(host::ModuleRelease(module), 0u);
    EXPECT_EQ(host::LoadString(module, 0, buffer, sizeof buffer), 0u);
}

TEST_F(HostModules, CodeModuleHasNoStrings) {
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &module), 0u);
    char buffer[16] = "x";
    EXPECT_EQ(host::LoadString(module, 0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // The handle is good for entry look-ups, but a code module has no resource file to name, and
    // this call answers that as an invalid handle.
    EXPECT_EQ(host::ModuleResourceFile(module, buffer, sizeof buffer), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::ModuleRelease(module), 0u);
}

TEST_F(HostModules, FaultyResourceModulesAreRefused) {
    const char* files[] = {
        "[strings]\n0 = \"unterminated\n",  // not TOML
        "[strings]\nzero = \"a\"\n",        // an id that is not a number
        "[strings]\n0 = 5\n",               // a value that is not a string
        "strings = \"not a table\"\n",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content);
        // The same file is overwritten in each pass, so each load has to read it anew; an answer
        // kept from an earlier pass would hide the new content.
        krldtest::WriteFile(machine / "mods/BADRES.res", content);
        char failName[100] = "";
        host::ModuleHandle module = 0;
        EXPECT_EQ(host::ModuleLoad("BADRES", failName, sizeof failName, &module), host::ERROR_BAD_FORMAT);
        EXPECT_STREQ(failName, "BADRES");
    }
}

// Subtracts, so that 5 and 3 give 2 where an adding entry would give 8: the result shows that the
// call reached this function.
uint32_t BuiltinEntry(uint32_t a, uint32_t b) { return a - b; }

TEST_F(HostModules, BuiltinModuleIsFoundWithoutAFile) {
    // Static, because nothing here undoes the registration and the table should still exist once
    // the test has ended. The entry without a name can be reached by its ordinal alone.
    static const ModuleExport exports[] = {
        {2, nullptr, reinterpret_cast<void*>(&BuiltinEntry)},
        {3, "BuiltinEntry", reinterpret_cast<void*>(&BuiltinEntry)},
    };
    // The last argument is the number of rows in exports and must change with them.
    host::RegisterBuiltinModule("KRLDBUILTIN", exports, 2);
    host::ModuleHandle queried = 0, loaded = 0;
    ASSERT_EQ(host::ModuleQueryLoaded("krldbuiltin.dll", &queried), 0u);
    // Unlike a module of the system list, a built-in one has a real handle, even before any load.
    EXPECT_NE(queried, 0u);
    ASSERT_EQ(host::ModuleLoad("KRLDBUILTIN", nullptr, 0, &loaded), 0u);
    EXPECT_EQ(loaded, queried);
    void* entry = nullptr;
    ASSERT_EQ(host::ModuleEntryByOrdinal(loaded, 2, &entry), 0u);
    EXPECT_EQ(reinterpret_cast<AddRoutine>(entry)(5, 3), 2u);
    ASSERT_EQ(host::ModuleEntryByName(loaded, "BuiltinEntry", &entry), 0u);
    EXPECT_EQ(host::ModuleEntryByName(loaded, "CheckAdapterRefresh", &entry), host::ERROR_PROC_NOT_FOUND);
    // Released, it stays: it is part of the image.
    ASSERT_EQ(host::ModuleRelease(loaded), 0u);
    EXPECT_EQ(host::ModuleQueryLoaded("KRLDBUILTIN", &queried), 0u);
    EXPECT_EQ(host::ModuleEntryByOrdinal(queried, 3, &entry), 0u);
}

TEST_F(HostModules, InjectedFaults) {
    host::FaultSet({host::Role::Modules, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    char failName[100] = "";
    host::ModuleHandle module = 0;
    EXPECT_EQ(host::ModuleLoad("HOSTTEST", failName, sizeof failName, &module), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(module, 0u);
    // The fault was set for one call and is spent, so this is a true answer: the failed load left
    // no module behind.
    EXPECT_EQ(host::ModuleQueryLoaded("HOSTTEST", &module), host::ERROR_MOD_NOT_FOUND);

    ASSERT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &module), 0u);
    // Armed only after the load, which would otherwise fail too. From here each faulted call gives
    // the injected status, even where it would have succeeded.
    host::FaultSet({host::Role::Modules, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    void* entry = nullptr;
    host::ModuleHandle queried = 0;
    EXPECT_EQ(host::ModuleQueryLoaded("NEVRALUX", &queried), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(host::ModuleEntryByName(module, "HostTestAdd", &entry), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(host::ModuleEntryByOrdinal(module, 1, &entry), host::ERROR_GEN_FAILURE);
    // A release is not subject to faults.
    EXPECT_EQ(host::ModuleRelease(module), 0u);
    // Cleared before the query, which would otherwise answer with the injected error. Its real
    // answer then shows that the release under the fault did unload the module.
    host::FaultClear();
    EXPECT_EQ(host::ModuleQueryLoaded("HOSTTEST", &queried), host::ERROR_MOD_NOT_FOUND);
}

}  // namespace

namespace {

// Without a module path of its own, a machine finds the build's modules.
TEST(HostModulesDefault, BuildModuleDirectoryComesLast) {
    {
        krldtest::ScopedEnv noDescription("KORALIND_HOST", std::nullopt);
        // The machine is read again after the variable is taken away, so that the defaults apply
        // and not a description loaded earlier.
        host::ReloadMachine();
        host::ModuleHandle module = 0;
        ASSERT_EQ(host::ModuleLoad("KRLDMRI", nullptr, 0, &module), 0u);
        char file[512];
        ASSERT_EQ(host::ModuleResourceFile(module, file, sizeof file), 0u);
        EXPECT_EQ(std::string(file), krldtest::ModuleDirectory() + "/KRLDMRI.res");
        char text[256];
        EXPECT_GT(host::LoadString(module, 0, text, sizeof text), 0u);
        EXPECT_EQ(host::ModuleRelease(module), 0u);
        EXPECT_EQ(host::ModuleLoad("HOSTTEST", nullptr, 0, &module), host::ERROR_MOD_NOT_FOUND);
    }
    // Must come after the block: the variable gets its old value back only when noDescription is
    // destroyed at the closing brace.
    host::ReloadMachine();  // the description of the environment as it was
}

}  // namespace
