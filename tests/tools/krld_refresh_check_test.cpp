// krld refresh-check: whether the adapter data covers a monitor, byte for
// byte, on machines of their own: a covered monitor, a rate above the
// adapter's, a missing standard size, an unknown monitor, no configuration,
// no adapter modes, --json, and --run
// where the check finds nothing to run, where it has no configuration, and
// where the programs it would run are missing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "koralind.h"
#include "tests/support/test_support.h"
#include "tests/tools/krld_fixture.h"

namespace {

using krldtest::Describe;
using krldtest::KrldResult;
using krldtest::ModulesToml;
using krldtest::RunKrld;
using krldtest::TestMachine;

// The adapter: 640 x 480 and 800 x 600 up to 72 Hz, 1024 x 768 up to 70 Hz
// (75 Hz only with 65536 colours: every mode of the size counts), no wider
// mode.
const char* const REFRESH_KELF =
    "adapter \"Quillon VX\"\n"
    "mode 1 640x480 8 256 60 31 - -\n"
    "mode 2 640x480 8 256 72 37 - -\n"
    "mode 3 800x600 8 256 60 37 + +\n"
    "mode 4 800x600 8 256 72 48 + +\n"
    "mode 5 1024x768 8 256 60 48 - -\n"
    "mode 6 1024x768 8 256 70 56 - -\n"
    "mode 7 1024x768 16 65536 75 60 - -\n";

std::string Mode(unsigned width, unsigned height, unsigned rate) {
    return "[ModeInfo]\r\n\tXResolution = " + std::to_string(width) + "\r\n\tYResolution = " + std::to_string(height) +
           "\r\n\tVerticalRefresh = " + std::to_string(rate) +
           "\r\n\tHorizontalRefresh = 40\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n";
}

std::string Monitor(const std::string& name) { return "[Monitor]\r\nOEMString = \"" + name + "\"\r\n"; }

// The database lists the monitors, and each one's modes, in the reverse of
// the file's order: 0 "Covered 17", 1 "Faster 19", 2 "Wide 21".
const std::string REFRESH_DIF = "[DIFVersion]\r\n1\r\n" + Monitor("Wide 21") + Mode(640, 480, 60) +
                                Mode(1600, 1200, 60) + Mode(1280, 960, 70) + Monitor("Faster 19") + Mode(640, 480, 60) +
                                Mode(1024, 768, 85) + Monitor("Covered 17") + Mode(640, 480, 72) + Mode(800, 600, 72) +
                                Mode(1024, 768, 70);

// "Covered 17" configured.
const char* const REFRESH_CFG =
    "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n"
    "[Monitor]\r\nOEMString = \"Covered 17\"\r\n"
    "[ModeInfo]\r\n\tXResolution = 1024\r\n\tYResolution = 768\r\n\tVerticalRefresh = 70\r\n"
    "\tHorizontalRefresh = 56\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n";

const char* const ARGUMENTS_NOTE = " (the rates for the widths 640, 800, 1024, 1280 and 1600; -1: no mode that wide)\n";

class KrldRefreshCheckTest : public ::testing::Test {
protected:
    KrldRefreshCheckTest() : machine(TestMachine::DefaultHostToml() + ModulesToml({"NEVRALUX"})) {}
    void SetUp() override {
        machine.Write("cfg/kelfdata.nlx", REFRESH_KELF);
        machine.Write("cfg/monitor.dif", REFRESH_DIF);
    }
    TestMachine machine;
};

TEST_F(KrldRefreshCheckTest, SaysWhetherTheAdapterDataCoversEachMonitor) {
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"refresh-check", "Covered 17"},
         "Monitor 0: Covered 17\n"
         "No refresh needed: the adapter data covers the monitor (no mode's rate is above the adapter's highest at "
         "its size, and the adapter has every standard size the monitor lists).\n"
         "Refresh arguments: 72 72 70 -1 -1" +
             std::string(ARGUMENTS_NOTE)},
        {{"refresh-check", "1"},
         "Monitor 1: Faster 19\n"
         "Refresh needed: the monitor's 1024 x 768 at 85 Hz is above the adapter's highest rate at that size, 75 "
         "Hz.\n"
         "Refresh arguments: 60 -1 85 -1 -1" +
             std::string(ARGUMENTS_NOTE)},
        {{"refresh-check", "wide 21"},
         "Monitor 2: Wide 21\n"
         "Refresh needed: the monitor lists 1600 x 1200 (at 60 Hz), a standard size the adapter does not have at "
         "all.\n"
         "Refresh arguments: 60 -1 -1 70 60" +
             std::string(ARGUMENTS_NOTE)},
    };
    for (const Case& c : cases) {
        const KrldResult result = RunKrld(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_EQ(result.out, c.out) << c.arguments[1];
        EXPECT_EQ(result.err, "") << c.arguments[1];
    }
}

TEST_F(KrldRefreshCheckTest, JsonByteForByte) {
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    const KrldResult result = RunKrld({"refresh-check", "Faster 19", "--json"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, R"({
  "monitor": {
    "index": 1,
    "name": "Faster 19",
    "modes": [
      {
        "xResolution": 1024,
        "yResolution": 768,
        "verticalRefresh": 85,
        "horizontalRefresh": 40,
        "vPolarityPositive": false,
        "hPolarityPositive": false,
        "text": "1024x768@85/40,-,-"
      },
      {
        "xResolution": 640,
        "yResolution": 480,
        "verticalRefresh": 60,
        "horizontalRefresh": 40,
        "vPolarityPositive": false,
        "hPolarityPositive": false,
        "text": "640x480@60/40,-,-"
      }
    ]
  },
  "configuration": "present",
  "adapterModes": 7,
  "adapterModesKnown": true,
  "refreshNeeded": true,
  "reason": "rate-too-high",
  "mode": {
    "xResolution": 1024,
    "yResolution": 768,
    "verticalRefresh": 85,
    "horizontalRefresh": 40,
    "vPolarityPositive": false,
    "hPolarityPositive": false,
    "text": "1024x768@85/40,-,-"
  },
  "modeSlot": 0,
  "adapterHighest": 75,
  "refreshArguments": "60 -1 85 -1 -1"
}
)");
    // The other reasons, in the same shape.
    struct Case {
        const char* monitor;
        const char* reason;
        nlohmann::json mode;
        nlohmann::json slot;
        nlohmann::json highest;
    };
    const Case cases[] = {
        {"Covered 17", "covered", nullptr, nullptr, nullptr},
        {"Wide 21", "standard-size-missing", "1600x1200@60/40,-,-", 1, nullptr},
    };
    for (const Case& c : cases) {
        const KrldResult other = RunKrld({"--json", "refresh-check", c.monitor});
        const nlohmann::json document = nlohmann::json::parse(other.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << Describe(other);
        EXPECT_EQ(document["refreshNeeded"], c.mode != nullptr) << c.monitor;
        EXPECT_EQ(document["reason"], c.reason) << c.monitor;
        EXPECT_EQ(c.mode == nullptr ? document["mode"] : document["mode"]["text"], c.mode) << c.monitor;
        EXPECT_EQ(document["modeSlot"], c.slot) << c.monitor;
        EXPECT_EQ(document["adapterHighest"], c.highest) << c.monitor;
        EXPECT_FALSE(document.contains("run")) << c.monitor;
    }
}

TEST_F(KrldRefreshCheckTest, AnUnknownMonitorIsAFailureAsForTheOtherCommands) {
    const KrldResult result = RunKrld({"refresh-check", "Nobody 99"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "krld: there is no monitor named \"Nobody 99\" in the database (see `krld monitors`)\n");
    const KrldResult past = RunKrld({"refresh-check", "3", "--json"});
    EXPECT_EQ(past.exitCode, 1) << Describe(past);
    const nlohmann::json document = nlohmann::json::parse(past.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Describe(past);
    EXPECT_EQ(document["error"]["message"],
              "index 3 is out of range (the database has 3 monitors, numbered from 0; see `krld monitors`)");
    // Without a monitor the command line is wrong.
    const KrldResult missing = RunKrld({"refresh-check"});
    EXPECT_EQ(missing.exitCode, 2) << Describe(missing);
    EXPECT_EQ(missing.out, "");
}

// Without a current configuration the check stops with GetCurrentCfg's
// ERR_NO_CONFIG before it decides: the command says so, decides nothing, and
// ends as that answer of the check is reported, with --run or without.
TEST_F(KrldRefreshCheckTest, WithoutAConfigurationSaysTheCheckStops) {
    const std::string stops =
        "Monitor 1: Faster 19\n"
        "No current configuration: CheckAdapterRefresh stops with ERR_NO_CONFIG (65302) before it decides, and "
        "runs nothing.\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"refresh-check", "Faster 19"}, {"refresh-check", "Faster 19", "--run"}}) {
        const KrldResult result = RunKrld(arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(result.out, stops) << arguments.size();
        const KrldResult json = RunKrld([&] {
            std::vector<std::string> withJson = arguments;
            withJson.insert(withJson.begin(), "--json");
            return withJson;
        }());
        EXPECT_EQ(json.exitCode, 1) << Describe(json);
        const nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << Describe(json);
        EXPECT_EQ(document["error"]["code"], ERR_NO_CONFIG) << arguments.size();
        EXPECT_EQ(document["error"]["name"], "ERR_NO_CONFIG") << arguments.size();
        EXPECT_NE(result.err.find("no configuration: no \"video.cfg\" naming a monitor was found in"),
                  std::string::npos)
            << Describe(result);
        // Told alike, run or not.
        const KrldResult plain = RunKrld({"refresh-check", "Faster 19"});
        EXPECT_EQ(result.err, plain.err);
    }
    EXPECT_EQ(machine.Read("cfg/kelfdata.nlx"), std::optional<std::string>(REFRESH_KELF));
}

// The adapter-mode service is not loaded: the library holds no adapter
// modes, and the check decides over none, every standard size missing. The
// explanation says so, asks the adapter nothing, and the check run after it
// agrees: it goes on to run the tool, here failing for want of it.
TEST(KrldRefreshCheck, WithoutTheAdapterModesEveryStandardSizeIsMissing) {
    TestMachine machine;
    machine.Write("cfg/kelfdata.nlx", REFRESH_KELF);
    machine.Write("cfg/monitor.dif", REFRESH_DIF);
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    const std::string words =
        "Monitor 0: Covered 17\n"
        "The library holds no adapter modes: every standard size the monitor lists counts as missing.\n"
        "Refresh needed: the monitor lists 1024 x 768 (at 70 Hz), a standard size the adapter does not have at "
        "all.\n"
        "Refresh arguments: 72 72 70 -1 -1" +
        std::string(ARGUMENTS_NOTE);
    const KrldResult result = RunKrld({"refresh-check", "0"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, words);
    const KrldResult json = RunKrld({"--json", "refresh-check", "0"});
    const nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Describe(json);
    EXPECT_EQ(document["adapterModes"], 0);
    EXPECT_EQ(document["adapterModesKnown"], false);
    EXPECT_EQ(document["reason"], "standard-size-missing");
    krldtest::MakeDirectory(machine / "empty");
    const KrldResult run = RunKrld({"refresh-check", "0", "--run"}, {{"PATH", machine / "empty"}});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.out, words);
    EXPECT_NE(run.err.find("(CheckAdapterRefresh) failed: file not found (host error 2)"), std::string::npos)
        << Describe(run);
}

// --run: CheckAdapterRefresh(index, 1), by ordinal 1. Where the check finds
// nothing to refresh nothing runs, and the adapter data stays as it was.
TEST_F(KrldRefreshCheckTest, RunWhereNothingIsNeededRunsNothing) {
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    const KrldResult result = RunKrld({"refresh-check", "Covered 17", "--run"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Monitor 0: Covered 17\n"
              "No refresh needed: the adapter data covers the monitor (no mode's rate is above the adapter's highest "
              "at its size, and the adapter has every standard size the monitor lists).\n"
              "Refresh arguments: 72 72 70 -1 -1" +
                  std::string(ARGUMENTS_NOTE) +
                  "Nothing to run: CheckAdapterRefresh returned 0 with no refresh needed.\n");
    const KrldResult json = RunKrld({"--json", "refresh-check", "0", "--run"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    const nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Describe(json);
    EXPECT_EQ(document["run"], nlohmann::json::parse(R"({"result": 0, "toolRan": false})"));
    EXPECT_EQ(machine.Read("cfg/kelfdata.nlx"), std::optional<std::string>(REFRESH_KELF));
}

// The check needs a current configuration; without one it gives
// GetCurrentCfg's ERR_NO_CONFIG, and so does the command, after deciding
// nothing runs.
TEST_F(KrldRefreshCheckTest, RunWithoutAConfigurationGivesTheChecksError) {
    const KrldResult result = RunKrld({"--json", "refresh-check", "Faster 19", "--run"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Describe(result);
    EXPECT_EQ(document["error"]["code"], ERR_NO_CONFIG);
    EXPECT_EQ(document["error"]["name"], "ERR_NO_CONFIG");
    EXPECT_EQ(machine.Read("cfg/kelfdata.nlx"), std::optional<std::string>(REFRESH_KELF));
}

// A refresh needed, and neither the interpreter nor the tool where the run
// looks (the boot drive, then "PATH"): the check's result is the run's error.
TEST_F(KrldRefreshCheckTest, RunWithoutTheProgramsReportsTheRunsError) {
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    krldtest::MakeDirectory(machine / "empty");
    const KrldResult result = RunKrld({"refresh-check", "Wide 21", "--run"}, {{"PATH", machine / "empty"}});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(result.out,
              "Monitor 2: Wide 21\n"
              "Refresh needed: the monitor lists 1600 x 1200 (at 60 Hz), a standard size the adapter does not have "
              "at all.\n"
              "Refresh arguments: 60 -1 -1 70 60" +
                  std::string(ARGUMENTS_NOTE))
        << "the decision is told before the run";
    EXPECT_EQ(result.err,
              "krld: checking the adapter data and running the refresh tool (CheckAdapterRefresh) failed: file not "
              "found (host error 2); the DOS command interpreter (\\QEZ\\BRUNK\\COMMAND.COM on the boot drive) or "
              "the refresh tool (\\QEZ\\KELF.EXE) is neither there nor along PATH.\n");
}

// The whole road from the command line: the check runs our COMMAND.COM on
// the boot drive, which runs our KELF.EXE with the monitor's rates; the
// command returns once the session has ended, the adapter data has the
// monitor's rates, and the machine's next start finds the monitor covered.
TEST(KrldRefreshCheck, RunRefreshesTheAdapterDataForTheNextStart) {
    TestMachine machine(TestMachine::DefaultHostToml() + ModulesToml({"NEVRALUX"}));
    machine.Write("host.toml", *machine.Read("host.toml") + "\n[drives]\nC = \"" + machine / "drive" + "\"\n");
    machine.Write("cfg/kelfdata.nlx", REFRESH_KELF);
    machine.Write("cfg/monitor.dif", REFRESH_DIF);
    machine.Write("cfg/video.cfg", REFRESH_CFG);
    for (const char* image : {"QEZ/BRUNK/COMMAND.COM", "QEZ/KELF.EXE"}) {
        const std::optional<std::string> bytes = krldtest::ReadFile(krldtest::SourceDirectory() + "/sample/" + image);
        ASSERT_TRUE(bytes) << image;
        krldtest::MakeDirectory(machine / "drive/QEZ/BRUNK");
        krldtest::WriteFile(machine / "drive" + "/" + image, *bytes);
    }
    const KrldResult run = RunKrld({"refresh-check", "Faster 19", "--run"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // The tool's own words are on standard error, krld's alone on standard
    // output.
    EXPECT_NE(run.err.find("KELF: "), std::string::npos) << Describe(run);
    EXPECT_EQ(run.out,
              "Monitor 1: Faster 19\n"
              "Refresh needed: the monitor's 1024 x 768 at 85 Hz is above the adapter's highest rate at that size, "
              "75 Hz.\n"
              "Refresh arguments: 60 -1 85 -1 -1" +
                  std::string(ARGUMENTS_NOTE) +
                  "CheckAdapterRefresh returned 0 with a refresh needed: it ran the refresh tool with ON REFRESH 60 -1 "
                  "85 -1 -1, and its session has ended.\n");
    const std::optional<std::string> data = machine.Read("cfg/kelfdata.nlx");
    ASSERT_TRUE(data);
    EXPECT_NE(data->find("# added by KELF.EXE ON REFRESH 60 -1 85 -1 -1\n"), std::string::npos) << *data;

    // With --json the one document stays alone on standard output.
    machine.Write("cfg/kelfdata.nlx", REFRESH_KELF);
    const KrldResult json = RunKrld({"--json", "refresh-check", "Faster 19", "--run"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    const nlohmann::json ran = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(ran.is_discarded()) << Describe(json);
    EXPECT_EQ(ran["run"], nlohmann::json::parse(R"({"result": 0, "toolRan": true})"));
    EXPECT_EQ(machine.Read("cfg/kelfdata.nlx"), data) << "the same run, the same file";

    const KrldResult after = RunKrld({"--json", "refresh-check", "Faster 19"});
    EXPECT_EQ(after.exitCode, 0) << Describe(after);
    const nlohmann::json document = nlohmann::json::parse(after.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Describe(after);
    EXPECT_EQ(document["reason"], "covered") << *data;
    EXPECT_EQ(document["refreshNeeded"], false);
}

}  // namespace
