// krld end to end: each command's main path and an error path, run as real
// processes on a machine of the test's own; the JSON of each reading command
// against its human output.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/tools/krld_fixture.h"

namespace krldtest {
namespace {

using nlohmann::json;

const char* TESSARY_MODES = "1024x768@70/56,-,-  800x600@72/48,+,+  640x480@72/37,-,-";
const char* ULMARO_MODES = "800x600@56/35,+,+  640x480@60/31,-,-";

TEST_F(KrldTest, MonitorsListsTheDatabaseInTableOrder) {
    KrldResult result = Run({"monitors"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out,
                          std::string("0  Tessary 17  ") + TESSARY_MODES + "\n1  Ulmaro 15   " + ULMARO_MODES + "\n"));
    EXPECT_EQ(result.err, "");
}

// A monitor whose sections run 1024, 640, 800: the library holds them
// newest first (800, 640, 1024); every listing prints them largest first,
// the JSON as the library holds them.
TEST_F(KrldTest, ListingsPrintModesLargestFirstWhateverTheFileOrder) {
    machine.Write("cfg/monitor.dif",
                  "[Monitor]\r\nOEMString = \"Mixed 15\"\r\n"
                  "[ModeInfo]\r\nXResolution = 1024\r\nYResolution = 768\r\nVerticalRefresh = 60\r\n"
                  "[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\nVerticalRefresh = 60\r\n"
                  "[ModeInfo]\r\nXResolution = 800\r\nYResolution = 600\r\nVerticalRefresh = 56\r\n");
    json document = RunJson({"monitor", "0"});
    std::vector<std::string> libraryOrder;
    for (const json& mode : document["modes"]) libraryOrder.push_back(mode["text"]);
    EXPECT_EQ(libraryOrder, (std::vector<std::string>{"800x600@56", "640x480@60", "1024x768@60"}));

    EXPECT_TRUE(SameBytes(Run({"monitors"}).out, "0  Mixed 15  1024x768@60  800x600@56  640x480@60\n"));
    const std::vector<std::string> table = Lines(Run({"monitor", "0"}).out);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[2].substr(2, 4), "1024");
    EXPECT_EQ(table[3].substr(2, 3), "800");
    EXPECT_EQ(table[4].substr(2, 3), "640");

    ASSERT_EQ(Run({"set-monitor", "0"}).exitCode, 0);
    const std::vector<std::string> config = Lines(Run({"config"}).out);
    ASSERT_EQ(config.size(), 5u);
    EXPECT_EQ(config[2].substr(0, 10), "  1024x768");
    EXPECT_EQ(config[3].substr(0, 9), "  800x600");
    EXPECT_EQ(config[4].substr(0, 9), "  640x480");
    const std::string rates = Row(Run({"status"}).out, "  configured rates");
    EXPECT_EQ(rates.substr(0, 9), "1024x768@") << rates;
    EXPECT_NE(rates.find("  800x600@"), std::string::npos) << rates;
    EXPECT_LT(rates.find("800x600@"), rates.find("640x480@")) << rates;
}

TEST_F(KrldTest, MonitorsJsonCarriesWhatTheListShows) {
    const std::string human = Run({"monitors"}).out;
    json document = RunJson({"monitors"});
    ASSERT_TRUE(document["monitors"].is_array());
    ASSERT_EQ(document["monitors"].size(), 2u);
    // Rebuild the human lines from the JSON: same names, indexes and modes.
    std::string rebuilt;
    for (const json& monitor : document["monitors"]) {
        std::string modes;
        for (const json& mode : monitor["modes"])
            modes += (modes.empty() ? "" : "  ") + mode["text"].get<std::string>();
        std::string name = monitor["name"];
        rebuilt += std::to_string(monitor["index"].get<int>()) + "  " + name + std::string(10 - name.size(), ' ') +
                   "  " + modes + "\n";
    }
    EXPECT_TRUE(SameBytes(rebuilt, human));
    const json& first = document["monitors"][0]["modes"][0];
    EXPECT_EQ(first["xResolution"], 1024);
    EXPECT_EQ(first["yResolution"], 768);
    EXPECT_EQ(first["verticalRefresh"], 70);
    EXPECT_EQ(first["horizontalRefresh"], 56);
    EXPECT_EQ(first["vPolarityPositive"], false);
    EXPECT_EQ(first["hPolarityPositive"], false);
}

TEST_F(KrldTest, MonitorsWithoutDatabaseNamesWhereMonitorDifWasLookedFor) {
    std::filesystem::remove(machine.cfg() + "/monitor.dif");
    KrldResult result = Run({"monitors"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("\"monitor.dif\" was not found"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\"" + machine.cfg() + "\""), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\"" + machine.cwd() + "\""), std::string::npos) << result.err;

    json document = RunJson({"monitors"}, 1);
    EXPECT_EQ(document["error"]["code"], 65301);
    EXPECT_EQ(document["error"]["name"], "ERR_NO_MONITOR_DATA");
}

TEST_F(KrldTest, MonitorByNameIndexOrCaseIgnoredNameShowsTheSame) {
    KrldResult byIndex = Run({"monitor", "1"});
    ASSERT_EQ(byIndex.exitCode, 0) << Describe(byIndex);
    EXPECT_TRUE(SameBytes(byIndex.out,
                          "Monitor 1: Ulmaro 15\n"
                          "  Resolution    Vertical  Horizontal  VPol  HPol  Short form\n"
                          "  800 x 600     56 Hz     35 kHz      +     +     800x600@56/35,+,+\n"
                          "  640 x 480     60 Hz     31 kHz      -     -     640x480@60/31,-,-\n"));
    EXPECT_EQ(Run({"monitor", "Ulmaro 15"}).out, byIndex.out);
    EXPECT_EQ(Run({"monitor", "ULMARO 15"}).out, byIndex.out);

    json document = RunJson({"monitor", "1"});
    EXPECT_EQ(document["index"], 1);
    EXPECT_EQ(document["name"], "Ulmaro 15");
    ASSERT_EQ(document["modes"].size(), 2u);
    EXPECT_EQ(document["modes"][0]["text"], "800x600@56/35,+,+");
    EXPECT_EQ(document["modes"][1]["verticalRefresh"], 60);
}

TEST_F(KrldTest, MonitorThatIsNotThereFails) {
    const std::string outOfRange =
        " is out of range (the database has 2 monitors, numbered from 0; see `krld monitors`)\n";
    struct Case {
        const char* which;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Nobody 99", "there is no monitor named \"Nobody 99\" in the database (see `krld monitors`)\n"},
        {"2", "index 2" + outOfRange},
        {"99999999", "index 99999999" + outOfRange},
        {"123456789012345678901234567890", "index 123456789012345678901234567890" + outOfRange},
    };
    for (const Case& c : cases) {
        KrldResult result = Run({"monitor", c.which});
        EXPECT_EQ(result.exitCode, 1) << c.which << "\n" << Describe(result);
        EXPECT_EQ(result.out, "") << c.which;
        EXPECT_TRUE(SameBytes(result.err, "krld: " + c.message)) << c.which;
    }
    // Leading zeros still make an index.
    EXPECT_EQ(Run({"monitor", "001"}).out, Run({"monitor", "1"}).out);
}

TEST_F(KrldTest, StatusWithoutConfigurationShowsDatabaseFilesAndWhatToDo) {
    KrldResult result = Run({"status"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(Row(result.out, "Machine"), machine.name());
    EXPECT_EQ(Row(result.out, "Monitor"), "none configured");
    EXPECT_EQ(Row(result.out, "Database"), "2 monitors");
    EXPECT_EQ(Row(result.out, "monitor.dif"), machine.cfg() + "/monitor.dif");
    EXPECT_EQ(Row(result.out, "private.dif"),
              machine.cfg() + "/private.dif (not there yet: `krld add-monitor` creates it)");
    EXPECT_NE(result.out.find("no \"video.cfg\" naming a monitor was found"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("krld set-monitor"), std::string::npos);

    // Without a command krld shows the status.
    EXPECT_EQ(Run({}).out, result.out);

    json document = RunJson({"status"});
    EXPECT_EQ(document["machine"]["name"], machine.name());
    EXPECT_EQ(document["machine"]["hostFile"], machine.hostFile());
    EXPECT_EQ(document["monitorCount"], 2);
    EXPECT_TRUE(document["monitor"].is_null());
    EXPECT_EQ(document["configPresent"], false);
    EXPECT_EQ(document["files"]["monitorDif"]["path"], machine.cfg() + "/monitor.dif");
    EXPECT_EQ(document["files"]["monitorDif"]["exists"], true);
    EXPECT_EQ(document["files"]["privateDif"]["exists"], false);
    ASSERT_FALSE(document["problems"].empty());
    EXPECT_EQ(document["problems"][0]["code"], 65302);
}

// A directory of a data file's name is no file: status does not show it as
// found, in its text or its JSON.
TEST_F(KrldTest, StatusCountsOnlyRegularFiles) {
    MakeDirectory(machine.cfg() + "/video.cfg");
    MakeDirectory(machine.cfg() + "/private.dif");
    KrldResult status = Run({"status"});
    ASSERT_EQ(status.exitCode, 0) << Describe(status);
    const std::string blocked = " (not a regular file: it can be neither read nor written)";
    EXPECT_EQ(Row(status.out, "video.cfg"), machine.cfg() + "/video.cfg" + blocked);
    EXPECT_EQ(Row(status.out, "private.dif"), machine.cfg() + "/private.dif" + blocked);
    json document = RunJson({"status"});
    EXPECT_EQ(document["files"]["videoCfg"]["path"], machine.cfg() + "/video.cfg");
    EXPECT_EQ(document["files"]["videoCfg"]["exists"], false);
    EXPECT_EQ(document["files"]["privateDif"]["exists"], false);
    EXPECT_EQ(document["files"]["monitorDif"]["exists"], true);
}

TEST_F(KrldTest, SetMonitorWritesTheConfigurationThatConfigAndStatusShow) {
    KrldResult set = Run({"set-monitor", "Ulmaro 15"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    const std::string videoCfg = machine.cfg() + "/video.cfg";
    EXPECT_EQ(set.out, "The configuration's monitor is now \"Ulmaro 15\" (monitor 1); written to " + videoCfg + ".\n");
    std::optional<std::string> written = ReadFile(videoCfg);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("OEMString = \"Ulmaro 15\""), std::string::npos) << *written;

    // A fresh process reads it back.
    KrldResult config = Run({"config"});
    ASSERT_EQ(config.exitCode, 0) << Describe(config);
    std::vector<std::string> lines = Lines(config.out);
    ASSERT_GE(lines.size(), 4u) << config.out;
    EXPECT_EQ(lines[1], "Monitor  Ulmaro 15");

    json document = RunJson({"config"});
    EXPECT_EQ(document["monitor"]["name"], "Ulmaro 15");
    const std::string adapter = document["adapter"];
    EXPECT_EQ(lines[0], "Adapter  " + (adapter.empty() ? std::string("(no name)") : adapter));
    // A start-up reads the monitor's modes back newest first and may write
    // them so, so two processes can hold them in turned order: the JSON
    // keeps the library's order, the listing is largest first whatever it.
    std::vector<std::string> fromJson;
    for (const json& mode : document["monitor"]["modes"]) fromJson.push_back("  " + mode["text"].get<std::string>());
    std::vector<std::string> fromText(lines.begin() + 2, lines.end());
    // The vertical rates are the configured ones (the adapter has no
    // 800 x 600 at the monitor's 56 Hz, so 60 was chosen).
    EXPECT_EQ(fromText, (std::vector<std::string>{"  800x600@60/35,+,+", "  640x480@60/31,-,-"}));
    std::sort(fromJson.begin(), fromJson.end());
    std::sort(fromText.begin(), fromText.end());
    EXPECT_EQ(fromJson, fromText);

    KrldResult status = Run({"status"});
    EXPECT_EQ(Row(status.out, "Monitor"), "Ulmaro 15");
    EXPECT_EQ(Row(status.out, "video.cfg"), videoCfg);
    json statusJson = RunJson({"status"});
    EXPECT_EQ(statusJson["monitor"]["name"], "Ulmaro 15");
    EXPECT_EQ(statusJson["configPresent"], true);
    EXPECT_EQ(statusJson["files"]["videoCfg"]["path"], videoCfg);
}

// SetCurrentCfg does not report a write that failed; krld reads the file
// back and reports it, naming the file.
TEST_F(KrldTest, SetMonitorThatWasNotWrittenFails) {
    const std::string videoCfg = machine.cfg() + "/video.cfg";
    MakeDirectory(videoCfg);
    KrldResult set = Run({"set-monitor", "Ulmaro 15"});
    EXPECT_EQ(set.exitCode, 1) << Describe(set);
    EXPECT_EQ(set.out, "");
    EXPECT_NE(
        set.err.find("the configuration file \"" + videoCfg + "\" is a directory, not a file: nothing was written"),
        std::string::npos)
        << set.err;
    EXPECT_EQ(set.err.find("written to"), std::string::npos) << set.err;

    json document = RunJson({"set-monitor", "Ulmaro 15"}, 1);
    EXPECT_EQ(document["error"]["name"], "krld");
    EXPECT_NE(document["error"]["message"].get<std::string>().find(videoCfg), std::string::npos);
}

// The JSON of status carries what its rows show: the adapter, the monitor
// with the configured rates (WxH@V only: the horizontal rate GetCurrentCfg
// leaves is the monitor's, not a configured one) and the desktop mode.
TEST_F(KrldTest, StatusJsonCarriesWhatTheRowsShow) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult human = Run({"status"});
    ASSERT_EQ(human.exitCode, 0) << Describe(human);
    json document = RunJson({"status"});

    const std::string adapter = document["adapter"];
    EXPECT_EQ(Row(human.out, "Adapter"), adapter.empty() ? "(no name)" : adapter);
    EXPECT_EQ(Row(human.out, "Monitor"), document["monitor"]["name"]);
    const json& mode = document["desktopMode"];
    EXPECT_EQ(Row(human.out, "Desktop mode"),
              mode["text"].get<std::string>() + " (mode id " + std::to_string(mode["modeId"].get<int>()) + ")");
    EXPECT_EQ(Row(human.out, "Desktop mode"), "1024x768x256@70 (mode id 5)");

    std::vector<std::string> fromJson;
    for (const json& entry : document["monitor"]["modes"]) {
        fromJson.push_back(std::to_string(entry["xResolution"].get<int>()) + "x" +
                           std::to_string(entry["yResolution"].get<int>()) + "@" +
                           std::to_string(entry["verticalRefresh"].get<int>()));
    }
    std::vector<std::string> fromRow;
    std::istringstream row(Row(human.out, "  configured rates"));
    for (std::string word; row >> word;) fromRow.push_back(word);
    std::sort(fromJson.begin(), fromJson.end());
    std::sort(fromRow.begin(), fromRow.end());
    EXPECT_EQ(fromRow, fromJson);
    // GetCurrentCfg gives a resolution the rate of its last configured
    // entry: for 1024 x 768 that of 65536 colours (60 Hz, the adapter's
    // only rate there), not the 70 Hz of the 256-colour mode in use.
    EXPECT_EQ(fromRow, (std::vector<std::string>{"1024x768@60", "640x480@72", "800x600@72"}));
    // The JSON keeps the values as GetCurrentCfg gives them, the monitor's
    // horizontal rate included.
    EXPECT_EQ(document["monitor"]["modes"][0]["horizontalRefresh"], 56);
}

TEST_F(KrldTest, SetMonitorJsonCarriesTheMonitorAndTheFile) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult set = Run({"--json", "set-monitor", "1"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    EXPECT_EQ(set.err, "");
    json document = json::parse(set.out);
    EXPECT_EQ(document["monitor"]["index"], 1);
    EXPECT_EQ(document["monitor"]["name"], "Ulmaro 15");
    ASSERT_EQ(document["monitor"]["modes"].size(), 2u);
    EXPECT_EQ(document["monitor"]["modes"][0]["text"], "800x600@56/35,+,+");
    EXPECT_EQ(document["configFile"], machine.cfg() + "/video.cfg");
    // A configuration was there, so its adapter was kept: no warning.
    EXPECT_EQ(document["warnings"], json::array());
    // The same values as the sentence without --json.
    EXPECT_EQ(Run({"set-monitor", "1"}).out,
              "The configuration's monitor is now \"Ulmaro 15\" (monitor 1); written to " +
                  document["configFile"].get<std::string>() + ".\n");
}

TEST_F(KrldTest, SetMonitorKeepsTheConfiguredAdapter) {
    // A monitor without modes is no monitor to the reader: the configured
    // one needs one.
    machine.Write("cfg/video.cfg",
                  "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n[Monitor]\r\nOEMString = \"Tessary 17\"\r\n"
                  "[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\nVerticalRefresh = 72\r\n");
    KrldResult set = Run({"set-monitor", "1"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    // An adapter was kept, so there is nothing to warn of.
    EXPECT_EQ(set.err, "");
    json document = RunJson({"config"});
    EXPECT_EQ(document["adapter"], "Quillon VX");
    EXPECT_EQ(document["monitor"]["name"], "Ulmaro 15");
}

// Without a configuration there is no adapter to keep: the stored one has
// no name, and krld warns of it.
TEST(KrldMachine, SetMonitorWithoutConfigurationWarnsOfTheNamelessAdapter) {
    TestMachine machine;  // no adapter-mode service: nothing fills the name in later
    machine.Write("cfg/monitor.dif", MONITOR_DIF);
    KrldResult set = RunKrld({"set-monitor", "Ulmaro 15"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    EXPECT_NE(set.err.find("krld: warning: there was no configuration, so no adapter to keep: \"video.cfg\" names no "
                           "adapter now."),
              std::string::npos)
        << set.err;
    std::optional<std::string> written = machine.Read("cfg/video.cfg");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rfind("[Adapter]\r\nOEMString = \"\"\r\n", 0), 0u) << *written;

    std::filesystem::remove(machine.cfg() + "/video.cfg");
    KrldResult asJson = RunKrld({"--json", "set-monitor", "Ulmaro 15"});
    ASSERT_EQ(asJson.exitCode, 0) << Describe(asJson);
    json document = json::parse(asJson.out);
    ASSERT_EQ(document["warnings"].size(), 1u);
    EXPECT_NE(document["warnings"][0].get<std::string>().find("no adapter to keep"), std::string::npos);
}

// Without a database no monitor can be chosen, so the note of the missing
// configuration does not send the user to set-monitor.
TEST(KrldMachine, NoConfigurationWithoutDatabaseDoesNotSuggestSetMonitor) {
    TestMachine machine;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"status"}, {"config"}}) {
        KrldResult result = RunKrld(arguments);
        const std::string text = result.out + result.err;
        EXPECT_NE(text.find("no \"video.cfg\" naming a monitor was found"), std::string::npos) << text;
        EXPECT_NE(text.find("A monitor can be chosen once the machine has a monitor database"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("krld set-monitor"), std::string::npos) << arguments[0] << "\n" << text;
    }
}

TEST_F(KrldTest, ConfigWithoutConfigurationSaysWhatToDo) {
    KrldResult result = Run({"config"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no \"video.cfg\" naming a monitor was found"), std::string::npos) << result.err;
    json document = RunJson({"config"}, 1);
    EXPECT_EQ(document["error"]["code"], 65302);
}

TEST_F(KrldTest, SetMonitorOfUnknownMonitorChangesNothing) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    // The next start-up puts the adapter-mode service's adapter into the
    // file that set-monitor wrote without one; what a start-up does is not
    // what this test is about, so the file is taken after one.
    ASSERT_EQ(Run({"config"}).exitCode, 0);
    const std::optional<std::string> before = ReadFile(machine.cfg() + "/video.cfg");
    ASSERT_TRUE(before);
    KrldResult result = Run({"set-monitor", "Nobody 99"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("no monitor named \"Nobody 99\""), std::string::npos) << result.err;
    const std::optional<std::string> after = ReadFile(machine.cfg() + "/video.cfg");
    ASSERT_TRUE(after);
    EXPECT_TRUE(SameBytes(*after, *before));
    EXPECT_EQ(Run({"config", "--json"}).out.find("Nobody"), std::string::npos);
}

// A host error while the configuration is read or stored names the file.
// The failure is injected into krld's own process (KORALIND_FAULTS) at each
// call of the machine's mutex in turn, until the call of the operation
// under test is met.
TEST_F(KrldTest, HostErrorsOfTheConfigurationNameTheFile) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    const std::string videoCfg = machine.cfg() + "/video.cfg";
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"config"},
         "krld: reading the configuration from \"" + videoCfg +
             "\" failed: the owner of the machine's "
             "mutex died (host error 105)"},
        {{"set-monitor", "Ulmaro 15"},
         "krld: storing the configuration in \"" + videoCfg +
             "\" failed: the owner "
             "of the machine's mutex died (host error 105)"},
    };
    for (const Case& c : cases) {
        bool met = false;
        for (int call = 1; call <= 30 && !met; ++call) {
            KrldResult result =
                RunKrld(c.arguments, {{"KORALIND_FAULTS", "SharedMutex:" + std::to_string(call) + ":once:105"}});
            if (result.err.rfind(c.expected, 0) == 0) {
                met = true;
                EXPECT_EQ(result.exitCode, 1) << Describe(result);
            }
        }
        EXPECT_TRUE(met) << c.arguments[0] << ": no run said \"" << c.expected << "\"";
    }
}

// The names of host errors are the library's (QueryErrorName), so an error
// krld never listed still has its name; a number the host has no name for
// is told by its number. The fault is injected as above.
TEST_F(KrldTest, HostErrorsAreNamedByTheLibrary) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    const std::string prefix = "krld: reading the configuration from \"" + machine.cfg() + "/video.cfg\" failed: ";
    struct Case {
        uint32_t code;
        std::string named;  // as the message and the JSON name give it
    };
    const std::vector<Case> cases = {
        {17, "not the same device"},
        {50, "not supported"},
        {203, "environment variable not found"},
        {4242, "host error"},
    };
    for (const Case& c : cases) {
        const std::string expected = prefix + c.named + " (host error " + std::to_string(c.code) + ")";
        bool met = false;
        for (int call = 1; call <= 30 && !met; ++call) {
            KrldResult result = RunKrld(
                {"--json", "config"},
                {{"KORALIND_FAULTS", "SharedMutex:" + std::to_string(call) + ":once:" + std::to_string(c.code)}});
            if (result.err.rfind(expected, 0) != 0) continue;
            met = true;
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            json document = json::parse(result.out, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << result.out;
            EXPECT_EQ(document["error"]["code"], c.code);
            EXPECT_EQ(document["error"]["name"], c.code == 4242 ? "host error 4242" : c.named);
        }
        EXPECT_TRUE(met) << c.code << ": no run said \"" << expected << "\"";
    }
}

// The directories krld names are those the library's search goes through
// (QuerySearchPath): a relative entry of the process's DPATH taken from the
// current directory and tidied, an empty one left out.
TEST_F(KrldTest, SearchPlacesAreTheLibrarysEntries) {
    std::filesystem::remove(machine.cfg() + "/monitor.dif");
    KrldResult result = RunKrld({"monitors"}, {{"DPATH", "../cfg/./::."}});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const std::string expected = "the directories of DPATH (\"" + machine.cfg() + "\", \"" + machine.cwd() +
                                 "\", from the environment) and the current directory (\"" + machine.cwd() + "\")";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

TEST_F(KrldTest, AddedMonitorIsListedAfterTheNextStart) {
    KrldResult added = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75/94,+,-", "--mode", "1280x1024@60"});
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    const std::string privateDif = machine.cfg() + "/private.dif";
    EXPECT_EQ(Lines(added.out)[0], "Added \"Vantor 21\" with 2 modes to " + privateDif + ".");
    ASSERT_TRUE(FileExists(privateDif));

    // Each krld process is the machine's only one, so the next run is a new
    // start-up that reads "private.dif".
    json document = RunJson({"monitors"});
    ASSERT_EQ(document["monitors"].size(), 3u);
    const json& added21 = document["monitors"][2];
    EXPECT_EQ(added21["name"], "Vantor 21");
    ASSERT_EQ(added21["modes"].size(), 2u);
    // Read back newest first; a polarity that was not given is written as
    // positive, a refresh rate that was not given stays not given.
    EXPECT_EQ(added21["modes"][0]["text"], "1280x1024@60,+,+");
    EXPECT_TRUE(added21["modes"][0]["horizontalRefresh"].is_null());
    EXPECT_EQ(added21["modes"][1]["text"], "1600x1200@75/94,+,-");
    // The listing prints them largest first.
    EXPECT_EQ(Lines(Run({"monitors"}).out)[2], "2  Vantor 21   1600x1200@75/94,+,-  1280x1024@60,+,+");
}

// Byte 255 is one of a name's bytes between the quotes: a monitor added
// with it is listed at the next start and can be configured.
TEST_F(KrldTest, ANameHoldingByte255IsAddedListedAndConfigured) {
    const std::string name = "Moniteur \xff 17";
    KrldResult added = Run({"add-monitor", name, "--mode", "640x480@60"});
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    EXPECT_EQ(Lines(Run({"monitors"}).out)[2], "2  " + name + "  640x480@60,+,+");
    KrldResult chosen = Run({"set-monitor", "2"});
    ASSERT_EQ(chosen.exitCode, 0) << Describe(chosen);
    EXPECT_NE(ReadFile(machine.cfg() + "/video.cfg").value_or("").find("OEMString = \"" + name + "\""),
              std::string::npos);
}

TEST_F(KrldTest, AddMonitorToAnotherFile) {
    const std::string other = machine.root() + "/extra/more.dif";
    MakeDirectory(machine.root() + "/extra");
    json document = RunJson({"add-monitor", "Wexel 14", "--mode", "640x480@60/31,-,-", "--file", other});
    EXPECT_EQ(document["file"], other);
    EXPECT_EQ(document["monitor"]["modes"][0]["text"], "640x480@60/31,-,-");
    std::optional<std::string> text = ReadFile(other);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("OEMString = \"Wexel 14\""), std::string::npos);
    EXPECT_FALSE(FileExists(machine.cfg() + "/private.dif"));
}

TEST_F(KrldTest, AddMonitorWithAWrongCommandLineTouchesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"add-monitor", "X", "--mode", "640x"}, "no height"},
        {{"add-monitor", "X", "--mode", "640x480"}, "no vertical refresh"},
        {{"add-monitor", "X", "--mode", "640x480,+,+"}, "polarities but no vertical refresh"},
        {{"add-monitor", "X", "--mode", "640x480@"}, "an \"@\" without a rate"},
        {{"add-monitor", "X", "--mode", "640x480@?"}, "\"?\" is no rate one can give"},
        {{"add-monitor", "X", "--mode", "640x480@0"}, "a vertical refresh of 0"},
        {{"add-monitor", "X", "--mode", "640x480@300"}, "a refresh rate above 254"},
        {{"add-monitor", "X", "--mode", "640x480@60/?"}, "\"?\" for the horizontal refresh"},
        {{"add-monitor", "X", "--mode", "640x480@60/"}, "a \"/\" without a rate"},
        {{"add-monitor", "X", "--mode", "640x480@60,?,?"}, "\"?\" for the polarities"},
        {{"add-monitor", "X", "--mode", "640x480@60,+,x"}, "a polarity that is neither + nor -"},
        {{"add-monitor", "X", "--mode", "640x480@60,+"}, "one polarity only"},
        {{"add-monitor", "X", "--mode", "0x480@60"}, "a zero width is an empty slot"},
        {{"add-monitor", "X", "--mode", "640x480@60/31,+,-junk"}, "text after the mode"},
        {{"add-monitor", "Say \"hi\"", "--mode", "640x480@60"}, "a double quote ends the name in the file"},
        {{"add-monitor", "", "--mode", "640x480@60"}, "no name"},
        {{"add-monitor", std::string(128, 'n'), "--mode", "640x480@60"}, "a name of 128 characters"},
        {{"add-monitor", "X"}, "no mode"},
        {{"add-monitor", "X",      "--mode", "1x1@60", "--mode", "2x2@60",   "--mode", "3x3@60",
          "--mode",      "4x4@60", "--mode", "5x5@60", "--mode", "6x6@60",   "--mode", "7x7@60",
          "--mode",      "8x8@60", "--mode", "9x9@60", "--mode", "10x10@60", "--mode", "11x11@60"},
         "eleven modes"},
    };
    for (const Case& c : cases) {
        KrldResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.why << "\n" << Describe(result);
        EXPECT_EQ(result.err.rfind("krld: ", 0), 0u) << c.why << "\n" << result.err;
    }
    EXPECT_FALSE(FileExists(machine.cfg() + "/private.dif"));
}

// The forms add-monitor takes: "@V" always, "/H" and the polarities when
// wanted; what is not given is written as the library writes it.
TEST_F(KrldTest, AddMonitorTakesEachFormOfAMode) {
    KrldResult added = Run({"add-monitor", "Vantor 19", "--mode", "1280x1024@60", "--mode", "1024x768@75/60", "--mode",
                            "800x600@72,-,+", "--mode", "640x480@60/31,-,-"});
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    json document = RunJson({"monitor", "Vantor 19"});
    std::vector<std::string> texts;
    for (const json& mode : document["modes"]) texts.push_back(mode["text"]);
    // Newest first; polarities not given are written as positive.
    EXPECT_EQ(texts, (std::vector<std::string>{"640x480@60/31,-,-", "800x600@72,-,+", "1024x768@75/60,+,+",
                                               "1280x1024@60,+,+"}));
}

TEST_F(KrldTest, AddMonitorWithoutDatabaseCreatesNoFile) {
    std::filesystem::remove(machine.cfg() + "/monitor.dif");
    KrldResult result = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("no monitor database"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(machine.cfg() + "/private.dif"));
    EXPECT_FALSE(FileExists(machine.cwd() + "/private.dif"));
}

// krld checks the monitor itself, so a refusal can only be about the file:
// each message names the file and the operation.
TEST_F(KrldTest, AddMonitorToSomethingThatIsNoDifFileNamesIt) {
    const std::string directory = machine.root() + "/extra";
    MakeDirectory(directory);
    KrldResult toDirectory = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75", "--file", directory});
    EXPECT_EQ(toDirectory.exitCode, 1) << Describe(toDirectory);
    EXPECT_TRUE(SameBytes(toDirectory.err, "krld: cannot append the monitor to \"" + directory +
                                               "\": it is a directory; --file names the DIF file to append to.\n"));

    MakeDirectory(machine.cfg() + "/private.dif");
    KrldResult toPrivate = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75"});
    EXPECT_EQ(toPrivate.exitCode, 1) << Describe(toPrivate);
    EXPECT_NE(toPrivate.err.find("\"" + machine.cfg() + "/private.dif\": it is a directory where the machine's"),
              std::string::npos)
        << toPrivate.err;

    // The host's answer depends on who runs the test (access denied, or an
    // operation refused as invalid): either way the file is named.
    KrldResult toProc = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75", "--file", "/proc/version"});
    EXPECT_EQ(toProc.exitCode, 1) << Describe(toProc);
    EXPECT_EQ(toProc.err.rfind("krld: appending the monitor to \"/proc/version\" failed: ", 0), 0u) << toProc.err;
}

TEST_F(KrldTest, AddMonitorToAnUnwritablePlaceNamesTheFile) {
    const std::string missing = machine.root() + "/no-such-dir/more.dif";
    KrldResult result = Run({"add-monitor", "Vantor 21", "--mode", "1600x1200@75", "--file", missing});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("appending the monitor to \"" + missing + "\" failed: path not found (host error 3)"),
              std::string::npos)
        << result.err;
}

TEST_F(KrldTest, ModeShowsTheConfiguredModeOfTheDriversResolution) {
    json document = RunJson({"mode"});
    const json& mode = document["mode"];
    EXPECT_EQ(document["qez"], false);
    EXPECT_EQ(mode["xResolution"], 1024);
    EXPECT_EQ(mode["yResolution"], 768);
    EXPECT_EQ(mode["colors"], 256);
    EXPECT_EQ(mode["bitsPerPixel"], 8);
    KrldResult human = Run({"mode"});
    ASSERT_EQ(human.exitCode, 0) << Describe(human);
    EXPECT_EQ(Lines(human.out)[0], "Desktop mode  " + mode["text"].get<std::string>());
    EXPECT_EQ(Lines(human.out)[5], "  Mode id      " + std::to_string(mode["modeId"].get<uint32_t>()));

    json qez = RunJson({"mode", "--qez"});
    EXPECT_EQ(qez["qez"], true);
    EXPECT_EQ(qez["mode"]["xResolution"], 1024);
    EXPECT_EQ(qez["mode"]["colors"], 256);
}

// The QEZ form reports the same configured mode of the driver's resolution,
// in the same table under its own title.
TEST_F(KrldTest, ModeQezPrintsTheDriversConfiguredMode) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult qez = Run({"mode", "--qez"});
    ASSERT_EQ(qez.exitCode, 0) << Describe(qez);
    // A configured entry carries the rate chosen for the monitor (its 70 Hz);
    // its horizontal rate and polarities are not given.
    EXPECT_TRUE(SameBytes(qez.out,
                          "QEZ desktop mode  1024x768x256@70\n"
                          "  Resolution   1024 x 768\n"
                          "  Colours      256 (8 bits per pixel)\n"
                          "  Refresh      70 Hz vertical, ? kHz horizontal\n"
                          "  Polarities   ?,?\n"
                          "  Mode id      5\n"));
    EXPECT_EQ(qez.err, "");
    // The plain form differs only in its title.
    KrldResult plain = Run({"mode"});
    EXPECT_TRUE(SameBytes(plain.out, "Desktop mode  " + qez.out.substr(std::string("QEZ desktop mode  ").size())));
}

// The configured mode of the driver's resolution (1024 x 768 x 256) once
// "Tessary 17" is the monitor: the entry built from the adapter's first mode
// of that kind (id 5), at the monitor's 70 Hz.
const char* TESSARY_RUNNING = "1024x768x256@70 (mode id 5)";

const char* CURRENT_MODE_LINE = "[CurrentDesktopMode]\r\n\tModeId                  =";

// The ModeId that "video.cfg" names as the current mode ("" when none).
std::string CurrentModeIdIn(const std::string& text) {
    const size_t at = text.find(CURRENT_MODE_LINE);
    if (at == std::string::npos) return "";
    const std::string field = text.substr(at + std::string(CURRENT_MODE_LINE).size());
    return field.substr(field.find_first_not_of(' '));
}

TEST_F(KrldTest, SetModeMakesTheModeCurrentInVideoCfg) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult set = Run({"set-mode", "800x600x256@72"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    // Mode 4 of the adapter is 800 x 600 x 256 at 72 Hz; an exact match
    // leaves the driver's resolution, so the display keeps its mode.
    EXPECT_TRUE(SameBytes(set.out, std::string("Desktop mode set: 800x600x256@72 (mode id 4).\n"
                                               "The display still runs ") +
                                       TESSARY_RUNNING +
                                       ": for a mode the adapter has, the library changes the configuration only, "
                                       "not the display driver's resolution (see `krld mode`).\n"));
    EXPECT_EQ(set.err, "");
    std::optional<std::string> written = ReadFile(machine.cfg() + "/video.cfg");
    ASSERT_TRUE(written);
    EXPECT_EQ(CurrentModeIdIn(*written), "4") << *written;
}

TEST_F(KrldTest, SetModeWithoutRateTakesTheConfiguredRateOfThatResolution) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    json document = RunJson({"set-mode", "800x600x256"});
    EXPECT_EQ(document["refreshFromConfig"], true);
    EXPECT_EQ(document["honoured"], true);
    // The configuration holds 72 Hz for 800 x 600 (the monitor's rate,
    // which the adapter has): mode 4, not the first mode of 256 colours
    // (1), which a rate of "not given" would get.
    EXPECT_EQ(document["requested"]["text"], "800x600x256@72");
    EXPECT_EQ(document["chosen"]["modeId"], 4);
    EXPECT_EQ(document["inUse"]["modeId"], 5);
    std::optional<std::string> written = ReadFile(machine.cfg() + "/video.cfg");
    ASSERT_TRUE(written);
    EXPECT_EQ(CurrentModeIdIn(*written), "4") << *written;
}

// A mode the adapter lacks is not set: the library falls back to the first
// mode of the colours and moves the driver there, and krld says so.
TEST_F(KrldTest, SetModeTheAdapterLacksSaysWhatTheLibraryChose) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult set = Run({"set-mode", "1024x768x256@85"});
    EXPECT_EQ(set.exitCode, 1) << Describe(set);
    EXPECT_EQ(set.out, "");
    EXPECT_TRUE(SameBytes(set.err,
                          "krld: the adapter has no 1024x768x256 at 85 Hz; the library chose 640x480x256@60 (mode id "
                          "1) instead, made it the current mode and the display driver's default resolution. Ask for "
                          "a resolution, colours and refresh rate the adapter has.\n"));
    // What it says is what the machine now runs.
    json mode = RunJson({"mode"});
    EXPECT_EQ(mode["mode"]["modeId"], 1);

    json document = RunJson({"set-mode", "800x600x256@85"}, 1);
    EXPECT_EQ(document["requested"]["text"], "800x600x256@85");
    EXPECT_EQ(document["requested"]["verticalRefresh"], 85);
    EXPECT_EQ(document["chosen"]["modeId"], 1);
    EXPECT_EQ(document["inUse"]["modeId"], 1);
    EXPECT_EQ(document["honoured"], false);
    EXPECT_TRUE(document["error"]["code"].is_null());
}

TEST_F(KrldTest, SetModeOfAnUnknownResolutionFallsBackToTheColoursFirstMode) {
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    KrldResult set = Run({"set-mode", "1600x1200x65536"});
    EXPECT_EQ(set.exitCode, 1) << Describe(set);
    EXPECT_TRUE(SameBytes(set.err,
                          "krld: no refresh rate was given and the configuration has none for 1600x1200, so the "
                          "library took the adapter's first mode of 65536 colours: 1024x768x65536@60 (mode id 7), "
                          "made it the current mode and the display driver's default resolution. Ask for a "
                          "resolution, colours and refresh rate the adapter has.\n"));
    // The adapter's only mode of 65536 colours became the driver's default,
    // so it is now the mode the driver runs.
    json document = RunJson({"mode"});
    EXPECT_EQ(document["mode"]["xResolution"], 1024);
    EXPECT_EQ(document["mode"]["colors"], 65536);
    EXPECT_EQ(document["mode"]["modeId"], 7);
}

// The library does not report a failed write of "video.cfg"; krld reads the
// file back and says that the change was not stored.
TEST_F(KrldTest, SetModeThatCouldNotBeStoredFails) {
    MakeDirectory(machine.cfg() + "/video.cfg");
    KrldResult set = Run({"set-mode", "800x600x256@72"});
    EXPECT_EQ(set.exitCode, 1) << Describe(set);
    EXPECT_NE(set.err.find("the configuration file \"" + machine.cfg() +
                           "/video.cfg\" is a directory, not a file, so the change was not stored"),
              std::string::npos)
        << set.err;
}

// A save that fails while the old file still says what was asked for: the
// old file's content cannot tell, so krld goes by the library's result
// (set-monitor) or by whether the file was replaced (set-mode). A
// directory in the place of "video.cfg.new" alone no longer makes the write
// fail (the writer then rewrites the file in place), so the in-place open is
// refused too: krld's Files calls N and N + 1 fail with 5, N going up until
// the run that reports the save (N is the temporary file's creation).
TEST_F(KrldTest, ASaveThatFailsBesideAMatchingOldFileIsReported) {
    const std::string videoCfg = machine.cfg() + "/video.cfg";
    ASSERT_EQ(Run({"set-monitor", "Tessary 17"}).exitCode, 0);
    ASSERT_EQ(Run({"set-mode", "800x600x256@72"}).exitCode, 0);
    const std::optional<std::string> before = ReadFile(videoCfg);
    ASSERT_TRUE(before);
    MakeDirectory(videoCfg + ".new");

    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"set-monitor", "Tessary 17"},
         "the configuration file \"" + videoCfg +
             "\" could not be replaced: nothing was written (access denied, host error 5)"},
        {{"set-mode", "800x600x256@72"},
         "the configuration file \"" + videoCfg +
             "\" was not replaced (the library could not write it), so the change was not stored"},
    };
    for (const Case& c : cases) {
        bool met = false;
        for (int call = 1; call <= 200 && !met; ++call) {
            const std::string faults =
                "Files:" + std::to_string(call) + ":once:5,Files:" + std::to_string(call + 1) + ":once:5";
            WriteFile(videoCfg, *before);  // a run failing earlier may have rewritten it
            KrldResult result = RunKrld(c.arguments, {{"KORALIND_FAULTS", faults}});
            if (result.err.find(c.expected) == std::string::npos) continue;
            met = true;
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            EXPECT_EQ(result.out, "") << Describe(result);
            EXPECT_EQ(ReadFile(videoCfg), before) << Describe(result);
        }
        EXPECT_TRUE(met) << c.arguments[0] << ": no run said \"" << c.expected << "\"";
    }
}

// An append cut short is reported, and leaves "private.dif" as it was, so
// the monitor added next is listed at the next start.
TEST_F(KrldTest, AddMonitorCutShortIsReportedAndLeavesTheFile) {
    const std::string privateDif = machine.cfg() + "/private.dif";
    // Larger than any other file a run writes, so only the append meets the
    // limit.
    const std::string before = "[DIFVersion]\r\n// " + std::string(8000, 'x') + "\r\n";
    machine.Write("cfg/private.dif", before);
    // The machine's segment is sized when it is made, which the limit would
    // refuse: it is made here, before the limit.
    ASSERT_EQ(machine.Attach(), 0u);
    KrldResult cut;
    {
        FileSizeLimit limit(before.size() + 20);
        cut = Run({"add-monitor", "relb-17 wide", "--mode", "1024x768@70"});
    }
    EXPECT_EQ(cut.exitCode, 1) << Describe(cut);
    EXPECT_NE(cut.err.find("failed: disk full (host error 112)"), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("The file is left as it was."), std::string::npos) << cut.err;
    EXPECT_TRUE(SameBytes(ReadFile(privateDif).value_or(""), before));

    ASSERT_EQ(Run({"add-monitor", "Later 1", "--mode", "800x600@72"}).exitCode, 0);
    machine.Detach();  // so that the next run is a fresh start-up
    json document = RunJson({"monitors"});
    ASSERT_EQ(document["monitors"].size(), 3u) << document.dump();
    EXPECT_EQ(document["monitors"][2]["name"], "Later 1");
}

TEST_F(KrldTest, SetModeWithColoursNoModeHasFails) {
    KrldResult result = Run({"set-mode", "800x600x7@60"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("no adapter mode has 7 colours"), std::string::npos) << result.err;
    KrldResult usage = Run({"set-mode", "800x600"});
    EXPECT_EQ(usage.exitCode, 2) << Describe(usage);
}

TEST(KrldMachine, ModeWithoutAdapterServiceFails) {
    TestMachine machine;  // no NEVRALUX, no display driver
    KrldResult result = RunKrld({"mode"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("there is no current desktop mode"), std::string::npos) << result.err;
    // Without a display driver there is no default resolution for the QEZ
    // form either.
    KrldResult qez = RunKrld({"mode", "--qez"});
    EXPECT_EQ(qez.exitCode, 1) << Describe(qez);
    EXPECT_EQ(qez.out, "");
    EXPECT_TRUE(SameBytes(qez.err,
                          "krld: the display driver cannot tell its default resolution, so there is no QEZ "
                          "desktop mode\n"));
    json qezJson = json::parse(RunKrld({"mode", "--qez", "--json"}).out);
    EXPECT_EQ(qezJson["error"]["name"], "krld");
    KrldResult status = RunKrld({"status"});
    EXPECT_EQ(status.exitCode, 0) << Describe(status);
    EXPECT_EQ(Row(status.out, "Desktop mode"), "unknown");
    EXPECT_EQ(Row(status.out, "monitor.dif"), "not found");
}

// Without "monitor.dif" the library's path for "video.cfg" is the plain
// name, so it lands in whatever directory a process runs in: status says so.
TEST(KrldMachine, StatusWarnsThatVideoCfgWouldGoToTheCurrentDirectory) {
    TestMachine machine;
    KrldResult status = RunKrld({"status"});
    ASSERT_EQ(status.exitCode, 0) << Describe(status);
    EXPECT_EQ(Row(status.out, "video.cfg"), "video.cfg (not there yet), in the current directory");
    EXPECT_NE(status.out.find("Note: \"video.cfg\" would be written to the current directory (\"" + machine.cwd() +
                              "\"): the machine has no \"monitor.dif\""),
              std::string::npos)
        << status.out;
    json document = json::parse(RunKrld({"status", "--json"}).out);
    bool warned = false;
    for (const json& problem : document["problems"]) warned = warned || problem["name"] == "video.cfg place";
    EXPECT_TRUE(warned) << document.dump();

    // A machine with "monitor.dif" has an absolute place for it: no word.
    machine.Write("cfg/monitor.dif", MONITOR_DIF);
    EXPECT_EQ(RunKrld({"status"}).out.find("current directory (\"" + machine.cwd() + "\"): the machine has no"),
              std::string::npos);
}

TEST_F(KrldTest, MachineAndHostOptionsStandForTheEnvironment) {
    const std::string viaEnvironment = Run({"status"}).out;
    KrldResult viaOptions = RunKrld({"--machine", machine.name(), "--host", machine.hostFile(), "status"},
                                    {{"KORALIND_MACHINE", std::nullopt}, {"KORALIND_HOST", std::nullopt}});
    ASSERT_EQ(viaOptions.exitCode, 0) << Describe(viaOptions);
    EXPECT_EQ(viaOptions.out, viaEnvironment);
    // Options may also follow the command.
    KrldResult after = RunKrld({"monitors", "--json", "--machine", machine.name(), "--host", machine.hostFile()},
                               {{"KORALIND_MACHINE", std::nullopt}, {"KORALIND_HOST", std::nullopt}});
    EXPECT_EQ(after.exitCode, 0) << Describe(after);
    EXPECT_FALSE(json::parse(after.out, nullptr, false).is_discarded());
}

// The library takes a faulty description for none and says nothing; krld
// asks the library's reader (CheckMachineDescription) and tells, on standard
// error, with the file and line of the first problem, and goes on. A sound
// TOML text whose keys the reader refuses is as faulty as a broken one.
TEST_F(KrldTest, FaultyMachineDescriptionIsReported) {
    struct Case {
        std::string text;     // empty: the path is a directory
        std::string problem;  // after "PATH"
        const char* why;
    };
    const std::vector<Case> cases = {
        {"[host]\nmajor = 20\nthis is not toml\n", ":3: Error while parsing key-value pair: expected '=', saw 'i'",
         "a broken line"},
        {"[host\n", ":1: Error while parsing table header: expected ']', saw '\\n'", "an open table header"},
        {"", ": machine description is a directory, not a file", "a directory"},
        {"[host]\nmajor = 20\n\n[display]\nresolutions = []\n", ":4: [display] needs driver (the driver's name)",
         "a display without a driver"},
        {"[host]\nboot_drive = \"CD\"\n", ":2: [host] boot_drive must be a drive letter", "a drive that is no letter"},
        {"[modules]\npath = \"/lib\"\n", ":2: [modules] path must be a list of strings", "a path that is no list"},
    };
    for (const Case& c : cases) {
        const std::string path = machine.root() + "/faulty-" + std::to_string(&c - cases.data()) + ".toml";
        if (c.text.empty())
            MakeDirectory(path);
        else
            WriteFile(path, c.text);
        KrldResult result = Run({"--json", "--host", path, "status"});
        EXPECT_EQ(result.exitCode, 0) << c.why << "\n" << Describe(result);
        EXPECT_TRUE(SameBytes(result.err, "krld: the machine description is faulty (" + path + c.problem +
                                              "); the built-in defaults apply\n"))
            << c.why;
        EXPECT_FALSE(json::parse(result.out, nullptr, false).is_discarded()) << c.why;
    }
    // The same from KORALIND_HOST.
    const std::string broken = machine.root() + "/faulty-0.toml";
    KrldResult fromEnvironment = RunKrld({"mode", "--qez"}, {{"KORALIND_HOST", broken}});
    EXPECT_EQ(fromEnvironment.err.rfind("krld: the machine description is faulty (" + broken + ":3: ", 0), 0u)
        << fromEnvironment.err;
    // A sound description draws no word.
    EXPECT_EQ(Run({"status"}).err, "");
}

TEST_F(KrldTest, RefusedAttachEndsWithStatus70) {
    KrldResult result = Run({"--machine", "not a valid name!", "status"});
    EXPECT_EQ(result.exitCode, 70) << Describe(result);
    EXPECT_EQ(result.err.rfind("koralind: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
}

// The settings notebook is for a person at a terminal: without one (here
// standard output is a pipe) it opens nothing and says why; asked for JSON
// it refuses.
TEST_F(KrldTest, SettingsNeedsATerminalAndHasNoJsonForm) {
    const KrldResult plain = Run({"settings"});
    EXPECT_EQ(plain.exitCode, 1) << Describe(plain);
    EXPECT_EQ(plain.out, "");
    EXPECT_TRUE(SameBytes(plain.err, "krld: krld settings needs a terminal on its standard input and output\n"));

    const KrldResult asJson = Run({"--json", "settings"});
    EXPECT_EQ(asJson.exitCode, 1) << Describe(asJson);
    EXPECT_TRUE(SameBytes(asJson.err, "krld: settings is for a person at a terminal: it has no JSON form\n"));
    const nlohmann::json document = nlohmann::json::parse(asJson.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << asJson.out;
    EXPECT_TRUE(document.contains("error")) << asJson.out;
}

TEST_F(KrldTest, UsageErrorsEndWithStatus2AndHelpWith0) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the first line krld prints, "" where CLI11's own words stand
    };
    const std::vector<Case> cases = {
        {{"frobnicate"},
         "krld: unknown command 'frobnicate' (the commands: status, monitors, monitor, config, set-monitor, "
         "add-monitor, mode, set-mode, profile, screen, caps, refresh-check, settings, check, reset-sample)"},
        {{"--json", "frob", "status"}, ""},
        {{"--colour"}, "krld: unknown option '--colour'"},
        {{"status", "--colour"}, "krld: unknown option '--colour' for `krld status`"},
        {{"status", "extra"}, "krld: unexpected argument 'extra' for `krld status`"},
        {{"monitor"}, ""},
        {{"set-mode"}, ""},
        {{"check"}, ""},
    };
    for (const Case& c : cases) {
        KrldResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments[0] << "\n" << Describe(result);
        EXPECT_EQ(result.out, "") << c.arguments[0];
        EXPECT_NE(result.err.find("krld --help"), std::string::npos) << result.err;
        if (!c.message.empty()) {
            EXPECT_EQ(Lines(result.err)[0], c.message);
        }
    }
    EXPECT_NE(Run({"--json", "frob", "status"}).err.find("unknown command 'frob'"), std::string::npos);

    for (const char* command : {"status", "monitors", "monitor", "config", "set-monitor", "add-monitor", "mode",
                                "set-mode", "settings", "check", "reset-sample"}) {
        KrldResult help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command << "\n" << Describe(help);
        EXPECT_NE(help.out.find("Usage: krld " + std::string(command)), std::string::npos) << help.out;
        // The program's options, which every command takes, are listed too.
        for (const char* global : {"\n  --json ", "\n  --machine NAME ", "\n  --host FILE "}) {
            EXPECT_NE(help.out.find(global), std::string::npos) << command << " lacks" << global << "\n" << help.out;
        }
        // `krld help COMMAND` is the same.
        KrldResult word = Run({"help", command});
        EXPECT_EQ(word.exitCode, 0) << command;
        EXPECT_TRUE(SameBytes(word.out, help.out)) << command;
    }
    KrldResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
    KrldResult word = Run({"help"});
    EXPECT_EQ(word.exitCode, 0) << Describe(word);
    EXPECT_TRUE(SameBytes(word.out, help.out));
    EXPECT_TRUE(SameBytes(Run({"--json", "help"}).out, help.out));
}

TEST_F(KrldTest, LibraryThatCannotBeLoadedIsNamed) {
    const std::string missing = machine.root() + "/no-library.so";
    KrldResult result = RunKrld({"--json", "status"}, {{"KORALIND_LIBRARY", missing}});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_NE(result.err.find("cannot load the koralind library " + missing), std::string::npos) << result.err;
    json document = json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out;
    EXPECT_TRUE(document["error"]["code"].is_null());
}

// Only the krld of a build tree has a sample machine: a copy of the program
// elsewhere (as an installed one) refuses reset-sample and changes nothing.
TEST(KrldSample, ResetSampleOutsideTheBuildTreeFails) {
    TempDir elsewhere;
    const std::string program = elsewhere / "krld";
    std::filesystem::copy_file(KRLD_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    for (const bool asJson : {false, true}) {
        std::vector<std::string> arguments = {"reset-sample"};
        if (asJson) arguments.push_back("--json");
        KrldResult result = RunKrldProgram(program, arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(
            SameBytes(result.err, "krld: there is no sample machine here: it comes with the krld of a build tree\n"));
        if (asJson) {
            json document = json::parse(result.out, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << result.out;
            EXPECT_EQ(document["error"]["name"], "krld");
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_FALSE(FileExists(elsewhere / "sample-machine"));
}

// What a directory holds, file for file with each file's bytes, and the
// directory's own identity (a copy renamed into its place is another one);
// an absent directory is the empty state.
struct DirectoryState {
    bool present = false;
    ino_t inode = 0;
    std::map<std::string, std::string> files;  // relative path: bytes ("<dir>" for a directory)
    bool operator==(const DirectoryState&) const = default;
};

DirectoryState StateOf(const std::string& directory) {
    DirectoryState state;
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) return state;
    state.present = true;
    state.inode = info.st_ino;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().string().substr(directory.size());
        state.files[name] =
            entry.is_regular_file() ? ReadFile(entry.path().string()).value_or("<unreadable>") : "<dir>";
    }
    return state;
}

std::string Describe(const DirectoryState& state) {
    if (!state.present) return "absent";
    std::string text = "inode " + std::to_string(state.inode) + ":";
    for (const auto& [name, bytes] : state.files) text += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// One test runs all that touches a sample copy, in order: status on it,
// then reset-sample, which puts back the repository's sample machine and so
// undoes what commands changed in the copy. The copy is one of the test's
// own (KRLD_SAMPLE_HOME): the build's copy is the user's, with the user's
// changes in it, and stays as it was.
TEST(KrldSample, StatusRunsOnTheBundledSampleAndResetSampleCopiesItAfresh) {
    if (!FileExists(SourceDirectory() + "/sample/host.toml")) GTEST_SKIP() << "no sample machine in this tree";
    const std::string usersCopy = std::string(KORALIND_BINARY_DIR) + "/sample-machine";
    const DirectoryState usersBefore = StateOf(usersCopy);
    TempDir home;
    const std::map<std::string, std::optional<std::string>> noMachine = {{"KORALIND_MACHINE", std::nullopt},
                                                                         {"KORALIND_HOST", std::nullopt},
                                                                         {"DPATH", std::nullopt},
                                                                         {"KRLD_SAMPLE_HOME", home.path()}};
    const std::string copy = home / "sample-machine";

    KrldResult status = RunKrld({"status"}, noMachine);
    ASSERT_EQ(status.exitCode, 0) << Describe(status);
    EXPECT_NE(Row(status.out, "Machine").find("(the bundled sample machine)"), std::string::npos) << status.out;
    EXPECT_EQ(Row(status.out, "Description"), copy + "/host.toml");
    EXPECT_NE(Row(status.out, "Database"), "0 monitors") << status.out;
    EXPECT_EQ(Row(status.out, "monitor.dif"), copy + "/cfg/monitor.dif");

    ASSERT_EQ(RunKrld({"set-monitor", "0"}, noMachine).exitCode, 0);
    KrldResult added = RunKrld({"add-monitor", "Sample Test 15", "--mode", "640x480@60"}, noMachine);
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    EXPECT_TRUE(FileExists(copy + "/cfg/private.dif"));
    KrldResult reset = RunKrld({"reset-sample"}, noMachine);
    ASSERT_EQ(reset.exitCode, 0) << Describe(reset);
    EXPECT_EQ(reset.out, "The sample machine was copied afresh into " + copy + ".\n");
    // File for file what the repository holds, nothing more.
    std::vector<std::string> inRepository;
    std::vector<std::string> inCopy;
    const std::string source = SourceDirectory() + "/sample";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        inRepository.push_back(entry.path().string().substr(source.size()));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy)) {
        inCopy.push_back(entry.path().string().substr(copy.size()));
    }
    std::sort(inRepository.begin(), inRepository.end());
    std::sort(inCopy.begin(), inCopy.end());
    EXPECT_EQ(inCopy, inRepository);
    for (const std::string& name : inRepository) {
        if (std::filesystem::is_regular_file(source + name)) {
            EXPECT_TRUE(SameBytes(*ReadFile(copy + name), *ReadFile(source + name))) << name;
        }
    }

    const DirectoryState usersAfter = StateOf(usersCopy);
    EXPECT_TRUE(usersAfter == usersBefore)
        << "the build's sample copy was " << Describe(usersBefore) << ", now " << Describe(usersAfter);
}

}  // namespace
}  // namespace krldtest
