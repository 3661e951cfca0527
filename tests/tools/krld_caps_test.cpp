// krld caps and krld caps set, run as real processes on a machine of the
// test's own whose display driver has capabilities of each type: the
// listing and its JSON byte for byte, a value of each type applied and read
// back by another krld process (the driver's state file keeps it), values
// the driver refuses, values of the wrong form, an unknown name, a driver
// without capabilities and a machine without a driver.
#include <gtest/gtest.h>

#include "tests/tools/krld_fixture.h"

namespace krldtest {
namespace {

// Runs krld caps and krld caps set as child processes against a display driver described in TOML,
// and compares exit statuses, output and the driver's state file with fixed expectations.
// CAPABILITIES is appended to the default machine description; LISTING_TEXT and the JSON texts
// spell out the same entries, so a change to one needs the same change in the others. The fixture
// builds a new machine for each of its tests and must be alive while krld runs. A value set by one
// process reaches the next through the state file, whose absence shows that nothing was stored.
const char* const CAPABILITIES = R"(
[display]
driver = "KRLDSIM"

[[display.capabilities]]
name = "Hardware pointer"
help_library = "PRISM.HLP"
help_panel = 300
type = "onoff"
current = true
default = false

[[display.capabilities]]
name = "Refresh at 1024 x 768"
help_library = "PRISM.HLP"
type = "number"
size = 8
choices = [60, 70, 75, 4294967295]
current = 70
default = 60
notice = true

[[display.capabilities]]
name = "Text font"
type = "text"
size = 12
choices = ["Fine", "Normal", "Say \"hi\"\t", "11 bytes ok"]
current = "Normal"

[[display.capabilities]]
name = "Blank when idle"
type = "onoff"
current = false
)";

// Also fixes how gaps in the description come out: a missing default or help library reads "none",
// a missing notice "no", and a help library without a panel "no panel". The raw string keeps
// backslashes as they are, so the tab that TOML makes of \t is expected here as the four
// characters \x09.
const char* const LISTING_TEXT = R"(1 of 4  Hardware pointer
  type      on/off, 4 bytes
  current   on
  default   off
  notice    no
  help      PRISM.HLP, panel 300

2 of 4  Refresh at 1024 x 768
  type      number, 8 bytes
  choices   60, 70, 75, 4294967295
  current   70
  default   60
  notice    yes: a change shows the page's notice
  help      PRISM.HLP, no panel

3 of 4  Text font
  type      text, 12 bytes
  choices   "Fine", "Normal", "Say \"hi\"\x09", "11 bytes ok"
  current   "Normal"
  default   none
  notice    no
  help      none

4 of 4  Blank when idle
  type      on/off, 4 bytes
  current   off
  default   none
  notice    no
  help      none
)";

// GoogleTest constructs the fixture anew for each TEST_F, so no test sees values another one has
// set, and each starts without a state file.
class KrldCapsTest : public ::testing::Test {
protected:
    // The default description must hold no [display] table of its own, since TOML forbids defining
    // a table twice.
    KrldCapsTest() : machine(TestMachine::DefaultHostToml() + CAPABILITIES) {}

    // The current value of a capability as a new krld process reads it.
    nlohmann::json CurrentOf(size_t index) {
        // Starting another process is the point: it cannot have the set command's memory, so the
        // value it reports must have been kept outside it. The index counts from 0, one less than
        // the position krld prints.
        const KrldResult result = RunKrld({"caps", "--json"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        // The false turns parse exceptions off, so output that is not JSON gives a discarded
        // value. The text returned for it equals no expected value in the tables below, so the
        // caller's comparison fails and its loop goes on.
        const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
        if (document.is_discarded()) return "not JSON";
        return document["capabilities"][index]["current"];
    }
    // It lies beside host.toml in the machine's temporary directory and is removed with it.
    std::string StateFile() const { return machine.hostFile() + ".state"; }

    TestMachine machine;
};

TEST_F(KrldCapsTest, ListsEveryCapabilityInTheDriversOrder) {
    const KrldResult result = RunKrld({"caps"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out, LISTING_TEXT));
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(FileExists(StateFile())) << "listing applies nothing";
}

// A capability whose values the driver does not give (its first buffer
// cannot be mapped: the host's 16-bit role fails once) is listed without
// them; the others are whole. krld asks twice, for the size and then for
// the buffer, and the driver maps eight buffers a query (two, three, two
// and one): call 9 is the first of the second query.
TEST_F(KrldCapsTest, ACapabilityWithoutValuesIsListedWithoutThem) {
    // The buffer counts match the choices, current and default entries of each capability in
    // CAPABILITIES, for example three for the refresh rate and one for "Blank when idle". Adding
    // such an entry or a capability lengthens the first query and moves the call number 9.
    const KrldResult result = RunKrld({"caps"}, {{"KORALIND_FAULTS", "SixteenBit:9:once:8"}});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    const std::string text = LISTING_TEXT;
    // The first "notice no" line belongs to the first capability, so rest keeps its notice and
    // help lines and the other three capabilities whole. Only its current and default lines give
    // way to the "values" line. This holds as long as the first capability has no notice.
    const std::string rest = text.substr(text.find("  notice    no\n"));
    EXPECT_TRUE(SameBytes(result.out,
                          "1 of 4  Hardware pointer\n"
                          "  type      on/off, 4 bytes\n"
                          "  values    none: the driver did not give them (escape 40011)\n" +
                              rest));
}

TEST_F(KrldCapsTest, JsonGivesEveryCapability) {
    // Here --json stands before the command, in CurrentOf() after it; krld has to take both.
    const KrldResult result = RunKrld({"--json", "caps"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    // hasDefault tells a default of false (position 1) from no default at all (position 4, where
    // default is null). On/off capabilities have null choices rather than an empty list, and the
    // tab is written \t here, not \x09 as in the listing.
    EXPECT_TRUE(SameBytes(result.out, R"({
  "count": 4,
  "capabilities": [
    {
      "position": 1,
      "name": "Hardware pointer",
      "type": "onoff",
      "valueSize": 4,
      "filled": true,
      "choices": null,
      "current": true,
      "hasDefault": true,
      "default": false,
      "notice": false,
      "helpLibrary": "PRISM.HLP",
      "helpPanel": 300
    },
    {
      "position": 2,
      "name": "Refresh at 1024 x 768",
      "type": "number",
      "valueSize": 8,
      "filled": true,
      "choices": [
        60,
        70,
        75,
        4294967295
      ],
      "current": 70,
      "hasDefault": true,
      "default": 60,
      "notice": true,
      "helpLibrary": "PRISM.HLP",
      "helpPanel": null
    },
    {
      "position": 3,
      "name": "Text font",
      "type": "text",
      "valueSize": 12,
      "filled": true,
      "choices": [
        "Fine",
        "Normal",
        "Say \"hi\"\t",
        "11 bytes ok"
      ],
      "current": "Normal",
      "hasDefault": false,
      "default": null,
      "notice": false,
      "helpLibrary": null,
      "helpPanel": null
    },
    {
      "position": 4,
      "name": "Blank when idle",
      "type": "onoff",
      "valueSize": 4,
      "filled": true,
      "choices": null,
      "current": false,
      "hasDefault": false,
      "default": null,
      "notice": false,
      "helpLibrary": null,
      "helpPanel": null
    }
  ]
}
)"));
    EXPECT_EQ(result.err, "");
}

// Each value is applied, said back as the driver gives it, and read by the
// next krld process from the driver's state.
TEST_F(KrldCapsTest, SetAppliesAValueOfEachTypeAndReadsItBack) {
    // The field after is a JSON value so that on/off, number and text fit in one table; index is
    // the one CurrentOf() takes.
    struct Case {
        const char* name;
        const char* value;
        size_t index;
        nlohmann::json after;
        const char* said;
    };
    // The cases share one machine, so their order counts: each value differs from the one in force
    // before it, and a set that did nothing would be noticed. The refresh rate, for instance, goes
    // from 70 to 75 to 4294967295. "11 bytes ok" is the longest text a size of 12 admits.
    const Case cases[] = {
        {"Hardware pointer", "off", 0, false, "\"Hardware pointer\" is now off"},
        {"Hardware pointer", "1", 0, true, "\"Hardware pointer\" is now on"},
        {"Blank when idle", "on", 3, true, "\"Blank when idle\" is now on"},
        {"Blank when idle", "0", 3, false, "\"Blank when idle\" is now off"},
        {"Refresh at 1024 x 768", "75", 1, 75, "\"Refresh at 1024 x 768\" is now 75"},
        {"Refresh at 1024 x 768", "4294967295", 1, 4294967295u, "\"Refresh at 1024 x 768\" is now 4294967295"},
        {"Text font", "Say \"hi\"\t", 2, "Say \"hi\"\t", "\"Text font\" is now \"Say \\\"hi\\\"\\x09\""},
        {"Text font", "11 bytes ok", 2, "11 bytes ok", "\"Text font\" is now \"11 bytes ok\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        const KrldResult result = RunKrld({"caps", "set", c.name, c.value});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(SameBytes(result.out, std::string(c.said) + " (the display driver took it and gives it back).\n"));
        EXPECT_EQ(result.err, "");
        // The JSON library compares numbers by value, so the int 75 of the table equals the
        // unsigned 75 that parsing gives.
        EXPECT_EQ(CurrentOf(c.index), c.after);
    }
    // ASSERT stops the test here when there is no file, because the lines below dereference the
    // result.
    const std::optional<std::string> state = ReadFile(StateFile());
    ASSERT_TRUE(state.has_value());
    // The file holds the last value set for each name. Searching for single lines leaves their
    // order and the rest of the file open.
    EXPECT_NE(state->find("\"Refresh at 1024 x 768\" = 4294967295\n"), std::string::npos) << *state;
    EXPECT_NE(state->find("\"Text font\" = \"11 bytes ok\"\n"), std::string::npos) << *state;
}

TEST_F(KrldCapsTest, SetJsonGivesTheCapabilityAsReadBack) {
    // The description starts this capability at 70, so a current of 75 shows that the object was
    // read after the change and not before it.
    const KrldResult result = RunKrld({"caps", "set", "--json", "Refresh at 1024 x 768", "75"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out, R"({
  "capability": {
    "position": 2,
    "name": "Refresh at 1024 x 768",
    "type": "number",
    "valueSize": 8,
    "filled": true,
    "choices": [
      60,
      70,
      75,
      4294967295
    ],
    "current": 75,
    "hasDefault": true,
    "default": 60,
    "notice": true,
    "helpLibrary": "PRISM.HLP",
    "helpPanel": null
  },
  "requested": 75,
  "applied": true
}
)"));
}

// Well-formed values the driver does not take: refused, said so with its
// choices and the value it still runs, exit status 1, nothing stored.
TEST_F(KrldCapsTest, ValuesTheDriverRefusesChangeNothing) {
    // The field still is the value from CAPABILITIES, which must be in force after the refusal;
    // message leaves out the "krld: " prefix and the line end, which lets the JSON check below
    // reuse it.
    struct Case {
        const char* name;
        const char* value;
        size_t index;
        nlohmann::json still;
        const char* message;
    };
    // 65 lies between two choices and is not rounded to either; "normal" differs from "Normal" in
    // case alone. Both have the right form for their type, so the refusal comes from the driver
    // with status 1 and not from the command line check with status 2.
    const Case cases[] = {
        {"Refresh at 1024 x 768", "65", 1, 70,
         "the display driver refused 65 for \"Refresh at 1024 x 768\" (escape 40012 not done): it takes 60, 70, 75, "
         "4294967295; it still runs 70. Nothing was changed."},
        {"Text font", "normal", 2, "Normal",
         "the display driver refused \"normal\" for \"Text font\" (escape 40012 not done): it takes \"Fine\", "
         "\"Normal\", \"Say \\\"hi\\\"\\x09\", \"11 bytes ok\"; it still runs \"Normal\". Nothing was changed."},
        {"Text font", "", 2, "Normal",
         "the display driver refused \"\" for \"Text font\" (escape 40012 not done): it takes \"Fine\", \"Normal\", "
         "\"Say \\\"hi\\\"\\x09\", \"11 bytes ok\"; it still runs \"Normal\". Nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        const KrldResult result = RunKrld({"caps", "set", c.name, c.value});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(SameBytes(result.err, std::string("krld: ") + c.message + "\n"));
        EXPECT_EQ(CurrentOf(c.index), c.still);
    }
    // Checked after all the cases, so a file left by one of them would show here.
    EXPECT_FALSE(FileExists(StateFile()));
    // With --json: what was asked, what the driver runs, and the error.
    const KrldResult result = RunKrld({"--json", "caps", "set", "Refresh at 1024 x 768", "65"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    // A discarded document has no members to index, so the test must stop before the lookups
    // below.
    ASSERT_FALSE(document.is_discarded()) << Describe(result);
    EXPECT_EQ(document["requested"], 65);
    EXPECT_EQ(document["applied"], false);
    EXPECT_EQ(document["capability"]["current"], 70);
    // The same command as the first case, so its sentence must be the same, without the prefix.
    EXPECT_EQ(document["error"]["message"], std::string(cases[0].message));
}

// A value that is no value of the capability's type is a wrong command
// line (status 2): nothing is sent.
TEST_F(KrldCapsTest, ValuesOfTheWrongFormAreUsageErrors) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    // The cases sit at the edges of each form: -1 and 4294967296 are one step outside the number
    // range, "75Hz" starts with a valid choice, and "twelve bytes" is one byte over the limit of
    // 11 that a size of 12 leaves.
    const Case cases[] = {
        {"Hardware pointer", "yes", "\"Hardware pointer\" is on/off: give on, off, 1 or 0, not \"yes\""},
        {"Hardware pointer", "2", "\"Hardware pointer\" is on/off: give on, off, 1 or 0, not \"2\""},
        {"Refresh at 1024 x 768", "75Hz",
         "\"Refresh at 1024 x 768\" takes a number from 0 to 4294967295 (one of its choices), not \"75Hz\""},
        {"Refresh at 1024 x 768", "-1",
         "\"Refresh at 1024 x 768\" takes a number from 0 to 4294967295 (one of its choices), not \"-1\""},
        {"Refresh at 1024 x 768", "4294967296",
         "\"Refresh at 1024 x 768\" takes a number from 0 to 4294967295 (one of its choices), not \"4294967296\""},
        {"Text font", "twelve bytes",
         "\"Text font\" takes a text of at most 11 bytes (one of its choices); \"twelve bytes\" has 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        const KrldResult result = RunKrld({"caps", "set", c.name, c.value});
        // Status 2 marks a wrong command line, against 1 for a value the driver refuses.
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(SameBytes(result.err, std::string("krld: ") + c.message +
                                              "\nRun `krld --help` (or `krld COMMAND --help`) for usage.\n"));
    }
    EXPECT_FALSE(FileExists(StateFile()));
}

TEST_F(KrldCapsTest, CommandLineErrorsAndHelp) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // When both arguments are missing, only NAME, the first one, is reported. These messages carry
    // the "krld: " prefix themselves, unlike those of the tables above.
    const Case cases[] = {
        {{"caps", "set", "Hardware pointer"}, "krld: VALUE is required"},
        {{"caps", "set"}, "krld: NAME is required"},
        {{"caps", "extra"}, "krld: unexpected argument 'extra' for `krld caps`"},
        {{"caps", "set", "Hardware pointer", "on", "more"}, "krld: unexpected argument 'more' for `krld caps set`"},
        {{"caps", "--colour"}, "krld: unknown option '--colour' for `krld caps`"},
    };
    for (const Case& c : cases) {
        const KrldResult result = RunKrld(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << Describe(result);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(SameBytes(result.err,
                              std::string(c.message) + "\nRun `krld --help` (or `krld COMMAND --help`) for usage.\n"));
    }
    EXPECT_FALSE(FileExists(StateFile()));
    // Both ways of asking must give the same usage line. The vector type is spelled out because
    // the loop deduces its element type from the list.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"caps", "--help"}, std::vector<std::string>{"help", "caps"}}) {
        const KrldResult help = RunKrld(arguments);
        EXPECT_EQ(help.exitCode, 0) << Describe(help);
        EXPECT_NE(help.out.find("Usage: krld caps [OPTIONS] [SUBCOMMAND]"), std::string::npos) << help.out;
    }
    const KrldResult help = RunKrld({"caps", "set", "--help"});
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    EXPECT_NE(help.out.find("Usage: krld caps set [OPTIONS] NAME VALUE"), std::string::npos) << help.out;
    // The leading line feed and spaces make this match the option's own entry and not a mention
    // elsewhere in the help.
    EXPECT_NE(help.out.find("\n  --machine NAME "), std::string::npos) << help.out;
}

TEST_F(KrldCapsTest, AnUnknownNameIsReported) {
    const std::string message =
        "krld: the display driver has no capability named \"hardware pointer\" (its capabilities: \"Hardware "
        "pointer\", \"Refresh at 1024 x 768\", \"Text font\", \"Blank when idle\"; names are matched exactly, see "
        "`krld caps`)\n";
    // Only the case of the first letter differs from "Hardware pointer". The command line is well
    // formed, so the status is 1 and not 2.
    const KrldResult result = RunKrld({"caps", "set", "hardware pointer", "on"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(SameBytes(result.err, message));
    EXPECT_EQ(result.out, "");
    const KrldResult json = RunKrld({"--json", "caps", "set", "hardware pointer", "on"});
    EXPECT_EQ(json.exitCode, 1);
    // With --json the error goes to standard output. substr drops the six characters of "krld: "
    // and the final line feed, hence the size less 7; dump() adds the outer quotes and escapes
    // those around the names.
    EXPECT_TRUE(
        SameBytes(json.out, "{\n  \"error\": {\n    \"code\": null,\n    \"name\": \"krld\",\n    \"message\": " +
                                nlohmann::json(message.substr(6, message.size() - 7)).dump() + "\n  }\n}\n"));
    EXPECT_FALSE(FileExists(StateFile()));
}

// A plain TEST, since both machines need descriptions other than the fixture's.
TEST(KrldCaps, ADriverWithoutCapabilitiesAndAMachineWithoutADriver) {
    {
        // The block ends this machine before the next one is built, so that its environment and
        // current directory are put back first.
        TestMachine machine(TestMachine::DefaultHostToml() + "\n[display]\ndriver = \"KRLDSIM\"\n");
        KrldResult result = RunKrld({"caps"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(SameBytes(result.out, "The display driver has no capabilities.\n"));
        result = RunKrld({"caps", "--json"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(SameBytes(result.out, "{\n  \"count\": 0,\n  \"capabilities\": []\n}\n"));
        // With nothing to list, the message differs from the one for an unknown name. Listing an
        // empty set succeeds, but setting a name in it fails.
        result = RunKrld({"caps", "set", "Hardware pointer", "on"});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(SameBytes(result.err,
                              "krld: the display driver has no capabilities, so none named \"Hardware pointer\"\n"));
    }
    TestMachine machine;
    const std::string message =
        "krld: the machine has no display driver (its description has no [display] table), so there are no "
        "capabilities to show\n";
    // Without a driver even the listing fails with status 1, unlike the empty listing above, and
    // both commands give the same sentence.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"caps"}, std::vector<std::string>{"caps", "set", "Hardware pointer", "on"}}) {
        const KrldResult result = RunKrld(arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(SameBytes(result.err, message));
    }
}

}  // namespace
}  // namespace krldtest
