// krld screen: the Screen page's lists as the page would build them, byte for
// byte, with --explain and --json, on machines of their own; and the look
// changes nothing: not CurrentModeId, not the monitor picked on the Display
// type page, not a file, not the driver's default resolution.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/shared_data.h"
#include "tests/support/test_support.h"
#include "tests/tools/krld_fixture.h"

namespace {

using krldtest::Describe;
using krldtest::KrldResult;
using krldtest::ModulesToml;
using krldtest::RunKrld;
using krldtest::TestMachine;

// The driver: 1024 x 768 x 256 its default; 1600 x 1200 not offered;
// 800 x 600 x 65536 without an adapter mode; 1280 x 1024 x 256 above the
// monitor's limit (the monitor has no such mode).
std::string ScreenHost() {
    // The order of these rows matters: --explain reports them in this order, and the JSON "record"
    // is an index into them, so 1024 x 768 x 256 is record 3. The row with flags = 0 is the one
    // expected as not offered. A row added or moved here changes the expected texts below.
    return TestMachine::DefaultHostToml() + ModulesToml({"NEVRALUX"}) +
           "\n[display]\ndriver = \"KRLDSIM\"\n"
           "resolutions = [{ width = 640, height = 480, colors = 256, flags = 64 },"
           " { width = 800, height = 600, colors = 256, flags = 64 },"
           " { width = 800, height = 600, colors = 65536, flags = 64 },"
           " { width = 1024, height = 768, colors = 256, flags = 192 },"
           " { width = 1024, height = 768, colors = 65536, flags = 64 },"
           " { width = 1280, height = 1024, colors = 256, flags = 64 },"
           " { width = 1600, height = 1200, colors = 256, flags = 0 }]\n"
           "default = { width = 1024, height = 768, colors = 256 }\n";
}

// Each gap and extra serves a case. 1024 x 768 x 256 has 60, 70 and 75 Hz, so a monitor limit of
// 70 removes just the last. 1280 x 1024 does have a mode, so its absence from the list comes from
// the monitor and not from the adapter.
const char* const SCREEN_KELF =
    "adapter \"Quillon VX\"\n"
    "mode 1 640x480 8 256 60 31 - -\n"
    "mode 2 640x480 8 256 72 37 - -\n"
    "mode 3 800x600 8 256 60 37 + +\n"
    "mode 4 800x600 8 256 72 48 + +\n"
    "mode 5 1024x768 8 256 60 48 - -\n"
    "mode 6 1024x768 8 256 70 56 - -\n"
    "mode 7 1024x768 8 256 75 60 - -\n"
    "mode 8 1024x768 16 65536 60 48 - -\n"
    "mode 9 1280x1024 8 256 60 64 - -\n";

// Builds one configured mode for "video.cfg". Nothing here ties the id to the size, colours and
// rate, so the caller has to pass values that match a line of SCREEN_KELF.
std::string ModeSection(unsigned id, unsigned width, unsigned height, unsigned colors, unsigned bits,
                        unsigned vertical) {
    return "[AdapterModeInfo]\r\n ModeId = " + std::to_string(id) + "\r\n XResolution = " + std::to_string(width) +
           "\r\n YResolution = " + std::to_string(height) + "\r\n Colors = " + std::to_string(colors) +
           "\r\n BitsPerPixel = " + std::to_string(bits) + "\r\n VerticalRefresh = " + std::to_string(vertical) +
           "\r\n HorizontalRefresh = 255\r\n";
}

// "Tessary 17" configured; 1024 x 768 x 256 at the given rate.
std::string VideoCfg(unsigned rate1024) {
    // The mode id has to follow the rate: 75 gives id 7, 70 gives id 6, and any other value gives
    // id 5, whose rate in SCREEN_KELF is 60. The rate itself is written as passed, so 60, 70 and
    // 75 are the values for which id and rate agree.
    return "[Adapter]\r\nOEMString = \"Quillon VX\"\r\n"
           "[Monitor]\r\nOEMString = \"Tessary 17\"\r\n"
           "[ModeInfo]\r\n\tXResolution = 1024\r\n\tYResolution = 768\r\n\tVerticalRefresh = 70\r\n"
           "\tHorizontalRefresh = 56\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n" +
           ModeSection(1, 640, 480, 256, 8, 60) + ModeSection(3, 800, 600, 256, 8, 60) +
           ModeSection(rate1024 == 75   ? 7
                       : rate1024 == 70 ? 6
                                        : 5,
                       1024, 768, 256, 8, rate1024) +
           ModeSection(8, 1024, 768, 65536, 16, 60) + ModeSection(9, 1280, 1024, 256, 8, 60);
}

// The set-up leaves out "video.cfg", so that each test decides whether a configuration exists and,
// where the order matters, whether it is written before or after the machine is attached.
class KrldScreenTest : public ::testing::Test {
protected:
    KrldScreenTest() : machine(ScreenHost()) {}
    void SetUp() override {
        machine.Write("cfg/kelfdata.nlx", SCREEN_KELF);
        machine.Write("cfg/monitor.dif", krldtest::MONITOR_DIF);
    }
    TestMachine machine;
};

// The star marks the selected row. 75 Hz is missing although the adapter has it, because "Tessary
// 17" goes up to 70 Hz at 1024 x 768.
const char* const LISTS_70 =
    "Resolutions:\n"
    "  640 x 480, 256 colours\n"
    "  800 x 600, 256 colours\n"
    "* 1024 x 768, 256 colours\n"
    "  1024 x 768, 65536 colours\n"
    "Refresh rates of 1024 x 768 with 256 colours:\n"
    "  60\n"
    "* 70\n";

// One line for each row of the driver's list, in its order, with the label padded so that the
// verdicts line up. The limit is the monitor's highest rate at exactly that size: "Tessary 17"
// gives 72, 72 and 70 Hz for the three sizes it lists, and 0 for 1280 x 1024, which it does not
// list, so even the adapter's 60 Hz is too high.
const char* const WHY_RESOLUTIONS =
    "Why:\n"
    "  640 x 480 x 256       listed: an adapter rate at this size and colour count is within the monitor's limit "
    "(72 Hz)\n"
    "  800 x 600 x 256       listed: an adapter rate at this size and colour count is within the monitor's limit "
    "(72 Hz)\n"
    "  800 x 600 x 65536     left out: the adapter has no mode of 800 x 600 with 65536 colours\n"
    "  1024 x 768 x 256      listed: an adapter rate at this size and colour count is within the monitor's limit "
    "(70 Hz)\n"
    "  1024 x 768 x 65536    listed: an adapter rate at this size and colour count is within the monitor's limit "
    "(70 Hz)\n"
    "  1280 x 1024 x 256     left out: the monitor's limit at this size (0 Hz) is below every adapter rate\n"
    "  1600 x 1200 x 256     left out: not offered by the display driver\n";

TEST_F(KrldScreenTest, PrintsTheListsAndWhyByteForByte) {
    struct Case {
        const char* name;
        unsigned configured;
        std::vector<std::string> arguments;
        std::string out;
    };
    // The two configured rates lead to the same lists and the same preselected 70 Hz, and differ
    // in the reason alone: 70 is within the limit and kept, while 75 is above it and gives way to
    // the highest allowed rate.
    const std::vector<Case> cases = {
        {"configured 70, allowed", 70, {"screen"}, LISTS_70},
        {"explained",
         70,
         {"screen", "--explain"},
         std::string(LISTS_70) + WHY_RESOLUTIONS +
             "  70 Hz is preselected: it is the configured rate and within the monitor's limit of 70 Hz.\n"},
        {"configured 75, above the limit",
         75,
         {"screen", "--explain"},
         std::string(LISTS_70) + WHY_RESOLUTIONS +
             "  70 Hz is preselected: the highest rate within the monitor's limit of 70 Hz, as the configured 75 Hz "
             "is above it.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before krld starts, so that the new process finds this case's configuration and
        // not the one from the case before.
        machine.Write("cfg/video.cfg", VideoCfg(c.configured));
        const KrldResult result = RunKrld(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// Without "video.cfg" there is no configuration, but the start-up makes the
// configured modes from the adapter's (1024 x 768 x 256 at its first rate,
// 60), and the first monitor stands in for the configured one.
TEST_F(KrldScreenTest, WithoutAConfigurationEveryOfferedResolutionIsAllowed) {
    // The missing configuration lifts the monitor's limit for the resolutions but not for the
    // rates. The database reverses the file's order, so its first monitor is "Tessary 17", and 75
    // Hz stays out of the refresh list while 800 x 600 x 65536 and 1280 x 1024 x 256 come in.
    const KrldResult result = RunKrld({"screen", "--explain"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    const std::string allowed = "listed: allowed because there is no configuration\n";
    EXPECT_EQ(result.out,
              "Resolutions:\n"
              "  640 x 480, 256 colours\n"
              "  800 x 600, 256 colours\n"
              "  800 x 600, 65536 colours\n"
              "* 1024 x 768, 256 colours\n"
              "  1024 x 768, 65536 colours\n"
              "  1280 x 1024, 256 colours\n"
              "Refresh rates of 1024 x 768 with 256 colours:\n"
              "* 60\n"
              "  70\n"
              "Why:\n"
              "  640 x 480 x 256       " +
                  allowed + "  800 x 600 x 256       " + allowed + "  800 x 600 x 65536     " + allowed +
                  "  1024 x 768 x 256      " + allowed + "  1024 x 768 x 65536    " + allowed +
                  "  1280 x 1024 x 256     " + allowed +
                  "  1600 x 1200 x 256     left out: not offered by the display driver\n"
                  "  60 Hz is preselected: it is the configured rate and within the monitor's limit of 70 Hz.\n");
}

TEST_F(KrldScreenTest, JsonGivesTheListsAndTheReasons) {
    machine.Write("cfg/video.cfg", VideoCfg(75));
    const KrldResult result = RunKrld({"screen", "--explain", "--json"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The ordered type keeps the keys as krld wrote them, so the dump() comparisons below check
    // key order as well as values. Parsing without exceptions turns bad output into a discarded
    // document, which the next line reports.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out;
    EXPECT_EQ(document["page"], "lists");
    EXPECT_EQ(
        document["resolutions"]["items"].dump(),
        R"(["640 x 480, 256 colours","800 x 600, 256 colours","1024 x 768, 256 colours","1024 x 768, 65536 colours"])");
    // The two indexes count different lists. "selected" counts the items shown and "record" the
    // driver's rows: 800 x 600 x 65536 is left out ahead of 1024 x 768 x 256, so item 2 is row 3.
    EXPECT_EQ(document["resolutions"]["selected"], 2);
    EXPECT_EQ(document["resolutions"]["record"], 3);
    // "configured" keeps the file's 75 while "chosen" is 70, so a reader can tell that the
    // preselected rate is not the configured one.
    EXPECT_EQ(document["refresh"].dump(),
              R"({"built":true,"items":["60","70"],"selected":1,"chosen":70,"reason":"highest-allowed",)"
              R"("configured":75,"limit":70})");
    ASSERT_EQ(document["explain"].size(), 7u);
    std::vector<std::string> reasons;
    for (const auto& record : document["explain"]) reasons.push_back(record["reason"]);
    EXPECT_EQ(reasons, (std::vector<std::string>{"listed", "listed", "no-adapter-mode", "listed", "listed",
                                                 "above-monitor-limit", "not-offered"}));
    // A resolution the driver does not offer still gets a full record, with limit 0; the monitor
    // has no mode of this size either.
    EXPECT_EQ(document["explain"][6].dump(),
              R"({"width":1600,"height":1200,"colors":256,"flags":0,"listed":false,"reason":"not-offered","limit":0})");
}

// The page's initialisation sets CurrentModeId when it is 255 and forgets the
// Display type page's pick; the look does neither, writes no file and leaves
// the driver's default resolution.
TEST_F(KrldScreenTest, TheLookChangesNothing) {
    machine.Write("cfg/video.cfg", VideoCfg(70));
    // Attaching after the file is written lets the start-up load it. The test process then stays
    // attached, so the fields read after the run would show a change made by krld.
    ASSERT_EQ(machine.Attach(), 0u);
    SharedData& shared = Shared();
    ASSERT_EQ(shared.CurrentModeId, 255);  // the file names no current mode
    // Index 1 is "Ulmaro 15", since the database reverses the file. It has no 1024 x 768 mode, so
    // if the look followed the pick, the "* 70" expected below could not come from its limit.
    shared.SelectedMonitorIndex = 1;       // a pick on the Display type page
    const uint32_t configuredIndex = shared.ConfiguredMonitorIndex;
    DriverResolution before{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&before));
    const std::string cfg = machine.Read("cfg/video.cfg").value_or("");
    const std::string monitorDif = machine.Read("cfg/monitor.dif").value_or("");

    const KrldResult result = RunKrld({"screen", "--explain"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    // The lists follow the configured monitor, as the page's would after
    // its FindConfiguredMonitor, not the pick.
    EXPECT_NE(result.out.find("* 70\n"), std::string::npos) << result.out;

    EXPECT_EQ(shared.CurrentModeId, 255);
    EXPECT_EQ(shared.SelectedMonitorIndex, 1u);
    EXPECT_EQ(shared.ConfiguredMonitorIndex, configuredIndex);
    DriverResolution after{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&after));
    // Compares the whole record, so a change to any of its fields counts, not just to the size.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(machine.Read("cfg/video.cfg").value_or(""), cfg);
    EXPECT_EQ(machine.Read("cfg/monitor.dif").value_or(""), monitorDif);
    // The fixture never writes this file, so finding it here would mean that the look had created
    // it.
    EXPECT_FALSE(machine.Read("cfg/private.dif").has_value());
}

// With no configuration in memory the page's GetCurrentCfg would look for
// "video.cfg" and load it; the look takes the configuration as absent and
// loads nothing.
TEST_F(KrldScreenTest, TheLookLoadsNoConfiguration) {
    // The order is the point of the test: attaching first fixes the state without a configuration,
    // and the file appears afterwards. Written earlier, it would be loaded at the start and the
    // look would have nothing left to refrain from.
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);  // no "video.cfg" at the start
    machine.Write("cfg/video.cfg", VideoCfg(70));
    const KrldResult result = RunKrld({"screen", "--explain"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_NE(result.out.find("listed: allowed because there is no configuration\n"), std::string::npos) << result.out;
    // The flag and the monitor's name are both checked, so a load that filled in the data without
    // setting the flag would show too.
    EXPECT_EQ(Shared().CurrentConfig.Flags & CFG_PRESENT, 0u);
    EXPECT_EQ(Shared().CurrentConfig.Monitor.OEMString[0], '\0');
}

}  // namespace

namespace {

// The reasons that list every offered resolution without a look at the
// adapter or the monitor, and the page without a refresh list.
TEST(KrldScreenAllowed, WithoutAdapterModesOrMonitorsEveryOfferedResolutionIsListed) {
    // Each case takes away one source, the service that provides the adapter's modes or the
    // monitor database, and keeps the other, so the expected sentence names the one that is
    // missing.
    struct Case {
        const char* name;
        bool nevralux;
        bool monitorDif;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"no adapter modes", false, true, "listed: allowed because the adapter's modes are unknown\n"},
        {"no monitor database", true, false, "listed: allowed because the monitor database is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string host = ScreenHost();
        // The section is found by building the same text again, so ScreenHost has to contain
        // ModulesToml({"NEVRALUX"}) unchanged; if it did not, find would give npos and replace
        // would throw.
        if (!c.nevralux)
            host.replace(host.find(ModulesToml({"NEVRALUX"})), ModulesToml({"NEVRALUX"}).size(), ModulesToml());
        TestMachine machine(host);
        machine.Write("cfg/kelfdata.nlx", SCREEN_KELF);
        // With a configuration present, the lists cannot be explained by its absence, which has a
        // sentence of its own in the fixture's tests.
        machine.Write("cfg/video.cfg", VideoCfg(70));
        if (c.monitorDif) machine.Write("cfg/monitor.dif", krldtest::MONITOR_DIF);
        const KrldResult result = RunKrld({"screen", "--explain"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        const std::string allowed = c.sentence;
        // Both cases share this text apart from the sentence. The resolutions that the adapter or
        // the monitor would rule out are listed, 1600 x 1200 is still left out because the
        // driver's own offer is checked regardless, and the refresh section gives way to the
        // closing sentence.
        EXPECT_EQ(result.out,
                  "Resolutions:\n"
                  "  640 x 480, 256 colours\n"
                  "  800 x 600, 256 colours\n"
                  "  800 x 600, 65536 colours\n"
                  "* 1024 x 768, 256 colours\n"
                  "  1024 x 768, 65536 colours\n"
                  "  1280 x 1024, 256 colours\n"
                  "Why:\n"
                  "  640 x 480 x 256       " +
                      allowed + "  800 x 600 x 256       " + allowed + "  800 x 600 x 65536     " + allowed +
                      "  1024 x 768 x 256      " + allowed + "  1024 x 768 x 65536    " + allowed +
                      "  1280 x 1024 x 256     " + allowed +
                      "  1600 x 1200 x 256     left out: not offered by the display driver\n"
                      "  The page shows no refresh list: the adapter's modes or the monitor database are missing, "
                      "or no resolution is chosen.\n");
    }
}

}  // namespace
