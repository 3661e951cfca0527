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
    std::string error = "untouched";
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, &error), 0u) << error;
    EXPECT_EQ(error, "");

    EXPECT_EQ(machine.path, dir / "host.toml");
    EXPECT_EQ(machine.directory, dir.path());
    EXPECT_EQ(machine.versionMajor, 20u);
    EXPECT_EQ(machine.versionMinor, 30u);
    EXPECT_EQ(machine.bootDrive, 4u);
    ASSERT_EQ(machine.drives.size(), 2u);
    EXPECT_EQ(machine.drives.at('C'), dir / "drive-c");
    EXPECT_EQ(machine.drives.at('D'), "/srv/dos-d");
    EXPECT_EQ(machine.modulePath, (std::vector<std::string>{dir / "mods", "/opt/mods"}));
    EXPECT_EQ(machine.loadedModules, (std::vector<std::string>{"NEVRALUX", "ZYNDORA.DLL"}));
    // Only entries that say they are relative are taken from the directory.
    const std::string parent = dir.path().substr(0, dir.path().rfind('/'));
    EXPECT_EQ(machine.environment.at("DPATH"), (dir / "cfg") + ":/etc/krld:" + parent + "/shared:" + dir.path());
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
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(machine.resolutions[i].Width, expected[i].width);
        EXPECT_EQ(machine.resolutions[i].Height, expected[i].height);
        EXPECT_EQ(machine.resolutions[i].Colors, expected[i].colors);
        EXPECT_EQ(machine.resolutions[i].Flags, expected[i].flags);
        EXPECT_EQ(machine.resolutions[i].DriverWord, 0u);
    }
    EXPECT_TRUE(machine.hasDefaultResolution);
    EXPECT_EQ(machine.defaultResolution.Width, 800u);
    EXPECT_EQ(machine.defaultResolution.Height, 600u);
    EXPECT_EQ(machine.defaultResolution.Colors, 256u);
    EXPECT_EQ(machine.defaultResolution.Flags, RES_OFFERED | RES_DEFAULT);
    EXPECT_EQ(machine.deviceWidth, 1024u);
    EXPECT_EQ(machine.deviceHeight, 768u);
    EXPECT_EQ(machine.deviceColors, 65536u);
    EXPECT_EQ(machine.paletteAware, 3u);
}

TEST(MachineDescriptionTest, BootDriveByNumberAndPaletteByFlag) {
    krldtest::TempDir dir;
    krldtest::WriteFile(dir / "host.toml", "[host]\nboot_drive = 5\n[palette]\naware = true\n");
    host::MachineDescription machine;
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, nullptr), 0u);
    EXPECT_EQ(machine.bootDrive, 5u);
    EXPECT_EQ(machine.paletteAware, 1u);
    // Unset keys keep the built-in values.
    EXPECT_EQ(machine.versionMajor, 20u);
    EXPECT_EQ(machine.versionMinor, 40u);
    EXPECT_FALSE(machine.hasDisplayDriver);
}

TEST(MachineDescriptionTest, FaultyFilesAreToldWithFileAndLine) {
    struct Case {
        const char* toml;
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
        machine.driverName = "untouched";
        std::string error;
        EXPECT_EQ(host::LoadMachineDescription(file, &machine, &error), host::ERROR_INVALID_DATA);
        EXPECT_EQ(error.rfind(file + ":" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(machine.driverName, "untouched") << "a faulty file changes nothing";

        // The process's description: a faulty file counts as none at all.
        krldtest::ScopedEnv named("KORALIND_HOST", file);
        host::ReloadMachine();
        const host::MachineDescription& current = host::CurrentMachine();
        EXPECT_EQ(current.path, "");
        EXPECT_EQ(current.versionMajor, 20u);
        EXPECT_EQ(current.versionMinor, 40u);
        EXPECT_FALSE(current.hasDisplayDriver);
    }
    host::ReloadMachine();
}

TEST(MachineDescriptionTest, MissingFile) {
    krldtest::TempDir dir;
    host::MachineDescription machine;
    std::string error;
    EXPECT_EQ(host::LoadMachineDescription(dir / "absent.toml", &machine, &error), host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error, (dir / "absent.toml") + ": machine description not found");
    EXPECT_EQ(host::LoadMachineDescription("", &machine, &error), host::ERROR_INVALID_PARAMETER);
}

TEST(MachineDescriptionTest, BuiltInDefaultsWithoutADescription) {
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        krldtest::ScopedEnv env("KORALIND_HOST", unset == nullptr ? std::nullopt : std::optional<std::string>(unset));
        host::ReloadMachine();
        const host::MachineDescription& machine = host::CurrentMachine();
        EXPECT_EQ(machine.path, "");
        EXPECT_EQ(machine.versionMajor, 20u);
        EXPECT_EQ(machine.versionMinor, 40u);
        EXPECT_EQ(machine.bootDrive, 3u);
        EXPECT_TRUE(machine.drives.empty());
        EXPECT_TRUE(machine.modulePath.empty());
        EXPECT_TRUE(machine.loadedModules.empty());
        EXPECT_TRUE(machine.environment.empty());
        EXPECT_FALSE(machine.hasDisplayDriver);
        EXPECT_EQ(machine.paletteAware, 0u);
    }
    host::ReloadMachine();
}

TEST(MachineDescriptionTest, ReadOnceUntilReloaded) {
    platformtest::Machine machine("[host]\nminor = 30\n");
    const host::MachineDescription& first = host::CurrentMachine();
    EXPECT_EQ(first.versionMinor, 30u);
    krldtest::WriteFile(machine.file(), "[host]\nminor = 50\n");
    EXPECT_EQ(host::CurrentMachine().versionMinor, 30u);
    host::ReloadMachine();
    EXPECT_EQ(host::CurrentMachine().versionMinor, 50u);
    // What a caller held from before stays readable.
    EXPECT_EQ(first.versionMinor, 30u);
}

TEST(MachineDescriptionTest, DosPathsThroughTheDriveMap) {
    platformtest::Machine machine("[drives]\nC = \"drive-c\"\nE = \"/\"\n");
    const std::string c = machine / "drive-c";
    struct Case {
        std::string path, expected;
        const char* why;
    };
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
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        EXPECT_EQ(host::ResolveHostPath(test.path), test.expected);
    }
}

}  // namespace
