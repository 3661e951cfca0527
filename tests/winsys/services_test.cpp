// The window system's services: message boxes answered by the screen, the
// answer provider, the machine's answers or the cautious default, each
// recorded (also in the record file); help instances refused for a library
// that cannot be read, and panels displayed on the instance's loop and
// recorded; the user profile written beside the machine description and
// read back by another process, whole even when a writer is killed.
#include <string>
#include <vector>

#include "tests/winsys/winsys_fixture.h"

namespace {

using winsystest::WinsysTest;

// Exercises the window system through its function table, checking both what the calls return and
// what they leave behind: records in memory, lines in the record file, and the profile file beside
// the machine description. The pointer here is a second copy of the fixture's table, so free
// functions such as ProfileBytes, and code run in a child process, can reach it. Callbacks get
// their state through a context pointer to a local of the test. Record indexes are taken relative
// to a count read before the calls under test, so records made earlier do not matter.
const KrldWindowSystemApi* api = nullptr;

class WinsysServices : public WinsysTest {
protected:
    // The base runs first because ws belongs to it; the copy must be renewed here before a test
    // body or ProfileBytes uses api.
    void SetUp() override {
        WinsysTest::SetUp();
        api = ws;
    }
    // Lies in the test's machine directory. The window system writes there while
    // KORALIND_WINSYS_RECORD names this path.
    std::string RecordFile() const { return machine_ / "record.txt"; }
};

// ---- Message boxes ----

struct Answerer {
    // Returned for whatever box is asked, without regard to the buttons its style offers.
    uint32_t answer = 0;
    // One entry per call, in order, so its size also tells how often this side was asked.
    std::vector<std::string> asked;
};

// Serves both as the screen's message box callback and as the answer provider; the context decides
// which Answerer is filled. The strings are copied into one line such as "KELF|Text|785", so
// nothing depends on the box after the return. The title must not be null, which holds because a
// box without one is given a default title.
uint32_t Answer(void* context, const KrldMessageBoxRecord* box) {
    auto* answerer = static_cast<Answerer*>(context);
    answerer->asked.push_back(std::string(box->title) + "|" + box->text + "|" + std::to_string(box->style));
    return answerer->answer;
}

// Each row sets up a combination of sources, shows its boxes in order and compares the answers.
// The counts of calls then show that a source further down was not consulted when an earlier one
// had answered.
TEST_F(WinsysServices, MessageBoxesAreAnsweredByTheFirstThatCan) {
    constexpr uint32_t YES_NO = KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE;
    constexpr uint32_t OK = KRLD_MB_OK | KRLD_MB_ERROR | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE;
    struct Case {
        const char* reason;
        bool screen;
        bool provider;
        // A comma-separated list, used up one item per box; nullopt means that the machine gives
        // no answers.
        std::optional<std::string> answers;  // KORALIND_ANSWERS
        std::vector<uint32_t> styles;
        // One answer for each entry of styles, in the same order.
        std::vector<uint32_t> expected;
    };
    // The sources give different values (screen 6, provider 12, machine 1 in the first row), so
    // the answer alone tells who gave it. With "6,1" and three boxes, the third finds the list
    // used up and gets No. With "x6,6" the bad first item still uses up its place: the first box
    // gets No and the second gets 6, which is Yes.
    const std::vector<Case> cases = {
        {"the screen before the provider and the machine", true, true, "1", {YES_NO}, {KRLD_ANSWER_YES}},
        {"the provider before the machine", false, true, "7", {YES_NO, OK}, {12, 12}},
        {"the machine's answers in order, then the default",
         false,
         false,
         "6,1",
         {YES_NO, OK, YES_NO},
         {KRLD_ANSWER_YES, KRLD_ANSWER_OK, KRLD_ANSWER_NO}},
        {"the cautious default", false, false, std::nullopt, {YES_NO, OK}, {KRLD_ANSWER_NO, KRLD_ANSWER_OK}},
        {"an answer that is not a number gives the default",
         false,
         false,
         "x6,6",
         {YES_NO, YES_NO},
         {KRLD_ANSWER_NO, KRLD_ANSWER_YES}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        // Holds for one row and is put back at the end of the iteration. The rows expect a new
        // list to be read from its first item, however far the list before it had been used.
        krldtest::ScopedEnv answers("KORALIND_ANSWERS", row.answers);
        Answerer screenSide{KRLD_ANSWER_YES, {}};
        Answerer provider{12, {}};
        // The third member is the callback for help panels, which is not needed here.
        KrldScreen screen{&screenSide, Answer, nullptr};
        ws->SetScreen(row.screen ? &screen : nullptr);
        ws->SetAnswerProvider(row.provider ? Answer : nullptr, &provider);
        std::vector<uint32_t> got;
        for (uint32_t style : row.styles)
            got.push_back(ws->MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "Text", "KELF", 0, style));
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(screenSide.asked.size(), row.screen ? row.styles.size() : 0u);
        // The provider must stay unasked when a screen is set, even though it is registered as
        // well.
        EXPECT_EQ(provider.asked.size(), !row.screen && row.provider ? row.styles.size() : 0u);
        if (row.screen) {
            EXPECT_EQ(screenSide.asked[0], "KELF|Text|" + std::to_string(row.styles[0]));
        }
        // The screen, the provider and their contexts are locals of this iteration, so they are
        // taken out before they go out of scope.
        ws->SetScreen(nullptr);
        ws->SetAnswerProvider(nullptr, nullptr);
    }
}

// Covers the three forms of a write: storing bytes, removing one key (null data) and removing a
// whole application (null key).
TEST_F(WinsysServices, EachProfileWriteIsRecordedAndWrittenToTheRecordFile) {
    krldtest::ScopedEnv record("KORALIND_WINSYS_RECORD", RecordFile());
    // Records are numbered from 0, so this count is also the index of the next record to be made.
    const uint32_t before = ws->QueryProfileWriteCount();
    ASSERT_EQ(ws->WriteProfileData("App\tOne", "Key", "\x01\xAB", 2), 1);
    ASSERT_EQ(ws->WriteProfileData("App\tOne", "Key", nullptr, 0), 1);
    ASSERT_EQ(ws->WriteProfileData("App\tOne", nullptr, nullptr, 0), 1);
    ASSERT_EQ(ws->QueryProfileWriteCount(), before + 3);
    KrldProfileWriteRecord write{};
    ASSERT_EQ(ws->QueryProfileWriteRecord(before, &write), 1);
    EXPECT_STREQ(write.application, "App\tOne");
    EXPECT_STREQ(write.key, "Key");
    EXPECT_EQ(write.removed, 0);
    EXPECT_EQ(write.size, 2u);
    EXPECT_EQ(write.data[1], 0xABu);
    // The third write removed the application. Its null key is recorded as an empty string, which
    // the next check but one relies on.
    ASSERT_EQ(ws->QueryProfileWriteRecord(before + 2, &write), 1);
    EXPECT_EQ(write.removed, 1);
    EXPECT_STREQ(write.key, "");
    // One past the last record gives 0 instead of an old or empty record.
    EXPECT_EQ(ws->QueryProfileWriteRecord(before + 3, &write), 0);
    auto written = krldtest::ReadFile(RecordFile());
    ASSERT_TRUE(written.has_value());
    // Bytes are written as lowercase hex and a removal as "-". The tab inside the name is written
    // as a backslash and a "t", so real tabs only separate fields. Removing the application leaves
    // the key field empty, hence the two tabs in a row.
    EXPECT_TRUE(krldtest::SameBytes(*written,
                                    "profile\tApp\\tOne\tKey\t01ab\n"
                                    "profile\tApp\\tOne\tKey\t-\n"
                                    "profile\tApp\\tOne\t\t-\n"));
}

TEST_F(WinsysServices, EachBoxIsRecordedAndWrittenToTheRecordFile) {
    krldtest::ScopedEnv record("KORALIND_WINSYS_RECORD", RecordFile());
    // A single item: the first box takes the 6, and the second falls back to the default, which
    // for an OK box is OK.
    krldtest::ScopedEnv answers("KORALIND_ANSWERS", "6");
    const uint32_t before = ws->QueryMessageBoxCount();
    EXPECT_EQ(ws->MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "Refresh\tnow?\nYes\\No", "KELF", 0,
                             KRLD_MB_YES_NO | KRLD_MB_INFORMATION | KRLD_MB_SYSTEM_MODAL | KRLD_MB_MOVABLE),
              KRLD_ANSWER_YES);
    EXPECT_EQ(ws->MessageBox(KRLD_DESKTOP, KRLD_DESKTOP, "Failed 2", nullptr, 0, KRLD_MB_OK | KRLD_MB_ERROR),
              KRLD_ANSWER_OK);
    ASSERT_EQ(ws->QueryMessageBoxCount(), before + 2);
    KrldMessageBoxRecord box{};
    ASSERT_EQ(ws->QueryMessageBoxRecord(before, &box), 1);
    EXPECT_STREQ(box.text, "Refresh\tnow?\nYes\\No");
    EXPECT_STREQ(box.title, "KELF");
    // The same value appears in decimal, 785, in the record file below.
    EXPECT_EQ(box.style, 0x311u);
    EXPECT_EQ(box.answer, KRLD_ANSWER_YES);
    ASSERT_EQ(ws->QueryMessageBoxRecord(before + 1, &box), 1);
    EXPECT_STREQ(box.title, "Message") << "a box without a title shows the window system's";
    EXPECT_EQ(box.answer, KRLD_ANSWER_OK);
    EXPECT_EQ(ws->QueryMessageBoxRecord(before + 2, &box), 0);
    auto written = krldtest::ReadFile(RecordFile());
    ASSERT_TRUE(written.has_value());
    // The fields are style, answer, title and text, so the title comes before the text although
    // the call takes them the other way round. Tab, newline and backslash in the text are escaped
    // to keep one box on one line.
    EXPECT_TRUE(krldtest::SameBytes(*written,
                                    "message-box\t785\t6\tKELF\tRefresh\\tnow?\\nYes\\\\No\n"
                                    "message-box\t32\t1\tMessage\tFailed 2\n"));
}

// ---- Help ----

const char* const LIBRARY = R"(
[panels."9150"]
title = "Screen"
text = """Line one
Line two"""
)";

// The error code starts at 0xFFFF, a value no test here expects, so both a 0 on success and a
// specific error prove that the call wrote it. The library name and the table are kept as plain
// pointers and must outlive the returned structure.
KrldHelpInit HelpInit(const char* library, const KrldHelpTableEntry* table = nullptr) {
    KrldHelpInit init{};
    init.size = sizeof init;
    init.errorCode = 0xFFFF;
    init.helpTable = table;
    init.windowTitle = "Capability";
    init.helpLibrary = library;
    return init;
}

// A refusal shows in two places: the returned instance is 0 and the error code in the init
// structure tells the reason.
TEST_F(WinsysServices, AHelpLibraryThatCannotBeReadRefusesTheInstance) {
    struct Case {
        const char* reason;
        std::optional<std::string> file;  // relative to the machine; nullopt: no file named
        uint32_t error;
    };
    // The table header is never closed and the value is missing, so the file can be opened but not
    // parsed. That sets it apart from the files that cannot be opened at all.
    WriteResource("BROKEN.HLP", "[panels.\"1\"\ntitle = ");
    // A missing file and no file named share error 2; a directory and a malformed file each have
    // their own.
    const std::vector<Case> cases = {
        {"a missing library", std::string("MISSING.HLP"), 2},
        {"no file named", std::nullopt, 2},
        {"a directory", std::string("cfg"), 5},
        {"not a library", std::string("BROKEN.HLP"), 13},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        // Made anew for each row so that an error code left by the row before cannot pass for this
        // one's. The library name stays the same, so the differing errors come from the path
        // argument.
        KrldHelpInit init = HelpInit("X.HLP");
        // Kept in a named string because the pointer passed below must stay valid throughout the
        // call.
        const std::string path = row.file ? machine_ / *row.file : std::string();
        EXPECT_EQ(ws->CreateHelpInstance(anchor, &init, row.file ? path.c_str() : nullptr), 0u);
        EXPECT_EQ(init.errorCode, row.error);
    }
    EXPECT_EQ(ws->QueryChild(KRLD_DESKTOP, 0), 0u) << "no window left behind";
}

struct ShownHelp {
    std::vector<std::string> shown;
};
// Writes the panel number, a space and the title. A panel that was not found has an empty title
// and so leaves a trailing space, as in "42 ".
void ShowHelp(void* context, const KrldHelpDisplayRecord* panel) {
    static_cast<ShownHelp*>(context)->shown.push_back(std::to_string(panel->panel) + " " + panel->title);
}

// Follows two requests, one for a panel in the library and one for a panel that is not, from the
// post through the loop to the screen, the records and the record file.
TEST_F(WinsysServices, ADisplayedPanelIsRecordedWithItsTitleAndText) {
    krldtest::ScopedEnv record("KORALIND_WINSYS_RECORD", RecordFile());
    const std::string file = WriteResource("ORRIDISP.HLP", LIBRARY);
    ShownHelp shownHelp;
    KrldScreen screen{&shownHelp, nullptr, ShowHelp};
    ws->SetScreen(&screen);
    // This bare name is what the records show as the library; the file actually read is given by
    // the separate path argument below.
    KrldHelpInit init = HelpInit("ORRIDISP.HLP");
    const KrldHelp instance = ws->CreateHelpInstance(anchor, &init, file.c_str());
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(init.errorCode, 0u);
    KrldWindowState state{};
    // A help instance is itself a window handle, so the ordinary window query accepts it.
    ASSERT_EQ(ws->QueryWindowState(instance, &state), 1);
    EXPECT_EQ(state.kind, KRLD_KIND_HELP);
    const uint32_t before = ws->QueryHelpDisplayCount();
    ASSERT_EQ(ws->PostHelpMessage(instance, KRLD_HM_DISPLAY_HELP, 9150, KRLD_HELP_PANEL_ID), 1);
    ASSERT_EQ(ws->PostHelpMessage(instance, KRLD_HM_DISPLAY_HELP, 42, KRLD_HELP_PANEL_ID), 1);
    EXPECT_EQ(ws->QueryHelpDisplayCount(), before) << "handled on the instance's loop, not at the post";
    // The return value is the number of messages handled, here the two posts.
    EXPECT_EQ(ws->PumpMessages(anchor, 0), 2u);
    ASSERT_EQ(ws->QueryHelpDisplayCount(), before + 2);
    KrldHelpDisplayRecord shown{};
    ASSERT_EQ(ws->QueryHelpDisplayRecord(before, &shown), 1);
    EXPECT_EQ(shown.instance, instance);
    EXPECT_EQ(shown.panel, 9150u);
    EXPECT_STREQ(shown.library, "ORRIDISP.HLP");
    EXPECT_STREQ(shown.title, "Screen");
    EXPECT_STREQ(shown.windowTitle, "Capability");
    EXPECT_STREQ(shown.text, "Line one\nLine two");
    ASSERT_EQ(ws->QueryHelpDisplayRecord(before + 1, &shown), 1);
    EXPECT_EQ(shown.panel, 42u);
    EXPECT_STREQ(shown.title, "") << "a missing panel is recorded empty";
    EXPECT_STREQ(shown.text, "");
    EXPECT_EQ(shownHelp.shown, (std::vector<std::string>{"9150 Screen", "42 "}));
    auto written = krldtest::ReadFile(RecordFile());
    ASSERT_TRUE(written.has_value());
    // The record file leaves out the panel's text. For panel 42 the title field is empty, so the
    // line ends in a tab.
    EXPECT_TRUE(krldtest::SameBytes(*written, "help\t9150\tORRIDISP.HLP\tScreen\nhelp\t42\tORRIDISP.HLP\t\n"));
    EXPECT_EQ(ws->DestroyHelpInstance(instance), 1);
    // Once destroyed, the instance refuses posts instead of queueing them for nobody.
    EXPECT_EQ(ws->PostHelpMessage(instance, KRLD_HM_DISPLAY_HELP, 9150, KRLD_HELP_PANEL_ID), 0);
}

TEST_F(WinsysServices, F1InADialogShowsThePanelItsHelpTableNames) {
    const std::string file = WriteResource("ORRIDISP.HLP", LIBRARY);
    const std::string dialogs = WriteResource("pages.res", R"(
[dialogs."1100"]
width = 100
height = 50
controls = [ { id = 1105, kind = "button", text = "Undo", x = 0, y = 0, width = 20, height = 10, tabstop = true } ]
)");
    // Names no panel for button 1105, so the panel shown must come from the entry of the dialog
    // itself. The all-zero entry closes the table.
    static const KrldHelpSubtable EMPTY = {2, {0}};
    const KrldHelpTableEntry table[] = {{1100, 9150, &EMPTY}, {0, 0, nullptr}};
    KrldHelpInit init = HelpInit("ORRIDISP.HLP", table);
    const KrldHelp instance = ws->CreateHelpInstance(anchor, &init, file.c_str());
    ASSERT_NE(instance, 0u);
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, dialogs.c_str(), 1100, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_EQ(ws->AssociateHelpInstance(instance, dialog), 1);
    ASSERT_EQ(ws->ShowWindow(dialog, 1), 1);  // keys go only to a dialog on the screen
    const uint32_t before = ws->QueryHelpDisplayCount();
    // The key is accepted at once but the panel is displayed later, from the message loop, so the
    // test pumps until the count rises.
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_F1), 1);
    (void)PumpUntil([&] { return ws->QueryHelpDisplayCount() > before; });
    ASSERT_EQ(ws->QueryHelpDisplayCount(), before + 1);
    KrldHelpDisplayRecord shown{};
    ASSERT_EQ(ws->QueryHelpDisplayRecord(before, &shown), 1);
    EXPECT_EQ(shown.panel, 9150u);
    // Taken off every window, F1 shows nothing more.
    ASSERT_EQ(ws->AssociateHelpInstance(instance, 0), 1);
    // The key is still accepted without a help instance. Pumping twice also handles a message that
    // was posted while the first pump ran, so a late display would be counted.
    ASSERT_EQ(ws->InputKey(0, 0, KRLD_VK_F1), 1);
    (void)ws->PumpMessages(anchor, 0);
    (void)ws->PumpMessages(anchor, 0);
    EXPECT_EQ(ws->QueryHelpDisplayCount(), before + 1);
}

TEST_F(WinsysServices, LoadHelpPanelReadsALibraryOrAResourceFile) {
    const std::string file = WriteResource("ORRIDISP.HLP", LIBRARY);
    // Exactly the six letters of "Screen" and the terminating null, so the title fits without
    // being cut.
    char title[7] = "";
    char text[64] = "";
    EXPECT_EQ(ws->LoadHelpPanel(file.c_str(), 9150, title, sizeof title, text, sizeof text), 1);
    EXPECT_STREQ(title, "Screen");
    EXPECT_STREQ(text, "Line one\nLine two");
    // Room for three letters and the terminating null. Cutting is not a failure: the call still
    // returns 1.
    char small[4] = "";
    EXPECT_EQ(ws->LoadHelpPanel(file.c_str(), 9150, small, sizeof small, text, sizeof text), 1);
    EXPECT_STREQ(small, "Scr") << "cut to the buffer";
    EXPECT_EQ(ws->LoadHelpPanel(file.c_str(), 1, title, sizeof title, text, sizeof text), 0);
    EXPECT_EQ(ws->LoadHelpPanel((machine_ / "NONE.HLP").c_str(), 9150, title, sizeof title, text, sizeof text), 0);
}

// ---- The user profile ----

const char* const APPLICATION = "QW_Lanternfold:Options";
const char* const KEY = "ZLTPaletteAware";

// Returns the stored bytes, or the marker "<absent>", which keeps a missing entry apart from an
// empty one. Use it for entries of at most 64 bytes, because the size comes back as the entry's
// full length and not as the number of bytes copied.
std::string ProfileBytes(const char* application, const char* key) {
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    if (api->QueryProfileData(application, key, buffer, &size) == 0) return "<absent>";
    return std::string(buffer, size);
}

TEST_F(WinsysServices, ProfileBytesAreKeptBesideTheDescriptionAndReadByAnotherProcess) {
    // The length is given explicitly because the value contains null bytes, at which a plain C
    // string would end.
    const std::string value("\x01\x00\x00\x00", 4);
    ASSERT_EQ(ws->WriteProfileData(APPLICATION, KEY, value.data(), 4), 1);
    // Null, 0xFF, tab and newline would upset a plain text line. The file holds them as hex,
    // 00ff090a, while tabs and backslashes in names are escaped.
    const std::string odd("\x00\xff\t\n", 4);
    ASSERT_EQ(ws->WriteProfileData("App\twith tab", "key\\", odd.data(), 4), 1);
    auto file = krldtest::ReadFile(machine_.hostFile() + ".profile");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*file,
                                    "# The user profile of this machine: application, key and bytes in hex, one "
                                    "entry a line.\n"
                                    "# Rewritten whole by the window system; see docs/window-system.md.\n"
                                    "QW_Lanternfold:Options\tZLTPaletteAware\t01000000\n"
                                    "App\\twith tab\tkey\\\\\t00ff090a\n"));
    // Another process reads both, then changes the first.
    const krldtest::HelperResult child = krldtest::RunInChild([&] {
        // The child reports through its exit code: 1 or 2 for a wrong first or second entry, 3 for
        // a failed write and 0 for success.
        if (ProfileBytes(APPLICATION, KEY) != value) return 1;
        if (ProfileBytes("App\twith tab", "key\\") != odd) return 2;
        const uint32_t off = 0;
        return api->WriteProfileData(APPLICATION, KEY, &off, 4) == 1 ? 0 : 3;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
    // This process sees the child's change, so a query cannot rest on what this process wrote
    // earlier.
    EXPECT_EQ(ProfileBytes(APPLICATION, KEY), std::string(4, '\0'));
    // Entries in file order; the changed one kept its place.
    char application[64], key[64], data[8];
    uint32_t size = sizeof data;
    // Index 1 is the second entry. Rewriting the first one neither moved it to the end nor added a
    // duplicate.
    ASSERT_EQ(ws->QueryProfileEntry(1, application, sizeof application, key, sizeof key, data, &size), 1);
    EXPECT_STREQ(application, "App\twith tab");
    EXPECT_STREQ(key, "key\\");
    EXPECT_EQ(std::string(data, size), odd);
    // The size is both the capacity going in and the entry's length coming out, so it is set again
    // before each call.
    size = sizeof data;
    EXPECT_EQ(ws->QueryProfileEntry(2, application, sizeof application, key, sizeof key, data, &size), 0);
}

TEST_F(WinsysServices, ProfileQueriesGiveSizesAndRemovals) {
    ASSERT_EQ(ws->WriteProfileData("A", "one", "12345678", 8), 1);
    ASSERT_EQ(ws->WriteProfileData("A", "two", "xy", 2), 1);
    ASSERT_EQ(ws->WriteProfileData("B", "one", "z", 1), 1);
    char small[3] = {};
    uint32_t size = sizeof small;
    EXPECT_EQ(ws->QueryProfileData("A", "one", small, &size), 1);
    EXPECT_EQ(size, 8u) << "the entry's size";
    // The data gets no terminating null: all three bytes of the buffer hold entry bytes.
    EXPECT_EQ(std::string(small, 3), "123") << "as much as fits";
    // With a null buffer and size 0 the call still succeeds and gives the length, which lets a
    // caller find the size needed.
    size = 0;
    EXPECT_EQ(ws->QueryProfileData("A", "one", nullptr, &size), 1);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(ws->WriteProfileData("A", "one", nullptr, 0), 1) << "null data removes the key";
    EXPECT_EQ(ProfileBytes("A", "one"), "<absent>");
    EXPECT_EQ(ProfileBytes("A", "two"), "xy");
    ASSERT_EQ(ws->WriteProfileData("A", nullptr, nullptr, 0), 1) << "a null key removes the application";
    EXPECT_EQ(ProfileBytes("A", "two"), "<absent>");
    EXPECT_EQ(ProfileBytes("B", "one"), "z");
    // Starts at a value other than 0 so that the 0 below shows the call wrote it.
    size = 5;
    EXPECT_EQ(ws->QueryProfileData("C", "one", small, &size), 0);
    EXPECT_EQ(size, 0u) << "absent";
    // A write needs an application name; null and the empty string are both refused.
    EXPECT_EQ(ws->WriteProfileData(nullptr, "one", "z", 1), 0);
    EXPECT_EQ(ws->WriteProfileData("", "one", "z", 1), 0);
}

// Names are kept whatever they hold: a profile line that begins with "#" is
// a comment to every reader, and tabs, newlines and backslashes separate or
// escape, so each must come back as it was written.
TEST_F(WinsysServices, ProfileNamesComeBackAsTheyWereWritten) {
    // The first and third rows share the key "k", so they would fall together if "#" and a
    // backslash followed by "#" were stored as the same text.
    const struct {
        const char* reason;
        const char* application;
        const char* key;
    } names[] = {
        {"an application that is a comment mark", "#", "k"},
        {"an application that begins with one", "#Options", "#key"},
        {"an escaped mark", "\\#", "k"},
        {"separators inside", "a\tb", "c\nd"},
        {"a trailing backslash", "x\\", "y\\"},
    };
    // All names are written before one is read back, so each entry must also survive the rewrites
    // caused by those after it.
    for (const auto& name : names) {
        ASSERT_EQ(ws->WriteProfileData(name.application, name.key, "v", 1), 1) << name.reason;
    }
    for (const auto& name : names) {
        EXPECT_EQ(ProfileBytes(name.application, name.key), "v") << name.reason;
    }
    uint32_t entries = 0;
    char application[64], key[64], data[8];
    // Walks the entries until the query gives 0. Comparing by index relies on the profile starting
    // empty and on entries keeping the order in which they were written.
    for (;; ++entries) {
        uint32_t size = sizeof data;
        if (!ws->QueryProfileEntry(entries, application, sizeof application, key, sizeof key, data, &size)) break;
        EXPECT_STREQ(application, names[entries].application) << names[entries].reason;
        EXPECT_STREQ(key, names[entries].key) << names[entries].reason;
    }
    EXPECT_EQ(entries, sizeof names / sizeof names[0]) << "no entry lost to the comment rule";
}

TEST_F(WinsysServices, WithoutAMachineDescriptionTheProfileCannotBeWritten) {
    {
        // Takes the machine description away until the end of this block; the profile's place
        // follows from it, so the write has nowhere to go.
        krldtest::ScopedEnv noHost("KORALIND_HOST", std::nullopt);
        EXPECT_EQ(ws->WriteProfileData(APPLICATION, KEY, "\x01\x00\x00\x00", 4), 0);
        EXPECT_EQ(ProfileBytes(APPLICATION, KEY), "<absent>");
    }
    EXPECT_FALSE(krldtest::FileExists(machine_.hostFile() + ".profile"));
    EXPECT_EQ(ProfileBytes(APPLICATION, KEY), "<absent>") << "the machine is followed again";
}

TEST_F(WinsysServices, AWriterKilledBeforeTheReplaceLeavesTheOldProfileWhole) {
    // The stop is taken by the child's first pass through the module's
    // stop points, so this process writes nothing itself.
    krldtest::HelperResult child;
    {
        // The ":2" lets the first write finish and stops the second one at that point. The setting
        // ends with the block, so the later write in this process is not stopped.
        krldtest::ScopedEnv stop("KORALIND_STOP_AT", "profile.written:2");
        child = krldtest::RunInChild([&] {
            (void)api->WriteProfileData(APPLICATION, KEY, "old!", 4);
            (void)api->WriteProfileData(APPLICATION, KEY, "new!", 4);
            // Reached only if the stop did not take place; the signal check below would then fail.
            return 0;
        });
    }
    EXPECT_EQ(child.signal, 9);
    EXPECT_EQ(ProfileBytes(APPLICATION, KEY), "old!");
    auto file = krldtest::ReadFile(machine_.hostFile() + ".profile");
    ASSERT_TRUE(file.has_value());
    // 6f6c6421 is "old!" in hex: the file itself is whole, not just the answer of the query.
    EXPECT_NE(file->find("\tZLTPaletteAware\t6f6c6421\n"), std::string::npos) << *file;
    // The next writer replaces it as usual.
    ASSERT_EQ(ws->WriteProfileData(APPLICATION, KEY, "next", 4), 1);
    EXPECT_EQ(ProfileBytes(APPLICATION, KEY), "next");
    // A completed write leaves no temporary file behind, whatever the killed child had left under
    // that name.
    EXPECT_FALSE(krldtest::FileExists(machine_.hostFile() + ".profile.tmp"));
}

}  // namespace
