// Windows: destruction reaches the window, then its children, and leaves
// owned windows; a frame's client follows the frame; activation changes tell
// the old window, then the new; flags send their messages after the change;
// system values come from the display device of the machine description.
#include <string>
#include <thread>
#include <vector>

#include "tests/winsys/winsys_fixture.h"

namespace {

using winsystest::WinsysTest;

// The window procedures are plain functions with no test object to hand, so they reach the
// function table and the event log through these two pointers. SetUp points them at the running
// test's members before the class is registered.
const KrldWindowSystemApi* api = nullptr;
std::vector<std::string>* events = nullptr;

// A window that can't be queried becomes "?". The activation test counts on this: its first
// activation has no earlier window, so the event reads "activate 1 1 other ?".
std::string IdOf(KrldWindow window) {
    KrldWindowState state{};
    if (api->QueryWindowState(window, &state) == 0) return "?";
    return std::to_string(state.id);
}

KrldResult RecordingProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    const std::string id = IdOf(window);
    switch (message) {
        // The creation data arrives as the first parameter, and a result other than 0 refuses the
        // window. One test passes 0xBAD through Make to get that refusal.
        case KRLD_MSG_CREATE:
            return first == 0xBAD ? 1 : 0;
        case KRLD_MSG_DESTROY: {
            // The children are counted inside the handler, which shows whether they still exist
            // when their parent is told. Only direct children count, so a window with two children
            // and one grandchild logs 2.
            uint32_t children = 0;
            while (api->QueryChild(window, children) != 0) ++children;
            events->push_back("destroy " + id + " with " + std::to_string(children) + " children");
            return 0;
        }
        // The first parameter is 1 for the window that gains the activation and 0 for the one that
        // loses it; the second is the window on the other side of the change.
        case KRLD_MSG_ACTIVATE:
            events->push_back("activate " + id + " " + std::to_string(first) + " other " + IdOf(second));
            return 0;
        case KRLD_MSG_SHOW:
        case KRLD_MSG_ENABLE: {
            // The state is read while the message is being handled, so the logged flag shows
            // whether the change was already made: "show 1 flag 1" means the window was visible by
            // then.
            KrldWindowState state{};
            (void)api->QueryWindowState(window, &state);
            events->push_back(std::string(message == KRLD_MSG_SHOW ? "show " : "enable ") + std::to_string(first) +
                              " flag " + std::to_string(message == KRLD_MSG_SHOW ? state.visible : state.enabled));
            return 0;
        }
        case KRLD_MSG_SIZE:
            // The new size is packed into the second parameter, width in the low 16 bits and
            // height in the next 16. A size of 192x72 arrives as 72 * 65536 + 192 = 4718784.
            events->push_back("size " + id + " " + std::to_string(second & 0xFFFF) + "x" +
                              std::to_string(second >> 16 & 0xFFFF));
            return 0;
        default:
            return api->DefaultWindowProc(window, message, first, second);
    }
}

class WinsysWindows : public WinsysTest {
protected:
    void SetUp() override {
        // The base comes first because it loads the module and fills ws and anchor, which the
        // lines below use.
        WinsysTest::SetUp();
        api = ws;
        events = &events_;
        ASSERT_EQ(ws->RegisterClass(anchor, "test.recording", RecordingProc, 0, 0), 1);
    }
    void TearDown() override {
        // The base destroys the windows a test leaves, and their destroy messages still write to
        // the log. Clearing events before this call would make RecordingProc go through a null
        // pointer.
        WinsysTest::TearDown();
        events = nullptr;
    }
    KrldWindow Make(KrldWindow parent, uint16_t id, KrldWindow owner = 0, void* data = nullptr) {
        // The window starts with no style bits, so it is neither visible nor disabled, and
        // measures 10 by 10. A creation that fails gives 0.
        return ws->CreateWindow(parent, "test.recording", "", 0, 0, 0, 10, 10, owner, KRLD_TOP, id, data);
    }
    std::vector<std::string> events_;
};

TEST_F(WinsysWindows, DestructionReachesTheWindowThenItsChildrenAndLeavesOwnedWindows) {
    const KrldWindow parent = Make(KRLD_DESKTOP, 1);
    const KrldWindow first = Make(parent, 2);
    const KrldWindow grandchild = Make(first, 3);
    const KrldWindow second = Make(parent, 4);
    // The tree is 1 holding 2 and 4, with 3 inside 2. Window 5 is a child of the desktop and is
    // tied to 1 by ownership alone.
    const KrldWindow owned = Make(KRLD_DESKTOP, 5, parent);
    ASSERT_NE(grandchild, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(owned, 0u);
    EXPECT_EQ(ws->DestroyWindow(parent), 1);
    // The order is depth first, parent before child: 1 still sees 2 and 4, 2 still sees 3, and 4
    // is told after the whole subtree of 2. Window 5 must not appear.
    EXPECT_EQ(events_, (std::vector<std::string>{"destroy 1 with 2 children", "destroy 2 with 1 children",
                                                 "destroy 3 with 0 children", "destroy 4 with 0 children"}));
    KrldWindowState state{};
    EXPECT_EQ(ws->QueryWindowState(grandchild, &state), 0) << "gone with its parent";
    EXPECT_EQ(ws->QueryWindowState(owned, &state), 1) << "an owned window stays";
    EXPECT_EQ(ws->DestroyWindow(parent), 0) << "only once";
}

TEST_F(WinsysWindows, AWindowIsRefusedByItsProcedureOrWithoutAQueue) {
    EXPECT_EQ(Make(KRLD_DESKTOP, 1, 0, reinterpret_cast<void*>(0xBAD)), 0u);
    EXPECT_EQ(ws->QueryChild(KRLD_DESKTOP, 0), 0u) << "nothing left of it";
    EXPECT_EQ(ws->CreateWindow(KRLD_DESKTOP, "test.unknown", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 1, nullptr), 0u);
    // It starts at 1 so that the 0 expected below can only come from the worker's assignment.
    KrldWindow made = 1;
    std::thread worker([&] {
        // The worker gets an anchor of its own but never calls CreateQueue, which is the condition
        // under test. The join must come before made is read, since the lambda writes it by
        // reference.
        const KrldAnchor own = api->Initialize();
        made = api->CreateWindow(KRLD_DESKTOP, "test.recording", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 1, nullptr);
        (void)api->Terminate(own);
    });
    worker.join();
    EXPECT_EQ(made, 0u) << "a thread without a queue has no windows";
    EXPECT_EQ(ws->RegisterClass(anchor, KRLD_CLASS_BUTTON, RecordingProc, 0, 0), 0) << "built-in names are taken";
}

TEST_F(WinsysWindows, AFramesClientFollowsTheFrame) {
    KrldWindow client = 0;
    const KrldWindow frame = ws->CreateFrame(KRLD_DESKTOP, 0, KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SIZING_BORDER,
                                             "test.recording", "Title", KRLD_WS_VISIBLE, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
    EXPECT_EQ(ws->SetWindowPos(frame, KRLD_TOP, 10, 20, 200, 100,
                               KRLD_POS_MOVE | KRLD_POS_SIZE | KRLD_POS_SHOW | KRLD_POS_ZORDER),
              1);
    // The client gets what the frame leaves: 200 - 2 * 4 = 192 wide and 100 - 2 * 4 - 20 = 72
    // high. The 32776 is the id the client has in its frame.
    EXPECT_EQ(events_, (std::vector<std::string>{"size 32776 192x72"})) << "borders of 4, a title bar of 20";
    KrldWindowPos position{};
    ASSERT_EQ(ws->QueryWindowPos(client, &position), 1);
    EXPECT_EQ(position.x, 4);
    // Coordinates grow upwards from the lower left corner, so the client lies 4 above the frame's
    // bottom edge and the title bar takes its 20 from the top.
    EXPECT_EQ(position.y, 4);
    EXPECT_EQ(position.width, 192);
    EXPECT_EQ(position.height, 72);
    KrldRect rect{0, 0, 192, 72};
    // With 1 a client rectangle grows into the frame around it: right is 192 + 4 = 196 and top is
    // 72 + 4 + 20 = 96. With 0 the same rectangle shrinks back, so the second call starts from the
    // first one's result.
    ASSERT_EQ(ws->CalcFrameRect(frame, &rect, 1), 1);
    EXPECT_EQ(rect.left, -4);
    EXPECT_EQ(rect.bottom, -4);
    EXPECT_EQ(rect.right, 196);
    EXPECT_EQ(rect.top, 96);
    ASSERT_EQ(ws->CalcFrameRect(frame, &rect, 0), 1);
    EXPECT_EQ(rect.right, 192);
    EXPECT_EQ(rect.top, 72);
    KrldPoint point{1, 2};
    ASSERT_EQ(ws->MapPoints(client, KRLD_DESKTOP, &point, 1), 1);
    // The client's place in the frame and the frame's place on the desktop add up: 1 + 4 + 10 = 15
    // and 2 + 4 + 20 = 26.
    EXPECT_EQ(point.x, 15);
    EXPECT_EQ(point.y, 26);
    ASSERT_EQ(ws->MapPoints(KRLD_DESKTOP, client, &point, 1), 1);
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, 2);
}

// A client that places its frame while it is being made, as a main window
// does in its creation.
KrldResult PlacingClientProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CREATE) {
        // The frame must already name this window as its client here, or the SetWindowPos below
        // would have no client to size. The event is logged before that call, so it stands ahead
        // of the size message.
        const KrldWindow frame = api->QueryWindow(window, KRLD_QW_PARENT);
        events->push_back(api->QueryWindow(frame, KRLD_QW_FRAME_CLIENT) == window ? "create, linked"
                                                                                  : "create, not linked");
        (void)api->SetWindowPos(frame, 0, 10, 20, 300, 200, KRLD_POS_MOVE | KRLD_POS_SIZE);
        return 0;
    }
    return RecordingProc(window, message, first, second);
}

TEST_F(WinsysWindows, AClientThatSizesItsFrameInItsCreationIsSizedWithIt) {
    ASSERT_EQ(ws->RegisterClass(anchor, "test.placing", PlacingClientProc, 0, 0), 1);
    KrldWindow client = 0;
    const KrldWindow frame = ws->CreateFrame(KRLD_DESKTOP, 0, KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SIZING_BORDER,
                                             "test.placing", "Title", KRLD_WS_VISIBLE, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
    // The size message reaches the client while its creation message is still being handled: 300 -
    // 8 = 292 wide, 200 - 8 - 20 = 172 high.
    EXPECT_EQ(events_, (std::vector<std::string>{"create, linked", "size 32776 292x172"}));
    KrldWindowPos position{};
    ASSERT_EQ(ws->QueryWindowPos(client, &position), 1);
    EXPECT_EQ(position.x, 4);
    EXPECT_EQ(position.y, 4);
    EXPECT_EQ(position.width, 292);
    EXPECT_EQ(position.height, 172);
}

TEST_F(WinsysWindows, AnActivationChangeTellsTheOldWindowAndThenTheNew) {
    const KrldWindow a = Make(KRLD_DESKTOP, 1);
    const KrldWindow b = Make(KRLD_DESKTOP, 2);
    const KrldWindow child = Make(b, 3);
    ASSERT_NE(child, 0u);
    ASSERT_EQ(ws->InputActivate(a), 1);
    EXPECT_EQ(ws->InputActivate(child), 0) << "only a top-level window";
    (void)ws->PumpMessages(anchor, 0);
    // InputActivate only asks for the change. The active window stays a until PumpMessages runs on
    // the thread that owns the windows.
    ASSERT_EQ(ws->InputActivate(b), 1);
    EXPECT_EQ(ws->QueryActiveWindow(), a) << "nothing before the thread handles its messages";
    (void)ws->PumpMessages(anchor, 0);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"activate 1 1 other ?", "activate 1 0 other 2", "activate 2 1 other 1"}));
    EXPECT_EQ(ws->QueryActiveWindow(), b);
    EXPECT_EQ(ws->QueryFocus(), b) << "the focus moved into the new window";
    KrldWindowState state{};
    ASSERT_EQ(ws->QueryWindowState(b, &state), 1);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.focused, 1);
    // Focusing a window of the other top-level window takes the activation back.
    events_.clear();
    ASSERT_EQ(ws->SetFocus(a), 1);
    // No PumpMessages is needed here: SetFocus has sent both messages by the time it returns,
    // unlike InputActivate.
    EXPECT_EQ(events_, (std::vector<std::string>{"activate 2 0 other 1", "activate 1 1 other 2"}));
}

TEST_F(WinsysWindows, FlagsSendTheirMessagesAfterTheChange) {
    const KrldWindow window = Make(KRLD_DESKTOP, 1);
    EXPECT_EQ(ws->ShowWindow(window, 1), 1);
    // Showing a visible window succeeds but adds no event, so the log holds three entries for four
    // calls.
    EXPECT_EQ(ws->ShowWindow(window, 1), 1);
    EXPECT_EQ(ws->EnableWindow(window, 0), 1);
    EXPECT_EQ(ws->ShowWindow(window, 0), 1);
    EXPECT_EQ(events_, (std::vector<std::string>{"show 1 flag 1", "enable 0 flag 0", "show 0 flag 0"}))
        << "no message when nothing changed";
    KrldWindowState state{};
    ASSERT_EQ(ws->QueryWindowState(window, &state), 1);
    EXPECT_EQ(state.style & (KRLD_WS_VISIBLE | KRLD_WS_DISABLED), KRLD_WS_DISABLED);
    EXPECT_EQ(ws->SetWindowText(window, "Hello"), 1);
    char text[4] = "";
    // Four bytes hold three characters and the terminator. The result counts the characters
    // copied, without the terminator.
    EXPECT_EQ(ws->QueryWindowText(window, text, sizeof text), 3u);
    EXPECT_STREQ(text, "Hel");
}

TEST_F(WinsysWindows, SystemValuesAreTheDisplayDevicesSize) {
    EXPECT_EQ(ws->QuerySystemValue(KRLD_SV_SCREEN_WIDTH), 0) << "a machine without a display device";
    krldtest::TestMachine machine(krldtest::TestMachine::DefaultHostToml() +
                                  "[display]\ndriver = \"TESTDRV\"\ndevice = { width = 1024, height = 768, colors = "
                                  "256 }\n");
    // The same table now answers from the machine just made, so the 0 from the earlier query was
    // not kept.
    EXPECT_EQ(ws->QuerySystemValue(KRLD_SV_SCREEN_WIDTH), 1024);
    EXPECT_EQ(ws->QuerySystemValue(KRLD_SV_SCREEN_HEIGHT), 768);
    // An unknown index gives 0, the same answer as a missing display device.
    EXPECT_EQ(ws->QuerySystemValue(99), 0);
}

TEST_F(WinsysWindows, TheDesktopsPlaceIsTheScreen) {
    krldtest::TestMachine machine(krldtest::TestMachine::DefaultHostToml() +
                                  "[display]\ndriver = \"TESTDRV\"\ndevice = { width = 800, height = 600, colors = "
                                  "256 }\n");
    KrldWindowPos position{};
    ASSERT_EQ(ws->QueryWindowPos(KRLD_DESKTOP, &position), 1) << "a dialog is centred on it";
    EXPECT_EQ(position.window, KRLD_DESKTOP);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, 0);
    EXPECT_EQ(position.width, 800);
    EXPECT_EQ(position.height, 600);
    EXPECT_EQ(ws->QueryWindowPos(KRLD_DESKTOP, nullptr), 0);
}

}  // namespace
