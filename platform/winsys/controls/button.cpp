// The button class: push button, check box, 3-state check box and choice
// button, by the low byte of the style. A press (click or Space) gives a
// push button's owner a command (a help button's a help request), and changes a check box's or choice
// button's state and notifies its owner; setting the state notifies no one.
#include <new>
#include <vector>

#include "platform/winsys/api.h"
#include "platform/winsys/controls/button_model.h"
#include "platform/winsys/controls/control_common.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys::controls {

namespace {

struct ButtonData {
    uint32_t check = KRLD_CHECK_OFF;
};

ButtonType TypeOfWindow(KrldWindow button) {
    KrldWindowState state{};
    if (!Api().QueryWindowState(button, &state)) return ButtonType::PUSH;
    return ButtonTypeOf(state.style);
}

// Unchecks the other choice buttons of button's group: its siblings in
// creation order from the one with KRLD_WS_GROUP at or before it up to the
// next with KRLD_WS_GROUP.
void UncheckGroupOthers(KrldWindow button) {
    KrldWindow parent = Api().QueryWindow(button, KRLD_QW_PARENT);
    if (parent == 0) return;
    struct Sibling {
        KrldWindow window;
        uint32_t style;
        uint32_t kind;
    };
    std::vector<Sibling> siblings;
    size_t self = 0;
    bool found = false;
    for (uint32_t i = 0;; ++i) {
        KrldWindow child = Api().QueryChild(parent, i);
        if (child == 0) break;
        KrldWindowState state{};
        if (!Api().QueryWindowState(child, &state)) continue;
        if (child == button) {
            self = siblings.size();
            found = true;
        }
        siblings.push_back({child, state.style, state.kind});
    }
    if (!found) return;
    size_t begin = self;
    while (begin > 0 && (siblings[begin].style & KRLD_WS_GROUP) == 0) --begin;
    size_t end = self + 1;
    while (end < siblings.size() && (siblings[end].style & KRLD_WS_GROUP) == 0) ++end;
    for (size_t i = begin; i < end; ++i) {
        if (i == self || siblings[i].kind != KRLD_KIND_CHOICE) continue;
        Api().SendMessage(siblings[i].window, KRLD_BM_SET_CHECK, KRLD_CHECK_OFF, 0);
    }
}

void SetCheck(KrldWindow button, ButtonData* data, ButtonType type, uint32_t check) {
    data->check = check;
    if (type == ButtonType::CHOICE && check == KRLD_CHECK_ON) UncheckGroupOthers(button);
}

// A click, Space, or Enter on the default button (the dialog sends
// KRLD_BM_CLICK for that). A hidden or disabled button takes none.
KrldResult Press(KrldWindow button, ButtonData* data) {
    if (!TakesInput(button)) return 0;
    ButtonType type = TypeOfWindow(button);
    if (type == ButtonType::PUSH) {
        KrldWindow owner = ControlOwner(button);
        if (owner != 0 && owner != KRLD_DESKTOP) {
            // A help button asks for help: a page that swallows commands
            // still hands help requests on to default processing.
            KrldWindowState state{};
            const bool help = Api().QueryWindowState(button, &state) != 0 && (state.style & KRLD_BS_HELP) != 0;
            Api().SendMessage(owner, help ? KRLD_MSG_HELP : KRLD_MSG_COMMAND, ControlId(button),
                              help ? 0 : KRLD_CMDSRC_PUSHBUTTON);
        }
        return 1;
    }
    SetCheck(button, data, type, StateAfterClick(type, data->check));
    NotifyOwner(button, KRLD_NOTIFY_SELECT);
    return 1;
}

KrldResult OnChar(KrldWindow button, ButtonData* data, KrldParam first, KrldParam second) {
    Key key = ReadKey(first, second);
    if (!IsPlainSpace(key) || !TakesInput(button)) return PassCharToOwner(button, first, second);
    if (IsRelease(key)) return 1;
    Press(button, data);
    return 1;
}

KrldResult HandleButton(KrldWindow button, uint32_t message, KrldParam first, KrldParam second) {
    auto* data = static_cast<ButtonData*>(ControlData(button));
    if (message == KRLD_MSG_CREATE) {
        data = new (std::nothrow) ButtonData;
        if (data == nullptr) return 1;
        SetControlData(button, data);
        return 0;
    }
    if (data == nullptr) return Api().DefaultWindowProc(button, message, first, second);
    switch (message) {
        case KRLD_MSG_DESTROY:
            SetControlData(button, nullptr);
            delete data;
            return Api().DefaultWindowProc(button, message, first, second);
        case KRLD_BM_CLICK:
            return Press(button, data);
        case KRLD_BM_SET_CHECK: {
            uint32_t previous = data->check;
            ButtonType type = TypeOfWindow(button);
            uint32_t check = static_cast<uint32_t>(first);
            if (AcceptsCheckState(type, check)) SetCheck(button, data, type, check);
            return previous;
        }
        case KRLD_BM_QUERY_CHECK:
            return data->check;
        case KRLD_MSG_CHAR:
            return OnChar(button, data, first, second);
        default:
            return Api().DefaultWindowProc(button, message, first, second);
    }
}

}  // namespace

KrldResult ButtonProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    try {
        return HandleButton(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace winsys::controls
