// The driver capabilities window on machines of their own, whose display
// driver lists capabilities: the list asked for and grown to the driver's
// count, the buffers of each record and the stop at a failed allocation, the
// window's notebook of pages with their status lines, size and place, each
// page driven through the input path (on/off, number, text; Undo, Default,
// the notice, Help), the release of the buffers when the Screen page goes
// while the window is open, and every host role failed in turn.
//
// The window runs its own loop on the calling thread, as it does inside the
// Screen page's command. A test acts inside that loop through a script: a
// message posted to a window of the test's own before the window opens,
// whose handler reads and drives the window, then closes it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/screen_buffers.h"
#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::PageHarness;

constexpr uint32_t RECORD = sizeof(DriverCapability);
constexpr uint32_t SCRIPT_MESSAGE = KRLD_MSG_USER + 0x200;

const KrldWindowSystemApi* Api() { return QueryWindowSystem(); }

// ---- Machines ----

std::string CapabilitiesToml(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += "\n[[display.capabilities]]\n" + entry;
    return text;
}

std::string HostToml(const std::vector<std::string>& entries, const std::string& device, int minor) {
    return "[host]\nmajor = 20\nminor = " + std::to_string(minor) + "\n\n[modules]\npath = [\"mods\", \"" +
           krldtest::ModuleDirectory() + "\"]\n\n[display]\ndriver = \"PRISMWELL\"\ndevice = " + device + "\n" +
           CapabilitiesToml(entries);
}

const char* const DEVICE_1024 = "{ width = 1024, height = 768, colors = 256 }";

const char* const HELP_LIBRARY = R"([panels."201"]
title = "Hardware pointer"
text = "Draws the pointer in the adapter."

[panels."202"]
title = "Refresh"
text = "The rate at which the screen is redrawn."
)";

std::string OnOff(const std::string& name, bool current, const std::string& extra = "") {
    return "name = \"" + name + "\"\ntype = \"onoff\"\ncurrent = " + (current ? "true" : "false") + "\n" + extra;
}

// A machine with the capabilities given, a help library CAPS.HLP in its
// module directory, attached so the page's state and KRLDMRI are there.
class CapsMachine {
public:
    explicit CapsMachine(const std::vector<std::string>& entries, const std::string& device = DEVICE_1024,
                         const std::string& resourceEdit = "", int minor = 40)
        : machine_(HostToml(entries, device, minor), krldtest::TestMachine::Description::AsWritten) {
        krldtest::MakeDirectory(machine_ / "mods");
        machine_.Write("mods/CAPS.HLP", HELP_LIBRARY);
        if (!resourceEdit.empty()) {
            // A KRLDMRI of the machine's own, found before the build's.
            std::string res = *krldtest::ReadFile(krldtest::ModuleDirectory() + "/KRLDMRI.res");
            const size_t at = res.find(resourceEdit);
            EXPECT_NE(at, std::string::npos);
            res.erase(at, resourceEdit.size());
            machine_.Write("mods/KRLDMRI.res", res);
        }
        std::string message;
        EXPECT_EQ(machine_.Attach(&message), 0u) << message;
    }
    // What a test left is released while the machine is still attached.
    ~CapsMachine() {
        host::FaultClear();
        if (machine_.attached()) ReleaseCapabilityBuffers();
    }
    CapsMachine(const CapsMachine&) = delete;
    CapsMachine& operator=(const CapsMachine&) = delete;
    krldtest::TestMachine& machine() { return machine_; }

private:
    krldtest::TestMachine machine_;
};

// ---- Reading and driving windows ----

KrldWindow ControlOf(KrldWindow dialog, uint16_t id) { return Api()->WindowFromId(dialog, id); }

KrldWindowState StateOf(KrldWindow window) {
    KrldWindowState state{};
    EXPECT_TRUE(Api()->QueryWindowState(window, &state)) << "window " << window;
    return state;
}

std::vector<std::string> Items(KrldWindow list) {
    std::vector<std::string> items;
    const auto count = static_cast<int32_t>(Api()->SendMessage(list, KRLD_LM_QUERY_COUNT, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
        char text[600] = "";
        Api()->SendMessage(list, KRLD_LM_QUERY_ITEM_TEXT, static_cast<uint32_t>(i) | (600u << 16),
                           reinterpret_cast<KrldParam>(text));
        items.emplace_back(text);
    }
    return items;
}

int32_t Selection(KrldWindow list) {
    return static_cast<int32_t>(static_cast<intptr_t>(Api()->SendMessage(list, KRLD_LM_QUERY_SELECTION, 0, 0)));
}

uint32_t Check(KrldWindow box) { return static_cast<uint32_t>(Api()->SendMessage(box, KRLD_BM_QUERY_CHECK, 0, 0)); }

void PumpAll() {
    const KrldAnchor anchor = Api()->QueryThreadAnchor();
    while (Api()->PumpMessages(anchor, 0) != 0) {
    }
}

bool ClickControl(KrldWindow control) {
    const bool posted = Api()->InputClick(control) != 0;
    PumpAll();
    return posted;
}

bool SelectControlItem(KrldWindow list, int32_t position) {
    const bool posted = Api()->InputSelectItem(list, position) != 0;
    PumpAll();
    return posted;
}

// The window as a test sees it from inside its loop.
struct OpenWindow {
    KrldWindow frame = 0;
    KrldWindow client = 0;
    KrldWindow notebook = 0;
    struct Page {
        KrldWindow dialog;
        std::string status;
    };
    std::vector<Page> pages;

    static OpenWindow Find() {
        OpenWindow window;
        window.frame = Shared().ScreenPage.capabilitiesWindow;
        if (window.frame == 0) return window;
        window.client = Api()->QueryWindow(window.frame, KRLD_QW_FRAME_CLIENT);
        window.notebook = Api()->WindowFromId(window.client, ID_CAPABILITY_NOTEBOOK);
        for (uint32_t i = 0;; ++i) {
            const auto pageId = static_cast<uint32_t>(Api()->SendMessage(window.notebook, KRLD_NB_QUERY_PAGE, i, 0));
            if (pageId == 0) break;
            KrldNotebookPage info{};
            Api()->SendMessage(window.notebook, KRLD_NB_QUERY_PAGE_INFO, pageId, reinterpret_cast<KrldParam>(&info));
            window.pages.push_back({info.window, info.status});
        }
        return window;
    }
    // The page on top, as a person turns to it.
    KrldWindow TurnTo(size_t index) const {
        const auto pageId = static_cast<uint32_t>(Api()->SendMessage(notebook, KRLD_NB_QUERY_PAGE, index, 0));
        Api()->SendMessage(notebook, KRLD_NB_TURN_TO_PAGE, pageId, 0);
        return pages.at(index).dialog;
    }
};

// Runs a body inside the capabilities window's loop, then (unless told not
// to) closes the window with the title bar's close. A window class of the
// test's own carries the script message.
enum class ThenClose { Yes, No };

struct PendingScript {
    std::function<void()> body;
    ThenClose close = ThenClose::Yes;
};
PendingScript* g_script = nullptr;

KrldResult ScriptProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == SCRIPT_MESSAGE && g_script != nullptr) {
        const PendingScript script = *g_script;
        g_script = nullptr;
        script.body();
        const KrldWindow frame = Shared().ScreenPage.capabilitiesWindow;
        if (script.close == ThenClose::Yes && frame != 0) Api()->InputClose(frame);
        return 0;
    }
    return Api()->DefaultWindowProc(window, message, first, second);
}

class Script {
public:
    explicit Script(std::function<void()> body, ThenClose close = ThenClose::Yes) : script_{std::move(body), close} {
        const KrldAnchor anchor = Api()->QueryThreadAnchor();
        EXPECT_TRUE(Api()->RegisterClass(anchor, "CapsTestScript", ScriptProc, 0, 0));
        window_ = Api()->CreateWindow(KRLD_DESKTOP, "CapsTestScript", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 0, nullptr);
        EXPECT_NE(window_, 0u);
    }
    ~Script() {
        if (g_script == &script_) g_script = nullptr;
        Api()->DestroyWindow(window_);
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    // Posted now, handled by the next loop of this thread: post it just
    // before the window opens.
    void Post() {
        g_script = &script_;
        EXPECT_TRUE(Api()->PostMessage(window_, SCRIPT_MESSAGE, 0, 0));
        // A second copy, which finds the script gone, for a run whose
        // dispatch of the first fails by a fault.
        EXPECT_TRUE(Api()->PostMessage(window_, SCRIPT_MESSAGE, 0, 0));
    }
    bool ran() const { return g_script != &script_; }

private:
    PendingScript script_;
    KrldWindow window_ = 0;
};

void OpenWithScript(const std::function<void()>& body) {
    Script script(body);
    script.Post();
    OpenCapabilitiesWindow();
    EXPECT_TRUE(script.ran()) << "the window's loop never ran";
}

std::vector<host::DriverEscapeRecord> EscapesOf(uint32_t code) {
    std::vector<host::DriverEscapeRecord> escapes;
    for (const host::DriverEscapeRecord& escape : host::DriverEscapeLog()) {
        if (escape.code == code) escapes.push_back(escape);
    }
    return escapes;
}

std::string NameIn(const host::DriverEscapeRecord& escape) {
    if (escape.input.size() != RECORD) return "";
    DriverCapability record{};
    std::memcpy(&record, escape.input.data(), RECORD);
    return record.Name;
}

std::vector<uint8_t> Word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Whether a 16:16 handle still maps size bytes.
bool Maps(uint32_t handle, uint32_t size) {
    void* flat = nullptr;
    return handle != 0 && host::FlatFrom16Bit(handle, size, &flat) == host::NO_ERROR && flat != nullptr;
}

// Top-level windows of the process other than the test's own (frames, help
// instances, dialogs).
std::vector<KrldWindowState> TopLevelWindows(KrldWindow except = 0) {
    std::vector<KrldWindowState> windows;
    for (uint32_t i = 0;; ++i) {
        const KrldWindow window = Api()->QueryChild(KRLD_DESKTOP, i);
        if (window == 0) break;
        if (window == except) continue;
        windows.push_back(StateOf(window));
    }
    return windows;
}

class CapabilitiesTest : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }
};

// ---- The list and its buffers ----

TEST_F(CapabilitiesTest, TwelveCapabilitiesGrowTheListToExactlyTwelve) {
    std::vector<std::string> entries;
    for (int i = 1; i <= 12; ++i) entries.push_back(OnOff("Switch " + std::to_string(i), i % 2 == 0));
    CapsMachine machine(entries);
    PageHarness harness;
    ASSERT_TRUE(harness.ready());

    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 12u);
    const std::vector<host::DriverEscapeRecord> lists = EscapesOf(ESC_LIST_CAPABILITIES);
    ASSERT_EQ(lists.size(), 2u) << "asked once with room for 10, once more with room for all";
    EXPECT_EQ(lists[0].outputRoom, 4u + 10 * RECORD);
    EXPECT_EQ(lists[0].outputWritten, 4u + 10 * RECORD) << "ten of twelve fit";
    EXPECT_EQ(lists[1].outputRoom, 4u + 12 * RECORD) << "exactly the driver's count";
    EXPECT_EQ(lists[1].outputWritten, 4u + 12 * RECORD);
    const std::vector<host::DriverEscapeRecord> fills = EscapesOf(ESC_FILL_CAPABILITY);
    ASSERT_EQ(fills.size(), 12u);
    for (size_t i = 0; i < fills.size(); ++i) {
        EXPECT_EQ(NameIn(fills[i]), "Switch " + std::to_string(i + 1)) << "in the driver's order";
        EXPECT_EQ(fills[i].result, 1);
        DriverCapability sent{};
        std::memcpy(&sent, fills[i].input.data(), RECORD);
        EXPECT_EQ(sent.Choices, 0u) << "no choices for on/off";
        EXPECT_TRUE(Maps(sent.CurrentValue, 4));
        EXPECT_TRUE(Maps(sent.DefaultValue, 4));
    }
    ReleaseCapabilityBuffers();
    DriverCapability last{};
    std::memcpy(&last, fills.back().input.data(), RECORD);
    EXPECT_FALSE(Maps(last.CurrentValue, 4)) << "released";
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 0u);
}

TEST_F(CapabilitiesTest, ADriverWithoutCapabilitiesGivesNone) {
    CapsMachine machine({});
    PageHarness harness;
    EXPECT_EQ(QueryDriverCapabilities(), 0u);
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 0u);
    EXPECT_EQ(EscapesOf(ESC_LIST_CAPABILITIES).size(), 1u);
    EXPECT_TRUE(EscapesOf(ESC_FILL_CAPABILITY).empty());
}

// Private memory calls of the walk over on/off, number, on/off: the block
// (1); record 1's current and default (2, 3); record 2's choices, current,
// default (4, 5, 6); record 3's current and default (7, 8).
TEST_F(CapabilitiesTest, AFailedAllocationStopsTheWalk) {
    const std::vector<std::string> entries = {
        OnOff("First", true),
        "name = \"Second\"\ntype = \"number\"\nchoices = [60, 70]\ncurrent = 60\n",
        OnOff("Third", false),
    };
    struct Case {
        uint32_t failingCall;
        std::vector<std::string> filled;  // 40011 sent for these, in order
        const char* why;
    };
    const std::vector<Case> cases = {
        {2, {}, "the first record's current value: none is filled"},
        {4, {"First"}, "the second record's choices: the walk stops there"},
        {6, {"First"}, "the second record's default: what it got is given back"},
        {8, {"First", "Second"}, "the last record's default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CapsMachine machine(entries);
        PageHarness harness;
        host::FaultSet(
            {host::Role::PrivateMemory, c.failingCall, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
        ASSERT_EQ(QueryDriverCapabilities(), 1u) << "the driver answered; records were dropped";
        host::FaultClear();
        std::vector<std::string> filled;
        for (const host::DriverEscapeRecord& fill : EscapesOf(ESC_FILL_CAPABILITY)) filled.push_back(NameIn(fill));
        EXPECT_EQ(filled, c.filled);
        // Only the filled capabilities get pages.
        std::vector<std::string> shown;
        OpenWithScript([&] {
            for (const OpenWindow::Page& page : OpenWindow::Find().pages) {
                const KrldWindow name = ControlOf(page.dialog, ID_CAPABILITY_NAME);
                const KrldWindow box = ControlOf(page.dialog, ID_CAPABILITY_ONOFF);
                shown.push_back(StateOf(box).visible ? StateOf(box).text : StateOf(name).text);
            }
        });
        EXPECT_EQ(shown, c.filled);
        ReleaseCapabilityBuffers();
    }
}

// ---- Pages ----

TEST_F(CapabilitiesTest, ANumberPageListsItsChoicesWithTheCurrentOneSelected) {
    CapsMachine machine(
        {"name = \"Refresh\"\ntype = \"number\"\nchoices = [60, 70, 75]\ncurrent = 70\n"
         "default = 60\nnotice = true\n"});
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    host::DriverEscapeLogClear();
    OpenWithScript([&] {
        // The page's own selection of the current choice is heard like a
        // person's: the value it has is sent once, without the notice.
        const std::vector<host::DriverEscapeRecord> opening = EscapesOf(ESC_APPLY_CAPABILITY);
        ASSERT_EQ(opening.size(), 1u);
        EXPECT_EQ(opening[0].value, Word(70));
        const OpenWindow window = OpenWindow::Find();
        ASSERT_EQ(window.pages.size(), 1u);
        const KrldWindow page = window.pages[0].dialog;
        EXPECT_EQ(std::string(StateOf(ControlOf(page, ID_CAPABILITY_NAME)).text), "Refresh");
        EXPECT_FALSE(StateOf(ControlOf(page, ID_CAPABILITY_ONOFF)).visible);
        const KrldWindow list = ControlOf(page, ID_CAPABILITY_CHOICES);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"60", "70", "75"}));
        EXPECT_EQ(Selection(list), 1);
        EXPECT_FALSE(StateOf(ControlOf(page, ID_CAPABILITY_NOTICE)).visible) << "opening is no change";

        host::DriverEscapeLogClear();
        ASSERT_TRUE(SelectControlItem(list, 2));
        const std::vector<host::DriverEscapeRecord> applied = EscapesOf(ESC_APPLY_CAPABILITY);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].value, Word(75));
        EXPECT_EQ(applied[0].result, 1);
        EXPECT_TRUE(StateOf(ControlOf(page, ID_CAPABILITY_NOTICE)).visible);
    });
}

TEST_F(CapabilitiesTest, ATextChoiceMayFillItsWholeValueSize) {
    // "1234567" and its terminator are the whole 8 bytes.
    CapsMachine machine(
        {"name = \"Font\"\ntype = \"text\"\nsize = 8\nchoices = [\"Fine\", \"1234567\"]\n"
         "current = \"1234567\"\n"});
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenWithScript([&] {
        const KrldWindow page = OpenWindow::Find().pages.at(0).dialog;
        const KrldWindow list = ControlOf(page, ID_CAPABILITY_CHOICES);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"Fine", "1234567"}));
        EXPECT_EQ(Selection(list), 1) << "equal over the whole value size";

        ASSERT_TRUE(SelectControlItem(list, 0));
        host::DriverEscapeLogClear();
        ASSERT_TRUE(SelectControlItem(list, 1));
        const std::vector<host::DriverEscapeRecord> applied = EscapesOf(ESC_APPLY_CAPABILITY);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].value, (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', 0}));
        EXPECT_EQ(applied[0].result, 1) << "the driver takes it";
    });
}

TEST_F(CapabilitiesTest, StatusLinesCountEveryCapabilityOfTheDriver) {
    CapsMachine machine({OnOff("One", true), OnOff("Two", true), OnOff("Three", false)});
    PageHarness harness;
    // Display driver calls: the space (1), its device (2), the list (3), the
    // fills of One (4) and Two (5).
    host::FaultSet({host::Role::DisplayDriver, 5, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    host::FaultClear();
    const std::vector<host::DriverEscapeRecord> fills = EscapesOf(ESC_FILL_CAPABILITY);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[1].result, -1);
    DriverCapability two{};
    std::memcpy(&two, fills[1].input.data(), RECORD);
    EXPECT_FALSE(Maps(two.CurrentValue, 4)) << "a failed fill gives its buffers back";
    EXPECT_FALSE(Maps(two.DefaultValue, 4));
    OpenWithScript([&] {
        const OpenWindow window = OpenWindow::Find();
        ASSERT_EQ(window.pages.size(), 2u) << "Two's fill failed: no page";
        EXPECT_EQ(window.pages[0].status, "Page 1 of 3");
        EXPECT_EQ(window.pages[1].status, "Page 3 of 3");
        EXPECT_EQ(std::string(StateOf(ControlOf(window.pages[1].dialog, ID_CAPABILITY_ONOFF)).text), "Three");
    });
}

TEST_F(CapabilitiesTest, WithoutString7ThePagesHaveNoStatusLine) {
    CapsMachine machine({OnOff("One", true)}, DEVICE_1024, "\"7\" = \"Page %0 of %1\"");
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenWithScript([&] {
        const OpenWindow window = OpenWindow::Find();
        ASSERT_EQ(window.pages.size(), 1u);
        EXPECT_EQ(window.pages[0].status, "");
    });
}

TEST_F(CapabilitiesTest, DefaultIsSentEvenWhenItEqualsTheCurrentValue) {
    CapsMachine machine({OnOff("Pointer", true, "default = true\nnotice = true\n")});
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenWithScript([&] {
        const KrldWindow page = OpenWindow::Find().pages.at(0).dialog;
        host::DriverEscapeLogClear();
        ASSERT_TRUE(ClickControl(ControlOf(page, ID_CAPABILITY_DEFAULT)));
        const std::vector<host::DriverEscapeRecord> applied = EscapesOf(ESC_APPLY_CAPABILITY);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].value, Word(1));
        EXPECT_EQ(Check(ControlOf(page, ID_CAPABILITY_ONOFF)), KRLD_CHECK_ON);
        EXPECT_TRUE(StateOf(ControlOf(page, ID_CAPABILITY_NOTICE)).visible) << "Default shows the notice";
        EXPECT_TRUE(StateOf(page).visible) << "a command never dismisses the page";
    });
}

TEST_F(CapabilitiesTest, WithoutADefaultTheButtonGivesItsPlaceToTheNote) {
    CapsMachine machine({OnOff("Pointer", true)});
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenWithScript([&] {
        const KrldWindow page = OpenWindow::Find().pages.at(0).dialog;
        const KrldWindowState button = StateOf(ControlOf(page, ID_CAPABILITY_DEFAULT));
        EXPECT_FALSE(button.visible);
        EXPECT_FALSE(button.enabled);
        const KrldWindowState note = StateOf(ControlOf(page, ID_CAPABILITY_SENT_AT_ONCE));
        EXPECT_EQ(note.rect.left, button.rect.left);
        EXPECT_EQ(note.rect.bottom, button.rect.bottom);
        EXPECT_FALSE(StateOf(ControlOf(page, ID_CAPABILITY_CHOICES)).visible);
    });
}

// Undo goes back to the value the window opened with; only a capability
// with a help panel has that copy, the others send their value again.
TEST_F(CapabilitiesTest, UndoGoesBackToTheValueAtOpening) {
    struct Case {
        std::string extra;
        bool notice;
        uint32_t afterUndo;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"help_library = \"CAPS.HLP\"\nhelp_panel = 201\nnotice = true\n", true, 0, "copy kept, notice shown"},
        {"help_library = \"CAPS.HLP\"\nhelp_panel = 201\n", false, 0, "copy kept, no notice flag"},
        {"notice = true\n", true, 1, "no help panel: no copy, the value is sent again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CapsMachine machine({OnOff("Pointer", false, c.extra)});
        PageHarness harness;
        ASSERT_EQ(QueryDriverCapabilities(), 1u);
        OpenWithScript([&] {
            const KrldWindow page = OpenWindow::Find().pages.at(0).dialog;
            const KrldWindow box = ControlOf(page, ID_CAPABILITY_ONOFF);
            const KrldWindow notice = ControlOf(page, ID_CAPABILITY_NOTICE);
            EXPECT_EQ(Check(box), KRLD_CHECK_OFF);
            host::DriverEscapeLogClear();
            ASSERT_TRUE(ClickControl(box));
            EXPECT_EQ(StateOf(notice).visible, c.notice);
            ASSERT_TRUE(ClickControl(ControlOf(page, ID_CAPABILITY_UNDO)));
            EXPECT_FALSE(StateOf(notice).visible);
            EXPECT_EQ(Check(box), c.afterUndo);
            const std::vector<host::DriverEscapeRecord> applied = EscapesOf(ESC_APPLY_CAPABILITY);
            ASSERT_EQ(applied.size(), 2u);
            EXPECT_EQ(applied[0].value, Word(1)) << "the click";
            EXPECT_EQ(applied[1].value, Word(c.afterUndo)) << "Undo";
        });
    }
}

TEST_F(CapabilitiesTest, HelpShowsTheCapabilitysPanel) {
    CapsMachine machine(
        {OnOff("Pointer", true, "help_library = \"CAPS.HLP\"\nhelp_panel = 201\n"), OnOff("Plain", true)});
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenWithScript([&] {
        const OpenWindow window = OpenWindow::Find();
        ASSERT_EQ(window.pages.size(), 2u);
        const KrldWindow withHelp = window.TurnTo(0);
        EXPECT_TRUE(StateOf(ControlOf(withHelp, ID_CAPABILITY_HELP)).enabled);
        ASSERT_TRUE(ClickControl(ControlOf(withHelp, ID_CAPABILITY_HELP)));
        const std::vector<KrldHelpDisplayRecord> shown = harness.HelpDisplays();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].panel, 201u);
        EXPECT_STREQ(shown[0].title, "Hardware pointer");
        EXPECT_STREQ(shown[0].windowTitle, "Pointer") << "the capability's name titles its help";
        EXPECT_STREQ(shown[0].library, "CAPS.HLP");
        EXPECT_TRUE(StateOf(withHelp).visible) << "Help never dismisses the page";
        // F1 on the page asks for the same panel.
        Api()->SetFocus(ControlOf(withHelp, ID_CAPABILITY_ONOFF));
        ASSERT_TRUE(Api()->InputKey(KRLD_KEY_VIRTUAL, 0, KRLD_VK_F1));
        PumpAll();
        ASSERT_EQ(harness.HelpDisplays().size(), 2u);
        EXPECT_EQ(harness.HelpDisplays()[1].panel, 201u);

        const KrldWindow plain = window.TurnTo(1);
        EXPECT_FALSE(StateOf(ControlOf(plain, ID_CAPABILITY_HELP)).enabled);
        EXPECT_FALSE(ClickControl(ControlOf(plain, ID_CAPABILITY_HELP))) << "a disabled button takes no click";
    });
    EXPECT_TRUE(TopLevelWindows().empty()) << "the help instance is gone with the window";
}

// ---- The window ----

TEST_F(CapabilitiesTest, TheWindowIsSizedToItsPagesAndCentred) {
    struct Case {
        int minor;
        std::string device;
        uint16_t pageDialog;
        int32_t notebookWidth, notebookHeight;
        int32_t left, bottom;
        const char* why;
    };
    // Newer host: page 320 x 160, the tabbed notebook adds 16 x 88: 336 x
    // 248. Older host: page 300 x 150, tabs on the right add 64 x 32: 364 x
    // 182. The frame adds its sizing border (8 each way) and title bar (20).
    const std::vector<Case> cases = {
        {40, "{ width = 1024, height = 768, colors = 256 }", 1100, 336, 248, 340, 246, "newer host, centred"},
        {40, "{ width = 300, height = 200, colors = 256 }", 1100, 336, 248, -22, -38,
         "larger than the screen: negative offsets"},
        {30, "{ width = 1024, height = 768, colors = 256 }", 1150, 364, 182, 326, 279, "older host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CapsMachine machine({OnOff("Pointer", true)}, c.device, "", c.minor);
        PageHarness harness;
        ASSERT_EQ(QueryDriverCapabilities(), 1u);
        OpenWithScript([&] {
            const OpenWindow window = OpenWindow::Find();
            const KrldWindowState frame = StateOf(window.frame);
            EXPECT_EQ(std::string(frame.text), "Display driver settings");
            EXPECT_EQ(frame.className, std::string(KRLD_CLASS_FRAME));
            EXPECT_TRUE(frame.visible);
            EXPECT_TRUE(frame.active);
            EXPECT_EQ(frame.rect.left, c.left);
            EXPECT_EQ(frame.rect.bottom, c.bottom);
            EXPECT_EQ(frame.rect.right - frame.rect.left, c.notebookWidth + 8);
            EXPECT_EQ(frame.rect.top - frame.rect.bottom, c.notebookHeight + 28);
            EXPECT_EQ(StateOf(window.client).className, std::string(CAPABILITIES_CLASS));
            const KrldWindowState notebook = StateOf(window.notebook);
            EXPECT_EQ(notebook.rect.right - notebook.rect.left, c.notebookWidth) << "the notebook fills the client";
            EXPECT_EQ(notebook.rect.top - notebook.rect.bottom, c.notebookHeight);
            EXPECT_EQ((notebook.style & KRLD_NBS_TABBED) != 0, c.minor > 30);
            EXPECT_EQ((notebook.style & KRLD_NBS_TABS_RIGHT) != 0, c.minor <= 30);
            EXPECT_NE(notebook.style & KRLD_NBS_STATUS_CENTRED, 0u);
            ASSERT_EQ(window.pages.size(), 1u);
            EXPECT_EQ(StateOf(window.pages[0].dialog).id, c.pageDialog);

            // A resize of the frame takes the notebook with the client.
            Api()->SetWindowPos(window.frame, 0, 0, 0, 408, 300, KRLD_POS_SIZE);
            const KrldWindowState resized = StateOf(window.notebook);
            EXPECT_EQ(resized.rect.right - resized.rect.left, 400);
            EXPECT_EQ(resized.rect.top - resized.rect.bottom, 272);
        });
    }
}

TEST_F(CapabilitiesTest, WithoutString6TheWindowIsNotOpened) {
    CapsMachine machine({OnOff("Pointer", true)}, DEVICE_1024, "\"6\" = \"Display driver settings\"");
    PageHarness harness;
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    OpenCapabilitiesWindow();
    EXPECT_EQ(Shared().ScreenPage.capabilitiesWindow, 0u);
    EXPECT_TRUE(TopLevelWindows().empty());
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 1u) << "the page's buffers stay";
}

// The thread's anchor and queue are its own before and after: a queue it
// had is kept, one made for the loop is given back.
TEST_F(CapabilitiesTest, TheCallingThreadsQueueIsKeptOrGivenBack) {
    CapsMachine machine({OnOff("Pointer", true)});
    PageHarness harness;  // this thread has an anchor and a queue
    ASSERT_EQ(QueryDriverCapabilities(), 1u);
    const KrldAnchor anchor = Api()->QueryThreadAnchor();
    OpenWithScript([] {});
    EXPECT_EQ(Api()->QueryThreadAnchor(), anchor);
    EXPECT_EQ(Api()->CreateQueue(anchor), 0u) << "the queue it had is still there";

    // A thread with an anchor and no queue.
    bool opened = false;
    uint32_t queueAfter = 1;
    std::thread worker([&] {
        const KrldAnchor own = Api()->Initialize();
        // The window's loop ends at its close from the input path; the
        // thread has no script window (it has no queue to make one).
        std::thread closer([&] {
            for (int i = 0; i < 500 && Shared().ScreenPage.capabilitiesWindow == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            opened = Shared().ScreenPage.capabilitiesWindow != 0;
            Api()->InputClose(Shared().ScreenPage.capabilitiesWindow);
        });
        OpenCapabilitiesWindow();
        closer.join();
        const KrldQueue queue = Api()->CreateQueue(own);
        queueAfter = queue;
        Api()->DestroyQueue(queue);
        Api()->Terminate(own);
    });
    worker.join();
    EXPECT_TRUE(opened);
    EXPECT_NE(queueAfter, 0u) << "the loop's queue was given back";
}

// ---- The Screen page goes while the window is open ----

// Stands in for the Screen page: command 104 runs the window inside the
// command, and destruction does what the page's does, posting the close
// and leaving the buffers to the window when it is open.
Script* g_standInScript = nullptr;

KrldResult StandInScreenProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_INIT_DIALOG:
            if (QueryDriverCapabilities() == 1) Api()->EnableWindow(Api()->WindowFromId(window, 104), 1);
            Shared().ScreenPageWindow = window;
            return 0;
        case KRLD_MSG_COMMAND:
            if ((first & 0xFFFF) == 104 && Shared().ScreenPage.capabilitiesWindow == 0) {
                if (g_standInScript != nullptr) g_standInScript->Post();
                OpenCapabilitiesWindow();
            }
            return 0;
        case KRLD_MSG_DESTROY:
            if (Shared().ScreenPage.capabilitiesWindow != 0) {
                Api()->PostMessage(Shared().ScreenPage.capabilitiesWindow, KRLD_MSG_CLOSE, 0, 0);
            } else {
                ReleaseCapabilityBuffers();
            }
            Shared().ScreenPageWindow = 0;
            return 0;
        default:
            return Api()->DefaultDialogProc(window, message, first, second);
    }
}

TEST_F(CapabilitiesTest, TheBuffersOutliveTheScreenPageWhileTheWindowIsOpen) {
    CapsMachine machine({"name = \"Refresh\"\ntype = \"number\"\nchoices = [60, 70, 75]\ncurrent = 70\n"});
    PageHarness harness;
    ASSERT_TRUE(harness.Load(1000, StandInScreenProc));
    ASSERT_EQ(Shared().ScreenPage.capabilityCount, 1u);
    const std::vector<host::DriverEscapeRecord> fills = EscapesOf(ESC_FILL_CAPABILITY);
    ASSERT_EQ(fills.size(), 1u);
    DriverCapability record{};
    std::memcpy(&record, fills[0].input.data(), RECORD);

    bool mappedAfterDestruction = false;
    bool windowStillThere = false;
    std::vector<std::string> shownAfter;
    Script script(
        [&] {
            const OpenWindow window = OpenWindow::Find();
            ASSERT_EQ(window.pages.size(), 1u);
            // The notebook closes the page from within the window's loop.
            Api()->DestroyWindow(harness.dialog());
            mappedAfterDestruction = Maps(record.CurrentValue, 4) && Maps(record.Choices, 12);
            windowStillThere = Shared().ScreenPage.capabilitiesWindow != 0;
            shownAfter = Items(ControlOf(window.pages[0].dialog, ID_CAPABILITY_CHOICES));
        },
        ThenClose::No);  // the page's destruction posted the close
    g_standInScript = &script;
    ASSERT_TRUE(harness.Click(104));
    g_standInScript = nullptr;
    EXPECT_TRUE(script.ran());
    EXPECT_TRUE(mappedAfterDestruction) << "no buffer goes while a page shows it";
    EXPECT_TRUE(windowStillThere);
    EXPECT_EQ(shownAfter, (std::vector<std::string>{"60", "70", "75"}));
    EXPECT_EQ(Shared().ScreenPage.capabilitiesWindow, 0u) << "the window closed";
    EXPECT_FALSE(Maps(record.CurrentValue, 4)) << "released after the loop";
    EXPECT_FALSE(Maps(record.Choices, 12));
    EXPECT_EQ(ScreenBuffers().capabilities, nullptr);
    EXPECT_EQ(Shared().ScreenPage.capabilityCount, 0u);
}

}  // namespace

namespace {

// ---- Every host role failed in turn ----

// The window's close as a person gives it: again when the first was lost
// to a fault (the quit it should post is not waiting).
void CloseAsAPersonWould() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const KrldWindow frame = Shared().ScreenPage.capabilitiesWindow;
        if (frame == 0) return;
        Api()->InputClose(frame);
        PumpAll();
        KrldMessage waiting{};
        if (Api()->PeekMessage(Api()->QueryThreadAnchor(), &waiting, 0) != 0 && waiting.message == KRLD_MSG_QUIT) {
            return;
        }
    }
}

// What one run must give: QueryDriverCapabilities' result when the failing
// call is the call-th of the role.
uint32_t QueryResultWith(host::Role role, uint32_t call, bool struckInQuery) {
    if (!struckInQuery) return 1;
    if (role == host::Role::DisplayDriver) return call <= 3 ? 0 : 1;  // space, device, list
    if (role == host::Role::PrivateMemory) return call == 1 ? 0 : 1;  // the block
    return 1;
}

TEST_F(CapabilitiesTest, EveryHostRoleFailedInTurnLeavesNothingBehind) {
    const std::vector<std::string> entries = {
        OnOff("Pointer", true, "help_library = \"CAPS.HLP\"\nhelp_panel = 201\ndefault = false\nnotice = true\n"),
        "name = \"Refresh\"\ntype = \"number\"\nchoices = [60, 70, 75]\ncurrent = 70\ndefault = 60\n"
        "help_library = \"CAPS.HLP\"\nhelp_panel = 202\n",
    };
    CapsMachine machine(entries);
    PageHarness harness;
    ASSERT_TRUE(harness.ready());
    const host::Role roles[] = {host::Role::WindowSystem, host::Role::HelpManager, host::Role::DisplayDriver,
                                host::Role::PrivateMemory};
    for (host::Role role : roles) {
        uint32_t call = 1;
        for (;; ++call) {
            SCOPED_TRACE(std::string(host::RoleName(role)) + " call " + std::to_string(call) + " failing");
            ASSERT_LT(call, 400u) << "the sweep does not end";
            host::DriverEscapeLogClear();
            host::FaultSet({role, call, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
            const uint32_t result = QueryDriverCapabilities();
            EXPECT_EQ(result, QueryResultWith(role, call, host::FaultStruck()));
            std::vector<DriverCapability> filled;
            for (const host::DriverEscapeRecord& fill : EscapesOf(ESC_FILL_CAPABILITY)) {
                DriverCapability record{};
                std::memcpy(&record, fill.input.data(), RECORD);
                filled.push_back(record);
            }
            // Inside the loop: Default and a choice on each page, then Help.
            Script script(
                [] {
                    const OpenWindow window = OpenWindow::Find();
                    for (size_t i = 0; i < window.pages.size(); ++i) {
                        const KrldWindow page = window.TurnTo(i);
                        if (page == 0) continue;
                        ClickControl(ControlOf(page, ID_CAPABILITY_DEFAULT));
                        SelectControlItem(ControlOf(page, ID_CAPABILITY_CHOICES), 2);
                        ClickControl(ControlOf(page, ID_CAPABILITY_HELP));
                    }
                    CloseAsAPersonWould();
                },
                ThenClose::No);
            const KrldWindow scriptWindow = Api()->QueryChild(KRLD_DESKTOP, 0);
            script.Post();
            OpenCapabilitiesWindow();
            const bool struck = host::FaultStruck();
            host::FaultClear();

            EXPECT_EQ(Shared().ScreenPage.capabilitiesWindow, 0u);
            EXPECT_EQ(ScreenBuffers().capabilityPages, nullptr);
            // A window the host failed to destroy is the host's to keep; any
            // other window left is a leak.
            std::vector<KrldWindowState> left = TopLevelWindows(scriptWindow);
            if (struck && left.size() == 1 && (left[0].kind == KRLD_KIND_FRAME || left[0].kind == KRLD_KIND_HELP)) {
                Api()->DestroyWindow(left[0].window);
                left.clear();
            }
            EXPECT_TRUE(left.empty()) << left.size() << " windows left, the first of kind " << left[0].kind;
            ReleaseCapabilityBuffers();
            for (const DriverCapability& record : filled) {
                EXPECT_FALSE(Maps(record.CurrentValue, record.ValueSize)) << record.Name;
                EXPECT_FALSE(Maps(record.DefaultValue, record.ValueSize)) << record.Name;
                EXPECT_FALSE(Maps(record.Choices, 1)) << record.Name;
            }
            EXPECT_EQ(ScreenBuffers().capabilities, nullptr);
            if (!struck) break;
        }
        EXPECT_GT(call, 3u) << host::RoleName(role) << " is used";
    }
}

}  // namespace
