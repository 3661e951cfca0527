// The machine description's displays ([[displays]]), which the
// monitor-profile service reports: read in order with their monitors, and
// every faulty entry told with the file and line.
#include <gtest/gtest.h>

#include <string>

#include "core/host/errors.h"
#include "core/host/machine_description.h"
#include "tests/support/test_support.h"

namespace {

// Covers the accepted extremes as well as the order: the largest number, 2147483647, and the
// longest monitor name, 79 bytes. One step beyond either is refused in FaultyDisplaysAreTold.
TEST(RavqprofDescriptionTest, ReadsDisplaysInOrder) {
    krldtest::TempDir dir;
    krldtest::WriteFile(dir / "host.toml",
                        "[[displays]]\nnumber = 2\nmonitor = \"Quillmere QM-14\"\n"
                        "[[displays]]\nnumber = 1\n"
                        "[[displays]]\nnumber = 2147483647\nmonitor = \"" +
                            std::string(79, 'm') + "\"\n");
    host::MachineDescription machine;
    std::string error;
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, &error), 0u) << error;
    ASSERT_EQ(machine.displays.size(), 3u);
    // The numbers stay as written, 2 before 1, so the list is neither sorted nor indexed by
    // number.
    EXPECT_EQ(machine.displays[0].number, 2u);
    EXPECT_EQ(machine.displays[0].monitor, "Quillmere QM-14");
    EXPECT_EQ(machine.displays[1].number, 1u);
    EXPECT_EQ(machine.displays[1].monitor, "") << "no monitor given: no known monitor";
    EXPECT_EQ(machine.displays[2].number, 2147483647u);
    EXPECT_EQ(machine.displays[2].monitor, std::string(79, 'm'));
}

// The table is optional: a description without it loads without error and gives an empty list.
TEST(RavqprofDescriptionTest, NoDisplaysWithoutTheTable) {
    krldtest::TempDir dir;
    krldtest::WriteFile(dir / "host.toml", "[host]\nmajor = 20\n");
    host::MachineDescription machine;
    std::string error;
    ASSERT_EQ(host::LoadMachineDescription(dir / "host.toml", &machine, &error), 0u) << error;
    EXPECT_TRUE(machine.displays.empty());
}

TEST(RavqprofDescriptionTest, FaultyDisplaysAreTold) {
    const std::string entry = "[[displays]]\n";
    struct Case {
        std::string toml;
        int line;
        const char* mentions;
        const char* why;
    };
    const Case cases[] = {
        {"displays = 3\n", 1, "displays must be a list of tables", "displays are entries"},
        {"displays = [1]\n", 1, "[[displays]] entry 1 must be a table", "an entry is a table"},
        {entry + "monitor = \"M\"\n", 1, "entry 1 needs number", "a display has a number"},
        {entry + "number = 0\n", 2, "number must be from 1 to 2147483647", "numbers are positive"},
        {entry + "number = -4\n", 2, "number must be from 1 to 2147483647", "a negative number"},
        {entry + "number = 2147483648\n", 2, "number must be from 1 to 2147483647",
         "the selection keeps a number in a signed word"},
        {entry + "number = \"1\"\n", 2, "number must be a whole number", "a number as text"},
        {entry + "number = 1\n" + entry + "number = 1\n", 4, "entry 2 number 1 is taken by an earlier entry",
         "numbers are unique"},
        {entry + "number = 1\nmonitor = 5\n", 3, "monitor must be a string", "a monitor is named"},
        {entry + "number = 1\nmonitor = \"\"\n", 3, "monitor is empty", "an empty name"},
        {entry + "number = 1\nmonitor = \"" + std::string(80, 'm') + "\"\n", 3, "at most 79 bytes",
         "a name must fit an item of the service's lists"},
        {entry + "number = 1\nmonitor = \"a\\nb\"\n", 3, "must not hold a line break", "a name is one line"},
        {entry + "number = 1\nmonitor = \"a\\u0000b\"\n", 3, "zero character", "a name is zero-terminated"},
        {entry + "number = 1\nmonitr = \"M\"\n", 3, "entry 1 has no key 'monitr'", "a misspelt key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new directory for each case, so no file of an earlier case is left to be read.
        krldtest::TempDir dir;
        const std::string file = dir / "host.toml";
        krldtest::WriteFile(file, c.toml);
        host::MachineDescription machine;
        std::string error;
        EXPECT_EQ(host::LoadMachineDescription(file, &machine, &error), host::ERROR_INVALID_DATA);
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix: the message must open with the file, the line and a colon.
        EXPECT_EQ(error.rfind(file + ":" + std::to_string(c.line) + ": ", 0), 0u) << error;
        // Only a part of the message is compared, which leaves its other wording free to change.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_TRUE(machine.displays.empty()) << "a faulty file changes nothing";
    }
}

}  // namespace
