// The tool exports that stand in for copies of the library's rules in krld:
// called directly, as a tool that loaded the library calls them. Those that
// touch no shared state are called in a process that is not attached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/host/machine.h"
#include "koralind_host.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::TestMachine;

// Tables of inputs are run through the exports, and the returned status is compared together with
// the text or records left in the caller's buffers. TestMachine and ScopedEnv arrange the files
// and environment variables that the answers depend on. The first five tests end by checking that
// the process is still unattached, so an export that attached it as a side effect would fail
// there. The last two attach first, then compare a configuration file's records and the export
// table's addresses.
TEST(ToolExports, CheckMachineDescriptionGivesTheReadersProblemWithFileAndLine) {
    TestMachine machine;
    ASSERT_FALSE(host::Attached());
    struct Case {
        const char* name;
        std::string text;  // empty: the path is a directory; "-": nothing there
        uint32_t status;
        std::string problem;  // after the path
    };
    const std::vector<Case> cases = {
        {"sound.toml", "[host]\nmajor = 20\n\n[display]\ndriver = \"X\"\n", 0, ""},
        {"broken.toml", "[host]\nmajor = 20\nthis is not toml\n", 13,
         ":3: Error while parsing key-value pair: expected '=', saw 'i'"},
        {"keys.toml", "[host]\nmajor = 20\n\n[display]\nresolutions = []\n", 13,
         ":4: [display] needs driver (the driver's name)"},
        {"range.toml", "[host]\nboot_drive = 27\n", 13, ":2: [host] boot_drive must be from 1 to 26"},
        {"dir.toml", "", 2, ": machine description is a directory, not a file"},
        {"absent.toml", "-", 2, ": machine description not found"},
    };
    for (const Case& c : cases) {
        const std::string path = machine.root() + "/" + c.name;
        // The empty text has to be tested first, as it means a directory; "-" then falls through
        // both branches, so nothing is created at that path.
        if (c.text.empty())
            krldtest::MakeDirectory(path);
        else if (c.text != "-")
            krldtest::WriteFile(path, c.text);
        char problem[1024];
        // The filler makes sure that a sound file's empty problem was really written: without a
        // NUL stored by the call, the comparison below would see the x bytes.
        std::memset(problem, 'x', sizeof problem);
        EXPECT_EQ(CheckMachineDescription(path.c_str(), problem, sizeof problem), c.status) << c.name;
        EXPECT_EQ(std::string(problem), c.status == 0 ? std::string() : path + c.problem) << c.name;
    }
    // A problem longer than the buffer is cut short, still NUL-terminated;
    // the answer stays the reader's.
    const std::string broken = machine.root() + "/broken.toml";
    // Eight bytes hold seven characters and the NUL. The problem begins with the path, so the cut
    // text is the path's first seven characters. The file itself is left from the loop above.
    char small[8];
    EXPECT_EQ(CheckMachineDescription(broken.c_str(), small, sizeof small), 13u);
    EXPECT_EQ(std::string(small), broken.substr(0, 7));
    // A null buffer of size 0 asks for the status alone and is accepted; the same null with size
    // 8, below, is a contradiction and is refused.
    EXPECT_EQ(CheckMachineDescription(broken.c_str(), nullptr, 0), 13u);
    EXPECT_EQ(CheckMachineDescription(nullptr, small, sizeof small), ERR_INVALID_PARAMETER);
    // An empty path is a bad argument, not a missing file, so it does not give the 2 of
    // absent.toml.
    EXPECT_EQ(CheckMachineDescription("", small, sizeof small), ERR_INVALID_PARAMETER);
    EXPECT_EQ(CheckMachineDescription(broken.c_str(), nullptr, 8), ERR_INVALID_PARAMETER);
    EXPECT_FALSE(host::Attached());
}

// The value of KORALIND_MACHINE is given back unchecked, even when it is no valid name. Unset and
// empty both fall back to a name made from the user id, so user 1000 gets "user-1000".
TEST(ToolExports, QueryMachineNameGivesTheNameTheLoaderTakes) {
    TestMachine machine;
    const std::string perUser = "user-" + std::to_string(getuid());
    struct Case {
        std::optional<std::string> variable;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {machine.name(), machine.name()},
        {std::nullopt, perUser},
        {std::string(), perUser},
        {std::string("not a valid name!"), "not a valid name!"},
    };
    for (const Case& c : cases) {
        // The variable is changed for one pass only. The checks after the loop expect the
        // machine's own name again, so they rely on the earlier value being back by then.
        krldtest::ScopedEnv variable("KORALIND_MACHINE", c.variable);
        char name[256];
        EXPECT_EQ(QueryMachineName(name, sizeof name), 0u) << c.expected;
        EXPECT_EQ(std::string(name), c.expected);
    }
    char small[4];
    // Unlike CheckMachineDescription, this export reports a cut answer in its status: 111, with
    // three characters and the NUL in the four bytes.
    EXPECT_EQ(QueryMachineName(small, sizeof small), 111u);
    EXPECT_EQ(std::string(small), machine.name().substr(0, 3));
    EXPECT_EQ(QueryMachineName(nullptr, 16), ERR_INVALID_PARAMETER);
    EXPECT_EQ(QueryMachineName(small, 0), ERR_INVALID_PARAMETER);
    EXPECT_FALSE(host::Attached());
}

// A number without a host name is refused and leaves an empty string, where host::StatusName would
// answer "unknown error". 65302 is the library's own ERR_NO_CONFIG, so it has no host name either.
TEST(ToolExports, QueryErrorNameGivesTheHostsNames) {
    struct Case {
        uint32_t code;
        uint32_t status;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "no error"},
        {2, 0, "file not found"},
        {17, 0, "not the same device"},
        {50, 0, "not supported"},
        {105, 0, "semaphore owner died"},
        {206, 0, "file name too long"},
        {4242, ERR_INVALID_PARAMETER, ""},
        {65302, ERR_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        char name[64];
        // For the refused codes the expected name is empty, which the filler would spoil if the
        // call returned without writing a NUL.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(QueryErrorName(c.code, name, sizeof name), c.status) << c.code;
        EXPECT_STREQ(name, c.name) << c.code;
    }
    // Five bytes take "file" from "file not found" plus the NUL, so the cut falls just before the
    // space.
    char small[5];
    EXPECT_EQ(QueryErrorName(2, small, sizeof small), 111u);
    EXPECT_STREQ(small, "file");
    EXPECT_EQ(QueryErrorName(2, nullptr, 8), ERR_INVALID_PARAMETER);
    EXPECT_EQ(QueryErrorName(2, small, 0), ERR_INVALID_PARAMETER);
    EXPECT_FALSE(host::Attached());
}

// EXPECT is used because a failing ASSERT returns without a value, which a function returning a
// string cannot do. The buffer must hold the whole list, since a cut one gives 111 instead of 0.
std::string SearchPath() {
    char list[4096];
    EXPECT_EQ(QuerySearchPath(list, sizeof list), 0u);
    return list;
}

TEST(ToolExports, QuerySearchPathGivesTheEntriesAsTheSearchTakesThem) {
    // The description's default: "./" and "../" entries are taken from the
    // description's directory.
    TestMachine machine(TestMachine::DefaultHostToml() + "\n[environment]\nDPATH = \"./cfg:../elsewhere/./x:/abs\"\n");
    // The root without its last component, which is where a "../" entry of the description leads.
    const std::string parent = machine.root().substr(0, machine.root().rfind('/'));
    {
        // With DPATH unset the description's value is used: "./cfg" becomes the machine's cfg
        // directory, "../elsewhere/./x" loses its "." and lands beside the root, and "/abs" stays
        // as it is.
        krldtest::ScopedEnv unset("DPATH", std::nullopt);
        EXPECT_EQ(SearchPath(), machine.cfg() + ":" + parent + "/elsewhere/x:/abs");
    }
    // The process's own value: a relative entry is taken from the current
    // directory, empty entries are dropped, "." and ".." tidied away.
    struct Case {
        std::string value;
        std::string expected;
    };
    // In the third value "." gives the current directory, "sub/../other" its "other", the empty
    // entry between the two colons vanishes, and "/a/./b/../c" shrinks to "/a/c". An empty DPATH
    // is still a value: it gives an empty list and not the description's default, unlike an empty
    // KORALIND_MACHINE, which counts as unset.
    const std::vector<Case> cases = {
        {machine.cfg(), machine.cfg()},
        {"../cfg", machine.cfg()},
        {".:sub/../other::/a/./b/../c", machine.cwd() + ":" + machine.cwd() + "/other:/a/c"},
        {"", ""},
        {":", ""},
    };
    for (const Case& c : cases) {
        krldtest::ScopedEnv dpath("DPATH", c.value);
        EXPECT_EQ(SearchPath(), c.expected) << c.value;
    }
    char small[4];
    // Outside the loop's scope the list in effect starts with the cfg directory again, and its
    // first three characters fit before the NUL.
    EXPECT_EQ(QuerySearchPath(small, sizeof small), 111u);
    EXPECT_EQ(std::string(small), machine.cfg().substr(0, 3));
    EXPECT_EQ(QuerySearchPath(nullptr, 4), ERR_INVALID_PARAMETER);
    EXPECT_FALSE(host::Attached());
}

TEST(ToolExports, CheckMonitorNameIsTheLibrarysWritingRule) {
    struct Case {
        std::string name;
        uint32_t status;
        const char* why;
    };
    // The limit lies between 127 and 128 bytes, which leaves room for a NUL in a field of 128. The
    // name with byte 255 is written as two literals because "f" and "a" are hex digits and would
    // otherwise be read as part of the escape.
    const std::vector<Case> cases = {
        {"Ulmaro 15", 0, "a plain name"},
        {"", 0, "the empty name of no monitor"},
        {std::string(127, 'n'), 0, "the longest name"},
        {std::string(128, 'n'), ERR_INVALID_PARAMETER, "one byte too long for the field"},
        {"Say \"hi\"", ERR_INVALID_PARAMETER, "a double quote would end it in the file"},
        {"\"", ERR_INVALID_PARAMETER, "a lone double quote"},
        {"Kel\xff"
         "fa",
         0, "byte 255 is kept between the quotes"},
        {"Tab\there", 0, "a control character is written as it is"},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckMonitorName(c.name.c_str()), c.status) << c.why;
    // Null is refused although the empty name is accepted, so a caller must pass "" to mean no
    // monitor.
    EXPECT_EQ(CheckMonitorName(nullptr), ERR_INVALID_PARAMETER);
    EXPECT_FALSE(host::Attached());
}

// The file of the configuration tests' golden set with every section kind.
std::string FullConfig() { return *krldtest::ReadFile(krldtest::SourceDirectory() + "/tests/config/golden/full.cfg"); }

// The configuration is written under a name the machine does not use, read into local records, and
// the machine is then asked again. GetCurrentCfg must give ERR_NO_CONFIG both before and after;
// the first check makes the second one meaningful.
TEST(ToolExports, ReadConfigFileFillsTheCallersRecordsOnly) {
    TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    // Not the machine's "video.cfg": its configuration must stay as it is.
    machine.Write("cfg/other.cfg", FullConfig());
    const std::string path = machine.cfg() + "/other.cfg";
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG);

    AdapterModeInfo entries[3];
    // A known pattern in all three entries lets the check of entries[2] below tell an untouched
    // entry from a written one.
    std::memset(entries, 0xAB, sizeof entries);
    uint32_t count = 0;
    uint16_t current = 0;
    // The capacity is 2 while the file has three modes. The call still succeeds, and count is the
    // file's total rather than the number copied, so a caller must not walk the array by count
    // alone.
    ASSERT_EQ(ReadConfigFile(path.c_str(), &adapter, &monitor, entries, 2, &count, &current), 0u);
    EXPECT_STREQ(adapter.OEMString, "Tessaline VX 4");
    EXPECT_STREQ(monitor.OEMString, "Corvane 17");
    EXPECT_EQ(monitor.Modes[0].XResolution, 800);  // the reader keeps the file's last mode first
    EXPECT_EQ(count, 3u) << "every configured mode of the file is counted";
    EXPECT_EQ(current, 3u);
    struct Expected {
        uint32_t id;
        uint16_t x, y;
        uint32_t colors;
        uint8_t bits, vertical, horizontal;
    };
    const Expected expected[] = {{3, 1024, 768, 256, 8, 70, 255}, {65535, 1280, 1024, 16777216, 24, 60, 80}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].ModeId, expected[i].id) << i;
        EXPECT_EQ(entries[i].XResolution, expected[i].x) << i;
        EXPECT_EQ(entries[i].YResolution, expected[i].y) << i;
        EXPECT_EQ(entries[i].Colors, expected[i].colors) << i;
        EXPECT_EQ(entries[i].BitsPerPixel, expected[i].bits) << i;
        EXPECT_EQ(entries[i].VerticalRefresh, expected[i].vertical) << i;
        EXPECT_EQ(entries[i].HorizontalRefresh, expected[i].horizontal) << i;
        // Not keys of the section: not given.
        EXPECT_EQ(entries[i].VPolarityPositive, KRLD_NOT_GIVEN) << i;
    }
    EXPECT_EQ(entries[2].ModeId, 0xABABABABu) << "beyond the capacity nothing is written";
    // With room for all, the third is there, its id cut to 16 bits.
    ASSERT_EQ(ReadConfigFile(path.c_str(), &adapter, &monitor, entries, 3, &count, &current), 0u);
    // 123456 less 65536 leaves 57920, the id expected here.
    EXPECT_EQ(entries[2].ModeId, 123456u & 0xFFFFu);
    EXPECT_EQ(entries[2].Colors, 65536u);

    // Nothing of the machine changed, nor the file.
    EXPECT_EQ(GetCurrentCfg(&adapter, &monitor), ERR_NO_CONFIG);
    EXPECT_EQ(*machine.Read("cfg/other.cfg"), FullConfig());
    EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/video.cfg"));

    // A file without a [CurrentDesktopMode] names no current mode.
    machine.Write("cfg/bare.cfg", "[Adapter]\r\nOEMString = \"Plain\"\r\n");
    const std::string bare = machine.cfg() + "/bare.cfg";
    // A null array is accepted when its capacity is 0; with capacity 3 it is refused, as checked
    // at the end.
    ASSERT_EQ(ReadConfigFile(bare.c_str(), &adapter, &monitor, nullptr, 0, &count, &current), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(current, KRLD_NO_MODE_ID);
    EXPECT_STREQ(monitor.OEMString, "");

    // A file that cannot be opened is the open's host error, not an empty read.
    const std::string absent = machine.cfg() + "/absent.cfg";
    EXPECT_EQ(ReadConfigFile(absent.c_str(), &adapter, &monitor, entries, 3, &count, &current), 2u);
    // A directory in place of the file gives 5, not the 2 of an absent path.
    EXPECT_EQ(ReadConfigFile(machine.cfg().c_str(), &adapter, &monitor, entries, 3, &count, &current), 5u);
    EXPECT_EQ(ReadConfigFile(path.c_str(), &adapter, &monitor, nullptr, 3, &count, &current), ERR_INVALID_PARAMETER);
    EXPECT_EQ(ReadConfigFile(nullptr, &adapter, &monitor, entries, 3, &count, &current), ERR_INVALID_PARAMETER);
}

// The tool exports are in the library's export table by name and by ordinal.
TEST(ToolExports, AreInTheExportTable) {
    TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t module = 0;
    ASSERT_EQ(KrhLoadModule("KORALIND", nullptr, 0, &module), 0u);
    struct Entry {
        uint32_t ordinal;
        const char* name;
        void* address;
    };
    // The ordinals run from 100 to 112 without a gap. Each address is the one this test is linked
    // with, so a table entry pointing at another function is caught.
    const Entry entries[] = {
        {100, "QueryDataPaths", reinterpret_cast<void*>(&QueryDataPaths)},
        {101, "CheckDataFile", reinterpret_cast<void*>(&CheckDataFile)},
        {102, "CheckMachineDescription", reinterpret_cast<void*>(&CheckMachineDescription)},
        {103, "QueryMachineName", reinterpret_cast<void*>(&QueryMachineName)},
        {104, "QueryErrorName", reinterpret_cast<void*>(&QueryErrorName)},
        {105, "QuerySearchPath", reinterpret_cast<void*>(&QuerySearchPath)},
        {106, "ReadConfigFile", reinterpret_cast<void*>(&ReadConfigFile)},
        {107, "CheckMonitorName", reinterpret_cast<void*>(&CheckMonitorName)},
        {108, "QueryWindowSystem", reinterpret_cast<void*>(&QueryWindowSystem)},
        {109, "QueryResourceFile", reinterpret_cast<void*>(&QueryResourceFile)},
        {110, "QueryScreenLists", reinterpret_cast<void*>(&QueryScreenLists)},
        {111, "ExplainScreenLists", reinterpret_cast<void*>(&ExplainScreenLists)},
        {112, "ExplainAdapterRefresh", reinterpret_cast<void*>(&ExplainAdapterRefresh)},
    };
    for (const Entry& entry : entries) {
        void* found = nullptr;
        // A null name selects the lookup by ordinal; below, ordinal 0 with a name selects the
        // lookup by name. Both must lead to the same address.
        ASSERT_EQ(KrhQueryProcAddr(module, entry.ordinal, nullptr, &found), 0u) << entry.name;
        EXPECT_EQ(found, entry.address) << entry.name;
        ASSERT_EQ(KrhQueryProcAddr(module, 0, entry.name, &found), 0u) << entry.name;
        EXPECT_EQ(found, entry.address) << entry.name;
    }
    void* none = nullptr;
    // 113 is the first ordinal after the last entry, so this check has to move when an export is
    // added there.
    EXPECT_EQ(KrhQueryProcAddr(module, 113, nullptr, &none), 182u);
    EXPECT_EQ(KrhFreeModule(module), 0u);
}

}  // namespace
