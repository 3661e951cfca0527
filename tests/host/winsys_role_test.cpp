// The window-system roles of the host layer over the real window system,
// KWINSYS from the build's module directory: windows, list boxes, dialogs,
// strings, help and the profile made through the roles behave as the
// window system's own; the library's QueryWindowSystem gives programs the
// very table the roles use; profile bytes written through the role are read
// by another process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "koralind.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace host::winsys;

// The test's own files come from "mods"; the second directory, from the build, holds the real
// window system.
std::string DescriptionToml() { return "[modules]\npath = [\"mods\", \"" + krldtest::ModuleDirectory() + "\"]\n"; }

// What is left out matters as much as what is here: the tests also ask for string 2, dialog 101
// and control 99, and expect each to be refused.
constexpr const char* RESOURCES = R"([strings]
1 = "Hello"

[dialogs."100"]
title = "Test"
width = 200
height = 100
controls = [
  { id = 10, kind = "listbox", x = 10, y = 10, width = 100, height = 60, tabstop = true },
  { id = 11, kind = "checkbox", text = "~Check", x = 120, y = 10, width = 60, height = 20 },
  { id = 12, kind = "entry", x = 120, y = 40, width = 60, height = 20 },
]
)";

// The title and text come back word for word in the record of the displayed panel, so a change
// here must be made in that test too.
constexpr const char* HELP_LIBRARY = "[panels.\"9150\"]\ntitle = \"Screen\"\ntext = \"The screen page.\"\n";

// Ends its dialog at once with 7 when the creation data asks for it.
KrldResult TestDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // The second parameter carries the creation data. LoadDialog is given none, so its dialog
    // stays open for the test to look at; DialogBox is given an address, so its dialog ends at
    // once and the call returns 7.
    if (message == KRLD_MSG_INIT_DIALOG && second != 0) {
        (void)DismissDialog(window, 7);
        return 0;
    }
    // The other messages, and the first message of a dialog without creation data, get the window
    // system's usual handling.
    return DefaultDialogProc(window, message, first, second);
}

// Gives each test an anchor and a queue on the main thread, made through the roles, and the window
// system's own table beside them. The tests act through the roles and look at the outcome through
// the table.
class WinsysRoleReal : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Write("mods/TESTRES.res", RESOURCES);
        machine.Write("mods/HELPLIB.HLP", HELP_LIBRARY);
        // The first request for the table binds the window system, which needs the module path
        // that the machine member has already set up.
        ws = QueryWindowSystem();
        ASSERT_NE(ws, nullptr);
        anchor = Initialize();
        ASSERT_NE(anchor, 0u);
        // The queue is made for the anchor, so the anchor must come first.
        queue = CreateQueue(anchor);
        ASSERT_NE(queue, 0u);
        ASSERT_EQ(host::ModuleLoad("TESTRES", nullptr, 0, &resources), 0u);
    }
    // Undoes SetUp in reverse: the queue goes before its anchor. The fault rules go first of all,
    // because these are role calls too and a leftover rule could make one of them fail.
    void TearDown() override {
        host::FaultClear();
        (void)host::ModuleRelease(resources);
        (void)DestroyQueue(queue);
        (void)Terminate(anchor);
    }

    // Makes a list box on the desktop with no owner. The fixture does not keep track of it; each
    // test destroys its own.
    KrldWindow MakeList(uint16_t id) {
        return CreateWindow(KRLD_DESKTOP, KRLD_CLASS_LISTBOX, "", KRLD_WS_VISIBLE, 0, 0, 100, 100, 0, KRLD_TOP, id,
                            nullptr);
    }

    hosttest::DescribedMachine machine{DescriptionToml()};
    const KrldWindowSystemApi* ws = nullptr;
    KrldAnchor anchor = 0;
    KrldQueue queue = 0;
    host::ModuleHandle resources = 0;
};

TEST_F(WinsysRoleReal, AProcessThatIsNotAttachedTagsItsHandlesFromItsPid) {
    // Shifting by 20 drops the object number and leaves the tag. The test's process holds no
    // registry slot, hence the -1.
    EXPECT_EQ(anchor >> 20, host::WindowSystemTagFor(-1, static_cast<int32_t>(getpid())));
}

TEST_F(WinsysRoleReal, AListBoxIsFilledAndReadThroughTheRole) {
    const KrldWindow list = MakeList(5);
    ASSERT_NE(list, 0u);
    KrldWindowState state{};
    // The state is read through the table and not through a role, so an error in the roles cannot
    // hide itself.
    ASSERT_EQ(ws->QueryWindowState(list, &state), 1);
    EXPECT_EQ(state.kind, KRLD_KIND_LISTBOX);
    EXPECT_EQ(state.id, 5u);

    // An append returns the position of the new item, counted from 0.
    EXPECT_EQ(ListAppend(list, "640 x 480"), 0);
    EXPECT_EQ(ListAppend(list, "800 x 600"), 1);
    EXPECT_EQ(ListAppend(list, "1024 x 768"), 2);
    EXPECT_EQ(ListQuerySelection(list), -1);
    EXPECT_TRUE(ListSelect(list, 1, true));
    EXPECT_EQ(ListQuerySelection(list), 1);
    // Three items have positions 0 to 2, so 3 is refused.
    EXPECT_FALSE(ListSelect(list, 3, true));
    char text[32];
    EXPECT_EQ(ListQueryItemText(list, 2, text, sizeof text), 10u);
    EXPECT_STREQ(text, "1024 x 768");
    EXPECT_EQ(ListSearch(list, "800 x 600"), 1);
    // A capital X is enough to miss, so the search minds the case of letters. No match gives -1,
    // while a null text gives -3, the list's error value.
    EXPECT_EQ(ListSearch(list, "800 X 600"), -1);
    EXPECT_EQ(ListSearch(list, nullptr), -3);
    EXPECT_TRUE(ListDeleteAll(list));
    EXPECT_EQ(ws->SendMessage(list, KRLD_LM_QUERY_COUNT, 0, 0), 0u);

    EXPECT_TRUE(SetWindowText(list, "named"));
    EXPECT_EQ(QueryWindowText(list, text, sizeof text), 5u);
    EXPECT_STREQ(text, "named");
    EXPECT_TRUE(ShowWindow(list, false));
    EXPECT_TRUE(EnableWindow(list, false));
    ASSERT_EQ(ws->QueryWindowState(list, &state), 1);
    EXPECT_EQ(state.visible, 0);
    EXPECT_EQ(state.enabled, 0);
    EXPECT_TRUE(DestroyWindow(list));
    // Asking for the state of a destroyed window fails, which shows that the window is really gone
    // and not merely hidden.
    EXPECT_EQ(ws->QueryWindowState(list, &state), 0);
}

// A worker thread with its own anchor and queue fills a list of the main
// thread: its sends are carried out on the list's thread.
TEST_F(WinsysRoleReal, AWorkerThreadSendsToAControlOfAnotherThread) {
    const KrldWindow list = MakeList(6);
    ASSERT_NE(list, 0u);
    // Read by the main thread while the worker runs, so it must be atomic. The position need not
    // be: it is read only after the join. Its -9 is no answer of a list, so a worker that never
    // appended would show.
    std::atomic<bool> done{false};
    int32_t position = -9;
    std::thread worker([&] {
        // The worker needs an anchor and a queue of its own; those of the fixture belong to the
        // main thread.
        const KrldAnchor own = Initialize();
        const KrldQueue ownQueue = CreateQueue(own);
        (void)KeepOutOfShutdown(ownQueue, true);
        position = ListAppend(list, "from the worker");
        (void)DestroyQueue(ownQueue);
        (void)Terminate(own);
        done = true;
    });
    // The main thread must handle messages before it joins. The worker's send waits for the list's
    // thread, so joining first would leave the two threads waiting for each other.
    for (int i = 0; i < 2000 && !done; ++i) (void)ws->PumpMessages(anchor, 5);
    worker.join();
    EXPECT_EQ(position, 0);
    char text[32];
    EXPECT_EQ(ListQueryItemText(list, 0, text, sizeof text), 15u);
    EXPECT_STREQ(text, "from the worker");
    EXPECT_TRUE(DestroyWindow(list));
}

TEST_F(WinsysRoleReal, AStringIsLoadedWithTheDesktopsAnchor) {
    char text[16] = "untouched";
    EXPECT_EQ(LoadString(QueryAnchor(KRLD_DESKTOP), resources, 1, text, sizeof text), 5u);
    EXPECT_STREQ(text, "Hello");
    std::strcpy(text, "untouched");
    // The number after a real anchor is not an anchor, so the load is refused and the buffer
    // emptied. The last check uses a valid anchor with a string that does not exist: it gives 0 as
    // well.
    EXPECT_EQ(LoadString(anchor + 1, resources, 1, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LoadString(anchor, resources, 2, text, sizeof text), 0u);
}

TEST_F(WinsysRoleReal, TheDesktopsAnchorLoadsAStringOnAThreadWithoutAnchor) {
    EXPECT_EQ(QueryAnchor(KRLD_DESKTOP), KRLD_DESKTOP_ANCHOR);
    // Starting values that no successful run leaves behind. The worker only collects its results,
    // and the checks follow after the join.
    std::string loaded = "not run";
    int valid = -1;
    KrldAnchor desktop = 0;
    std::thread worker([&] {
        desktop = QueryAnchor(KRLD_DESKTOP);
        valid = ws->IsValidAnchor(desktop);
        char text[16] = "untouched";
        (void)LoadString(desktop, resources, 1, text, sizeof text);
        // Copied into a std::string, since the array ends with the worker's function.
        loaded = text;
    });
    worker.join();
    EXPECT_EQ(desktop, KRLD_DESKTOP_ANCHOR);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(loaded, "Hello");

    KrldHelpInit init{};
    init.size = sizeof init;
    init.helpLibrary = "HELPLIB.HLP";
    const KrldHelp help = CreateHelpInstance(KRLD_DESKTOP_ANCHOR, &init);
    ASSERT_NE(help, 0u) << init.errorCode;
    // The instance was made with the desktop's anchor but belongs to the real anchor of the thread
    // that made it.
    EXPECT_EQ(ws->QueryAnchor(help), anchor) << "the instance is the calling thread's";
    EXPECT_TRUE(DestroyHelpInstance(help));
}

TEST_F(WinsysRoleReal, ADialogOfTheModuleIsLoadedAndRun) {
    // No creation data, so TestDialogProc does not dismiss the dialog and its controls can be
    // examined.
    const KrldWindow dialog = LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, TestDialogProc, resources, 100, nullptr);
    ASSERT_NE(dialog, 0u);
    KrldWindowState state{};
    ASSERT_EQ(ws->QueryWindowState(dialog, &state), 1);
    EXPECT_EQ(state.kind, KRLD_KIND_DIALOG);
    EXPECT_STREQ(state.text, "Test");

    const KrldWindow check = ControlById(dialog, 11);
    ASSERT_NE(check, 0u);
    EXPECT_EQ(QueryCheck(check), KRLD_CHECK_OFF);
    EXPECT_TRUE(SetCheck(check, KRLD_CHECK_INDETERMINATE));
    EXPECT_EQ(QueryCheck(check), KRLD_CHECK_INDETERMINATE);

    const KrldWindow entry = ControlById(dialog, 12);
    ASSERT_NE(entry, 0u);
    // The limit also applies to text set by the program: of "abcdef" only the first 3 characters
    // are kept.
    EXPECT_TRUE(SetTextLimit(entry, 3));
    EXPECT_TRUE(SetWindowText(entry, "abcdef"));
    char text[16];
    EXPECT_EQ(QueryWindowText(entry, text, sizeof text), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(ControlById(dialog, 99), 0u);
    EXPECT_TRUE(DestroyWindow(dialog));

    int ask = 1;
    // The address of ask is the creation data that makes TestDialogProc end the dialog; only its
    // being non-null counts, not the 1 stored there. Dialog 101 is not in the resource file, so
    // the second call gives the error value.
    EXPECT_EQ(DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, TestDialogProc, resources, 100, &ask), 7u);
    EXPECT_EQ(DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, TestDialogProc, resources, 101, &ask), KRLD_DIALOG_ERROR);
}

TEST_F(WinsysRoleReal, AMessageBoxWithoutAScreenGetsTheCautiousAnswer) {
    // Leaves the variable without a value, so that answers set up in the surrounding environment
    // cannot replace the default one.
    krldtest::ScopedEnv answers("KORALIND_ANSWERS", std::nullopt);
    // The count taken before the box is also the index of its record: with 2 boxes so far, the new
    // one is record 2 and the count becomes 3.
    const uint32_t before = ws->QueryMessageBoxCount();
    EXPECT_EQ(MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "Refresh?", "Display", 0,
                         KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE),
              KRLD_ANSWER_NO);
    ASSERT_EQ(ws->QueryMessageBoxCount(), before + 1);
    KrldMessageBoxRecord box{};
    ASSERT_EQ(ws->QueryMessageBoxRecord(before, &box), 1);
    EXPECT_STREQ(box.text, "Refresh?");
    EXPECT_STREQ(box.title, "Display");
}

TEST_F(WinsysRoleReal, AHelpPanelIsDisplayedFromTheLibraryFoundAlongTheModulePath) {
    KrldHelpInit init{};
    init.size = sizeof init;
    init.windowTitle = "Display help";
    init.helpLibrary = "HELPLIB.HLP";
    const KrldHelp help = CreateHelpInstance(anchor, &init);
    ASSERT_NE(help, 0u) << init.errorCode;
    EXPECT_EQ(init.errorCode, 0u);
    const KrldWindow list = MakeList(7);
    EXPECT_TRUE(AssociateHelpInstance(help, list));
    const uint32_t before = ws->QueryHelpDisplayCount();
    EXPECT_TRUE(DisplayHelpPanel(help, 9150));
    // The request is only queued at this point, so the display count may not move until
    // PumpMessages below runs.
    EXPECT_EQ(ws->QueryHelpDisplayCount(), before) << "posted: shown when the thread handles its messages";
    (void)ws->PumpMessages(anchor, 0);
    ASSERT_EQ(ws->QueryHelpDisplayCount(), before + 1);
    KrldHelpDisplayRecord record{};
    ASSERT_EQ(ws->QueryHelpDisplayRecord(before, &record), 1);
    EXPECT_EQ(record.panel, 9150u);
    EXPECT_STREQ(record.title, "Screen");
    EXPECT_STREQ(record.windowTitle, "Display help");
    EXPECT_STREQ(record.text, "The screen page.");
    // The link to the list is removed with 0 before the instance and then the list are destroyed.
    EXPECT_TRUE(AssociateHelpInstance(help, 0));
    EXPECT_TRUE(DestroyHelpInstance(help));
    EXPECT_TRUE(DestroyWindow(list));

    init.helpLibrary = "ABSENT.HLP";
    // The same record is used again. Its errorCode was 0 after the good call, so the error now
    // comes from this one.
    EXPECT_EQ(CreateHelpInstance(anchor, &init), 0u);
    EXPECT_EQ(init.errorCode, host::ERROR_FILE_NOT_FOUND);
}

TEST_F(WinsysRoleReal, QueryWindowSystemAndTheRolesShareOneWindowSystem) {
    EXPECT_EQ(QueryWindowSystem(), host::WindowSystemTable());
    // A second Initialize on the same thread gives the existing anchor, not a new one, whichever
    // way it is called.
    EXPECT_EQ(ws->Initialize(), anchor) << "the thread's anchor from the role is the table's";
    const KrldWindow list = MakeList(8);
    ASSERT_NE(list, 0u);
    // The 0 is the position of the first item, not a failure; the role then reads the same item
    // back.
    EXPECT_EQ(ws->SendMessage(list, KRLD_LM_APPEND, reinterpret_cast<KrldParam>("through the table"), 0), 0u);
    char text[32];
    EXPECT_EQ(ListQueryItemText(list, 0, text, sizeof text), 17u);
    EXPECT_STREQ(text, "through the table");
    EXPECT_EQ(ws->DestroyWindow(list), 1);
    // The window was destroyed through the table, and the role knows it: a second destroy is
    // refused.
    EXPECT_FALSE(DestroyWindow(list));
}

TEST_F(WinsysRoleReal, ProfileBytesWrittenThroughTheRoleAreReadByAnotherProcess) {
    const uint8_t palette[4] = {1, 0, 0, 0};
    ASSERT_TRUE(WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", palette, sizeof palette));
    // The length is passed separately because the bytes hold a zero in the middle; all four must
    // arrive, shown as 616200ff.
    ASSERT_TRUE(WriteProfileData("Other", "Bytes", "ab\0\xff", 4));
    const krldtest::HelperResult result = krldtest::RunHelper({"show-profile"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "profile QW_Lanternfold:Options ZLTPaletteAware 01000000\n"
              "profile Other Bytes 616200ff\n"
              "profile end\n");

    // Faulted, the write does not reach the profile.
    host::FaultSet({host::Role::UserProfile, 1, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
    // These bytes differ from the stored 01000000, so a write that got through despite the fault
    // would change the helper's output, which is compared whole with the earlier one.
    const uint8_t zero[4] = {};
    EXPECT_FALSE(WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", zero, sizeof zero));
    EXPECT_EQ(krldtest::RunHelper({"show-profile"}).output, result.output);
}

}  // namespace
