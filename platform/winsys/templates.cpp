// Dialogs from templates: a resource file (TOML) holds [dialogs."<id>"] with
// the dialog's title and size and its controls, each with id, kind, text,
// place and initial state. A template that breaks a rule is refused whole;
// a good one becomes a dialog window and its controls, whose procedure then
// gets the initialisation message. See docs/window-system.md.
#include <toml++/toml.h>

#include <set>
#include <string>

#include "platform/winsys/controls.h"
#include "platform/winsys/state.h"

namespace winsys {

namespace {

// Numbers stay int64_t, TOML's own integer type, until ReadControl has checked their ranges; only
// then can LoadDialog narrow them without loss. The initial values are what an absent optional key
// leaves: shown, enabled, unchecked, no group, no tab stop.
struct ControlTemplate {
    int64_t id = 0;
    std::string kind;
    std::string text;
    int64_t x = 0, y = 0, width = 0, height = 0;
    bool hidden = false, disabled = false, checked = false, group = false, tabstop = false;
};

struct DialogTemplate {
    std::string title;
    int64_t width = 0, height = 0;
    std::vector<ControlTemplate> controls;
};

// One row ties a template's kind word to the window class and the style bits that LoadDialog asks
// for. The checkable flag only decides whether ReadControl accepts "checked" for that kind.
struct Kind {
    const char* name;
    const char* className;
    uint32_t style;
    bool checkable;
};

// Seven kinds would not need seven classes: the push buttons and the checkable kinds share
// KRLD_CLASS_BUTTON and differ in style bits alone. A "help-button", for instance, becomes that
// class with KRLD_BS_PUSHBUTTON and KRLD_BS_HELP.
const Kind KINDS[] = {
    {"text", KRLD_CLASS_TEXT, 0, false},
    {"button", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON, false},
    {"default-button", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON | KRLD_BS_DEFAULT, false},
    {"help-button", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON | KRLD_BS_HELP, false},
    {"checkbox", KRLD_CLASS_BUTTON, KRLD_BS_CHECKBOX, true},
    {"3state", KRLD_CLASS_BUTTON, KRLD_BS_3STATE, true},
    {"choice", KRLD_CLASS_BUTTON, KRLD_BS_CHOICE, true},
    {"listbox", KRLD_CLASS_LISTBOX, 0, false},
    {"entry", KRLD_CLASS_ENTRY, 0, false},
    {"group", KRLD_CLASS_GROUP, 0, false},
    {"notebook", KRLD_CLASS_NOTEBOOK, 0, false},
};

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid, and since ReadControl refuses unknown kinds, LoadDialog can use it without a null check.
const Kind* FindKind(const std::string& name) {
    for (const Kind& kind : KINDS) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

// False means the whole template is refused, not that the key is absent. A missing optional key
// leaves *out as it was, and a float such as 10.0 is refused because it is not a TOML integer.
bool ReadInteger(const toml::table& table, const char* key, bool required, int64_t* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return !required;
    const toml::value<int64_t>* number = node->as_integer();
    if (number == nullptr) return false;
    *out = number->get();
    return true;
}

// Absence keeps the caller's default. A value of 1 is refused, as TOML keeps integers and booleans
// apart.
bool ReadFlag(const toml::table& table, const char* key, bool* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    const toml::value<bool>* flag = node->as_boolean();
    if (flag == nullptr) return false;
    *out = flag->get();
    return true;
}

bool ReadString(const toml::table& table, const char* key, std::string* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    const toml::value<std::string>* text = node->as_string();
    if (text == nullptr) return false;
    *out = text->get();
    return true;
}

// A misspelt key such as "tabstp" would otherwise be ignored and quietly leave its default in
// force; here it makes the template fail.
bool OnlyKeys(const toml::table& table, const std::set<std::string>& allowed) {
    for (const auto& [key, value] : table) {
        if (allowed.count(std::string(key.str())) == 0) return false;
    }
    return true;
}

// Every rule of a control: known keys of the right types, a known kind,
// a size, a place inside the dialog, a check state only where there is one.
bool ReadControl(const toml::node& node, const DialogTemplate& dialog, ControlTemplate* out) {
    static const std::set<std::string> KEYS = {"id",     "kind",   "text",     "x",       "y",     "width",
                                               "height", "hidden", "disabled", "checked", "group", "tabstop"};
    const toml::table* table = node.as_table();
    if (table == nullptr || !OnlyKeys(*table, KEYS)) return false;
    ControlTemplate control;
    // The upper limit matches the uint16_t that LoadDialog casts to: 65535 passes, 65536 is
    // refused rather than wrapping to 0.
    if (!ReadInteger(*table, "id", true, &control.id) || control.id < 0 || control.id > 0xFFFF) return false;
    // The kind is required in effect: ReadString accepts an absent key, but the default text it
    // leaves matches no row of KINDS.
    if (!ReadString(*table, "kind", &control.kind) || FindKind(control.kind) == nullptr) return false;
    if (!ReadString(*table, "text", &control.text)) return false;
    // All four are required. The dialog's size must already be read, because the place is checked
    // against it: in a dialog 200 wide, a control 50 wide may have x from 0 to 150, and 151 is
    // refused.
    if (!ReadInteger(*table, "x", true, &control.x) || !ReadInteger(*table, "y", true, &control.y) ||
        !ReadInteger(*table, "width", true, &control.width) || !ReadInteger(*table, "height", true, &control.height)) {
        return false;
    }
    // Width and height are positive and the dialog's size at most 65535, so
    // the subtractions cannot overflow where a sum could.
    if (control.width <= 0 || control.height <= 0 || control.x < 0 || control.y < 0 ||
        control.x > dialog.width - control.width || control.y > dialog.height - control.height) {
        return false;
    }
    if (!ReadFlag(*table, "hidden", &control.hidden) || !ReadFlag(*table, "disabled", &control.disabled) ||
        !ReadFlag(*table, "checked", &control.checked) || !ReadFlag(*table, "group", &control.group) ||
        !ReadFlag(*table, "tabstop", &control.tabstop)) {
        return false;
    }
    if (control.checked && !FindKind(control.kind)->checkable) return false;
    *out = control;
    return true;
}

// *out is written only at the very end, so a refused template leaves the caller's object alone.
// The dialog's size is read before its controls because ReadControl needs it for the bounds check.
bool ReadDialogTemplate(const char* file, uint16_t dialogId, DialogTemplate* out) {
    if (file == nullptr) return false;
    toml::table document;
    try {
        // parse_file reports both an unreadable file and bad syntax by throwing parse_error, so
        // both become a plain refusal.
        document = toml::parse_file(file);
    } catch (const toml::parse_error&) {
        return false;
    }
    const toml::table* dialogs = document.get("dialogs") ? document.get("dialogs")->as_table() : nullptr;
    if (dialogs == nullptr) return false;
    // The id is looked up as decimal text without padding: 7 finds the key "7" but not "007".
    const toml::node* node = dialogs->get(std::to_string(dialogId));
    const toml::table* table = node == nullptr ? nullptr : node->as_table();
    if (table == nullptr || !OnlyKeys(*table, {"title", "width", "height", "controls"})) return false;
    DialogTemplate dialog;
    if (!ReadString(*table, "title", &dialog.title)) return false;
    if (!ReadInteger(*table, "width", true, &dialog.width) || !ReadInteger(*table, "height", true, &dialog.height) ||
        dialog.width <= 0 || dialog.height <= 0 || dialog.width > 0xFFFF || dialog.height > 0xFFFF) {
        return false;
    }
    // Zero never enters this set, so several controls may share id 0, while a repeated nonzero id
    // refuses the template. A dialog with no "controls" key is accepted and simply has none.
    std::set<int64_t> ids;
    if (const toml::node* controls = table->get("controls")) {
        const toml::array* list = controls->as_array();
        if (list == nullptr) return false;
        for (const toml::node& entry : *list) {
            ControlTemplate control;
            if (!ReadControl(entry, dialog, &control)) return false;
            if (control.id != 0 && !ids.insert(control.id).second) return false;  // ids are unique
            dialog.controls.push_back(control);
        }
    }
    *out = std::move(dialog);
    return true;
}

// Children are kept in creation order, which for a loaded dialog is the template's order, so the
// first suitable entry wins. Visibility and enabling are read from the windows themselves, not
// from the template.
KrldWindow FirstTabStop(KrldWindow dialog) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(state, dialog);
    if (window == nullptr) return 0;
    for (KrldWindow handle : window->children) {
        Window* child = FindWindowLocked(state, handle);
        if (child != nullptr && child->visible && child->enabled && (child->style & KRLD_WS_TABSTOP) != 0 &&
            ControlTakesFocus(child->className.c_str())) {
            return handle;
        }
    }
    return 0;
}

}  // namespace

// Gives the dialog's handle, or 0 with no windows left over. CreateWindowFrom makes every window
// belong to the calling thread, so that thread needs a queue before it calls this.
KrldWindow LoadDialog(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                      uint16_t dialogId, void* creationData) {
    DialogTemplate dialog;
    if (!ReadDialogTemplate(resourceFile, dialogId, &dialog)) return 0;
    WindowRequest request;
    request.parent = parent;
    request.owner = owner;
    request.className = KRLD_CLASS_DIALOG;
    request.text = dialog.title;
    request.width = static_cast<int32_t>(dialog.width);
    request.height = static_cast<int32_t>(dialog.height);
    request.id = dialogId;
    request.procedure = procedure != nullptr ? procedure : DefaultDialogProc;
    // The dialog gets no KRLD_MSG_CREATE. Its setup message is KRLD_MSG_INIT_DIALOG, sent below
    // once all controls exist, so the procedure can address them by id.
    request.sendCreate = false;
    const KrldWindow made = CreateWindowFrom(request);
    if (made == 0) return 0;
    for (const ControlTemplate& control : dialog.controls) {
        const Kind* kind = FindKind(control.kind);
        WindowRequest child;
        child.parent = made;
        child.owner = made;
        child.className = kind->className;
        child.text = control.text;
        // Hidden is inverted, since the style bit means visible. A "checkbox" with only tabstop
        // set ends up with KRLD_BS_CHECKBOX, KRLD_WS_VISIBLE and KRLD_WS_TABSTOP.
        child.style = kind->style | (control.hidden ? 0 : KRLD_WS_VISIBLE) | (control.disabled ? KRLD_WS_DISABLED : 0) |
                      (control.group ? KRLD_WS_GROUP : 0) | (control.tabstop ? KRLD_WS_TABSTOP : 0);
        child.x = static_cast<int32_t>(control.x);
        child.y = static_cast<int32_t>(control.y);
        child.width = static_cast<int32_t>(control.width);
        child.height = static_cast<int32_t>(control.height);
        child.id = static_cast<uint16_t>(control.id);
        const KrldWindow created = CreateWindowFrom(child);
        // Controls made so far are children of the dialog, so destroying it takes them too and the
        // caller gets all or nothing.
        if (created == 0) {
            (void)DestroyWindow(made);
            return 0;
        }
        if (control.checked) (void)SendMessage(created, KRLD_BM_SET_CHECK, KRLD_CHECK_ON, 0);
    }
    // Found before the initialisation message because that message carries it as its first
    // parameter.
    const KrldWindow firstFocus = FirstTabStop(made);
    const KrldResult setItself =
        CallProcedure(made, KRLD_MSG_INIT_DIALOG, firstFocus, reinterpret_cast<KrldParam>(creationData));
    // A nonzero answer means the procedure has placed the focus itself, and it is then left where
    // it is.
    if (setItself == 0 && firstFocus != 0) {
        // A dialog loaded inside another window (a notebook page) takes the
        // first focus only when the focus is nowhere or already in its own
        // top-level window: loading a page never takes the focus, and with
        // it the activation, from another top-level window.
        State& state = Global();
        bool give = false;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            // The procedure has just run and may have destroyed the control or the dialog, so both
            // are looked up again instead of trusting the earlier result.
            give = FindWindowLocked(state, firstFocus) != nullptr;
            Window* window = FindWindowLocked(state, made);
            if (give && window != nullptr && window->parent != KRLD_DESKTOP && state.focus != 0 &&
                TopLevelOfLocked(state, state.focus) != TopLevelOfLocked(state, made)) {
                give = false;
            }
        }
        // Called after the guard's block has ended, as SetFocus takes the same non-recursive
        // mutex.
        if (give) (void)SetFocus(firstFocus);
    }
    return made;
}

// Blocks until ProcessDialog returns, and keeps its result before the dialog is destroyed. The
// answer of DestroyWindow is ignored, because a dialog that is already gone just gives 0. Any
// failure to load becomes KRLD_DIALOG_ERROR.
uint32_t DialogBox(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                   uint16_t dialogId, void* creationData) {
    const KrldWindow dialog = LoadDialog(parent, owner, procedure, resourceFile, dialogId, creationData);
    if (dialog == 0) return KRLD_DIALOG_ERROR;
    const uint32_t result = ProcessDialog(dialog);
    (void)DestroyWindow(dialog);
    return result;
}

}  // namespace winsys
