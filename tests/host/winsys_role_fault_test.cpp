// The window-system roles of the host layer over a fake window system (the
// host tests' own KWINSYS, winsys_fake_module.cpp), which counts the calls
// that reach it: each operation can be failed through the fault injector
// with its role, gives its failure value then and reaches no module; what
// the roles pass on (a module's resource file, a help library's full path,
// the controls' messages); the tag the binding gives; and the failure
// values when no window system can be bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "koralind.h"
#include "tests/host/machine_fixture.h"
#include "tests/host/winsys_fake_log.h"
#include "tests/support/test_support.h"

namespace {

using namespace host::winsys;
using host::Role;

// "mods" (the test's own, relative to the description) holds a resource
// module and a help library; the fake window system is in the second
// directory.
std::string DescriptionToml() {
    // The first literal is made a std::string so that each + joins text; two plain character
    // pointers cannot be added.
    return std::string("[modules]\npath = [\"mods\", \"") + WINSYS_FAKE_MODULE_DIR + "\"]\n";
}

// String 1 is five characters long, the 5 that LoadString is expected to give. The file holds no
// dialog 1000, yet the tests ask for one: the dialog answers come from the fake and not from a
// template.
constexpr const char* RESOURCES = "[strings]\n1 = \"Hello\"\n";

// The log lives in the module and not in the fixture, and SetUp does not reset it. The tests
// therefore compare its call count with a value read just before the operation and never with a
// fixed number.
class WinsysRole : public ::testing::Test {
protected:
    // The order matters: the files must be there before a module is loaded, and the window system
    // is bound before the log is fetched. An ASSERT that fails here ends SetUp early; the test's
    // body is then skipped, but TearDown still runs.
    void SetUp() override {
        machine.Write("mods/TESTRES.res", RESOURCES);
        machine.Write("mods/HELPLIB.HLP", "[panels.\"1\"]\ntitle = \"t\"\ntext = \"x\"\n");
        // Asking for the table binds the window system now, so the binding's own work does not
        // fall among the calls a test counts later.
        ASSERT_NE(host::WindowSystemTable(), nullptr);
        host::ModuleHandle fake = 0;
        ASSERT_EQ(host::ModuleLoad(KRLD_WINSYS_MODULE, nullptr, 0, &fake), 0u);
        void* entry = nullptr;
        ASSERT_EQ(host::ModuleEntryByName(fake, "WinsysFakeLog", &entry), 0u);
        // The entry gives the address of the module's live log, not a snapshot, so a test sees new
        // values without asking again. The pointer is used after the handle below is released, so
        // it holds only as long as the binding keeps the module loaded.
        log = reinterpret_cast<WinsysFakeLogFn>(entry)();
        ASSERT_EQ(host::ModuleEntryByName(fake, KRLD_WINSYS_ENTRY, &entry), 0u);
        // The table is taken straight from the module's entry, past the host layer, so that a test
        // has an independent address to compare the roles' table with.
        fakeTable = reinterpret_cast<KrldWindowSystemEntry>(entry)(KRLD_WINSYS_VERSION);
        (void)host::ModuleRelease(fake);
        ASSERT_EQ(host::ModuleLoad("TESTRES", nullptr, 0, &resources), 0u);
        // The shift binds tighter than the |, so the tag fills the bits from 20 up and the object
        // number the 20 below. With tag 257 the upper part is 257 << 20, or 0x10100000. The tests
        // add small numbers to this handle, which must not carry into the tag.
        handle = log->tag << 20 | FAKE_OBJECT;
        // Starts the tests with no rule and with call counts at zero, since the loads above go
        // through the host layer too.
        host::FaultClear();
    }
    // The rules are cleared first, or one left by a test could strike the release below and
    // outlast the fixture. The handle is still 0 when SetUp stopped before loading the module, and
    // then there is nothing to release.
    void TearDown() override {
        host::FaultClear();
        if (resources != 0) (void)host::ModuleRelease(resources);
    }

    hosttest::DescribedMachine machine{DescriptionToml()};
    WinsysFakeLog* log = nullptr;
    const KrldWindowSystemApi* fakeTable = nullptr;
    host::ModuleHandle resources = 0;
    uint32_t handle = 0;  // the fake's handles: its tag << 20 | FAKE_OBJECT, plus a few
};

// One operation with its two expected results. All results are widened to int64_t so that one
// comparison serves handles, flags and signed list positions: -3 stays negative, and a handle with
// its top bit set stays positive.
struct Case {
    const char* name;
    Role role;
    std::function<int64_t()> call;
    int64_t success;  // the fake's answer, passed on
    int64_t failure;  // the role's failure value
};

// Turns an operation's bool into the 1 or 0 the table of cases compares with.
int64_t Done(bool done) { return done ? 1 : 0; }

// Each case runs twice: once without a rule, to show that the operation reaches the fake and
// passes its answer on, and once with its role's first call failed. Without the first run, an
// operation that always failed would pass the second.
TEST_F(WinsysRole, EveryOperationFailsWithItsRoleAndReachesNoModule) {
    // A local copy, because a lambda can capture a local variable by value but not a fixture
    // member by its name. The other locals are captured by reference and outlive the loop that
    // runs the lambdas.
    const uint32_t h = handle;
    char text[64];
    KrldWindowPos position{};
    KrldPoint point{1, 2};
    KrldRect rect{0, 0, 10, 10};
    KrldMessage message{};
    KrldWindow client = 0;
    KrldHelpInit init{};
    init.size = sizeof init;
    init.helpLibrary = "HELPLIB.HLP";
    const host::ModuleHandle res = resources;
    // Failure is not 0 for all operations. A selection query fails with -1, which the real list
    // box also gives when nothing is selected, so its caller cannot tell the two apart; an append
    // or a search fails with -3.
    constexpr int64_t LIST_ERROR = -3, LIST_NONE = -1, DIALOG_ERROR = KRLD_DIALOG_ERROR,
                      ANSWER_ERROR = KRLD_ANSWER_ERROR;
    // The fake answers with fixed offsets from its handle, such as h + 1 for a queue, h + 6 for a
    // dialog and h + 7 for a help instance. Its answers do not depend on earlier calls: Terminate
    // and DestroyQueue come early in the table, and the later cases still use the same handles.
    // Braces around a result let the compiler refuse a narrowing conversion; the message results
    // are cast instead.
    const Case cases[] = {
        {"Initialize", Role::WindowSystem, [] { return int64_t{Initialize()}; }, h, 0},
        {"Terminate", Role::WindowSystem, [h] { return Done(Terminate(h)); }, 1, 0},
        {"CreateQueue", Role::WindowSystem, [h] { return int64_t{CreateQueue(h)}; }, h + 1, 0},
        {"DestroyQueue", Role::WindowSystem, [h] { return Done(DestroyQueue(h + 1)); }, 1, 0},
        {"KeepOutOfShutdown", Role::WindowSystem, [h] { return Done(KeepOutOfShutdown(h + 1, true)); }, 1, 0},
        {"QueryAnchor", Role::WindowSystem, [] { return int64_t{QueryAnchor(KRLD_DESKTOP)}; }, h, 0},
        {"LoadString", Role::WindowSystem, [&] { return int64_t{LoadString(h, res, 1, text, sizeof text)}; }, 5, 0},
        {"LoadDialog", Role::WindowSystem,
         [&] { return int64_t{LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, res, 1000, nullptr)}; }, h + 6, 0},
        {"ProcessDialog", Role::WindowSystem, [h] { return int64_t{ProcessDialog(h + 6)}; }, 42, DIALOG_ERROR},
        {"DialogBox", Role::WindowSystem,
         [&] { return int64_t{DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, res, 1000, nullptr)}; }, 43, DIALOG_ERROR},
        {"DismissDialog", Role::WindowSystem, [h] { return Done(DismissDialog(h + 6, 1)); }, 1, 0},
        {"DefaultDialogProc", Role::WindowSystem,
         [h] { return static_cast<int64_t>(DefaultDialogProc(h, KRLD_MSG_CHAR, 0, 0)); }, 0x77, 0},
        {"DefaultWindowProc", Role::WindowSystem,
         [h] { return static_cast<int64_t>(DefaultWindowProc(h, KRLD_MSG_SIZE, 0, 0)); }, 0x66, 0},
        {"ControlById", Role::WindowSystem, [h] { return int64_t{ControlById(h, 1001)}; }, h + 5, 0},
        {"ShowWindow", Role::WindowSystem, [h] { return Done(ShowWindow(h, true)); }, 1, 0},
        {"EnableWindow", Role::WindowSystem, [h] { return Done(EnableWindow(h, false)); }, 1, 0},
        {"SetWindowText", Role::WindowSystem, [h] { return Done(SetWindowText(h, "t")); }, 1, 0},
        {"QueryWindowText", Role::WindowSystem, [&] { return int64_t{QueryWindowText(h, text, sizeof text)}; }, 4, 0},
        {"SetFocus", Role::WindowSystem, [h] { return Done(SetFocus(h)); }, 1, 0},
        {"PostMessage", Role::WindowSystem, [h] { return Done(PostMessage(h, KRLD_MSG_USER, 1, 2)); }, 1, 0},
        {"SendMessage", Role::WindowSystem, [h] { return static_cast<int64_t>(SendMessage(h, KRLD_MSG_USER, 1, 2)); },
         FAKE_SEND_OTHER, 0},
        {"QueryWindowPos", Role::WindowSystem, [&] { return Done(QueryWindowPos(h, &position)); }, 1, 0},
        {"SetWindowPos", Role::WindowSystem, [h] { return Done(SetWindowPos(h, KRLD_TOP, 1, 2, 3, 4, KRLD_POS_MOVE)); },
         1, 0},
        {"SetMultipleWindowPos", Role::WindowSystem, [&] { return Done(SetMultipleWindowPos(&position, 1)); }, 1, 0},
        {"MapPointsToDesktop", Role::WindowSystem, [&] { return Done(MapPointsToDesktop(h, &point, 1)); }, 1, 0},
        {"FrameRectFromClient", Role::WindowSystem, [&] { return Done(FrameRectFromClient(h, &rect)); }, 1, 0},
        {"ScreenWidth", Role::WindowSystem, [] { return int64_t{ScreenWidth()}; }, 1024, 0},
        {"ScreenHeight", Role::WindowSystem, [] { return int64_t{ScreenHeight()}; }, 768, 0},
        {"SetWindowPointer", Role::WindowSystem, [&] { return Done(SetWindowPointer(h, &rect)); }, 1, 0},
        {"QueryWindow", Role::WindowSystem, [h] { return int64_t{QueryWindow(h, KRLD_QW_FRAME_CLIENT)}; },
         h + KRLD_QW_FRAME_CLIENT, 0},
        {"QueryWindowPointer", Role::WindowSystem, [h] { return Done(QueryWindowPointer(h) != nullptr); }, 1, 0},
        {"RegisterClass", Role::WindowSystem, [h] { return Done(RegisterClass(h, "test.class", nullptr, 0, 8)); }, 1,
         0},
        {"CreateFrame", Role::WindowSystem,
         [&] {
             return int64_t{CreateFrame(KRLD_DESKTOP, 0, KRLD_FRAME_TITLE_BAR, "test.class", "t", 0, &client)} +
                    (int64_t{client} << 32);
         },
         (int64_t{h + 2} << 32) + h + 3, 0},
        {"CreateWindow", Role::WindowSystem,
         [h] {
             return int64_t{
                 CreateWindow(h, KRLD_CLASS_LISTBOX, "", KRLD_WS_VISIBLE, 0, 0, 10, 10, h, KRLD_TOP, 7, nullptr)};
         },
         h + 4, 0},
        {"DestroyWindow", Role::WindowSystem, [h] { return Done(DestroyWindow(h + 4)); }, 1, 0},
        {"GetMessage", Role::WindowSystem, [&] { return Done(GetMessage(h, &message)); }, 1, 0},
        {"DispatchMessage", Role::WindowSystem, [&] { return static_cast<int64_t>(DispatchMessage(h, &message)); },
         0x55, 0},
        {"ListAppend", Role::WindowSystem, [h] { return int64_t{ListAppend(h, "a")}; }, 5, LIST_ERROR},
        {"ListDeleteAll", Role::WindowSystem, [h] { return Done(ListDeleteAll(h)); }, 1, 0},
        {"ListSelect", Role::WindowSystem, [h] { return Done(ListSelect(h, 1, true)); }, 1, 0},
        {"ListQuerySelection", Role::WindowSystem, [h] { return int64_t{ListQuerySelection(h)}; }, 2, LIST_NONE},
        {"ListQueryItemText", Role::WindowSystem, [&] { return int64_t{ListQueryItemText(h, 0, text, sizeof text)}; },
         4, 0},
        {"ListSearch", Role::WindowSystem, [h] { return int64_t{ListSearch(h, "a")}; }, 3, LIST_ERROR},
        {"SetCheck", Role::WindowSystem, [h] { return Done(SetCheck(h, KRLD_CHECK_ON)); }, 1, 0},
        {"QueryCheck", Role::WindowSystem, [h] { return int64_t{QueryCheck(h)}; }, KRLD_CHECK_INDETERMINATE, 0},
        {"SetTextLimit", Role::WindowSystem, [h] { return Done(SetTextLimit(h, 20)); }, 1, 0},
        {"NotebookAppendPage", Role::WindowSystem, [h] { return int64_t{NotebookAppendPage(h)}; }, 7, 0},
        {"NotebookSetPageWindow", Role::WindowSystem, [h] { return Done(NotebookSetPageWindow(h, 7, h + 6)); }, 1, 0},
        {"NotebookSetStatusText", Role::WindowSystem, [h] { return Done(NotebookSetStatusText(h, 7, "s")); }, 1, 0},
        {"NotebookRectFromPage", Role::WindowSystem, [&] { return Done(NotebookRectFromPage(h, &rect)); }, 1, 0},
        {"MessageBox", Role::WindowSystem,
         [] {
             return int64_t{MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "q", "t", 0, KRLD_MB_YES_NO | KRLD_MB_INFORMATION)};
         },
         KRLD_ANSWER_YES, ANSWER_ERROR},
        {"CreateHelpInstance", Role::HelpManager, [&] { return int64_t{CreateHelpInstance(h, &init)}; }, h + 7, 0},
        {"AssociateHelpInstance", Role::HelpManager, [h] { return Done(AssociateHelpInstance(h + 7, h)); }, 1, 0},
        {"DisplayHelpPanel", Role::HelpManager, [h] { return Done(DisplayHelpPanel(h + 7, 9150)); }, 1, 0},
        {"DestroyHelpInstance", Role::HelpManager, [h] { return Done(DestroyHelpInstance(h + 7)); }, 1, 0},
        {"WriteProfileData", Role::UserProfile, [] { return Done(WriteProfileData("app", "key", "\1\0\0\0", 4)); }, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's rule and its counts, so that the count of 1 checked below
        // belongs to this case alone.
        host::FaultClear();
        uint32_t before = log->calls;
        EXPECT_EQ(c.call(), c.success);
        // Only that the module was reached is checked here, not how often; the exact count is
        // asked of the role on the next line.
        EXPECT_GT(log->calls, before);
        // Counts the operation's own role only, because an unfaulted operation may go on to calls
        // of other roles, as LoadString does with Role::Strings.
        EXPECT_EQ(host::FaultCallCount(c.role), 1u);

        // The rule strikes the role's first call, once. Setting it must also start the counts
        // again, or the clean run's call would be in the total of 1 expected below.
        host::FaultSet({c.role, 1, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
        // Read again, since the clean run has raised the count.
        before = log->calls;
        EXPECT_EQ(c.call(), c.failure);
        // An unchanged count shows that the fault strikes before the module is called, so a failed
        // operation leaves nothing half done in the window system.
        EXPECT_EQ(log->calls, before);
        // Tells an injected failure from an operation that happened to give its failure value for
        // another reason.
        EXPECT_TRUE(host::FaultStruck());
        EXPECT_EQ(host::FaultCallCount(Role::Any), 1u) << "one host call, its role's, and nothing after it";
    }
    // A faulted help instance says why in the record.
    host::FaultSet({Role::HelpManager, 1, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
    EXPECT_EQ(CreateHelpInstance(h, &init), 0u);
    // The returned 0 says only that there is no instance; the error named in the rule must come
    // through unchanged in errorCode.
    EXPECT_EQ(init.errorCode, host::ERROR_ACCESS_DENIED);
}

// The thread's own anchor is a look-up no fault reaches: a routine that read
// a failure as "none" would end the thread's own anchor after its loop.
TEST_F(WinsysRole, TheThreadsOwnAnchorIsALookUpNoFaultReaches) {
    // From the first call on, each call of the role would fail. Had the look-up been such a call,
    // as QueryAnchor is, it would give 0 here.
    host::FaultSet({Role::WindowSystem, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_NE(QueryThreadAnchor(), 0u) << "the module's answer, whatever the rules";
    // A look-up that was spared but still counted would move the numbering of the role's calls,
    // and a rule for the second call would then strike a different operation.
    EXPECT_EQ(host::FaultCallCount(Role::WindowSystem), 0u) << "not a call of the role";
    EXPECT_FALSE(host::FaultStruck());
    host::FaultClear();
}

// Checks the names in both directions: from role to name, and from name to role through a parsed
// rule. A rule written as text depends on the second.
TEST_F(WinsysRole, RolesHaveTheirNamesForTheEnvironmentsRules) {
    const std::pair<Role, const char*> names[] = {
        {Role::WindowSystem, "WindowSystem"}, {Role::HelpManager, "HelpManager"}, {Role::UserProfile, "UserProfile"}};
    for (const auto& [role, name] : names) {
        EXPECT_STREQ(host::RoleName(role), name);
        host::FaultRule rule;
        // For the help manager the text is "HelpManager:2:once:5": role, number of the call, mode
        // and error. Only the role is checked here.
        ASSERT_TRUE(host::ParseFaultRule(std::string(name) + ":2:once:5", &rule)) << name;
        EXPECT_EQ(rule.role, role);
    }
}

TEST_F(WinsysRole, ADialogComesFromTheModulesResourceFile) {
    EXPECT_NE(LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources, 1000, nullptr), 0u);
    EXPECT_STREQ(log->lastFile, (machine.root() + "/mods/TESTRES.res").c_str());
    // Overwrites the path LoadDialog left in the log; otherwise the comparison after DialogBox
    // would pass even if DialogBox handed on no file.
    std::strcpy(log->lastFile, "untouched");
    EXPECT_EQ(DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources, 1000, nullptr), 43u);
    EXPECT_STREQ(log->lastFile, (machine.root() + "/mods/TESTRES.res").c_str());

    // A handle that is no loaded resource module: no template file, and the
    // window system is not asked.
    const uint32_t before = log->calls;
    // The same bad handle gives two different failure values: 0 for a dialog that is only loaded,
    // KRLD_DIALOG_ERROR for one that is run, where 0 could be an ordinary result.
    EXPECT_EQ(LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources + 1000, 1000, nullptr), 0u);
    EXPECT_EQ(DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources + 1000, 1000, nullptr), KRLD_DIALOG_ERROR);
    EXPECT_EQ(log->calls, before);
}

// LoadString asks the window system about the anchor first and loads the string only when the
// anchor is valid. The two counts at the end show that order.
TEST_F(WinsysRole, AStringNeedsAValidAnchor) {
    char text[16] = "untouched";
    EXPECT_EQ(LoadString(handle, resources, 1, text, sizeof text), 5u);
    EXPECT_STREQ(text, "Hello");
    // Clears the counts of the good call above, so that the numbers checked below belong to the
    // refused call.
    host::FaultClear();
    std::strcpy(text, "untouched");
    EXPECT_EQ(LoadString(handle + 99, resources, 1, text, sizeof text), 0u);
    // A refused load empties the buffer, so a caller that ignores the result shows no stale text.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(host::FaultCallCount(Role::Strings), 0u) << "the string is not loaded for an invalid anchor";
    // The refused operation still counts as one call of its role, so a fault rule numbers it like
    // a successful one.
    EXPECT_EQ(host::FaultCallCount(Role::WindowSystem), 1u);
}

TEST_F(WinsysRole, ControlOperationsAreSendsOfTheControlsMessages) {
    char text[40];
    // The message a control operation must turn into, with its two parameters. Pointers are held
    // as integers so that one pair of fields serves numbers and addresses alike.
    struct Send {
        const char* name;
        std::function<void()> call;
        uint32_t message;
        uintptr_t first;
        uintptr_t second;
    };
    // The left edge starts at 20, so the 0 read at the end shows that the caller's own rectangle
    // was changed.
    KrldRect rect{20, 0, 30, 10};
    const uint32_t h = handle;
    // Some parameters are packed. An item query carries the item in the low 16 bits and the
    // buffer's size above them: item 2 with the 40-byte buffer is 2 | 40 << 16, or 2621442. If the
    // size of text changes, the 40 must change with it. The first parameter given for ListAppend
    // is a filler that the loop does not compare.
    const Send sends[] = {
        {"ListAppend", [h] { (void)ListAppend(h, "abc"); }, KRLD_LM_APPEND, 0, 0},
        {"ListDeleteAll", [h] { (void)ListDeleteAll(h); }, KRLD_LM_DELETE_ALL, 0, 0},
        {"ListSelect", [h] { (void)ListSelect(h, 3, false); }, KRLD_LM_SELECT, 3, 0},
        {"ListQuerySelection", [h] { (void)ListQuerySelection(h); }, KRLD_LM_QUERY_SELECTION, 0, 0},
        {"ListQueryItemText", [&] { (void)ListQueryItemText(h, 2, text, sizeof text); }, KRLD_LM_QUERY_ITEM_TEXT,
         2 | 40u << 16, reinterpret_cast<uintptr_t>(text)},
        {"SetCheck", [h] { (void)SetCheck(h, KRLD_CHECK_INDETERMINATE); }, KRLD_BM_SET_CHECK, 2, 0},
        {"QueryCheck", [h] { (void)QueryCheck(h); }, KRLD_BM_QUERY_CHECK, 0, 0},
        {"SetTextLimit", [h] { (void)SetTextLimit(h, 12); }, KRLD_EM_SET_LIMIT, 12, 0},
        {"NotebookAppendPage", [h] { (void)NotebookAppendPage(h); }, KRLD_NB_APPEND_PAGE,
         KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE, 0},
        {"NotebookSetPageWindow", [h] { (void)NotebookSetPageWindow(h, 7, 0x123); }, KRLD_NB_SET_PAGE_WINDOW, 7, 0x123},
        {"NotebookRectFromPage", [&] { (void)NotebookRectFromPage(h, &rect); }, KRLD_NB_CALC_RECT,
         reinterpret_cast<uintptr_t>(&rect), 1},
        {"DisplayHelpPanel", [h] { (void)DisplayHelpPanel(h + 7, 9152); }, KRLD_HM_DISPLAY_HELP, 9152,
         KRLD_HELP_PANEL_ID},
    };
    for (const Send& send : sends) {
        SCOPED_TRACE(send.name);
        // Cleared so that an operation that sends nothing cannot pass on the message of the case
        // before it.
        log->lastMessage = 0;
        send.call();
        EXPECT_EQ(log->lastMessage, send.message);
        // ListAppend passes a pointer to its text, and the table cannot name that address, so the
        // text itself is compared. It is read after the call has ended, which relies on the role
        // handing on the literal's own address and not that of a temporary copy.
        if (send.message == KRLD_LM_APPEND) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(log->lastFirst)), "abc");
        } else {
            EXPECT_EQ(log->lastFirst, send.first);
        }
        EXPECT_EQ(log->lastSecond, send.second);
    }
    // The length leaves out the terminating zero: "item" counts as 4.
    EXPECT_EQ(ListQueryItemText(h, 0, text, sizeof text), 4u);
    EXPECT_STREQ(text, "item");
    // The search is checked outside the table because its text travels in the second parameter,
    // not the first.
    EXPECT_EQ(ListSearch(h, "abc"), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log->lastSecond)), "abc");
    EXPECT_TRUE(NotebookRectFromPage(h, &rect));
    EXPECT_EQ(rect.left, 0) << "the rectangle is converted in place";
}

TEST_F(WinsysRole, AHelpLibraryIsFoundAlongTheModulePath) {
    KrldHelpInit init{};
    init.size = sizeof init;
    // Starts at a value that is not the expected one, so the 0 checked below proves that success
    // writes errorCode too.
    init.errorCode = 99;
    init.helpLibrary = "HELPLIB.HLP";
    EXPECT_EQ(CreateHelpInstance(handle, &init), handle + 7);
    EXPECT_EQ(init.errorCode, 0u);
    EXPECT_STREQ(log->lastFile, (machine.root() + "/mods/HELPLIB.HLP").c_str());
}

TEST_F(WinsysRole, AMissingHelpLibraryRefusesTheInstanceWithoutAModuleCall) {
    struct Refusal {
        const char* library;
        uint32_t error;
    };
    // Two kinds of refusal. A plain name that is not found along the path gives
    // ERROR_FILE_NOT_FOUND, and a change of case is enough for that. A name with a slash, an empty
    // one or none gives ERROR_INVALID_PARAMETER, even where the file exists, as mods/HELPLIB.HLP
    // does.
    const Refusal refusals[] = {
        {"ABSENT.HLP", host::ERROR_FILE_NOT_FOUND},
        {"helplib.hlp", host::ERROR_FILE_NOT_FOUND},  // names are taken as given
        {"TESTRES.res/..", host::ERROR_INVALID_PARAMETER},
        {"mods/HELPLIB.HLP", host::ERROR_INVALID_PARAMETER},  // a name, never a path
        {"", host::ERROR_INVALID_PARAMETER},
        {nullptr, host::ERROR_INVALID_PARAMETER},
    };
    for (const Refusal& refusal : refusals) {
        // A null library cannot be printed as text, so the trace gets a word in its place.
        SCOPED_TRACE(refusal.library ? refusal.library : "(null)");
        // A fresh record for each refusal, so an error left by the one before cannot satisfy the
        // check.
        KrldHelpInit init{};
        init.size = sizeof init;
        init.helpLibrary = refusal.library;
        const uint32_t before = log->calls;
        EXPECT_EQ(CreateHelpInstance(handle, &init), 0u);
        EXPECT_EQ(init.errorCode, refusal.error);
        EXPECT_EQ(log->calls, before);
    }
    // Without a record there is nowhere to put an error; the 0 is all the caller gets.
    EXPECT_EQ(CreateHelpInstance(handle, nullptr), 0u);
}

TEST_F(WinsysRole, QueryWindowSystemGivesTheRolesTable) {
    EXPECT_EQ(QueryWindowSystem(), host::WindowSystemTable());
    // The addresses are compared, so a copy of the table or a wrapper around it would fail here.
    EXPECT_EQ(QueryWindowSystem(), fakeTable);
    // And it is the table the roles call: a window made with it is counted
    // by the same module.
    const uint32_t before = log->calls;
    // Calls the module through the table, past the role. The same handle and exactly one more
    // logged call tie the table to the module the fixture watches.
    EXPECT_EQ(QueryWindowSystem()->Initialize(), handle);
    EXPECT_EQ(log->calls, before + 1);
}

// Unlike the operations that return a handle or a flag, this one returns an error number, and 0
// means success.
TEST_F(WinsysRole, QueryResourceFileNamesTheModulesFile) {
    char path[4096];
    ASSERT_EQ(QueryResourceFile(resources, path, sizeof path), 0u);
    EXPECT_STREQ(path, (machine.root() + "/mods/TESTRES.res").c_str());
    EXPECT_EQ(QueryResourceFile(resources + 1000, path, sizeof path), host::ERROR_INVALID_HANDLE);
    // Eight bytes cannot hold the path: "/mods/TESTRES.res" alone is 17 characters, before the
    // root and the terminating zero.
    char small[8];
    EXPECT_EQ(QueryResourceFile(resources, small, sizeof small), host::ERROR_BUFFER_OVERFLOW);
    // A missing buffer is refused although a size is given, and a real buffer is refused when its
    // size is 0.
    EXPECT_EQ(QueryResourceFile(resources, nullptr, 10), ERR_INVALID_PARAMETER);
    EXPECT_EQ(QueryResourceFile(resources, path, 0), ERR_INVALID_PARAMETER);
}

// The tag is the registry slot + 1 in an attached process, one of the tags
// above the slots' from the pid in one that is not; every process binds on
// its own.
TEST(WinsysRoleTag, ComesFromTheRegistrySlotOrThePid) {
    // The attach loads the library's resource module from the build's.
    hosttest::DescribedMachine machine{std::string("[modules]\npath = [\"") + WINSYS_FAKE_MODULE_DIR + "\", \"" +
                                       krldtest::ModuleDirectory() + "\"]\n"};
    // The helper pauses after its report so that it stays attached and keeps slot 0 while the
    // second one attaches.
    krldtest::HelperProcess first = krldtest::StartHelper({"attach", "show-winsys-tag", "ready", "pause"});
    // Waiting for this line before the second helper starts fixes the order of the slots: slot 0
    // gives tag 1 here and slot 1 gives tag 2 there.
    ASSERT_TRUE(first.WaitForLine("winsys-tag 1 pid " + std::to_string(first.pid) + " slot 0")) << first.seen;
    krldtest::HelperProcess second = krldtest::StartHelper({"attach", "show-winsys-tag", "ready", "pause"});
    ASSERT_TRUE(second.WaitForLine("winsys-tag 2 pid " + std::to_string(second.pid) + " slot 1")) << second.seen;
    first.Kill();
    second.Kill();

    // This helper does not attach, so it reports slot -1 and its tag comes from its pid.
    krldtest::HelperProcess alone = krldtest::StartHelper({"show-winsys-tag"});
    const int pid = alone.pid;
    const krldtest::HelperResult result = alone.Wait();
    const uint32_t tag = host::WindowSystemTagFor(-1, pid);
    EXPECT_EQ(result.output, "winsys-tag " + std::to_string(tag) + " pid " + std::to_string(pid) + " slot -1\n");
    // Works the formula out by hand, so the check does not rest on WindowSystemTagFor alone. For
    // pid 5000 the remainder is 1161 and the tag 1418.
    EXPECT_EQ(tag, 257u + static_cast<uint32_t>(pid) % 3839u);
}

// The binding loads the module as a part of the first operation: the
// operation is one call of its role and no call of the module role, so a
// fault sweep counts the same whichever operation binds.
TEST(WinsysRoleBinding, CountsNoModuleCalls) {
    hosttest::DescribedMachine machine{DescriptionToml()};
    // Runs in a process of its own, because the binding is made once per process and an earlier
    // test may already have made it in this one.
    const krldtest::HelperResult result = krldtest::RunHelper({"count-winsys-binding"});
    EXPECT_EQ(result.output, "binding done modules 0 window-system 1\n");
}

// Slots 0 to 255 give tags 1 to 256, whatever the pid. Without a slot the pid is spread over the
// 3839 tags from 257 to 4095, the largest number that fits the 12 bits above a handle's object
// number. Pid 3838 takes the last of them and 3839 starts again at 257; pid 4194304 leaves 2116
// and gives 2373. Different pids can therefore share a tag.
TEST(WinsysRoleTag, CoversTheRangeTheWindowSystemTakes) {
    EXPECT_EQ(host::WindowSystemTagFor(0, 77), 1u);
    EXPECT_EQ(host::WindowSystemTagFor(255, 77), 256u);
    EXPECT_EQ(host::WindowSystemTagFor(-1, 0), 257u);
    EXPECT_EQ(host::WindowSystemTagFor(-1, 3838), 4095u);
    EXPECT_EQ(host::WindowSystemTagFor(-1, 3839), 257u);
    EXPECT_EQ(host::WindowSystemTagFor(-1, 4194304), 257u + 4194304u % 3839u);
}

// A machine whose module path has no KWINSYS: every role gives its failure
// value, and the help manager says why.
TEST(WinsysRoleUnbound, EveryOperationGivesItsFailureValue) {
    hosttest::DescribedMachine machine{"[modules]\npath = [\"mods\"]\n"};
    // The help library is present on purpose, so the error 126 the helper reports cannot come from
    // a missing library.
    machine.Write("mods/HELPLIB.HLP", "[panels.\"1\"]\ntitle = \"t\"\ntext = \"x\"\n");
    // A separate process again: one that had already bound a window system would not show the
    // unbound case.
    const krldtest::HelperResult result = krldtest::RunHelper({"winsys-unbound"});
    EXPECT_EQ(result.exitCode, 0);
    // The failure values are the same ones a fault gives: 0 for handles and flags, 65535 for the
    // two boxes and -3 for a list append.
    EXPECT_EQ(result.output,
              "table none initialize 0 create-window 0 dialog-box 65535 message-box 65535 help 0 error 126 profile 0 "
              "list-append -3\n");
}

}  // namespace
