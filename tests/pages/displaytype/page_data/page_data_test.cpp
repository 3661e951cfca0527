// QueryDisplayTypePageData: no page for the basic display, the monitor-list
// form when the database and the adapter's modes are there (and no page
// when one is open), the profile form otherwise without asking the adapter
// when the database is empty, every output byte for byte and in its order,
// and nothing written on 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/display_type.h"
#include "tests/pages/displaytype/profile_page/profile_machine.h"

namespace profiletest {
namespace {

using krldtest::PageHarness;

// One display whose monitor is also the one model. The monitor-list tests set it too, so that an
// unused profile form there is the query's choice and not a lack of profile data.
const std::string ONE_DISPLAY = "display 1|M-A|Alder 15\nmodel M-A|Alder 15\n";

// The outputs, filled with canaries first.
struct Outputs {
    // No expected value equals a canary, so an output the query skipped cannot pass for one it
    // wrote.
    uint32_t module = 0xA5A5A5A5u;
    uint16_t dialogId = 0xA5A5;
    uint16_t helpPanel = 0xA5A5;
    char tab[8];
    char procedure[32];
    Outputs() {
        std::memset(tab, 0x5A, sizeof tab);
        std::memset(procedure, 0x5A, sizeof procedure);
    }
    // The tab text is passed with its size, but the procedure's name has no length argument, so
    // its buffer must have room for the longest name: 23 characters and a terminator, within 32
    // bytes.
    uint32_t Ask() { return QueryDisplayTypePageData(&module, &dialogId, tab, sizeof tab, &helpPanel, procedure); }
    // Built with an explicit length, so the bytes after a terminator are compared as well.
    std::string Tab() const { return std::string(tab, sizeof tab); }
    std::string Procedure() const { return std::string(procedure, sizeof procedure); }
};

::testing::AssertionResult Untouched(const Outputs& out) {
    // A new set holds the same canaries, so any difference from it is a byte the query wrote.
    const Outputs fresh;
    if (out.module != fresh.module || out.dialogId != fresh.dialogId || out.helpPanel != fresh.helpPanel)
        return ::testing::AssertionFailure() << "a number was written";
    if (out.Tab() != fresh.Tab()) return ::testing::AssertionFailure() << "the tab text was written";
    if (out.Procedure() != fresh.Procedure()) return ::testing::AssertionFailure() << "the procedure was written";
    return ::testing::AssertionSuccess();
}

// The procedure's name with its terminator, the canaries after it.
std::string ProcedureBytes(const std::string& name) {
    // The name must be at most 31 characters, or the count of canaries below would wrap round.
    // "DIF_DisplayTypeDlgProc" has 22, which with the terminator makes 23 bytes and leaves 9
    // canaries.
    std::string bytes = name + std::string(1, '\0');
    return bytes + std::string(32 - bytes.size(), '\x5A');
}
// An empty text in the 8-byte tab buffer: one terminator and seven canaries, so clearing the whole
// buffer would fail the comparison.
std::string EmptyTab() { return std::string(1, '\0') + std::string(7, '\x5A'); }

TEST(DisplayTypePageData, TheMonitorListFormByteForByte) {
    for (uint32_t minor : {40u, 30u}) {
        SCOPED_TRACE(minor);
        ProfileMachineSetup setup;
        setup.minor = minor;
        setup.monitorDatabase = true;
        setup.adapterData = true;
        setup.knobs = ONE_DISPLAY;
        ProfileMachine machine(setup);
        // Shows that the database was read when the machine was made. Without monitors the query
        // would take the profile form, and the checks below would fail for the wrong reason.
        ASSERT_GT(Shared().MonitorCount, 0u);
        Outputs out;
        EXPECT_EQ(out.Ask(), 1u);
        // Only the dialog depends on the host's minor number; the help panel and the procedure are
        // the same for both.
        EXPECT_EQ(out.dialogId, minor == 40 ? 3250 : 3225);
        EXPECT_EQ(out.helpPanel, 30507);
        EXPECT_EQ(out.module, Process().ResourceModule);
        EXPECT_NE(out.module, 0u);
        EXPECT_TRUE(krldtest::SameBytes(out.Tab(), EmptyTab()));
        EXPECT_TRUE(krldtest::SameBytes(out.Procedure(), ProcedureBytes("DIF_DisplayTypeDlgProc")));
        EXPECT_TRUE(machine.Calls().empty()) << "the profile service is not loaded";
        EXPECT_EQ(Shared().DisplayTypePage.DisplayTypePageOpen, 0u) << "the page sets it, not the query";
    }
}

TEST(DisplayTypePageData, TheProfileFormByteForByte) {
    for (uint32_t minor : {40u, 30u}) {
        SCOPED_TRACE(minor);
        ProfileMachineSetup setup;
        setup.minor = minor;
        setup.knobs = ONE_DISPLAY;
        ProfileMachine machine(setup);
        // No database was written for this machine, and the empty monitor list is what sends the
        // query to the profile form.
        ASSERT_EQ(Shared().MonitorCount, 0u);
        Outputs out;
        EXPECT_EQ(out.Ask(), 1u);
        EXPECT_EQ(out.dialogId, minor == 40 ? 3100 : 3150);
        EXPECT_EQ(out.helpPanel, 9152);
        EXPECT_EQ(out.module, Process().ResourceModule);
        EXPECT_TRUE(krldtest::SameBytes(out.Tab(), EmptyTab()));
        EXPECT_TRUE(krldtest::SameBytes(out.Procedure(), ProcedureBytes("RAVQ_DisplayTypeDlgProc")));
        EXPECT_TRUE(ServiceLoaded()) << "the service stays for the page";
        // A successful profile query leaves the service loaded for the page to use. No page is
        // made here, so the test gives it back itself, before the next round starts.
        displaytype::ReleaseProfileService();
        EXPECT_FALSE(ServiceLoaded());
    }
}

// With the database empty the adapter is not asked: its query would search
// "DPATH" for the adapter data first. With a database and the modes still
// unknown it is asked, and the profile form follows its failure.
TEST(DisplayTypePageData, AnEmptyDatabaseTriesTheProfileFormWithoutAskingTheAdapter) {
    for (bool database : {false, true}) {
        SCOPED_TRACE(database ? "a database, no adapter modes" : "no database");
        ProfileMachineSetup setup;
        setup.monitorDatabase = database;
        setup.nevraluxLoaded = true;
        setup.knobs = ONE_DISPLAY;
        ProfileMachine machine(setup);
        ASSERT_EQ(Shared().AdapterModeCount, 0u) << "the adapter's modes are not known yet";
        ASSERT_EQ(Shared().MonitorCount != 0, database);
        // Cleared just before the query, so that the path searches made while the machine was set
        // up do not count as the query asking the adapter.
        host::FaultClear();
        Outputs out;
        EXPECT_EQ(out.Ask(), 1u);
        if (database) {
            EXPECT_GT(host::FaultCallCount(host::Role::PathSearch), 0u) << "the adapter was asked";
        } else {
            EXPECT_EQ(host::FaultCallCount(host::Role::PathSearch), 0u) << "the adapter was asked";
        }
        EXPECT_TRUE(krldtest::SameBytes(out.Procedure(), ProcedureBytes("RAVQ_DisplayTypeDlgProc")));
        displaytype::ReleaseProfileService();
    }
}

// Two outputs are aimed at the same bytes, and whichever is written later is what remains. Four
// overlapping pairs, one after another, fix the whole order: dialog id, help panel, module, tab
// text, procedure.
TEST(DisplayTypePageData, WritesInTheirOrder) {
    struct Form {
        bool monitorList;
        const char* procedure;
    };
    for (const Form& form : {Form{true, "DIF_DisplayTypeDlgProc"}, Form{false, "RAVQ_DisplayTypeDlgProc"}}) {
        SCOPED_TRACE(form.procedure);
        ProfileMachineSetup setup;
        setup.monitorDatabase = form.monitorList;
        setup.adapterData = form.monitorList;
        setup.knobs = ONE_DISPLAY;
        ProfileMachine machine(setup);
        alignas(4) uint8_t shared[32];
        uint32_t module = 0;
        uint16_t dialog = 0, help = 0;
        char tab[8], procedure[32];
        auto ask = [&](uint32_t* m, uint16_t* d, char* t, uint16_t* h, char* p) {
            // Refilled for each query, so that bytes left by the previous pair cannot satisfy the
            // next check.
            std::memset(shared, 0xEE, sizeof shared);
            EXPECT_EQ(QueryDisplayTypePageData(m, d, t, 8, h, p), 1u);
            // The profile form leaves the service loaded on success, so it is released after each
            // of the four queries.
            if (!form.monitorList) displaytype::ReleaseProfileService();
        };
        auto* asWord = reinterpret_cast<uint16_t*>(shared);
        auto* asModule = reinterpret_cast<uint32_t*>(shared);
        auto* asText = reinterpret_cast<char*>(shared);
        const uint16_t helpId = form.monitorList ? 30507 : 9152;
        // The help panel after the dialog id.
        ask(&module, asWord, tab, asWord, procedure);
        // Had the dialog id come later, the word would hold 3250 or 3100 instead of the help
        // panel's number.
        EXPECT_EQ(asWord[0], helpId);
        // The module after the help panel.
        ask(asModule, &dialog, tab, asWord, procedure);
        // The module covers four bytes and the help panel the first two of them, so a later help
        // panel would have replaced the module's low half.
        EXPECT_EQ(asModule[0], Process().ResourceModule);
        // The tab text after the module: its zero byte over the module's first.
        ask(asModule, &dialog, asText, &help, procedure);
        // The lowest byte comes first in memory, so the terminator clears just that one: a module
        // of 0x12345678 would read 0x12345600. The other three bytes also show that the empty text
        // writes nothing past its terminator.
        uint32_t expected = Process().ResourceModule & 0xFFFFFF00u;
        EXPECT_EQ(asModule[0], expected);
        // The procedure's name last.
        ask(&module, &dialog, asText, &help, asText);
        // A tab text written after the name would put its terminator on the first letter and leave
        // an empty string.
        EXPECT_EQ(std::string(asText), form.procedure);
    }
}

TEST(DisplayTypePageData, AnOpenMonitorListPageGivesNoOther) {
    ProfileMachineSetup setup;
    setup.monitorDatabase = true;
    setup.adapterData = true;
    setup.knobs = ONE_DISPLAY;
    ProfileMachine machine(setup);
    // Set by hand, with no page made: the query has to go by this shared flag alone.
    Shared().DisplayTypePage.DisplayTypePageOpen = 1;
    Outputs out;
    EXPECT_EQ(out.Ask(), 0u);
    EXPECT_TRUE(Untouched(out));
    EXPECT_TRUE(machine.Calls().empty()) << "no profile form instead";
    Shared().DisplayTypePage.DisplayTypePageOpen = 0;
}

// Every way to no page: 0, every output as it was, the service not left
// loaded, its calls stopping at the failure.
TEST(DisplayTypePageData, NoPageWritesNothingAndLeavesNoServiceLoaded) {
    struct Case {
        const char* name;
        bool basic;
        std::string knobs;
        std::vector<std::string> dataCalls;  // the service's calls of RAVQ_*
        bool faultResources = false;
    };
    // The expected lines carry field names in place of addresses, as Calls gives them. The cases
    // run in the order of the query's steps, so each later failure keeps the calls before it: "no
    // system data" ends after three, "no models" after four.
    const std::string install = "RAVQ_GetInstallData InstallBlockA InstallBlockB ProfileContext";
    const std::string profile = "RAVQ_GetProfileData ProfileContext ProfileBlockA ProfileBlockB DisplaySelection";
    const std::string system =
        "RAVQ_GetCurrentSystemData ProfileContext DisplayCount DisplayNumbers DisplayMonitorIds DisplayMonitorNames "
        "ProfileBlockA ProfileBlockB use=0";
    const std::string dif = "RAVQ_GetDIFData ProfileContext MonitorIds MonitorNames";
    const std::vector<Case> cases = {
        {"the basic display", true, ONE_DISPLAY, {}},
        {"an entry point missing", false, "missing RQUpdateListItem\n" + ONE_DISPLAY, {}},
        {"no install data", false, "install 0\n" + ONE_DISPLAY, {install}},
        {"no system data", false, "system 0\n" + ONE_DISPLAY, {install, profile, system}},
        {"no models", false, "dif 0\n" + ONE_DISPLAY, {install, profile, system, dif}},
        {"no resource module", false, ONE_DISPLAY, {install, profile, system, dif}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileMachineSetup setup;
        setup.basicDisplay = c.basic;
        setup.knobs = c.knobs;
        ProfileMachine machine(setup);
        // The profile form's module calls: RAVQPROF, its thirteen entry
        // points, then KRLDMRI.
        if (c.faultResources)
            host::FaultSet({host::Role::Modules, 15, host::FaultMode::Once, host::ERROR_MOD_NOT_FOUND});
        Outputs out;
        EXPECT_EQ(out.Ask(), 0u);
        // The load of RAVQPROF, thirteen entry points and the load of KRLDMRI make 1 + 13 + 1 = 15
        // module calls. A fault that struck shows that the query got as far as the resource
        // module.
        if (c.faultResources) {
            EXPECT_TRUE(host::FaultStruck());
        }
        host::FaultClear();
        EXPECT_TRUE(Untouched(out));
        EXPECT_FALSE(ServiceLoaded());
        EXPECT_EQ(Process().ProfileService, 0u);
        // A missing entry point is found before any data is asked for, so that case expects no
        // RAVQ_ call although the service was loaded.
        EXPECT_EQ(machine.Calls("RAVQ_"), c.dataCalls);
        if (c.basic) {
            EXPECT_TRUE(machine.Calls().empty());
        } else {
            ASSERT_FALSE(machine.Calls().empty());
            // The unload has to be the last line, so nothing is called in the service after it has
            // been let go.
            EXPECT_EQ(machine.Calls().back(), "unload");
        }
    }
}

// The monitor-list form without KRLDMRI: no page, nothing written.
TEST(DisplayTypePageData, TheMonitorListFormWithoutItsResourcesGivesZeroAndWritesNothing) {
    ProfileMachineSetup setup;
    setup.monitorDatabase = true;
    setup.adapterData = true;
    setup.knobs = ONE_DISPLAY;
    // The number of the call to fail is measured in a first, successful run, so the test does not
    // depend on how many module calls come before the resource load.
    uint32_t resourceLoad = 0;
    {
        // The query's last module call is the load of KRLDMRI.
        ProfileMachine machine(setup);
        host::FaultClear();
        Outputs out;
        ASSERT_EQ(out.Ask(), 1u);
        resourceLoad = host::FaultCallCount(host::Role::Modules);
        ASSERT_GT(resourceLoad, 0u);
    }
    // The same setup on a new machine makes the query repeat its module calls in the same order,
    // so the measured number lands on the same load. The first machine is gone by now, as its
    // block has ended.
    ProfileMachine machine(setup);
    ASSERT_GT(Shared().MonitorCount, 0u);
    host::FaultSet({host::Role::Modules, resourceLoad, host::FaultMode::Once, host::ERROR_MOD_NOT_FOUND});
    Outputs out;
    EXPECT_EQ(out.Ask(), 0u);
    EXPECT_TRUE(host::FaultStruck());
    host::FaultClear();
    EXPECT_TRUE(Untouched(out));
    EXPECT_TRUE(machine.Calls().empty()) << "the profile form is not tried";
}

}  // namespace
}  // namespace profiletest
