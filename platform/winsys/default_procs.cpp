// Default processing: what a window or a dialog does with a message its own
// procedure hands on, and the frame's procedure. A dialog's keys: Tab and
// Shift+Tab move the focus among its tab stops, arrows among the choice
// buttons of a group, Enter presses the default button, Esc gives the cancel
// command, F1 asks for help; a close request or a command ends the dialog.
#include "platform/winsys/controls.h"
#include "platform/winsys/state.h"

namespace winsys {

namespace {

struct Child {
    KrldWindow handle = 0;
    uint32_t kind = 0;
    uint32_t style = 0;
    bool takesInput = false;  // visible and enabled
    bool takesFocus = false;
};

std::vector<Child> ChildrenOf(KrldWindow dialog, size_t* focusAt) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<Child> children;
    *focusAt = SIZE_MAX;
    Window* window = FindWindowLocked(state, dialog);
    if (window == nullptr) return children;
    // The child holding the focus, itself or through one of its own children.
    KrldWindow focusChild = state.focus;
    while (focusChild != 0) {
        Window* at = FindWindowLocked(state, focusChild);
        if (at == nullptr || at->parent == dialog) break;
        focusChild = at->parent == KRLD_DESKTOP ? 0 : at->parent;
    }
    for (KrldWindow handle : window->children) {
        Window* child = FindWindowLocked(state, handle);
        if (child == nullptr) continue;
        if (handle == focusChild) *focusAt = children.size();
        children.push_back(Child{handle, child->kind, child->style, child->visible && child->enabled,
                                 ControlTakesFocus(child->className.c_str())});
    }
    return children;
}

// The next (step 1) or previous (step -1) child in [begin, end) after at,
// wrapping, that passes the test; 0 when none does.
template <typename Test>
KrldWindow NextChild(const std::vector<Child>& children, size_t begin, size_t end, size_t at, int step, Test test) {
    const size_t count = end - begin;
    if (count == 0) return 0;
    size_t position = at == SIZE_MAX ? (step > 0 ? end - 1 : begin) : at;
    for (size_t tried = 0; tried < count; ++tried) {
        position =
            step > 0 ? (position + 1 >= end ? begin : position + 1) : (position <= begin ? end - 1 : position - 1);
        if (test(children[position])) return children[position].handle;
    }
    return 0;
}

bool IsTabStop(const Child& child) {
    return child.takesInput && child.takesFocus && (child.style & KRLD_WS_TABSTOP) != 0;
}

KrldResult MoveTab(KrldWindow dialog, int step) {
    size_t focusAt = SIZE_MAX;
    std::vector<Child> children = ChildrenOf(dialog, &focusAt);
    KrldWindow next = NextChild(children, 0, children.size(), focusAt, step, IsTabStop);
    if (next == 0) return 0;
    (void)SetFocus(next);
    return 1;
}

// Arrows on a choice button move to the next one of its group and check it.
KrldResult MoveInGroup(KrldWindow dialog, int step) {
    size_t focusAt = SIZE_MAX;
    std::vector<Child> children = ChildrenOf(dialog, &focusAt);
    if (focusAt == SIZE_MAX || children[focusAt].kind != KRLD_KIND_CHOICE) return 0;
    size_t begin = focusAt;
    while (begin > 0 && (children[begin].style & KRLD_WS_GROUP) == 0) --begin;
    size_t end = focusAt + 1;
    while (end < children.size() && (children[end].style & KRLD_WS_GROUP) == 0) ++end;
    KrldWindow next = NextChild(children, begin, end, focusAt, step,
                                [](const Child& child) { return child.takesInput && child.kind == KRLD_KIND_CHOICE; });
    if (next == 0) return 0;
    (void)SetFocus(next);
    (void)SendMessage(next, KRLD_BM_CLICK, 0, 0);
    return 1;
}

KrldResult PressDefaultButton(KrldWindow dialog) {
    size_t focusAt = SIZE_MAX;
    for (const Child& child : ChildrenOf(dialog, &focusAt)) {
        if (child.kind == KRLD_KIND_PUSHBUTTON && (child.style & KRLD_BS_DEFAULT) != 0 && child.takesInput) {
            (void)SendMessage(child.handle, KRLD_BM_CLICK, 0, 0);
            return 1;
        }
    }
    return 0;
}

KrldResult OnDialogChar(KrldWindow dialog, KrldParam first, KrldParam second) {
    const uint32_t flags = static_cast<uint32_t>(first) & 0xFFFFu;
    if ((flags & KRLD_KEY_UP) != 0 || (flags & KRLD_KEY_VIRTUAL) == 0) return 0;
    const uint32_t virtualKey = static_cast<uint32_t>(second) >> 16 & 0xFFFFu;
    const bool shift = (flags & KRLD_KEY_SHIFT) != 0;
    switch (virtualKey) {
        case KRLD_VK_TAB:
            return MoveTab(dialog, shift ? -1 : 1);
        case KRLD_VK_BACKTAB:
            return MoveTab(dialog, -1);
        case KRLD_VK_LEFT:
        case KRLD_VK_UP:
            return MoveInGroup(dialog, -1);
        case KRLD_VK_RIGHT:
        case KRLD_VK_DOWN:
            return MoveInGroup(dialog, 1);
        case KRLD_VK_ENTER:
            return PressDefaultButton(dialog);
        case KRLD_VK_ESC:
            // Cancel, as a command: a page that swallows commands stays up,
            // and a dialog that passes it on ends with KRLD_DID_CANCEL.
            return static_cast<KrldResult>(PostMessage(dialog, KRLD_MSG_COMMAND, KRLD_DID_CANCEL, KRLD_CMDSRC_OTHER));
        case KRLD_VK_F1: {
            uint16_t source = 0;
            {
                State& state = Global();
                std::lock_guard<std::mutex> guard(state.lock);
                Window* focus = FindWindowLocked(state, state.focus);
                Window* window = FindWindowLocked(state, dialog);
                source = focus != nullptr ? focus->id : window != nullptr ? window->id : 0;
            }
            (void)SendMessage(dialog, KRLD_MSG_HELP, source, 0);
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

KrldResult DefaultWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_WM_SET_TEXT:
            StoreWindowText(window, reinterpret_cast<const char*>(first));
            (void)SendMessage(window, KRLD_MSG_TEXT_CHANGED, 0, 0);
            return 1;
        case KRLD_WM_QUERY_TEXT:
            return CopyWindowText(window, reinterpret_cast<char*>(first), static_cast<uint32_t>(second));
        case KRLD_MSG_CLOSE: {
            // A window's own loop ends at its close.
            State& state = Global();
            std::lock_guard<std::mutex> guard(state.lock);
            Window* found = FindWindowLocked(state, window);
            if (found != nullptr && found->thread != nullptr && found->thread->queue != 0) {
                PostToThreadLocked(found->thread, KrldMessage{0, KRLD_MSG_QUIT, 0, 0});
            }
            return 0;
        }
        case KRLD_MSG_CHAR: {
            // A key the window does not use goes to its owner, or else its parent.
            KrldWindow next = 0;
            {
                State& state = Global();
                std::lock_guard<std::mutex> guard(state.lock);
                Window* found = FindWindowLocked(state, window);
                if (found == nullptr) return 0;
                if (FindWindowLocked(state, found->owner) != nullptr) {
                    next = found->owner;
                } else if (FindWindowLocked(state, found->parent) != nullptr) {
                    next = found->parent;
                }
            }
            return next == 0 ? 0 : SendMessage(next, message, first, second);
        }
        case KRLD_MSG_HELP:
            RequestHelp(window);
            return 0;
        default:
            return 0;
    }
}

KrldResult DefaultDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    switch (message) {
        case KRLD_MSG_CLOSE:
            (void)DismissDialog(window, 0);
            return 0;
        case KRLD_MSG_COMMAND:
            (void)DismissDialog(window, static_cast<uint32_t>(first) & 0xFFFFu);
            return 0;
        case KRLD_MSG_CHAR:
            return OnDialogChar(window, first, second);
        case KRLD_MSG_HELP:
            RequestHelp(window);
            return 0;
        case KRLD_WM_SET_TEXT:
        case KRLD_WM_QUERY_TEXT:
            return DefaultWindowProc(window, message, first, second);
        default:
            return 0;
    }
}

// A frame hands its client the close request, commands and help requests.
KrldResult FrameProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_MSG_CLOSE || message == KRLD_MSG_COMMAND || message == KRLD_MSG_HELP) {
        KrldWindow client = 0;
        {
            State& state = Global();
            std::lock_guard<std::mutex> guard(state.lock);
            Window* found = FindWindowLocked(state, window);
            if (found != nullptr) client = found->client;
        }
        if (client != 0) return SendMessage(client, message, first, second);
    }
    return DefaultWindowProc(window, message, first, second);
}

}  // namespace winsys
