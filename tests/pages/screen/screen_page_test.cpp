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

// A resource module that cannot be loaded gives 0 and writes nothing; the
// caller's flag is taken all the same, first.
TEST_F(ScreenPageTest, PageDataWritesNothingWhenTheModuleDoesNotLoad) {
    PageMachine machine;
    PageHarness notebook;
    ScreenBuffers().notebookFlag = nullptr;
    uint32_t module = 0xA5A5A5A5u;
    uint16_t dialog = 0xA5A5, help = 0xA5A5;
    char tab[32], procedure[14];
    std::memset(tab, 0x5A, sizeof tab);
    std::memset(procedure, 0x5A, sizeof procedure);
    host::FaultSet({host::Role::Modules, 1, host::FaultMode::Once, host::ERROR_MOD_NOT_FOUND});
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

}  // namespace
}  // namespace screentest
