// Threads and messages: a send from another thread is carried out on the
// window's own thread and gives the procedure's answer, also while that
// thread sits in a modal loop; two threads sending to each other do not
// deadlock; posts come from any thread in order; loops end where they
// should on quit and close; another process's handles are refused.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/winsys/winsys_fixture.h"

namespace {

using winsystest::WinsysTest;

// Checks which thread a window procedure runs on, in what order messages arrive and which loop a
// quit or close ends. The procedures have no context argument, so they reach the function table
// and the test's results through the file-level pointers api and seen, which the fixture sets
// before it creates a window. A thread that sends is blocked until the owner of the window handles
// the message, so the test thread pumps or sits in a modal loop before it joins such a worker.
// Results that a worker stores in plain variables are read after the join.
const KrldWindowSystemApi* api = nullptr;

// Counted up from KRLD_MSG_USER to keep the tests' own messages clear of the system's.
constexpr uint32_t MSG_ASK = KRLD_MSG_USER + 1;
constexpr uint32_t MSG_ASK_BACK = KRLD_MSG_USER + 2;
constexpr uint32_t MSG_RUN_DIALOG = KRLD_MSG_USER + 3;
constexpr uint32_t MSG_COUNT = KRLD_MSG_USER + 4;

// What a test's procedures saw; one per test.
struct Seen {
    // A default thread id stands for no thread, so an id left unset shows that the procedure never
    // ran.
    std::thread::id handledOn;
    std::thread::id backHandledOn;
    std::thread::id destroyedOn;
    // Has two uses: in AskProc, a window other than 0 is sent a message back; in the dialog tests
    // it is the window to which the quit is posted.
    KrldWindow backWindow = 0;
    std::vector<std::string> events;
    std::vector<KrldParam> counted;
    // Kept here because the procedures that load dialogs have no other way to get the path.
    std::string resourceFile;
    // The starting value means that no dialog has ended yet; 0 cannot serve for that, since it is
    // the result of a dialog ended by a quit.
    uint32_t dialogResult = 0xDEAD;
    KrldWindow otherDialog = 0;
};
// Points into the running fixture. It is null between tests, so no procedure may run then.
Seen* seen = nullptr;

// Answers with values that show the path taken: MSG_ASK with 1 gives 43, while with a back window
// set it gives 10 plus that window's 5, so 15.
KrldResult AskProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case MSG_ASK:
            seen->handledOn = std::this_thread::get_id();
            if (seen->backWindow != 0) {
                // Back to a window of the sender's thread, which is blocked in its send.
                return 10 + api->SendMessage(seen->backWindow, MSG_ASK_BACK, first, 0);
            }
            return 42 + first;
        case MSG_ASK_BACK:
            seen->backHandledOn = std::this_thread::get_id();
            return 5;
        case MSG_COUNT:
            seen->counted.push_back(first);
            return 0;
        case KRLD_MSG_DESTROY:
            seen->destroyedOn = std::this_thread::get_id();
            return 0;
        default:
            return api->DefaultWindowProc(window, message, first, second);
    }
}

class WinsysThreads : public WinsysTest {
protected:
    // AskProc uses both api and seen, so they are set before the first window of its class exists.
    // The class is registered once here, and worker threads create windows of it too.
    void SetUp() override {
        WinsysTest::SetUp();
        api = ws;
        seen = &seen_;
        ASSERT_EQ(ws->RegisterClass(anchor, "test.ask", AskProc, 0, 0), 1);
        window = ws->CreateWindow(KRLD_DESKTOP, "test.ask", "", 0, 0, 0, 10, 10, 0, KRLD_TOP, 1, nullptr);
        ASSERT_NE(window, 0u);
    }
    // The base goes first: a destroy message that arrives during its TearDown still finds seen
    // set.
    void TearDown() override {
        WinsysTest::TearDown();
        seen = nullptr;
    }
    // GoogleTest builds a new fixture object for each test, so nothing carries over from the test
    // before.
    Seen seen_;
    KrldWindow window = 0;
};

// A worker with its own anchor and queue, as a page's worker thread sets up.
struct Worker {
    KrldAnchor anchor = 0;
    KrldQueue queue = 0;
    // Must be built on the thread it is meant for, since the anchor belongs to the calling thread.
    // The queue needs that anchor and so comes second.
    explicit Worker(bool withQueue = true) {
        anchor = api->Initialize();
        if (withQueue) queue = api->CreateQueue(anchor);
    }
    // Ending the anchor also ends what hangs on it; windows the thread still has are destroyed
    // here, on that thread.
    ~Worker() { (void)api->Terminate(anchor); }
};

// A thread's own anchor is told apart from the desktop's, which every
// thread shares: a routine that sets one up for a while must know whether
// the thread already had one, to leave it in place.
TEST_F(WinsysThreads, AThreadsOwnAnchorIsToldApartFromTheDesktops) {
    EXPECT_EQ(api->QueryThreadAnchor(), anchor) << "this thread has one";
    EXPECT_EQ(api->QueryAnchor(KRLD_DESKTOP), KRLD_DESKTOP_ANCHOR);
    // The starting values are the opposite of what is expected, so the checks hold only if the
    // worker really stored its results.
    KrldAnchor before = 1, own = 0, after = 1;
    std::thread worker([&] {
        before = api->QueryThreadAnchor();
        own = api->Initialize();
        EXPECT_EQ(api->QueryThreadAnchor(), own);
        EXPECT_EQ(api->Initialize(), own) << "the same one again";
        // One call is enough although Initialize was called twice: repeated calls are not counted.
        EXPECT_TRUE(api->Terminate(own));
        after = api->QueryThreadAnchor();
    });
    worker.join();
    EXPECT_EQ(before, 0u) << "a new thread has none";
    EXPECT_NE(own, 0u);
    EXPECT_NE(own, anchor) << "each thread its own";
    EXPECT_EQ(after, 0u) << "none once ended";
}

// The worker stays blocked in its send until this thread pumps, so the join comes after PumpUntil;
// joining first would wait forever.
TEST_F(WinsysThreads, SendFromAnotherThreadRunsOnTheOwnersThread) {
    std::atomic<bool> done{false};
    KrldResult answer = 0;
    std::thread worker([&] {
        Worker access;
        // MSG_ASK with 1 is answered with 42 + 1.
        answer = api->SendMessage(window, MSG_ASK, 1, 0);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, 43u) << "the procedure's answer";
    EXPECT_EQ(seen_.handledOn, std::this_thread::get_id()) << "carried out on the window's own thread";
}

// The send goes from the worker to this thread's window, whose procedure sends to a window of the
// worker before it answers. The blocked worker must therefore handle sends that come in while it
// waits for its own.
TEST_F(WinsysThreads, OwnerSendingBackToTheBlockedSenderDoesNotDeadlock) {
    std::atomic<bool> done{false};
    std::atomic<KrldWindow> back{0};
    KrldResult answer = 0;
    std::thread::id workerId;
    std::thread worker([&] {
        Worker access;
        workerId = std::this_thread::get_id();
        // Created on the worker so that it belongs to the very thread that is about to block.
        back = api->CreateWindow(KRLD_DESKTOP, "test.ask", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 2, nullptr);
        // Set before the send, because AskProc decides by it whether to send back.
        seen->backWindow = back;
        answer = api->SendMessage(window, MSG_ASK, 0, 0);
        (void)api->DestroyWindow(back);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_NE(back.load(), 0u);
    EXPECT_EQ(answer, 15u) << "10 + the answer of the window on the sender's thread";
    EXPECT_EQ(seen_.handledOn, std::this_thread::get_id());
    EXPECT_EQ(seen_.backHandledOn, workerId) << "the send back ran on the blocked sender's thread";
}

// Order is promised within one posting thread only; messages of different threads may mix freely.
TEST_F(WinsysThreads, PostsFromAnyThreadArriveInEachThreadsOrder) {
    constexpr int THREADS = 4, EACH = 100;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        // The thread number is captured by value because the loop goes on changing its variable
        // while the thread runs. The posters set up no anchor or queue, and posting works all the
        // same.
        posters.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) EXPECT_EQ(api->PostMessage(window, MSG_COUNT, t * 1000 + i, 0), 1);
        });
    }
    // Joining before pumping is fine here: a post does not wait for the receiver, so all 400
    // messages can lie in the queue.
    for (auto& poster : posters) poster.join();
    EXPECT_TRUE(PumpUntil([&] { return seen_.counted.size() == THREADS * EACH; }));
    std::vector<int> next(THREADS, 0);
    // The value 2037 is message 37 of thread 2, and next[2] must be 37 when it arrives. This works
    // while EACH stays at 1000 or less. A lost, doubled or overtaken message breaks the count.
    for (KrldParam value : seen_.counted) {
        const int t = static_cast<int>(value / 1000), i = static_cast<int>(value % 1000);
        // Must stop the test on failure, since the number is used as an index just below.
        ASSERT_LT(t, THREADS);
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST_F(WinsysThreads, SendToAWindowOfAnEndedThreadGivesZero) {
    KrldWindow orphan = 0;
    std::thread::id workerId;
    std::thread worker([&] {
        // Goes out of scope at the end of the lambda, which ends the thread's anchor with the
        // window still open.
        Worker access;
        workerId = std::this_thread::get_id();
        orphan = api->CreateWindow(KRLD_DESKTOP, "test.ask", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 3, nullptr);
    });
    worker.join();
    ASSERT_NE(orphan, 0u);
    EXPECT_EQ(seen_.destroyedOn, workerId) << "destroyed on its own thread as the thread ended";
    // A live window would answer 43. The send must come back with 0 and not wait for a thread that
    // is gone.
    EXPECT_EQ(ws->SendMessage(orphan, MSG_ASK, 1, 0), 0u);
    EXPECT_EQ(ws->PostMessage(orphan, MSG_ASK, 1, 0), 0);
    EXPECT_EQ(ws->QueryAnchoredThreadCount(), 1u) << "only this thread holds an anchor now";
}

TEST_F(WinsysThreads, ForeignHandlesAreRefusedAndPostsNotDelivered) {
    // The tag is what lets a handle of another process be recognised without looking it up there.
    EXPECT_EQ(winsystest::TagOf(window), winsystest::TEST_TAG) << "bits 20-31 carry the process tag";
    const KrldWindow foreign = winsystest::ForeignTo(window);
    EXPECT_EQ(ws->PostMessage(foreign, MSG_COUNT, 1, 0), 0);
    EXPECT_EQ(ws->SendMessage(foreign, MSG_ASK, 1, 0), 0u);
    KrldWindowState state{};
    EXPECT_EQ(ws->QueryWindowState(foreign, &state), 0);
    EXPECT_EQ(ws->DestroyWindow(foreign), 0);
    EXPECT_EQ(ws->SetWindowText(foreign, "x"), 0);
    EXPECT_EQ(ws->IsValidAnchor(winsystest::ForeignTo(anchor)), 0);
    EXPECT_EQ(ws->PostQueueMessage(winsystest::ForeignTo(queue), MSG_COUNT, 1, 0), 0);
    (void)ws->PumpMessages(anchor, 0);
    // Checked after a pump, so a post that had got through despite its return value would show up
    // here.
    EXPECT_TRUE(seen_.counted.empty()) << "nothing delivered";
    EXPECT_EQ(seen_.handledOn, std::thread::id()) << "no procedure ran";
    // The refused calls, the destroy among them, did not fall through to the local window whose
    // handle differs only by process.
    EXPECT_EQ(ws->QueryWindowState(window, &state), 1) << "the local window is still there";
}

// Handles of 32 bits have 20 bits of serial, so the counter can wrap in a long run. The test
// drives it round once with live handles in the way.
TEST_F(WinsysThreads, HandlesAreNotReusedAndTheTagCannotChangeOnceUsed) {
    const KrldWindow second = ws->CreateWindow(KRLD_DESKTOP, "test.ask", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 4, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(ws->DestroyWindow(second), 1);
    const KrldWindow third = ws->CreateWindow(KRLD_DESKTOP, "test.ask", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 5, nullptr);
    EXPECT_NE(third, second) << "a freed serial is not given out again at once";
    EXPECT_EQ(ws->SetProcessTag(winsystest::TEST_TAG + 1), 0) << "handles exist already";
    // Round the whole serial space: the live window's and anchor's serials
    // are passed over when the counter wraps.
    uint32_t previous = queue & 0xFFFFFu;
    bool wrapped = false;
    // 2^20 is the number of different 20-bit values, so eight rounds more than that must wrap
    // whatever the starting serial.
    for (uint32_t i = 0; i < (1u << 20) + 8; ++i) {
        ASSERT_EQ(ws->DestroyQueue(queue), 1);
        // Stored back in the fixture's own member, so that it names the live queue after the loop
        // as well.
        queue = ws->CreateQueue(anchor);
        ASSERT_NE(queue, 0u);
        ASSERT_NE(queue, window);
        ASSERT_NE(queue, third);
        ASSERT_NE(queue, anchor);
        ASSERT_NE(queue & 0xFFFFFu, 0u) << "serial 0 is never given";
        // A serial smaller than the one before is the sign of the wrap.
        wrapped = wrapped || (queue & 0xFFFFFu) < previous;
        previous = queue & 0xFFFFFu;
    }
    EXPECT_TRUE(wrapped);
    // The window was made before the first of these queues was destroyed, and still gets its posts
    // through the last one.
    EXPECT_EQ(ws->PostMessage(window, MSG_COUNT, 9, 0), 1) << "the window still works";
    (void)ws->PumpMessages(anchor, 0);
    EXPECT_EQ(seen_.counted, (std::vector<KrldParam>{9}));
    // Setting the tag already in use succeeds; only a change is refused.
    EXPECT_EQ(ws->SetProcessTag(winsystest::TEST_TAG), 1);
}

// ---- Loops ----

const char* const DIALOGS = R"(
[dialogs."100"]
width = 100
height = 50
controls = [ { id = 1, kind = "default-button", text = "OK", x = 0, y = 0, width = 20, height = 10, tabstop = true } ]
[dialogs."200"]
width = 80
height = 40
)";

// Delays the quit until the dialog's loop is running: the init message posts MSG_COUNT to the
// dialog itself, and handling that posts the quit to the runner window. Init still goes on to the
// default procedure.
KrldResult QuitInsideProc(KrldWindow dialog, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        seen->events.push_back("init");
        (void)api->PostMessage(dialog, MSG_COUNT, 0, 0);
    }
    if (message == MSG_COUNT) {
        seen->events.push_back("posting quit");
        (void)api->PostMessage(seen->backWindow, KRLD_MSG_QUIT, 0, 0);
        return 0;
    }
    return api->DefaultDialogProc(dialog, message, first, second);
}

// The message chooses the dialog's procedure: MSG_RUN_DIALOG uses QuitInsideProc, a command uses
// the default one. The first parameter is the dialog's number. DialogBox returns only when the
// dialog has ended, so this procedure stays on the stack during the whole nested loop.
KrldResult RunsDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == MSG_RUN_DIALOG || message == KRLD_MSG_COMMAND) {
        seen->events.push_back("run dialog");
        KrldWindowProc procedure = message == MSG_RUN_DIALOG ? QuitInsideProc : nullptr;
        seen->dialogResult = api->DialogBox(KRLD_DESKTOP, window, procedure, seen->resourceFile.c_str(),
                                            static_cast<uint16_t>(first), nullptr);
        seen->events.push_back("dialog ended");
        return 0;
    }
    return api->DefaultWindowProc(window, message, first, second);
}

// Dispatching the post enters the dialog's loop from within this one. The quit reaches the inner
// loop first, which must end and still leave the quit for the loop outside.
TEST_F(WinsysThreads, QuitInANestedDialogLoopEndsItAndTheOuterLoop) {
    seen_.resourceFile = WriteResource("loops.res", DIALOGS);
    ASSERT_EQ(ws->RegisterClass(anchor, "test.runs", RunsDialogProc, 0, 0), 1);
    const KrldWindow runner = ws->CreateWindow(KRLD_DESKTOP, "test.runs", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 6, nullptr);
    seen_.backWindow = runner;
    ASSERT_EQ(ws->PostMessage(runner, MSG_RUN_DIALOG, 100, 0), 1);
    KrldMessage message{};
    // Stops the test after 100 messages if the quit gets lost but other messages keep coming.
    int loops = 0;
    while (ws->GetMessage(anchor, &message) != 0 && ++loops < 100) ws->DispatchMessage(anchor, &message);
    EXPECT_EQ(message.message, KRLD_MSG_QUIT) << "the outer loop ended at the same quit";
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"run dialog", "init", "posting quit", "dialog ended"}));
    EXPECT_EQ(seen_.dialogResult, 0u) << "a dialog ended by a quit gives 0";
    EXPECT_EQ(ws->PeekMessage(anchor, &message, 0), 0) << "the quit was taken once, by the outer loop";
}

TEST_F(WinsysThreads, ADialogRunInsideACommandReturnsItsResult) {
    seen_.resourceFile = WriteResource("loops.res", DIALOGS);
    ASSERT_EQ(ws->RegisterClass(anchor, "test.runs", RunsDialogProc, 0, 0), 1);
    const KrldWindow runner = ws->CreateWindow(KRLD_DESKTOP, "test.runs", "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 6, nullptr);
    // The command runs dialog 100; Enter in it presses its default button 1,
    // whose command ends it with 1.
    ASSERT_EQ(ws->PostMessage(runner, KRLD_MSG_COMMAND, 100, KRLD_CMDSRC_MENU), 1);
    // A second thread must press the key, because this one is inside the dialog's loop until the
    // dialog ends.
    std::thread person([&] {
        // Given once the dialog is shown with the focus on its button; the
        // dialog's loop takes it.
        while (true) {
            KrldWindowState state{};
            KrldWindowState dialog{};
            // Two steps are needed: the focus window must have id 1, and its parent, the dialog,
            // must be visible. A key given earlier would not reach the button.
            KrldWindow focus = api->QueryFocus();
            if (focus != 0 && api->QueryWindowState(focus, &state) && state.id == 1 &&
                api->QueryWindowState(state.parent, &dialog) && dialog.visible) {
                break;
            }
            std::this_thread::yield();
        }
        EXPECT_EQ(api->InputKey(0, 0, KRLD_VK_ENTER), 1);
    });
    // One message handled here runs the entire dialog; the condition is met once DialogBox has
    // returned and stored its result.
    EXPECT_TRUE(PumpUntil([&] { return seen_.dialogResult != 0xDEAD; }));
    person.join();
    EXPECT_EQ(seen_.dialogResult, 1u);
    // There is no "init" entry, since a dialog run by a command has no procedure of its own.
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"run dialog", "dialog ended"}));
}

// Dialog A, on a posted message, runs dialog B; B asks A to close and then
// gets a command of its own. A's close must end A's loop, not B's.
KrldWindow dialogA = 0;
// The order of the two posts matters: A's close is queued first, so B's loop has to carry it out
// before B's own message. The command 5 is posted only after that and is what ends B.
KrldResult InnerProc(KrldWindow dialog, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        (void)api->PostMessage(dialogA, KRLD_MSG_CLOSE, 0, 0);
        (void)api->PostMessage(dialog, MSG_COUNT, 0, 0);
        return 0;
    }
    if (message == MSG_COUNT) {
        seen->events.push_back("B after A's close");
        (void)api->PostMessage(dialog, KRLD_MSG_COMMAND, 5, KRLD_CMDSRC_OTHER);
        return 0;
    }
    return api->DefaultDialogProc(dialog, message, first, second);
}

// Posts to itself on init so that B is run from A's loop and not while A is still being loaded.
KrldResult OuterProc(KrldWindow dialog, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_INIT_DIALOG) {
        (void)api->PostMessage(dialog, MSG_RUN_DIALOG, 0, 0);
        return 0;
    }
    if (message == MSG_RUN_DIALOG) {
        const KrldWindow inner =
            api->LoadDialog(KRLD_DESKTOP, dialog, InnerProc, seen->resourceFile.c_str(), 200, nullptr);
        // Runs B's loop inside A's procedure. A's close is handled in here, yet its effect must
        // wait until control is back in A's loop.
        const uint32_t result = api->ProcessDialog(inner);
        seen->events.push_back("B ended with " + std::to_string(result));
        (void)api->DestroyWindow(inner);
        return 0;
    }
    // Only noted here; the default procedure then carries out the close.
    if (message == KRLD_MSG_CLOSE) seen->events.push_back("A's close");
    return api->DefaultDialogProc(dialog, message, first, second);
}

TEST_F(WinsysThreads, ACloseRequestPostedInsideANestedLoopEndsTheRightLoop) {
    seen_.resourceFile = WriteResource("loops.res", DIALOGS);
    // InnerProc reads dialogA, which is set by the time it runs, because B is not loaded until the
    // loop below handles the posted message.
    dialogA = ws->LoadDialog(KRLD_DESKTOP, 0, OuterProc, seen_.resourceFile.c_str(), 100, nullptr);
    ASSERT_NE(dialogA, 0u);
    EXPECT_EQ(ws->ProcessDialog(dialogA), 0u) << "A ended by its close request";
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"A's close", "B after A's close", "B ended with 5"}));
    // Ending a dialog's loop does not destroy the dialog, so the handle is still valid here.
    EXPECT_EQ(ws->DestroyWindow(dialogA), 1);
}

// Nothing pumps here except the dialog's own loop, so it must also serve sends to other windows of
// the thread.
TEST_F(WinsysThreads, ASendWhileTheOwnerSitsInAModalLoopArrives) {
    seen_.resourceFile = WriteResource("loops.res", DIALOGS);
    const KrldWindow dialog = ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, seen_.resourceFile.c_str(), 200, nullptr);
    ASSERT_NE(dialog, 0u);
    std::atomic<bool> done{false};
    KrldResult answer = 0;
    std::thread worker([&] {
        Worker access;
        // Goes to the fixture's window, not to the dialog. The command that ends the loop is
        // posted only after the answer is in, so the loop cannot end too soon.
        answer = api->SendMessage(window, MSG_ASK, 2, 0);
        // Ends the modal loop from here: a command to the dialog.
        EXPECT_EQ(api->PostMessage(dialog, KRLD_MSG_COMMAND, 8, KRLD_CMDSRC_OTHER), 1);
        done = true;
    });
    // The result is the number of the command that ended the dialog.
    EXPECT_EQ(ws->ProcessDialog(dialog), 8u);
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(answer, 44u);
    EXPECT_EQ(seen_.handledOn, std::this_thread::get_id()) << "handled inside the modal loop";
}

// Notes the close and leaves it to the default procedure, whose answer to it is to post the quit.
KrldResult ClientProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CLOSE) seen->events.push_back("client close");
    return api->DefaultWindowProc(window, message, first, second);
}

TEST_F(WinsysThreads, AWindowsOwnLoopEndsAtItsQuit) {
    ASSERT_EQ(ws->RegisterClass(anchor, "test.client", ClientProc, 0, 0), 1);
    KrldWindow client = 0;
    // Returns the frame and stores the client's handle through the last argument; the client is a
    // window of the class registered above.
    const KrldWindow frame =
        ws->CreateFrame(KRLD_DESKTOP, KRLD_WS_VISIBLE, KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SYSTEM_MENU, "test.client",
                        "Frame", KRLD_WS_VISIBLE, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
    EXPECT_EQ(ws->QueryWindow(frame, KRLD_QW_FRAME_CLIENT), client);
    // The close is placed between two counts to show that it keeps its turn and that the quit it
    // causes does not overtake the second count.
    ASSERT_EQ(ws->PostMessage(window, MSG_COUNT, 1, 0), 1);
    // Given to the frame, but it is the client's procedure that sees the close.
    ASSERT_EQ(ws->InputClose(frame), 1);
    ASSERT_EQ(ws->PostMessage(window, MSG_COUNT, 2, 0), 1);
    KrldMessage message{};
    // Not raised for the quit, since GetMessage then gives 0 and the loop condition stops before
    // the increment.
    int handled = 0;
    while (ws->GetMessage(anchor, &message) != 0 && ++handled < 100) ws->DispatchMessage(anchor, &message);
    EXPECT_EQ(handled, 3) << "two counts and the close, then the quit the close posted";
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"client close"}));
    EXPECT_EQ(seen_.counted, (std::vector<KrldParam>{1, 2}));
}

// The hook's context: what it needs in order to post, and the anchors it was called with.
struct IdleSeen {
    const KrldWindowSystemApi* ws = nullptr;
    KrldQueue queue = 0;
    std::vector<KrldAnchor> anchors;
};

// The anchor is stored first, so the size is 1 during the first call. Something is posted on both
// waits; without it GetMessage would have nothing to return.
void PostOnIdle(void* context, KrldAnchor anchor) {
    auto* idle = static_cast<IdleSeen*>(context);
    idle->anchors.push_back(anchor);
    // The first wait gets a message, the second the quit.
    (void)idle->ws->PostQueueMessage(idle->queue, idle->anchors.size() == 1 ? KRLD_MSG_USER : KRLD_MSG_QUIT, 0, 0);
}

TEST_F(WinsysThreads, TheIdleHookRunsWhenGetMessageIsAboutToWait) {
    IdleSeen idle{ws, queue, {}};
    ws->SetIdleHook(PostOnIdle, &idle);
    KrldMessage message{};
    EXPECT_EQ(ws->GetMessage(anchor, &message), 1);
    EXPECT_EQ(message.message, KRLD_MSG_USER) << "what the hook posted";
    // The second wait gets the quit, for which GetMessage gives 0.
    EXPECT_EQ(ws->GetMessage(anchor, &message), 0);
    EXPECT_EQ(idle.anchors, (std::vector<KrldAnchor>{anchor, anchor})) << "once per wait, with the thread's anchor";
    // Posted to the queue and only fetched, never dispatched, so it does not matter that the
    // number equals MSG_ASK.
    ASSERT_EQ(ws->PostQueueMessage(queue, KRLD_MSG_USER + 1, 0, 0), 1);
    EXPECT_EQ(ws->GetMessage(anchor, &message), 1);
    EXPECT_EQ(idle.anchors.size(), 2u) << "not called when a message is waiting";
    // The context is a local of this test, so the hook is removed before it goes out of scope.
    ws->SetIdleHook(nullptr, nullptr);
}

}  // namespace
