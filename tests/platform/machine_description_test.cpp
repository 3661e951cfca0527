// The machine description: every key read, relative paths taken from the
// description's directory, the message of a faulty file, the built-in
// defaults, and DOS-style paths through the drive map.
#include <gtest/gtest.h>

#include <string>

#include "core/host/errors.h"
#include "core/host/machine_description.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The input of ReadsEveryKey. It mixes forms on purpose: drive letters in either case, a directory
// with a trailing slash, relative and absolute paths, and module names with and without an
// extension. The test can then see how each one is normalised.
const char* const FULL_DESCRIPTION = R"(# every key
[host]
major = 20
minor = 30
boot_drive = "d"

[drives]
C = "drive-c/"
d = "/srv/dos-d"

[modules]
path = ["mods", "/opt/mods"]
loaded = ["Nevralux", "zyndora.dll"]

[environment]
DPATH = "./cfg:/etc/krld:../shared:."
GREETING = "plain text: kept as written"

[display]
driver = "TESSERVIEW"
resolutions = [
  { width = 640, height = 480, colors = 16, flags = 0x40 },
  { width = 800, height = 600, colors = 256 },
  { width = 1024, height = 768, colors = 65536, flags = 0xC1 },
]
default = { width = 800, height = 600, colors = 256 }
device = { width = 1024, height = 768, colors = 65536 }

[palette]
aware = 3

[window_system]
# a table of another platform component: left alone
fonts = ["x"]
)";

TEST(MachineDescriptionTest, ReadsEveryKey) {
    krldtest::TempDir dir;
    krldtest::WriteFile(dir / "host.toml", FULL_DESCRIPTION);
    host::MachineDescription machine;
    // Starts with a text, so that finding it empty afterwards proves that success clears the
    // message.
    std::string error = "untouched";
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, &error), 0u) << error;
    EXPECT_EQ(error, "");

    EXPECT_EQ(machine.path, dir / "host.toml");
    // The directory of the file is the base for the relative paths checked below.
    EXPECT_EQ(machine.directory, dir.path());
    EXPECT_EQ(machine.versionMajor, 20u);
    EXPECT_EQ(machine.versionMinor, 30u);
    // Drives are counted from 1 for A, so "d" becomes 4.
    EXPECT_EQ(machine.bootDrive, 4u);
    ASSERT_EQ(machine.drives.size(), 2u);
    // The trailing slash of "drive-c/" is gone, and the key written as "d" is found under 'D':
    // letters are stored in upper case.
    EXPECT_EQ(machine.drives.at('C'), dir / "drive-c");
    EXPECT_EQ(machine.drives.at('D'), "/srv/dos-d");
    // The order of the list is kept. "mods" is joined to the directory, and the absolute entry
    // stays as it is.
    EXPECT_EQ(machine.modulePath, (std::vector<std::string>{dir / "mods", "/opt/mods"}));
    // Names are put in upper case, but an extension is neither added nor removed.
    EXPECT_EQ(machine.loadedModules, (std::vector<std::string>{"NEVRALUX", "ZYNDORA.DLL"}));
    // Only entries that say they are relative are taken from the directory.
    const std::string parent = dir.path().substr(0, dir.path().rfind('/'));
    // Piece by piece: "./cfg" becomes cfg in the directory, "/etc/krld" stays, "../shared" goes to
    // the parent directory, and "." becomes the directory itself.
    EXPECT_EQ(machine.environment.at("DPATH"), (dir / "cfg") + ":/etc/krld:" + parent + "/shared:" + dir.path());
    // This value has a colon too, but neither side of it begins with a dot, so it must come back
    // unchanged, spaces included.
    EXPECT_EQ(machine.environment.at("GREETING"), "plain text: kept as written");

    EXPECT_TRUE(machine.hasDisplayDriver);
    EXPECT_EQ(machine.driverName, "TESSERVIEW");
    ASSERT_EQ(machine.resolutions.size(), 3u);
    struct Expected {
        uint32_t width, height, colors;
        uint8_t flags;
    };
    // Flags default to RES_OFFERED; RES_DEFAULT is never taken from the list.
    const Expected expected[] = {{640, 480, 16, 0x40}, {800, 600, 256, 0x40}, {1024, 768, 65536, 0x41}};
    // The bound of 3 matches the size asserted above, which keeps the index inside the vector. The
    // second entry has no flags and gets 0x40; the third gives 0xC1 and comes back as 0x41, with
    // the bit 0x80 removed.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(machine.resolutions[i].Width, expected[i].width);
        EXPECT_EQ(machine.resolutions[i].Height, expected[i].height);
        EXPECT_EQ(machine.resolutions[i].Colors, expected[i].colors);
        EXPECT_EQ(machine.resolutions[i].Flags, expected[i].flags);
        // The description above gives no value for this field, so it has to be 0.
        EXPECT_EQ(machine.resolutions[i].DriverWord, 0u);
    }
    EXPECT_TRUE(machine.hasDefaultResolution);
    EXPECT_EQ(machine.defaultResolution.Width, 800u);
    EXPECT_EQ(machine.defaultResolution.Height, 600u);
    EXPECT_EQ(machine.defaultResolution.Colors, 256u);
    // The default is marked here although the same resolution in the list carries no such mark:
    // defaultResolution is a value of its own.
    EXPECT_EQ(machine.defaultResolution.Flags, RES_OFFERED | RES_DEFAULT);
    // The device size comes from its own key and is not tied to the default resolution, which is
    // smaller here.
    EXPECT_EQ(machine.deviceWidth, 1024u);
    EXPECT_EQ(machine.deviceHeight, 768u);
    EXPECT_EQ(machine.deviceColors, 65536u);
    EXPECT_EQ(machine.paletteAware, 3u);
}

TEST(MachineDescriptionTest, BootDriveByNumberAndPaletteByFlag) {
    krldtest::TempDir dir;
    // The other spelling of two keys: the drive as a number instead of a letter, and awareness as
    // a boolean, which counts as 1 when true.
    krldtest::WriteFile(dir / "host.toml", "[host]\nboot_drive = 5\n[palette]\naware = true\n");
    host::MachineDescription machine;
    // The error text is optional; a caller who does not want it passes null.
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, nullptr), 0u);
    EXPECT_EQ(machine.bootDrive, 5u);
    EXPECT_EQ(machine.paletteAware, 1u);
    // Unset keys keep the built-in values.
    EXPECT_EQ(machine.versionMajor, 20u);
    // 40 is the built-in value; the 30 that ReadsEveryKey expects came from its file.
    EXPECT_EQ(machine.versionMinor, 40u);
    EXPECT_FALSE(machine.hasDisplayDriver);
}

TEST(MachineDescriptionTest, FaultyFilesAreToldWithFileAndLine) {
    struct Case {
        const char* toml;
        // The line the message has to name, counted from 1.
        int line;
        const char* mentions;  // part of the message
        const char* why;
    };
    const Case cases[] = {
        {"[host]\nmajor = 20\nminor = = 3\n", 3, "", "not TOML"},
        {"[host]\nmajor = \"twenty\"\n", 2, "[host] major", "a number given as text"},
        {"[host]\nminor = -1\n", 2, "[host] minor", "a negative version"},
        {"[host]\n\nboot_drive = \"CD\"\n", 3, "boot_drive", "two letters are no drive"},
        {"[host]\nboot_drive = 27\n", 2, "boot_drive", "there are 26 drives"},
        {"[drives]\nC = \"c\"\n1 = \"one\"\n", 3, "not a drive letter", "a drive key must be a letter"},
        {"[drives]\nC = 3\n", 2, "[drives] C", "a drive maps to a directory"},
        {"[modules]\npath = \"mods\"\n", 2, "[modules] path", "the path is a list"},
        {"[modules]\nloaded = [\"A\", 2]\n", 2, "[modules] loaded", "module names are strings"},
        {"[environment]\nDPATH = 7\n", 2, "[environment] DPATH", "values are strings"},
        {"[display]\nresolutions = []\n", 1, "needs driver", "a driver has a name"},
        {"[display]\ndriver = \"\"\n", 2, "driver is empty", "an empty name"},
        {"[display]\ndriver = \"V\"\nresolutions = [\n {width = 640, colors = 16},\n]\n", 4, "needs height",
         "a resolution without height"},
        {"[display]\ndriver = \"V\"\nresolutions = [{width = 0, height = 480, colors = 16}]\n", 3, "width",
         "a zero width"},
        {"[display]\ndriver = \"V\"\nresolutions = [{width = 640, height = 480, colors = 16, flags = 256}]\n", 3,
         "flags", "flags are one byte"},
        {"[display]\ndriver = \"V\"\nresolutions = [{width = 640, height = 480, colors = 16}]\n"
         "default = {width = 800, height = 600, colors = 256}\n",
         4, "not one of", "a default the driver does not list"},
        {"[display]\ndriver = \"V\"\ndevice = 3\n", 3, "device", "the device is a table"},
        {"[palette]\naware = \"yes\"\n", 2, "[palette] aware", "awareness is a number"},
        {"host = 3\n", 1, "[host] must be a table", "a section given as a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        krldtest::TempDir dir;
        const std::string file = dir / "host.toml";
        krldtest::WriteFile(file, c.toml);
        host::MachineDescription machine;
        // A marker set before the call. It must still be there afterwards, so the loader may fill
        // in the caller's object only once the whole file has proved good.
        machine.driverName = "untouched";
        std::string error;
        EXPECT_EQ(host::LoadMachineDescription(file, &machine, &error), host::ERROR_INVALID_DATA);
        // rfind with position 0 can match at the very start alone, so this asks whether the
        // message begins with the path, the line and a colon, as in "host.toml:3: " after the
        // directory.
        EXPECT_EQ(error.rfind(file + ":" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(machine.driverName, "untouched") << "a faulty file changes nothing";

        // The process's description: a faulty file counts as none at all.
        krldtest::ScopedEnv named("KORALIND_HOST", file);
        // CurrentMachine keeps what it has read, so without this call it would go on returning the
        // description from before the variable was set.
        host::ReloadMachine();
        const host::MachineDescription& current = host::CurrentMachine();
        // An empty path tells that the built-in values are in use and not those of a file.
        EXPECT_EQ(current.path, "");
        EXPECT_EQ(current.versionMajor, 20u);
        EXPECT_EQ(current.versionMinor, 40u);
        EXPECT_FALSE(current.hasDisplayDriver);
    }
    // Runs after the last ScopedEnv has ended, so that later tests do not start from what was
    // loaded for the last case.
    host::ReloadMachine();
}

// One entry for each type of capability. Each leaves out different optional keys: the first has no
// size and no notice, the second no help and no default, the third no panel number. The values
// include edge cases, the largest 32-bit number and an empty text.
const char* const CAPABILITIES_DESCRIPTION = R"([display]
driver = "V"

[[display.capabilities]]
name = "Pointer"
help_library = "V.HLP"
help_panel = 12
type = "onoff"
current = 1
default = false

[[display.capabilities]]
name = "Refresh"
type = "number"
size = 8
choices = [60, 4294967295]
current = 4294967295
notice = true

[[display.capabilities]]
name = "Font \"small\""
help_library = "V.HLP"
type = "text"
size = 4
choices = ["abc", "", "x"]
current = ""
default = "abc"
notice = false
)";

TEST(MachineDescriptionTest, ReadsCapabilities) {
    krldtest::TempDir dir;
    krldtest::WriteFile(dir / "host.toml", CAPABILITIES_DESCRIPTION);
    host::MachineDescription machine;
    std::string error;
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, &error), 0u) << error;
    // Stops the test on a wrong count, since the entries are then taken by index in the order of
    // the file.
    ASSERT_EQ(machine.capabilities.size(), 3u);
    using Value = host::CapabilityValue;

    const host::CapabilityDescription& pointer = machine.capabilities[0];
    EXPECT_EQ(pointer.name, "Pointer");
    EXPECT_EQ(pointer.helpLibrary, "V.HLP");
    EXPECT_EQ(pointer.helpPanel, 12u);
    EXPECT_EQ(pointer.type, CAP_ONOFF);
    EXPECT_EQ(pointer.valueSize, 4u) << "a word unless said otherwise";
    EXPECT_TRUE(pointer.choices.empty());
    // Values are built as uint32_t or std::string explicitly, because a word and a text are
    // different things to the code, as the checks with CapabilityAllows below show.
    EXPECT_EQ(pointer.current, Value(uint32_t{1})) << "on/off may be given as 1";
    // The default here is 0, so hasDefault is what tells a default of 0 from none at all.
    EXPECT_TRUE(pointer.hasDefault);
    EXPECT_EQ(pointer.defaultValue, Value(uint32_t{0})) << "or as false";
    EXPECT_FALSE(pointer.notice);

    const host::CapabilityDescription& refresh = machine.capabilities[1];
    EXPECT_EQ(refresh.name, "Refresh");
    EXPECT_EQ(refresh.helpLibrary, "");
    EXPECT_EQ(refresh.helpPanel, 0u);
    EXPECT_EQ(refresh.type, CAP_NUMBER);
    // The size may be larger than the 4 bytes a word needs.
    EXPECT_EQ(refresh.valueSize, 8u);
    // 4294967295 is 2^32 - 1, the largest value a uint32_t holds; reading it through a signed
    // 32-bit type would lose it.
    EXPECT_EQ(refresh.choices, (std::vector<Value>{uint32_t{60}, uint32_t{4294967295}}));
    EXPECT_EQ(refresh.current, Value(uint32_t{4294967295}));
    EXPECT_FALSE(refresh.hasDefault) << "absent: no default";
    EXPECT_TRUE(refresh.notice);

    const host::CapabilityDescription& font = machine.capabilities[2];
    EXPECT_EQ(font.name, "Font \"small\"");
    EXPECT_EQ(font.type, CAP_TEXT);
    // Size 4 just fits the longest choice: three bytes for "abc" and one for the terminator.
    EXPECT_EQ(font.valueSize, 4u);
    EXPECT_EQ(font.choices, (std::vector<Value>{std::string("abc"), std::string(""), std::string("x")}));
    // An empty text counts as a real value: it is listed among the choices and may be the current
    // one.
    EXPECT_EQ(font.current, Value(std::string("")));
    EXPECT_TRUE(font.hasDefault);
    EXPECT_EQ(font.defaultValue, Value(std::string("abc")));

    // A text is allowed if it is one of the choices, so "x" passes and "y" does not.
    EXPECT_TRUE(host::CapabilityAllows(font, Value(std::string("x"))));
    EXPECT_FALSE(host::CapabilityAllows(font, Value(std::string("y"))));
    EXPECT_FALSE(host::CapabilityAllows(font, Value(uint32_t{0}))) << "a word for a text";
    // On/off has an empty list of choices, yet 0 and 1 are allowed and 2 is not: the type itself
    // sets the limits.
    EXPECT_TRUE(host::CapabilityAllows(pointer, Value(uint32_t{0})));
    EXPECT_FALSE(host::CapabilityAllows(pointer, Value(uint32_t{2})));
    // 61 lies between the two choices of this capability. The choices are single values, not the
    // ends of a range.
    EXPECT_FALSE(host::CapabilityAllows(refresh, Value(uint32_t{61})));
}

TEST(MachineDescriptionTest, FaultyCapabilitiesAreTold) {
    // Every entry starts on line 3; its keys follow from line 4.
    const std::string head = "[display]\ndriver = \"V\"\n[[display.capabilities]]\n";
    const std::string onoff = "name = \"P\"\ntype = \"onoff\"\n";
    const std::string number = "name = \"R\"\ntype = \"number\"\n";
    const std::string text = "name = \"F\"\ntype = \"text\"\n";
    // 65 different numbers, one more than the limit of 64, so that the count is the fault and not
    // a repeated choice. TOML allows the comma left before the closing bracket.
    std::string manyChoices = "choices = [";
    for (int i = 0; i < 65; ++i) manyChoices += std::to_string(i) + ", ";
    manyChoices += "]\n";
    std::string manyEntries = "[display]\ndriver = \"V\"\n";
    for (int i = 0; i < 65; ++i) {
        manyEntries +=
            "[[display.capabilities]]\nname = \"C" + std::to_string(i) + "\"\ntype = \"onoff\"\ncurrent = 0\n";
    }
    // The text is a std::string here, since most rows are put together from the pieces above.
    struct Case {
        std::string toml;
        int line;
        const char* mentions;
        const char* why;
    };
    const Case cases[] = {
        {"[display]\ndriver = \"V\"\ncapabilities = 3\n", 3, "capabilities must be a list of tables",
         "capabilities are entries"},
        {"[display]\ndriver = \"V\"\ncapabilities = [1]\n", 3, "entry 1 must be a table", "an entry is a table"},
        {manyEntries, 3, "more than 64 entries", "at most 64 capabilities"},
        {head + "type = \"onoff\"\ncurrent = 0\n", 3, "entry 1 needs name", "a capability has a name"},
        {head + "name = \"\"\ntype = \"onoff\"\ncurrent = 0\n", 4, "name is empty", "an empty name"},
        {head + "name = \"" + std::string(256, 'n') + "\"\ntype = \"onoff\"\ncurrent = 0\n", 4, "at most 255 bytes",
         "a name must fit the record's field with its terminator"},
        {head + "name = \"a\\u0000b\"\ntype = \"onoff\"\ncurrent = 0\n", 4, "zero character",
         "a name is zero-terminated"},
        {head + onoff + "current = 0\n[[display.capabilities]]\n" + onoff + "current = 1\n", 8,
         "\"P\" is taken by an earlier entry", "the escapes name a capability, so names are unique"},
        {head + onoff + "current = 0\ndefualt = 0\n", 7, "has no key 'defualt'", "a misspelt key"},
        {head + "name = \"P\"\ncurrent = 0\n", 3, "needs type", "a capability has a type"},
        {head + "name = \"P\"\ntype = \"slider\"\ncurrent = 0\n", 5, "type must be", "an unknown type"},
        {head + "name = \"P\"\ntype = 1\ncurrent = 0\n", 5, "type must be a string", "the type is named"},
        {head + onoff, 3, "\"P\" needs current", "a capability has a current value"},
        {head + onoff + "choices = [0, 1]\ncurrent = 0\n", 6, "has no choices", "on/off lists no choices"},
        {head + onoff + "current = 2\n", 6, "current must be true, false, 1 or 0", "on/off is 0 or 1"},
        {head + onoff + "current = \"on\"\n", 6, "current must be true, false, 1 or 0", "on/off is no text"},
        {head + onoff + "current = 1\ndefault = -1\n", 7, "default must be true, false, 1 or 0", "the default too"},
        {head + onoff + "size = 3\ncurrent = 1\n", 6, "size must be from 4 to 1024", "a word needs 4 bytes"},
        {head + number + "current = 60\n", 3, "needs choices", "a number is one of its choices"},
        {head + number + "choices = []\ncurrent = 60\n", 6, "choices is empty", "no choice at all"},
        {head + number + "choices = 60\ncurrent = 60\n", 6, "choices must be a list", "choices are a list"},
        {head + number + "choices = [60, 70, 60]\ncurrent = 60\n", 6, "lists 60 twice",
         "equal choices cannot be told apart"},
        {head + number + "choices = [-1]\ncurrent = 0\n", 6, "must be from 0 to 4294967295", "a negative number"},
        {head + number + "choices = [4294967296]\ncurrent = 0\n", 6, "must be from 0 to 4294967295",
         "more than 32 bits"},
        {head + number + "choices = [\"60\"]\ncurrent = 60\n", 6, "must be a whole number", "a number as text"},
        {head + number + manyChoices + "current = 0\n", 6, "more than 64 entries", "at most 64 choices"},
        {head + number + "choices = [60, 70]\ncurrent = 65\n", 7, "current 65 is not one of its choices",
         "the current value is a choice"},
        {head + number + "choices = [60, 70]\ncurrent = 60\ndefault = 75\n", 8, "default 75 is not one of its choices",
         "the default is a choice"},
        {head + number + "size = 1025\nchoices = [60]\ncurrent = 60\n", 6, "size must be from 4 to 1024",
         "a value of at most 1024 bytes"},
        {head + text + "choices = [\"a\"]\ncurrent = \"a\"\n", 3, "needs size", "a text's size is the describer's"},
        {head + text + "size = 1\nchoices = [\"\"]\ncurrent = \"\"\n", 6, "size must be from 2 to 1024",
         "room for one character and the terminator"},
        {head + text + "size = 1025\nchoices = [\"a\"]\ncurrent = \"a\"\n", 6, "size must be from 2 to 1024",
         "a text of at most 1024 bytes"},
        {head + text + "size = 4\nchoices = [\"abc\", \"abcd\"]\ncurrent = \"abc\"\n", 7, "at most 3 bytes",
         "a choice that leaves no room for the terminator"},
        {head + text + "size = 4\nchoices = [\"abc\"]\ncurrent = \"abcd\"\n", 8, "current must be at most 3 bytes",
         "a current text too long"},
        {head + text + "size = 4\nchoices = [\"abc\"]\ncurrent = \"ab\"\n", 8, "current \"ab\" is not one of",
         "the current text is a choice"},
        {head + text + "size = 4\nchoices = [\"abc\"]\ncurrent = \"abc\"\ndefault = \"x\"\n", 9,
         "default \"x\" is not one of", "the default text is a choice"},
        {head + text + "size = 4\nchoices = [1]\ncurrent = \"abc\"\n", 7, "must be a string", "text choices are text"},
        {head + text + "size = 4\nchoices = [\"a\\u0000\"]\ncurrent = \"a\"\n", 7, "zero character",
         "a choice ends at its terminator"},
        {head + onoff + "help_panel = 5\ncurrent = 0\n", 6, "help_panel needs help_library",
         "a panel is in a help library"},
        {head + onoff + "help_library = \"V.HLP\"\nhelp_panel = 65536\ncurrent = 0\n", 7,
         "help_panel must be from 0 to 65535", "the page uses 16 bits of the panel id"},
        {head + onoff + "help_library = \"" + std::string(256, 'h') + "\"\ncurrent = 0\n", 6, "at most 255 bytes",
         "a help library must fit the record's field"},
        {head + onoff + "current = 0\nnotice = 1\n", 7, "notice must be true or false", "notice is a flag"},
        {head + onoff + "current = 0\n[[display.capabilities]]\nname = \"Q\"\ntype = \"number\"\n" + "current = 1\n", 7,
         "\"Q\" needs choices", "the fault of a later entry is told with its name"},
    };
    // Each case has a directory and a machine of its own, so nothing carries over from one to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        krldtest::TempDir dir;
        const std::string file = dir / "host.toml";
        krldtest::WriteFile(file, c.toml);
        host::MachineDescription machine;
        std::string error;
        EXPECT_EQ(host::LoadMachineDescription(file, &machine, &error), host::ERROR_INVALID_DATA);
        // The message must begin with the path and the line, as in
        // FaultyFilesAreToldWithFileAndLine.
        EXPECT_EQ(error.rfind(file + ":" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        // The last case has a good entry before the faulty one, and even that entry must not reach
        // the caller.
        EXPECT_TRUE(machine.capabilities.empty()) << "a faulty file changes nothing";
    }
}

TEST(MachineDescriptionTest, MissingFile) {
    krldtest::TempDir dir;
    host::MachineDescription machine;
    std::string error;
    // An absent file has a code of its own, so a caller can tell it from a file with faulty
    // contents.
    EXPECT_EQ(host::LoadMachineDescription(dir / "absent.toml", &machine, &error), host::ERROR_FILE_NOT_FOUND);
    // There is no line number, because no text was read.
    EXPECT_EQ(error, (dir / "absent.toml") + ": machine description not found");
    // An empty path is refused as a bad argument and not looked up as a file.
    EXPECT_EQ(host::LoadMachineDescription("", &machine, &error), host::ERROR_INVALID_PARAMETER);
}

TEST(MachineDescriptionTest, BuiltInDefaultsWithoutADescription) {
    // A variable that is not set and one that is empty must give the same result. The cast gives
    // both elements the type const char*; a bare nullptr beside a string literal would leave the
    // type of the list undeduced.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        // std::nullopt stands for no value at all, which differs from setting the variable to an
        // empty string.
        krldtest::ScopedEnv env("KORALIND_HOST", unset == nullptr ? std::nullopt : std::optional<std::string>(unset));
        host::ReloadMachine();
        // Taken anew in each round, after the reload, so that it refers to the description just
        // built.
        const host::MachineDescription& machine = host::CurrentMachine();
        EXPECT_EQ(machine.path, "");
        EXPECT_EQ(machine.versionMajor, 20u);
        EXPECT_EQ(machine.versionMinor, 40u);
        // Drive 3 is C, with A counted as 1.
        EXPECT_EQ(machine.bootDrive, 3u);
        EXPECT_TRUE(machine.drives.empty());
        EXPECT_TRUE(machine.modulePath.empty());
        EXPECT_TRUE(machine.loadedModules.empty());
        EXPECT_TRUE(machine.environment.empty());
        EXPECT_FALSE(machine.hasDisplayDriver);
        EXPECT_EQ(machine.paletteAware, 0u);
    }
    // Loads once more after the variable's scope has ended, so that later tests do not start from
    // the last round.
    host::ReloadMachine();
}

TEST(MachineDescriptionTest, ReadOnceUntilReloaded) {
    platformtest::Machine machine("[host]\nminor = 30\n");
    // Kept as a reference and not copied: the last check of this test is about the object it
    // refers to.
    const host::MachineDescription& first = host::CurrentMachine();
    EXPECT_EQ(first.versionMinor, 30u);
    krldtest::WriteFile(machine.file(), "[host]\nminor = 50\n");
    // The file already says 50, but the description in memory is used until a reload is asked for.
    EXPECT_EQ(host::CurrentMachine().versionMinor, 30u);
    // The reload has to make a new description. Writing the new values into the old object would
    // change first from 30 to 50 behind its holder's back.
    host::ReloadMachine();
    EXPECT_EQ(host::CurrentMachine().versionMinor, 50u);
    // What a caller held from before stays readable.
    EXPECT_EQ(first.versionMinor, 30u);
}

TEST(MachineDescriptionTest, DosPathsThroughTheDriveMap) {
    // C is given relative to the description's directory, and E is mapped to the root, the one
    // directory whose path already ends in a slash.
    platformtest::Machine machine("[drives]\nC = \"drive-c\"\nE = \"/\"\n");
    // The directory that C stands for, used as the start of the expected paths below.
    const std::string c = machine / "drive-c";
    struct Case {
        std::string path, expected;
        const char* why;
    };
    // For "C:\QEZ\KELF.EXE" the drive is replaced by its directory and the backslashes become
    // slashes, giving drive-c/QEZ/KELF.EXE in the test's directory. "C:" alone gives the directory
    // without a slash, "C:\" keeps one, and "C:KELF.EXE" has one put in. With E the slashes must
    // not double: "/TMP/X", not "//TMP/X". Where no mapped drive applies, the path comes back as
    // it was, backslashes included.
    const Case cases[] = {
        {"C:\\QEZ\\KELF.EXE", c + "/QEZ/KELF.EXE", "backslashes"},
        {"c:/QEZ/KELF.EXE", c + "/QEZ/KELF.EXE", "lower-case letter, slashes"},
        {"C:\\", c + "/", "the drive's root"},
        {"E:\\", "/", "the root of a drive mapped to /"},
        {"C:", c, "the drive alone"},
        {"C:KELF.EXE", c + "/KELF.EXE", "drive-relative: from the root"},
        {"E:\\TMP\\X", "/TMP/X", "a drive mapped to /"},
        {"D:\\QEZ\\KELF.EXE", "D:\\QEZ\\KELF.EXE", "an unmapped drive: unchanged"},
        {"/tmp/file", "/tmp/file", "a Linux path: unchanged"},
        {"relative\\x", "relative\\x", "not DOS-style: unchanged"},
        {"1:\\x", "1:\\x", "no drive letter: unchanged"},
        {"", "", "empty"},
    };
    // The test creates none of the files named in the cases: the result has to follow from the
    // text of the path and the drive map.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        EXPECT_EQ(host::ResolveHostPath(test.path), test.expected);
    }
}

}  // namespace
