// The Screen page through the page harness, on machines of its own: the
// page data, the driver-list and basic-mode forms of the initialisation, the
// current and default resolution, the lists' notifications, Undo, Default
// and Alt+Backspace with the palette and its profile entry, the rebuild for
// another monitor, and what the destruction commits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/shared_data.h"
#include "pages/screen/screen_buffers.h"
#include "tests/pages/screen/screen_page_machine.h"

namespace screentest {
namespace {

using krldtest::PageHarness;

const uint32_t FLAG_ON = 1;
const uint32_t FLAG_OFF = 0;

// A resolution list item as string 1 of KRLDMRI formats it.
std::string Item(uint32_t w, uint32_t h, uint32_t c) {
    return std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(c) + " colours";
}
const std::vector<std::string> ALL_FOUR = {Item(640, 480, 256), Item(800, 600, 256), Item(1024, 768, 256),
                                           Item(1024, 768, 65536)};

DriverResolution Res(uint32_t w, uint32_t h, uint32_t c, uint8_t flags = RES_OFFERED) {
    return {w, h, c, 0, flags, {}};
}

::testing::AssertionResult DefaultIs(uint32_t w, uint32_t h, uint32_t c) {
    const std::optional<DriverResolution> now = DriverDefault();
    if (!now) return ::testing::AssertionFailure() << "the driver has no default resolution";
    if (now->Width == w && now->Height == h && now->Colors == c) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the driver's default is " << now->Width << " x " << now->Height << " x "
                                         << now->Colors;
}

// The configured entry "video.cfg" names as the current mode.
::testing::AssertionResult CommittedIs(const PageMachine& machine, uint16_t w, uint16_t h, uint32_t c,
                                       uint8_t refresh) {
    const std::optional<AdapterModeInfo> entry = CurrentEntry(ReadVideoCfg(machine.VideoCfgPath()));
    if (!entry) return ::testing::AssertionFailure() << "\"video.cfg\" names no current entry";
    if (entry->XResolution == w && entry->YResolution == h && entry->Colors == c && entry->VerticalRefresh == refresh)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"video.cfg\"'s current entry is " << entry->XResolution << " x "
                                         << entry->YResolution << " x " << entry->Colors << " at "
                                         << unsigned(entry->VerticalRefresh);
}

bool Shown(const PageHarness& page, uint16_t id) { return page.State(id).visible; }

void ExpectPageReleased() {
    EXPECT_EQ(Shared().ScreenPageWindow, 0u);
    EXPECT_EQ(Shared().ScreenPageOwner, -1);
    EXPECT_EQ(Shared().ScreenPage.ready, 0u);
    EXPECT_EQ(ScreenBuffers().resolutions, nullptr);
    EXPECT_EQ(ScreenBuffers().listToRecord, nullptr);
}

class ScreenPageTest : public ::testing::Test {
protected:
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
};

// ---- QueryScreenPageData ----

TEST_F(ScreenPageTest, PageDataNamesTheDialogTheHelpAndTheProcedure) {
    for (uint32_t minor : {30u, 40u}) {
        SCOPED_TRACE(minor);
        PageMachineSetup setup;
        setup.minor = minor;
        PageMachine machine(setup);
        PageHarness notebook;  // the notebook's thread has its anchor
        const PageData data = AskPageData(&FLAG_ON);
        EXPECT_EQ(data.result, 1u);
        EXPECT_EQ(data.dialogId, minor == 40 ? 1000 : 1050);
        EXPECT_EQ(data.helpPanel, 9150);
        EXPECT_EQ(data.procedure, "ScreenDlgProc");
        EXPECT_FALSE(data.tabText.empty());
        EXPECT_EQ(data.module, Process().ResourceModule);
        EXPECT_EQ(ScreenBuffers().notebookFlag, &FLAG_ON);
    }
}

// The outputs are written after the tab text, in the order 2, 5, 1, 6: an
// output that shares its bytes with the one before it overwrites it.
TEST_F(ScreenPageTest, PageDataWritesItsOutputsInOrder) {
    PageMachine machine;
    PageHarness notebook;
    struct Case {
        const char* name;
        int tab, dialog, help, module, procedure;  // offsets into one buffer; -1: an output of its own
        std::string expected;                      // the buffer's first bytes afterwards
    };
    alignas(4) uint8_t buffer[64];
    uint32_t moduleOwn = 0;
    uint16_t dialogOwn = 0, helpOwn = 0;
    char tabOwn[64] = "", procedureOwn[14] = "";
    auto bytes = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
    const uint16_t help = 9150;
    // Tab text, then the dialog id over its first two bytes, then the help
    // panel over those.
    {
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(QueryScreenPageData(&moduleOwn, reinterpret_cast<uint16_t*>(buffer), reinterpret_cast<char*>(buffer),
                                      sizeof buffer, reinterpret_cast<uint16_t*>(buffer), procedureOwn, &FLAG_ON),
                  1u);
        EXPECT_EQ(bytes(buffer, 2), bytes(&help, 2)) << "the help panel is written after the dialog id";
        char tab[64] = "";
        ASSERT_EQ(QueryScreenPageData(&moduleOwn, &dialogOwn, tab, sizeof tab, &helpOwn, procedureOwn, &FLAG_ON), 1u);
        ASSERT_GT(std::strlen(tab), 2u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + 2), std::string(tab + 2))
            << "the tab text is written before them";
    }
    // The help panel, then the module over it.
    {
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(QueryScreenPageData(reinterpret_cast<uint32_t*>(buffer), &dialogOwn, tabOwn, sizeof tabOwn,
                                      reinterpret_cast<uint16_t*>(buffer), procedureOwn, &FLAG_ON),
                  1u);
        uint32_t module = 0;
        std::memcpy(&module, buffer, 4);
        EXPECT_EQ(module, Process().ResourceModule) << "the module is written after the help panel";
    }
    // The module, then the procedure's name over it.
    {
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(QueryScreenPageData(reinterpret_cast<uint32_t*>(buffer), &dialogOwn, tabOwn, sizeof tabOwn, &helpOwn,
                                      reinterpret_cast<char*>(buffer), &FLAG_ON),
                  1u);
        EXPECT_EQ(bytes(buffer, 14), bytes("ScreenDlgProc", 14)) << "the procedure's name is written last";
    }
}

// A resource module that cannot be loaded, or a tab text that cannot be
// had, gives 0 and writes nothing; the caller's flag is taken all the same,
// first.
TEST_F(ScreenPageTest, PageDataWritesNothingWhenTheModuleOrTheTabTextFails) {
    struct Case {
        const char* name;
        host::Role role;
        host::Status error;
    };
    const std::vector<Case> cases = {
        {"the module does not load", host::Role::Modules, host::ERROR_MOD_NOT_FOUND},
        {"string 0 cannot be loaded", host::Role::Strings, host::ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine;
        PageHarness notebook;
        ScreenBuffers().notebookFlag = nullptr;
        uint32_t module = 0xA5A5A5A5u;
        uint16_t dialog = 0xA5A5, help = 0xA5A5;
        char tab[32], procedure[14];
        std::memset(tab, 0x5A, sizeof tab);
        std::memset(procedure, 0x5A, sizeof procedure);
        host::FaultSet({c.role, 1, host::FaultMode::Once, c.error});
        EXPECT_EQ(QueryScreenPageData(&module, &dialog, tab, sizeof tab, &help, procedure, &FLAG_ON), 0u);
        EXPECT_TRUE(host::FaultStruck());
        host::FaultClear();
        EXPECT_EQ(module, 0xA5A5A5A5u);
        EXPECT_EQ(dialog, 0xA5A5);
        EXPECT_EQ(help, 0xA5A5);
        EXPECT_EQ(std::string(tab, sizeof tab), std::string(sizeof tab, '\x5A'));
        EXPECT_EQ(std::string(procedure, sizeof procedure), std::string(sizeof procedure, '\x5A'));
        EXPECT_EQ(ScreenBuffers().notebookFlag, &FLAG_ON);
    }
}

// ---- The driver-list page ----

TEST_F(ScreenPageTest, DriverListPageShowsTheResolutionsAndCommitsUnchanged) {
    PageMachine machine;
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    EXPECT_FALSE(EndedWith(page).has_value());
    EXPECT_EQ(page.Items(1002), ALL_FOUR);
    EXPECT_EQ(page.State(1002).selection, 2) << "the current mode, entry 6";
    EXPECT_EQ(page.Items(1004), (std::vector<std::string>{"60", "70"})) << "Corvane 17 allows up to 72";
    EXPECT_EQ(page.State(1004).selection, 1) << "the configured 70";
    for (uint16_t id : {1003, 1004, 1005, 1010, 1011}) EXPECT_TRUE(Shown(page, id)) << id;
    EXPECT_EQ(page.State(1011).text, "Corvane 17");
    EXPECT_FALSE(Shown(page, 1001));
    EXPECT_FALSE(page.State(104).enabled) << "the driver has no capabilities";
    EXPECT_EQ(Shared().ScreenPageWindow, page.dialog());
    EXPECT_EQ(Shared().ScreenPageOwner, host::OwnRegistrySlot());
    EXPECT_EQ(Shared().ScreenPage.ready, 1u);
    page.Destroy();
    EXPECT_TRUE(CommittedIs(machine, 1024, 768, 256, 70));
    EXPECT_TRUE(DefaultIs(640, 480, 256)) << "the selection did not change: the driver's default stays";
    ExpectPageReleased();
}

// What the destruction commits, and the driver's default only when the
// selection changed.
TEST_F(ScreenPageTest, DestructionCommitsTheChosenModeAndTheDefaultOnlyWhenChanged) {
    struct Case {
        const char* name;
        int32_t resolution;  // position to select; -1 none
        int32_t refresh;     // position to select in 1004 afterwards; -1 none
        uint16_t w, h;
        uint32_t c;
        uint8_t rate;
        DriverResolution driverDefault;
    };
    const std::vector<Case> cases = {
        {"unchanged", -1, -1, 1024, 768, 256, 70, Res(640, 480, 256)},
        {"another refresh only", -1, 0, 1024, 768, 256, 60, Res(640, 480, 256)},
        {"800 x 600 at 72", 1, 1, 800, 600, 256, 72, Res(800, 600, 256)},
        {"the same mode chosen again", 2, 1, 1024, 768, 256, 70, Res(640, 480, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachine machine;
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, &FLAG_ON));
        if (c.resolution >= 0) {
            ASSERT_TRUE(page.SelectItem(1002, c.resolution));
        }
        if (c.refresh >= 0) {
            ASSERT_TRUE(page.SelectItem(1004, c.refresh));
        }
        EXPECT_EQ(Shown(page, 1001), c.resolution >= 0 || c.refresh >= 0) << "the change notice";
        page.Destroy();
        EXPECT_TRUE(CommittedIs(machine, c.w, c.h, c.c, c.rate));
        EXPECT_TRUE(DefaultIs(c.driverDefault.Width, c.driverDefault.Height, c.driverDefault.Colors));
        ExpectPageReleased();
    }
}

// The mended fault: a refresh that no adapter mode of the chosen resolution
// has (the default entry, 255; no refresh list, 0) commits a rate the
// adapter has for it, so the person keeps the resolution they chose.
TEST_F(ScreenPageTest, ClosingWithTheDefaultRefreshEntryKeepsTheChosenResolution) {
    struct Case {
        const char* name;
        bool monitors;            // a monitor database (else no refresh list: refreshChosen 0)
        uint32_t configuredRate;  // of the 1024 x 768 x 256 entry
        bool choose;              // 1024 x 768 chosen on the page (else it was current already)
        uint8_t rate;             // committed
        DriverResolution driverDefault;
    };
    const std::vector<Case> cases = {
        {"default entry, 255, chosen", true, 255, true, 60, Res(1024, 768, 256)},
        {"no refresh list, 0, chosen", false, 70, true, 70, Res(1024, 768, 256)},
        {"default entry, 255, current", true, 255, false, 60, Res(800, 600, 256)},
        {"no refresh list, 0, current", false, 70, false, 70, Res(800, 600, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachineSetup setup;
        setup.defaultResolution = Res(800, 600, 256);
        setup.configured[2].vertical = c.configuredRate;
        // A monitor that gives no rate at 1024 x 768: the reconciliation of
        // a configuration that needs rebuilding keeps 255 for it.
        if (c.configuredRate == 255) setup.monitorModes = {{640, 480, 72}, {800, 600, 72}, {1024, 768, 255}};
        setup.currentModeId = c.choose ? 3 : 6;  // 800 x 600, or 1024 x 768
        if (!c.monitors) setup.monitorDif.reset();
        PageMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, &FLAG_ON));
        ASSERT_EQ(page.State(1002).selection, c.choose ? 1 : 2);
        if (c.choose) {
            ASSERT_TRUE(page.SelectItem(1002, 2));  // 1024 x 768 x 256
        }
        if (c.monitors) {
            ASSERT_EQ(page.Items(1004).size(), 4u) << "the default entry and the adapter's 60, 70, 75";
            ASSERT_EQ(page.State(1004).selection, 0) << "the default entry";
        } else {
            ASSERT_FALSE(Shown(page, 1004));
        }
        page.Destroy();
        EXPECT_TRUE(CommittedIs(machine, 1024, 768, 256, c.rate));
        EXPECT_TRUE(DefaultIs(c.driverDefault.Width, c.driverDefault.Height, c.driverDefault.Colors));
    }
}

// ---- The basic display ----

// A driver of 640 x 480 in 16 colours only: one item from the device's own
// size, no refresh controls, Undo and Default on the palette alone, and
// nothing committed.
TEST_F(ScreenPageTest, BasicModePageShowsTheDeviceAndCommitsNothing) {
    PageMachineSetup setup;
    setup.minor = 30;
    setup.paletteAware = 1;
    setup.resolutions = {Res(640, 480, 16)};
    setup.defaultResolution = Res(640, 480, 16);
    setup.device = Res(800, 600, 16);  // the device's own size, not the driver's record
    PageMachine machine(setup);
    const std::optional<std::string> before = machine.VideoCfg();
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    EXPECT_FALSE(EndedWith(page).has_value());
    EXPECT_EQ(page.Items(1002), std::vector<std::string>{Item(800, 600, 16)});
    EXPECT_EQ(page.State(1002).selection, 0);
    for (uint16_t id : {1003, 1004, 1005, 1010, 1011}) EXPECT_FALSE(Shown(page, id)) << id;
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);

    ASSERT_TRUE(page.Click(103));
    EXPECT_FALSE(Shown(page, 1001)) << "no notice on a basic display";
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_OFF);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\0\0\0\0", 4));
    EXPECT_EQ(page.Items(1002), std::vector<std::string>{Item(800, 600, 16)});
    ASSERT_TRUE(page.Click(102));
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\1\0\0\0", 4));

    // Another monitor changes nothing here.
    ASSERT_TRUE(page.api()->PostMessage(page.dialog(), MSG_MONITOR_CHANGED, 0, 0));
    page.Pump();
    EXPECT_EQ(page.Items(1002), std::vector<std::string>{Item(800, 600, 16)});
    EXPECT_EQ(Shared().ScreenPage.ready, 1u);

    page.Destroy();
    EXPECT_EQ(machine.VideoCfg(), before) << "nothing is committed";
    EXPECT_TRUE(DefaultIs(640, 480, 16));
    ExpectPageReleased();
}

// ---- The current resolution ----

// CurrentModeId 255: the driver's default resolution is the current one
// and names the configured entry that becomes current; a driver that cannot
// tell its default leaves CurrentModeId alone, and the list selects the
// record the driver flags as its default.
TEST_F(ScreenPageTest, NoCurrentModeTakesTheDriversDefault) {
    struct Case {
        const char* name;
        bool driverAnswers;
        int32_t selection;
        uint16_t currentModeId;
    };
    const std::vector<Case> cases = {
        {"the driver tells its default", true, 1, 3},
        {"the driver does not tell it", false, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachineSetup setup;
        setup.defaultResolution = Res(800, 600, 256);
        setup.currentModeId.reset();
        PageMachine machine(setup);
        ASSERT_EQ(Shared().CurrentModeId, 255u);
        PageHarness page;
        const PageData data = AskPageData(&FLAG_ON);
        ASSERT_EQ(data.result, 1u);
        if (!c.driverAnswers) {
            // The driver's name, its header, its list, then its default.
            host::FaultSet({host::Role::DisplayDriver, 4, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
        }
        ASSERT_TRUE(page.Load(data.dialogId, ScreenDlgProc));
        EXPECT_EQ(host::FaultStruck(), !c.driverAnswers);
        host::FaultClear();
        EXPECT_FALSE(EndedWith(page).has_value());
        EXPECT_EQ(page.State(1002).selection, c.selection);
        EXPECT_EQ(Shared().CurrentModeId, c.currentModeId);
        EXPECT_STREQ(Shared().ScreenPage.currentText, Item(800, 600, 256).c_str());
    }
}

// A driver whose default resolution is not offered: no listed record is the
// default, and the dialog ends with 1, holding nothing.
TEST_F(ScreenPageTest, AListWithoutItsDefaultEndsTheDialog) {
    PageMachineSetup setup;
    setup.resolutions.push_back(Res(1280, 1024, 256, 0));  // not offered
    setup.defaultResolution = Res(1280, 1024, 256);
    PageMachine machine(setup);
    const std::optional<std::string> before = machine.VideoCfg();
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    EXPECT_EQ(EndedWith(page), std::optional<uint32_t>(1));
    ExpectPageReleased();
    page.Destroy();
    EXPECT_EQ(machine.VideoCfg(), before);
    EXPECT_TRUE(DefaultIs(1280, 1024, 256));
}

// Choosing again the resolution whose configured entry is current moves
// CurrentModeId to another entry of that resolution, or to 255 without one.
TEST_F(ScreenPageTest, ReselectingTheCurrentResolution) {
    struct Case {
        const char* name;
        bool secondEntry;
        uint16_t after;
    };
    const std::vector<Case> cases = {{"one entry", false, 255}, {"two entries", true, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachineSetup setup;
        if (c.secondEntry) {
            // The same size and colours in another pixel depth: another mode.
            setup.adapterModes.push_back({9, 1024, 768, 256, 16, 60});
            setup.configured.push_back({9, 1024, 768, 256, 16, 60});
        }
        PageMachine machine(setup);
        ASSERT_EQ(Shared().CurrentModeId, 6u);
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, &FLAG_ON));
        ASSERT_EQ(page.State(1002).selection, 2);
        ASSERT_TRUE(page.SelectItem(1002, 2));
        EXPECT_EQ(Shared().CurrentModeId, c.after);
    }
}

// A configured entry carries CurrentModeId in the low 16 bits of its ModeId:
// the page finds its text as current, and choosing its resolution again
// moves CurrentModeId away from it (255, there being no other entry).
TEST_F(ScreenPageTest, TheCurrentEntryIsFoundByTheLow16BitsOfItsModeId) {
    PageMachineSetup setup;
    // The adapter's first 1024 x 768 x 256 mode has bits above the low 16;
    // a configuration short of an entry is rebuilt from the adapter's modes
    // at the attach, the current mode carried over to that mode.
    setup.adapterModes[4].modeId = 0x10005;
    setup.configured.pop_back();
    PageMachine machine(setup);
    ASSERT_EQ(Shared().CurrentModeId, 5u);
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    ASSERT_FALSE(EndedWith(page).has_value());
    EXPECT_STREQ(Shared().ScreenPage.currentText, Item(1024, 768, 256).c_str());
    ASSERT_EQ(page.State(1002).selection, 2);
    ASSERT_TRUE(page.SelectItem(1002, 2));
    EXPECT_EQ(Shared().CurrentModeId, 255u);
}

// ---- Another monitor ----

// The Display type page stored a monitor without 1024 x 768: the list is
// built anew for it and the driver's default is selected.
TEST_F(ScreenPageTest, AnotherMonitorRebuildsTheLists) {
    PageMachine machine;
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    ASSERT_EQ(page.State(1002).selection, 2);
    // What the Display type page does: the new monitor into the
    // configuration, its pick recorded, then the message.
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    std::vector<MonitorData> monitors(Shared().MonitorCount + 1);
    ASSERT_EQ(GetAllMonitors(monitors.data()), 0u);
    uint32_t brenwick = 0;
    while (brenwick < Shared().MonitorCount && std::string(monitors[brenwick].OEMString) != "Brenwick 15") ++brenwick;
    ASSERT_LT(brenwick, Shared().MonitorCount);
    ASSERT_EQ(SetCurrentCfg(&adapter, &monitors[brenwick]), 0u);
    {
        MutexGuard guard;
        Shared().SelectedMonitorIndex = brenwick;
    }
    ASSERT_TRUE(page.api()->PostMessage(page.dialog(), MSG_MONITOR_CHANGED, 0, 0));
    page.Pump();
    EXPECT_EQ(page.Items(1002), std::vector<std::string>{Item(640, 480, 256)}) << "Brenwick 15: 640 x 480 at 60";
    EXPECT_EQ(page.State(1002).selection, 0);
    EXPECT_EQ(page.State(1011).text, "Brenwick 15");
    EXPECT_EQ(page.Items(1004), std::vector<std::string>{"60"});
    EXPECT_EQ(page.State(1004).selection, 0);
    EXPECT_EQ(Shared().ScreenPage.ready, 1u);
    page.Destroy();
    EXPECT_TRUE(CommittedIs(machine, 640, 480, 256, 60));
}

// The rebuild's refresh list picks its own rate; the one chosen before is
// selected again when the new list has it.
TEST_F(ScreenPageTest, TheRebuildKeepsTheRefreshChosenBefore) {
    PageMachine machine;
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    ASSERT_TRUE(page.SelectItem(1004, 0));  // 60 instead of the configured 70
    ASSERT_TRUE(page.api()->PostMessage(page.dialog(), MSG_MONITOR_CHANGED, 0, 0));
    page.Pump();
    EXPECT_EQ(page.Items(1004), (std::vector<std::string>{"60", "70"}));
    EXPECT_EQ(page.State(1004).selection, 0);
    EXPECT_EQ(page.State(1002).selection, 2);
    page.Destroy();
    EXPECT_TRUE(CommittedIs(machine, 1024, 768, 256, 60));
}

// ---- Undo, Default, the palette ----

TEST_F(ScreenPageTest, DefaultAndUndoWithThePaletteAndItsProfileEntry) {
    PageMachineSetup setup;
    setup.minor = 30;
    setup.paletteAware = 1;
    PageMachine machine(setup);
    ASSERT_EQ(Shared().PaletteAwareSupported, 1u);
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    EXPECT_TRUE(Shown(page, 1006));
    EXPECT_TRUE(page.State(1006).enabled);
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
    EXPECT_FALSE(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware").has_value());

    ASSERT_TRUE(page.Click(103));
    EXPECT_TRUE(Shown(page, 1001));
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_OFF);
    EXPECT_EQ(Process().QueryPaletteAware(), 0u);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\0\0\0\0", 4));
    EXPECT_EQ(page.State(1002).selection, 0) << "the driver's default, 640 x 480";
    EXPECT_EQ(page.Items(1004), (std::vector<std::string>{"60", "72"}));
    EXPECT_EQ(page.State(1004).selection, 0) << "the configured 60";

    ASSERT_TRUE(page.Click(102));
    EXPECT_FALSE(Shown(page, 1001));
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
    EXPECT_EQ(Process().QueryPaletteAware(), 1u);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\1\0\0\0", 4));
    EXPECT_EQ(page.State(1002).selection, 2);
    EXPECT_EQ(page.Items(1004), (std::vector<std::string>{"60", "70"}));
    EXPECT_EQ(page.State(1004).selection, 1);

    // A click on the box takes effect at once.
    ASSERT_TRUE(page.Click(1006));
    EXPECT_EQ(Process().QueryPaletteAware(), 0u);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\0\0\0\0", 4));
}

// Without the caller's flag the box is hidden; with a zero flag it is
// disabled and Default leaves the palette alone.
TEST_F(ScreenPageTest, ThePaletteBoxFollowsTheCallersFlag) {
    struct Case {
        const char* name;
        const uint32_t* flag;
        bool shown;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"no flag", nullptr, false, true},
        {"flag 0", &FLAG_OFF, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageMachineSetup setup;
        setup.minor = 30;
        setup.paletteAware = 1;
        PageMachine machine(setup);
        PageHarness page;
        ASSERT_TRUE(OpenPage(page, c.flag));
        EXPECT_EQ(Shown(page, 1006), c.shown);
        EXPECT_EQ(page.State(1006).enabled, c.enabled);
        ASSERT_TRUE(page.Click(103));
        EXPECT_EQ(Process().QueryPaletteAware(), 1u);
        EXPECT_FALSE(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware").has_value());
    }
}

// Alt+Backspace is Undo, and the focus goes to Undo.
TEST_F(ScreenPageTest, AltBackspaceActsAsUndo) {
    PageMachineSetup setup;
    setup.minor = 30;
    setup.paletteAware = 1;
    PageMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    ASSERT_TRUE(page.Click(103));
    ASSERT_EQ(page.State(1002).selection, 0);
    ASSERT_TRUE(page.api()->SetFocus(page.Control(1002)));
    ASSERT_TRUE(page.PressVirtualKey(KRLD_VK_BACKSPACE, KRLD_KEY_ALT));
    EXPECT_EQ(page.FocusId(), 102);
    EXPECT_FALSE(Shown(page, 1001));
    EXPECT_EQ(page.State(1002).selection, 2);
    EXPECT_EQ(page.State(1006).check, KRLD_CHECK_ON);
    EXPECT_EQ(page.ProfileValue("QW_Lanternfold:Options", "ZLTPaletteAware"), std::string("\1\0\0\0", 4));
    // Backspace alone is not Undo.
    ASSERT_TRUE(page.Click(103));
    ASSERT_TRUE(page.api()->SetFocus(page.Control(1002)));
    page.PressVirtualKey(KRLD_VK_BACKSPACE);
    EXPECT_EQ(page.State(1002).selection, 0);
}

// ---- One page per machine ----

// A second page while one is up ends with 1 and touches nothing of the
// first: its state, its buffers, its lists, its commit.
TEST_F(ScreenPageTest, ASecondPageInTheSameProcessIsRefused) {
    PageMachine machine;
    PageHarness first;
    ASSERT_TRUE(OpenPage(first, &FLAG_ON));
    ASSERT_TRUE(first.SelectItem(1002, 1));  // 800 x 600
    const uint8_t* resolutions = ScreenBuffers().resolutions;
    const int32_t* listToRecord = ScreenBuffers().listToRecord;
    const ScreenPageState stateBefore = Shared().ScreenPage;
    const uint16_t currentBefore = Shared().CurrentModeId;
    {
        PageHarness second;
        ASSERT_TRUE(OpenPage(second, &FLAG_ON));
        EXPECT_EQ(EndedWith(second), std::optional<uint32_t>(1));
        EXPECT_EQ(second.State(1002).count, 0);
        // Input to the refused page reaches none of the first's state.
        second.api()->ShowWindow(second.dialog(), 1);
        second.Click(103);
        second.api()->PostMessage(second.dialog(), MSG_MONITOR_CHANGED, 0, 0);
        second.Pump();
        second.Destroy();
    }
    EXPECT_EQ(Shared().ScreenPageWindow, first.dialog());
    EXPECT_EQ(Shared().ScreenPageOwner, host::OwnRegistrySlot());
    EXPECT_EQ(ScreenBuffers().resolutions, resolutions);
    EXPECT_EQ(ScreenBuffers().listToRecord, listToRecord);
    EXPECT_EQ(std::memcmp(&Shared().ScreenPage, &stateBefore, sizeof stateBefore), 0);
    EXPECT_EQ(Shared().CurrentModeId, currentBefore);
    EXPECT_TRUE(CommittedIs(machine, 1024, 768, 256, 70)) << "nothing committed by the second";
    EXPECT_EQ(first.Items(1002), ALL_FOUR);
    EXPECT_EQ(first.State(1002).selection, 1);
    first.Destroy();
    EXPECT_TRUE(CommittedIs(machine, 800, 600, 256, 60));
    EXPECT_TRUE(DefaultIs(800, 600, 256));
    ExpectPageReleased();
    // And the page is free for the next.
    PageHarness next;
    ASSERT_TRUE(OpenPage(next, &FLAG_ON));
    EXPECT_EQ(Shared().ScreenPageWindow, next.dialog());
}

// ---- The capabilities window ----

const char CAPABILITIES_TOML[] =
    "\n[[display.capabilities]]\nname = \"Hardware pointer\"\ntype = \"onoff\"\ncurrent = true\ndefault = true\n";

// What the window that closes the notebook saw when it destroyed the page.
struct CloseSeen {
    KrldWindow page = 0;
    bool destroyed = false;
    bool buffersThen = false;
    int32_t ownerThen = -2;
};
CloseSeen closeSeen;

// Stands for the notebook closing from within the capabilities window's
// loop: destroys the page when its message comes.
KrldResult ClosingNotebookProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_USER + 1) {
        closeSeen.destroyed = QueryWindowSystem()->DestroyWindow(closeSeen.page) != 0;
        closeSeen.buffersThen = ScreenBuffers().capabilities != nullptr;
        closeSeen.ownerThen = Shared().ScreenPageOwner;
        return 0;
    }
    return QueryWindowSystem()->DefaultWindowProc(window, message, first, second);
}

// Command 104 opens the window; the notebook destroyed meanwhile commits the
// page and closes the window, whose buffers go only after its loop, and the
// page is free again after that.
TEST_F(ScreenPageTest, ThePageDestroyedWhileItsCapabilitiesWindowIsOpen) {
    PageMachineSetup setup;
    setup.extraToml = CAPABILITIES_TOML;
    PageMachine machine(setup);
    PageHarness page;
    ASSERT_TRUE(OpenPage(page, &FLAG_ON));
    ASSERT_TRUE(page.State(104).enabled);
    ASSERT_TRUE(page.SelectItem(1002, 1));  // 800 x 600
    const KrldWindowSystemApi* api = page.api();
    const KrldAnchor anchor = api->QueryThreadAnchor();
    ASSERT_TRUE(api->RegisterClass(anchor, "screen-test.closer", ClosingNotebookProc, 0, 0));
    const KrldWindow closer =
        api->CreateWindow(KRLD_DESKTOP, "screen-test.closer", "", 0, 0, 0, 0, 0, 0, KRLD_TOP, 0, nullptr);
    ASSERT_NE(closer, 0u);
    closeSeen = CloseSeen{};
    closeSeen.page = page.dialog();
    // The click runs command 104, whose loop then gets the close.
    ASSERT_TRUE(api->InputClick(page.Control(104)));
    ASSERT_TRUE(api->PostMessage(closer, KRLD_MSG_USER + 1, 0, 0));
    page.Pump();
    EXPECT_TRUE(closeSeen.destroyed);
    EXPECT_TRUE(closeSeen.buffersThen) << "released under the open window";
    EXPECT_EQ(closeSeen.ownerThen, host::OwnRegistrySlot()) << "the page was given up while the window was open";
    EXPECT_EQ(Shared().ScreenPage.capabilitiesWindow, 0u);
    EXPECT_EQ(ScreenBuffers().capabilities, nullptr);
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 0u);
    EXPECT_EQ(Shared().ScreenPageWindow, 0u);
    EXPECT_EQ(Shared().ScreenPageOwner, -1);
    EXPECT_TRUE(CommittedIs(machine, 800, 600, 256, 60));
    api->DestroyWindow(closer);
    PageHarness next;
    ASSERT_TRUE(OpenPage(next, &FLAG_ON));
    EXPECT_EQ(Shared().ScreenPageWindow, next.dialog());
}

}  // namespace
}  // namespace screentest
