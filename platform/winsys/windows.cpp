// Windows: classes, creation and destruction, the window's flags, text,
// focus and activation, positions and the conversions between coordinate
// spaces, and what a front end reads of a window. Procedures are always
// called with the state's lock released.
#include <algorithm>
#include <cstring>

#include "platform/module_machine.h"
#include "platform/winsys/api.h"
#include "platform/winsys/controls.h"
#include "platform/winsys/state.h"

namespace winsys {

void FreeWindowLocked(State& state, KrldWindow window);

namespace {

// Frame borders, in pels: a thin border, a thicker one for sizing, and the
// title bar's height.
constexpr int32_t FRAME_BORDER = 2;
constexpr int32_t FRAME_SIZING_BORDER = 4;
constexpr int32_t FRAME_TITLE_BAR = 20;

// Serves two callers: RegisterClass keeps these names reserved, and CreateWindowFrom takes
// procedure and kind for them from the control code. Frame, dialog and help classes are tested
// separately in both.
bool IsBuiltinControlClass(const std::string& name) {
    static const char* const NAMES[] = {KRLD_CLASS_TEXT,  KRLD_CLASS_BUTTON, KRLD_CLASS_LISTBOX,
                                        KRLD_CLASS_ENTRY, KRLD_CLASS_GROUP,  KRLD_CLASS_NOTEBOOK};
    for (const char* builtin : NAMES) {
        if (name == builtin) return true;
    }
    return false;
}

// Width goes in the low half, height in the high half: 640 by 480 gives 0x01E00280. Masking after
// the cast to unsigned keeps a negative width from spilling its sign bits into the height.
uint32_t PackSize(int32_t width, int32_t height) {
    return (static_cast<uint32_t>(width) & 0xFFFFu) | (static_cast<uint32_t>(height) & 0xFFFFu) << 16;
}

// Gives the list that holds the window itself, in creation order, or null if its parent is gone.
// The pointer is good only while the lock is held and the parent exists.
std::vector<KrldWindow>* SiblingsLocked(State& state, const Window& window) {
    if (window.parent == KRLD_DESKTOP) return &state.topLevel;
    Window* parent = FindWindowLocked(state, window.parent);
    return parent == nullptr ? nullptr : &parent->children;
}

// The side width counts on all four edges and the title bar only adds to the top. With a sizing
// border and a title bar this gives 4 and 20.
void FrameMargins(uint32_t frameFlags, int32_t* side, int32_t* title) {
    *side = (frameFlags & KRLD_FRAME_SIZING_BORDER) != 0 ? FRAME_SIZING_BORDER : FRAME_BORDER;
    *title = (frameFlags & KRLD_FRAME_TITLE_BAR) != 0 ? FRAME_TITLE_BAR : 0;
}

// The window's lower-left corner on the desktop.
bool OriginLocked(State& state, KrldWindow handle, KrldPoint* origin) {
    *origin = KrldPoint{0, 0};
    // Each position is relative to the parent's lower-left corner, so the climb adds them up: a
    // child at (10, 5) in a window at (100, 50) starts at (110, 55). Handle 0 and the desktop both
    // give (0, 0).
    while (handle != 0 && handle != KRLD_DESKTOP) {
        Window* window = FindWindowLocked(state, handle);
        if (window == nullptr) return false;
        origin->x += window->x;
        origin->y += window->y;
        handle = window->parent;
    }
    return true;
}

// Sends DESTROY to the window and then to each of its children's trees.
void SendDestroyToTree(KrldWindow handle) {
    State& state = Global();
    std::vector<KrldWindow> children;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, handle);
        if (window == nullptr) return;
        // Set before the message goes out, so a procedure that answers DESTROY by calling
        // DestroyWindow on the same window gets 0 instead of starting over.
        window->destroying = true;
    }
    (void)SendMessage(handle, KRLD_MSG_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The procedure has just run without the lock and may have removed the window or changed
        // its children, so the window is looked up again and the list is read only now. It is
        // copied because the children's procedures can change it too.
        Window* window = FindWindowLocked(state, handle);
        if (window == nullptr) return;
        children = window->children;
    }
    for (KrldWindow child : children) SendDestroyToTree(child);
}

}  // namespace

// The map owns the Window, so the returned pointer must not be kept past the release of the lock.
// Code that unlocks to send a message has to come back through here afterwards.
Window* FindWindowLocked(State& state, KrldWindow window) {
    if (!IsLocalLocked(state, window, ObjectKind::Window)) return nullptr;
    auto found = state.windows.find(window);
    return found == state.windows.end() ? nullptr : found->second.get();
}

// A top-level window gives itself. An unknown handle or a broken chain of parents gives 0, which
// SetActiveWindow treats as a failure.
KrldWindow TopLevelOfLocked(State& state, KrldWindow handle) {
    Window* window = FindWindowLocked(state, handle);
    while (window != nullptr && window->parent != KRLD_DESKTOP) {
        handle = window->parent;
        window = FindWindowLocked(state, handle);
    }
    return window == nullptr ? 0 : handle;
}

// Frees the window and everything below it, without messages.
void FreeWindowLocked(State& state, KrldWindow handle) {
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return;
    // Copied because each child removes itself from this window's list as it is freed, which would
    // upset a loop over the original.
    std::vector<KrldWindow> children = window->children;
    for (KrldWindow child : children) FreeWindowLocked(state, child);
    if (std::vector<KrldWindow>* siblings = SiblingsLocked(state, *window)) {
        siblings->erase(std::remove(siblings->begin(), siblings->end(), handle), siblings->end());
    }
    if (ThreadState* thread = window->thread) {
        // Messages already posted to this window are dropped so that none is delivered to a dead
        // handle. The thread's other posts keep their order.
        auto& posted = thread->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(),
                                    [handle](const KrldMessage& message) { return message.window == handle; }),
                     posted.end());
        // A modal loop on the dialog ends.
        thread->wake.notify_all();
    }
    // No message is sent and no other window takes over: the system is simply left with no focus
    // or no active window.
    if (state.focus == handle) state.focus = 0;
    if (state.active == handle) state.active = 0;
    if (window->kind == KRLD_KIND_HELP) {
        for (auto& [other, entry] : state.windows) {
            if (entry->help == handle) entry->help = 0;
        }
    }
    // A frame whose client is freed on its own must forget it, or SetWindowPos would try to place
    // a dead handle and QueryWindow would report one.
    for (auto& [other, entry] : state.windows) {
        if (entry->client == handle) entry->client = 0;
    }
    // The erase destroys the object that window points to, so everything that reads it has to come
    // before this step.
    FreeHandleLocked(state, handle);
    state.windows.erase(handle);
}

int RegisterClass(KrldAnchor anchor, const char* name, KrldWindowProc procedure, uint32_t classStyle,
                  uint32_t windowBytes) {
    if (name == nullptr || *name == '\0' || procedure == nullptr) return 0;
    const std::string className(name);
    if (IsBuiltinControlClass(className) || className == KRLD_CLASS_FRAME || className == KRLD_CLASS_DIALOG ||
        className == CLASS_HELP) {
        return 0;
    }
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    // Any thread's anchor in this process will do, not just the caller's. The class table is
    // shared by all threads.
    if (ThreadOfAnchorLocked(state, anchor) == nullptr) return 0;
    // Registering a name again replaces the entry. Windows already made keep their old procedure,
    // because CreateWindowFrom copies it into the window.
    state.classes[className] = WindowClass{procedure, classStyle, windowBytes};
    return 1;
}

// Every kind of window is made here. All checks come before the handle is allocated, so a refusal
// leaves nothing to undo; the window is then fully linked in, and only after that, with the lock
// released, does it get its creation message.
KrldWindow CreateWindowFrom(const WindowRequest& request) {
    State& state = Global();
    KrldWindow handle = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        ThreadState* self = CurrentThreadLocked(state, false);
        // The window belongs to the calling thread, and other threads' messages reach it through
        // that thread's queue, so a thread without one cannot create windows.
        if (self == nullptr || self->queue == 0) return 0;
        // A parent of 0 is stored as the desktop, so later code has only one value to test for a
        // top-level window. The owner is not converted: 0 and the desktop are both kept as given.
        KrldWindow parent = request.parent == 0 ? KRLD_DESKTOP : request.parent;
        if (parent != KRLD_DESKTOP && FindWindowLocked(state, parent) == nullptr) return 0;
        if (request.owner != 0 && request.owner != KRLD_DESKTOP && FindWindowLocked(state, request.owner) == nullptr) {
            return 0;
        }
        KrldWindowProc procedure = nullptr;
        uint32_t kind = KRLD_KIND_OTHER;
        if (request.className == KRLD_CLASS_FRAME) {
            procedure = FrameProc;
            kind = KRLD_KIND_FRAME;
        } else if (request.className == KRLD_CLASS_DIALOG) {
            procedure = DefaultDialogProc;
            kind = KRLD_KIND_DIALOG;
        } else if (request.className == CLASS_HELP) {
            procedure = HelpProc;
            kind = KRLD_KIND_HELP;
        } else if (IsBuiltinControlClass(request.className)) {
            procedure = BuiltinControlProcedure(request.className.c_str());
            kind = BuiltinControlKind(request.className.c_str(), request.style);
        } else {
            auto found = state.classes.find(request.className);
            if (found == state.classes.end()) return 0;
            procedure = found->second.procedure;
        }
        // The request's procedure replaces the class's, while the kind still follows from the
        // class unless hasKind is set. LoadDialog relies on this to give a dialog the
        // application's procedure and keep it a dialog.
        if (request.procedure != nullptr) procedure = request.procedure;
        if (request.hasKind) kind = request.kind;
        handle = NewHandleLocked(state, ObjectKind::Window);
        if (handle == 0) return 0;
        auto window = std::make_unique<Window>();
        window->handle = handle;
        window->parent = parent;
        window->owner = request.owner;
        window->thread = self;
        window->className = request.className;
        window->procedure = procedure;
        window->kind = kind;
        window->style = request.style;
        window->frameFlags = request.frameFlags;
        window->id = request.id;
        // Visible and enabled repeat what the style bits say, the second one inverted.
        // SetWindowFlag and SetWindowPos change flag and bit together, and new code that touches
        // one must do the same.
        window->visible = (request.style & KRLD_WS_VISIBLE) != 0;
        window->enabled = (request.style & KRLD_WS_DISABLED) == 0;
        window->x = request.x;
        window->y = request.y;
        window->width = request.width;
        window->height = request.height;
        window->text = request.text;
        if (parent == KRLD_DESKTOP) {
            state.topLevel.push_back(handle);
        } else {
            // This cannot be null: the parent was checked above and the lock has been held since.
            Window* parentWindow = FindWindowLocked(state, parent);
            parentWindow->children.push_back(handle);
            // Linked before its creation message, so a client that places
            // its frame there is placed with it.
            if (request.frameClient) parentWindow->client = handle;
        }
        // The window must be in the map before the creation message, since CallProcedure finds the
        // procedure through the handle.
        state.windows.emplace(handle, std::move(window));
    }
    // A nonzero answer refuses the window.
    if (request.sendCreate &&
        CallProcedure(handle, KRLD_MSG_CREATE, reinterpret_cast<KrldParam>(request.creationData), 0) != 0) {
        // A refused window is freed without KRLD_MSG_DESTROY, along with any children its
        // procedure had already made. If the procedure destroyed it itself, FreeWindowLocked finds
        // nothing and returns.
        std::lock_guard<std::mutex> guard(state.lock);
        FreeWindowLocked(state, handle);
        return 0;
    }
    return handle;
}

KrldWindow CreateWindow(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t width, int32_t height, KrldWindow owner, KrldWindow behind, uint16_t id,
                        void* creationData) {
    (void)behind;  // windows are kept in creation order; there is no drawing order to keep
    // Tested before the assignment below, because building a std::string from a null pointer is
    // undefined.
    if (className == nullptr) return 0;
    WindowRequest request;
    request.parent = parent;
    request.owner = owner;
    request.className = className;
    request.text = text == nullptr ? "" : text;
    request.style = style;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.id = id;
    request.creationData = creationData;
    if (request.className == CLASS_HELP) return 0;  // help instances come from CreateHelpInstance
    return CreateWindowFrom(request);
}

// Returns the frame, and through client the window inside it. Either both are made or neither is,
// unless no client class was named, in which case the frame stands alone.
KrldWindow CreateFrame(KrldWindow parent, uint32_t style, uint32_t frameFlags, const char* clientClass,
                       const char* title, uint32_t clientStyle, KrldWindow* client) {
    // Cleared first so that each early return leaves 0 in the caller's variable.
    if (client != nullptr) *client = 0;
    WindowRequest frame;
    frame.parent = parent;
    frame.className = KRLD_CLASS_FRAME;
    frame.text = title == nullptr ? "" : title;
    frame.style = style;
    frame.frameFlags = frameFlags;
    if ((frameFlags & KRLD_FRAME_SHELL_POSITION) != 0) {
        // The shell's choice: the middle half of the screen.
        const int32_t screenWidth = QuerySystemValue(KRLD_SV_SCREEN_WIDTH);
        const int32_t screenHeight = QuerySystemValue(KRLD_SV_SCREEN_HEIGHT);
        // A quarter of the screen stays free on each side: on 1920 by 1080 the frame is placed at
        // (480, 270) and measures 960 by 540. Without the flag the request's default place and
        // size stand.
        frame.x = screenWidth / 4;
        frame.y = screenHeight / 4;
        frame.width = screenWidth / 2;
        frame.height = screenHeight / 2;
    }
    KrldWindow made = CreateWindowFrom(frame);
    if (made == 0 || clientClass == nullptr) return made;
    int32_t side = 0, titleBar = 0;
    FrameMargins(frameFlags, &side, &titleBar);
    WindowRequest inner;
    inner.parent = made;
    inner.owner = made;
    inner.className = clientClass;
    inner.style = clientStyle;
    inner.id = FRAME_CLIENT_ID;
    // The origin is at the lower left and the title bar is at the top, so the client starts at
    // (side, side) and the title bar only reduces its height.
    inner.x = side;
    inner.y = side;
    // A 960 by 540 frame with sizing border and title bar leaves 960 - 8 = 952 by 540 - 8 - 20 =
    // 512. The lower limit of 0 covers frames smaller than their own borders.
    inner.width = std::max(0, frame.width - 2 * side);
    inner.height = std::max(0, frame.height - 2 * side - titleBar);
    inner.frameClient = true;
    KrldWindow clientWindow = CreateWindowFrom(inner);
    if (clientWindow == 0) {
        (void)DestroyWindow(made);
        return 0;
    }
    if (client != nullptr) *client = clientWindow;
    return made;
}

// First the whole tree gets its DESTROY messages with the lock released, then it is freed in one
// go under the lock. During the messages, all handles in the tree that no procedure destroyed
// itself can still be queried.
int DestroyWindow(KrldWindow handle) {
    State& state = Global();
    {
        std::unique_lock<std::mutex> lock(state.lock);
        Window* window = FindWindowLocked(state, handle);
        // Also stops a second call for a window whose destruction is under way, including one made
        // from its own DESTROY handling.
        if (window == nullptr || window->destroying) return 0;
        if (window->thread != CurrentThreadLocked(state, false)) {
            // Carried out on the window's own thread.
            lock.unlock();
            return SendMessage(handle, MSG_DESTROY_REQUEST, 0, 0) != 0 ? 1 : 0;
        }
        if (window->kind == KRLD_KIND_DIALOG) window->dismissed = true;
    }
    SendDestroyToTree(handle);
    std::lock_guard<std::mutex> guard(state.lock);
    // The lock was free while the messages ran, so the window may be gone by now; FreeWindowLocked
    // looks it up again and does nothing in that case.
    FreeWindowLocked(state, handle);
    return 1;
}

// Looks at direct children only and takes the oldest match. Ids need not be unique, so for an id
// shared by several children the later ones are not reachable this way.
KrldWindow WindowFromId(KrldWindow parent, uint16_t id) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::vector<KrldWindow>* children = &state.topLevel;
    if (parent != KRLD_DESKTOP) {
        Window* window = FindWindowLocked(state, parent);
        if (window == nullptr) return 0;
        children = &window->children;
    }
    for (KrldWindow child : *children) {
        Window* window = FindWindowLocked(state, child);
        if (window != nullptr && window->id == id) return child;
    }
    return 0;
}

namespace {

// Sets one of a window's two shown-or-enabled flags with the style bit that
// mirrors it (set when the flag is, or the reverse), and tells the window
// with message only when the flag changed.
int SetWindowFlag(KrldWindow handle, bool Window::*flag, uint32_t styleBit, bool bitMeansOn, bool on,
                  uint32_t message) {
    State& state = Global();
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, handle);
        if (window == nullptr) return 0;
        // Compared before the flag is overwritten; afterwards there would be nothing left to tell
        // a change from a repeat.
        changed = window->*flag != on;
        window->*flag = on;
        // The bit is set when on equals bitMeansOn. Disabling passes on as false with bitMeansOn
        // false, so KRLD_WS_DISABLED is set; showing passes true with true, so KRLD_WS_VISIBLE is
        // set.
        window->style = on == bitMeansOn ? window->style | styleBit : window->style & ~styleBit;
    }
    if (changed) (void)SendMessage(handle, message, on ? 1 : 0, 0);
    return 1;
}

}  // namespace

// The result tells whether the window exists, not whether it was visible before. Showing a visible
// window gives 1 and sends nothing.
int ShowWindow(KrldWindow handle, int show) {
    return SetWindowFlag(handle, &Window::visible, KRLD_WS_VISIBLE, true, show != 0, KRLD_MSG_SHOW);
}

int EnableWindow(KrldWindow handle, int enable) {
    return SetWindowFlag(handle, &Window::enabled, KRLD_WS_DISABLED, false, enable != 0, KRLD_MSG_ENABLE);
}

// The window's procedure takes the text (a control may cut it); default
// processing stores it.
int SetWindowText(KrldWindow handle, const char* text) {
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        if (FindWindowLocked(state, handle) == nullptr) return 0;
    }
    // Passing the bare pointer works across threads because SendMessage does not return until the
    // message is answered, so the text outlives its use.
    return SendMessage(handle, KRLD_WM_SET_TEXT, reinterpret_cast<KrldParam>(text == nullptr ? "" : text), 0) != 0 ? 1
                                                                                                                   : 0;
}

uint32_t QueryWindowText(KrldWindow handle, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Emptied before sending, so the caller has a valid string even when the window is unknown or
    // its procedure writes nothing.
    buffer[0] = '\0';
    return static_cast<uint32_t>(SendMessage(handle, KRLD_WM_QUERY_TEXT, reinterpret_cast<KrldParam>(buffer), size));
}

// Writes the field directly and sends nothing. A KRLD_WM_SET_TEXT handler that called
// SetWindowText instead would get the same message again without end.
void StoreWindowText(KrldWindow handle, const char* text) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Window* window = FindWindowLocked(state, handle)) window->text = text == nullptr ? "" : text;
}

uint32_t CopyWindowText(KrldWindow handle, char* buffer, uint32_t size) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return 0;
    return CopyText(window->text, buffer, size);
}

uint32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // One byte is kept for the terminator: "Notebook" into a buffer of 5 becomes "Note" and the
    // result is 4. A size of 0 is turned away above, since size - 1 would wrap round to a huge
    // number.
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

// The focus moves within a top-level window; a window of another top-level
// window takes the activation with it.
int SetFocus(KrldWindow handle) {
    State& state = Global();
    KrldWindow old = 0;
    KrldWindow top = 0;
    bool activate = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Giving the focus to the desktop means taking it from every window.
        if (handle == KRLD_DESKTOP) handle = 0;
        if (handle != 0 && FindWindowLocked(state, handle) == nullptr) return 0;
        old = state.focus;
        // No messages go out when nothing changes. This also ends the mutual calls between
        // SetFocus and SetActiveWindow.
        if (old == handle) return 1;
        // Stored before SetActiveWindow is called. Its own check then finds the focus already
        // inside the new top-level window and leaves it; in the other order it would move the
        // focus to the top-level window itself.
        state.focus = handle;
        top = handle == 0 ? 0 : TopLevelOfLocked(state, handle);
        activate = top != 0 && top != state.active;
    }
    if (activate) (void)SetActiveWindow(top);
    // The first parameter is 0 for losing and 1 for gaining the focus, and the second names the
    // other window involved. Both go out after the state has changed, so QueryFocus no longer
    // gives the old window.
    if (old != 0) (void)SendMessage(old, KRLD_MSG_FOCUS, 0, handle);
    if (handle != 0) (void)SendMessage(handle, KRLD_MSG_FOCUS, 1, old);
    return 1;
}

KrldWindow QueryFocus() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.focus;
}

// The old top-level window hears it lost the activation, then the new one
// that it gained it; a focus outside the new one moves to it.
int SetActiveWindow(KrldWindow handle) {
    State& state = Global();
    KrldWindow old = 0;
    KrldWindow top = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // A child may be passed: the activation goes to the top-level window above it.
        top = TopLevelOfLocked(state, handle);
        if (top == 0) return 0;
        old = state.active;
        if (old == top) return 1;
        state.active = top;
    }
    if (old != 0) (void)SendMessage(old, KRLD_MSG_ACTIVATE, 0, top);
    (void)SendMessage(top, KRLD_MSG_ACTIVATE, 1, old);
    bool moveFocus = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Tested again because the two ACTIVATE messages ran procedures without the lock. If one
        // of them activated another window or already placed the focus inside this one, that
        // choice stands.
        moveFocus = state.active == top && (state.focus == 0 || TopLevelOfLocked(state, state.focus) != top);
    }
    // SetFocus finds top already active, so it does not call back here.
    if (moveFocus) (void)SetFocus(top);
    return 1;
}

// The place is relative to the parent, as stored; MapPoints converts it to other windows'
// coordinates.
int QueryWindowPos(KrldWindow handle, KrldWindowPos* position) {
    if (position == nullptr) return 0;
    if (handle == KRLD_DESKTOP) {
        // The desktop is the screen.
        *position = KrldWindowPos{
            KRLD_DESKTOP, 0, 0, 0, QuerySystemValue(KRLD_SV_SCREEN_WIDTH), QuerySystemValue(KRLD_SV_SCREEN_HEIGHT), 0};
        return 1;
    }
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return 0;
    *position = KrldWindowPos{handle, 0, window->x, window->y, window->width, window->height, 0};
    return 1;
}

// All state changes happen in one locked step, and the messages follow in a fixed order: size, the
// client's own placement, show or hide, then activation. Values without their flag are ignored.
int SetWindowPos(KrldWindow handle, KrldWindow behind, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t flags) {
    (void)behind;  // no drawing order is kept
    State& state = Global();
    int32_t oldWidth = 0, oldHeight = 0;
    bool resized = false;
    bool visibilityChanged = false;
    bool nowVisible = false;
    KrldWindow client = 0;
    KrldRect clientRect{};
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, handle);
        if (window == nullptr) return 0;
        oldWidth = window->width;
        oldHeight = window->height;
        if ((flags & KRLD_POS_MOVE) != 0) {
            window->x = x;
            window->y = y;
        }
        if ((flags & KRLD_POS_SIZE) != 0) {
            // Negative sizes are stored as 0, and the comparison uses the stored values, so asking
            // for width -5 on a window already 0 wide counts as no change.
            window->width = std::max(0, width);
            window->height = std::max(0, height);
            resized = window->width != oldWidth || window->height != oldHeight;
        }
        if ((flags & (KRLD_POS_SHOW | KRLD_POS_HIDE)) != 0) {
            // With both flags given, show wins.
            nowVisible = (flags & KRLD_POS_SHOW) != 0;
            visibilityChanged = window->visible != nowVisible;
            window->visible = nowVisible;
            window->style = nowVisible ? window->style | KRLD_WS_VISIBLE : window->style & ~KRLD_WS_VISIBLE;
        }
        // The client follows its frame by the same margins as in CreateFrame. A 300 by 200 frame
        // with sizing border and title bar gives edges 4, 4, 296 and 176, a client of 292 by 172.
        // The lower limit of side keeps width and height from going below 0.
        if (resized && window->kind == KRLD_KIND_FRAME && window->client != 0) {
            client = window->client;
            int32_t side = 0, titleBar = 0;
            FrameMargins(window->frameFlags, &side, &titleBar);
            clientRect = KrldRect{side, side, std::max(side, window->width - side),
                                  std::max(side, window->height - side - titleBar)};
        }
    }
    if (resized) {
        (void)SendMessage(handle, KRLD_MSG_SIZE, PackSize(oldWidth, oldHeight), PackSize(width, height));
    }
    // The frame hears of its size first, then the client is placed through this same function, so
    // it gets its own SIZE message, and a client that is itself a frame passes the change on. The
    // result is ignored because the frame's procedure may have destroyed the client.
    if (client != 0) {
        (void)SetWindowPos(client, 0, clientRect.left, clientRect.bottom, clientRect.right - clientRect.left,
                           clientRect.top - clientRect.bottom, KRLD_POS_MOVE | KRLD_POS_SIZE);
    }
    if (visibilityChanged) (void)SendMessage(handle, KRLD_MSG_SHOW, nowVisible ? 1 : 0, 0);
    if ((flags & KRLD_POS_ACTIVATE) != 0) (void)SetActiveWindow(handle);
    return 1;
}

// Entries are applied one after another, each with its own messages. A failure does not stop or
// undo the others; it only turns the result into 0. An empty list succeeds, even with a null
// pointer.
int SetMultipleWindowPos(const KrldWindowPos* positions, uint32_t count) {
    if (positions == nullptr && count != 0) return 0;
    int done = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const KrldWindowPos& position = positions[i];
        if (SetWindowPos(position.window, position.behind, position.x, position.y, position.width, position.height,
                         position.flags) == 0) {
            done = 0;
        }
    }
    return done;
}

int MapPoints(KrldWindow from, KrldWindow to, KrldPoint* points, uint32_t count) {
    if (points == nullptr && count != 0) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    KrldPoint fromOrigin{}, toOrigin{};
    // Both windows are resolved before any point is touched, so a failure leaves the array
    // unchanged.
    if (!OriginLocked(state, from, &fromOrigin) || !OriginLocked(state, to, &toOrigin)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Points go up to the desktop and down again in one sum. With origins (110, 55) and (100,
        // 50), the point (3, 4) becomes (13, 9).
        points[i].x += fromOrigin.x - toOrigin.x;
        points[i].y += fromOrigin.y - toOrigin.y;
    }
    return 1;
}

// A frame's borders and title bar; a window that is not a frame has none.
int CalcFrameRect(KrldWindow frame, KrldRect* rect, int toFrame) {
    if (rect == nullptr) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, frame);
    if (window == nullptr) return 0;
    // Success with the rectangle unchanged, so callers need not ask first whether the window is a
    // frame.
    if (window->kind != KRLD_KIND_FRAME) return 1;
    int32_t side = 0, titleBar = 0;
    FrameMargins(window->frameFlags, &side, &titleBar);
    // The sign lets one set of sums serve both directions. With margins 4 and 20, the client edges
    // 4, 4, 296, 176 grow to the frame 0, 0, 300, 200, and toFrame of 0 takes them back.
    const int32_t sign = toFrame != 0 ? 1 : -1;
    rect->left -= sign * side;
    rect->bottom -= sign * side;
    rect->right += sign * side;
    rect->top += sign * (side + titleBar);
    return 1;
}

int32_t QuerySystemValue(uint32_t which) {
    // Must come before the read below, which uses the current machine's description. Values other
    // than the two screen sizes give 0.
    platform::FollowProcessMachine();
    const host::MachineDescription& machine = host::CurrentMachine();
    if (which == KRLD_SV_SCREEN_WIDTH) return static_cast<int32_t>(machine.deviceWidth);
    if (which == KRLD_SV_SCREEN_HEIGHT) return static_cast<int32_t>(machine.deviceHeight);
    return 0;
}

int SetWindowPointer(KrldWindow handle, void* pointer) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return 0;
    // Only the address is kept; freeing the window does not release what it points to, so that
    // stays with whoever set it.
    window->userPointer = pointer;
    return 1;
}

void* QueryWindowPointer(KrldWindow handle) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    return window == nullptr ? nullptr : window->userPointer;
}

// Kept apart from the pointer of SetWindowPointer, so a control's own data and the application's
// pointer can be used on the same window.
void SetControlData(KrldWindow handle, void* data) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Window* window = FindWindowLocked(state, handle)) window->controlData = data;
}

void* ControlData(KrldWindow handle) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    return window == nullptr ? nullptr : window->controlData;
}

// 0 can mean an unknown handle, an unknown relation or that there is no such window; callers
// cannot tell these apart.
KrldWindow QueryWindow(KrldWindow handle, uint32_t relation) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return 0;
    switch (relation) {
        case KRLD_QW_PARENT:
            return window->parent;
        case KRLD_QW_OWNER:
            return window->owner;
        case KRLD_QW_FRAME_CLIENT:
            return window->client;
        case KRLD_QW_FIRST_CHILD:
            return window->children.empty() ? 0 : window->children.front();
        case KRLD_QW_NEXT: {
            std::vector<KrldWindow>* siblings = SiblingsLocked(state, *window);
            if (siblings == nullptr) return 0;
            auto at = std::find(siblings->begin(), siblings->end(), handle);
            // Gives the window created next under the same parent, or 0 after the last. Starting
            // from KRLD_QW_FIRST_CHILD and repeating this visits all children, as long as none is
            // destroyed on the way.
            return at == siblings->end() || at + 1 == siblings->end() ? 0 : *(at + 1);
        }
        default:
            return 0;
    }
}

// Everything is copied under one lock, so the fields agree with each other. Long text and class
// names are cut to fit the fixed arrays.
int QueryWindowState(KrldWindow handle, KrldWindowState* out) {
    if (out == nullptr) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, handle);
    if (window == nullptr) return 0;
    *out = KrldWindowState{};
    out->window = handle;
    out->parent = window->parent;
    out->owner = window->owner;
    out->kind = window->kind;
    out->style = window->style;
    out->id = window->id;
    out->visible = window->visible ? 1 : 0;
    out->enabled = window->enabled ? 1 : 0;
    out->focused = state.focus == handle ? 1 : 0;
    out->active = state.active == handle ? 1 : 0;
    // Still in the parent's coordinates. Right and top are the place plus the size: a window at
    // (10, 20) of 100 by 50 gives 10, 20, 110, 70.
    out->rect = KrldRect{window->x, window->y, window->x + window->width, window->y + window->height};
    (void)CopyText(window->text, out->text, sizeof out->text);
    (void)CopyText(window->className, out->className, sizeof out->className);
    return 1;
}

KrldWindow QueryChild(KrldWindow parent, uint32_t index) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::vector<KrldWindow>* children = &state.topLevel;
    if (parent != KRLD_DESKTOP) {
        Window* window = FindWindowLocked(state, parent);
        if (window == nullptr) return 0;
        children = &window->children;
    }
    // An index past the end gives 0, which ends a caller's counting loop. Destroying a window
    // moves the later ones down by one.
    return index < children->size() ? (*children)[index] : 0;
}

// Gives 0 when no window is active, for example just after the active one was freed.
KrldWindow QueryActiveWindow() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.active;
}

}  // namespace winsys
