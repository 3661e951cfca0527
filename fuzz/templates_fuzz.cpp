// libFuzzer target over the dialog templates of a resource file
// ([dialogs."<id>"], TOML), as KWINSYS's LoadDialog reads them. The module is
// loaded through the host loader, as a program gets it, and kept loaded. Any
// bytes as a resource file must give, for each dialog id tried, what a plain
// reading of the rules gives: a refused template 0 and no window; a good one
// a dialog of its title and size whose controls, in template order, have the
// kinds, places, flags, texts and check states the template says, lie
// inside it, are found by their nonzero ids, and the first tab stop the
// focus. Destroying the dialog leaves no window.
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/machine_description.h"
#include "fuzz/scratch_dir.h"
#include "koralind_winsys.h"

namespace {

ScratchDir* scratch = nullptr;
std::string resourcePath;
const KrldWindowSystemApi* ws = nullptr;
KrldAnchor anchor = 0;

void Check(bool condition) {
    if (!condition) std::abort();
}

struct KindRule {
    const char* name;
    const char* className;
    uint32_t style;
    uint32_t kind;
    bool checkable;
    bool takesFocus;
};

const KindRule KIND_RULES[] = {
    {"text", KRLD_CLASS_TEXT, 0, KRLD_KIND_TEXT, false, false},
    {"button", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON, KRLD_KIND_PUSHBUTTON, false, true},
    {"default-button", KRLD_CLASS_BUTTON, KRLD_BS_PUSHBUTTON | KRLD_BS_DEFAULT, KRLD_KIND_PUSHBUTTON, false, true},
    {"checkbox", KRLD_CLASS_BUTTON, KRLD_BS_CHECKBOX, KRLD_KIND_CHECKBOX, true, true},
    {"3state", KRLD_CLASS_BUTTON, KRLD_BS_3STATE, KRLD_KIND_CHECKBOX, true, true},
    {"choice", KRLD_CLASS_BUTTON, KRLD_BS_CHOICE, KRLD_KIND_CHOICE, true, true},
    {"listbox", KRLD_CLASS_LISTBOX, 0, KRLD_KIND_LISTBOX, false, true},
    {"entry", KRLD_CLASS_ENTRY, 0, KRLD_KIND_ENTRY, false, true},
    {"group", KRLD_CLASS_GROUP, 0, KRLD_KIND_GROUP, false, false},
    {"notebook", KRLD_CLASS_NOTEBOOK, 0, KRLD_KIND_NOTEBOOK, false, true},
};

// The entry field keeps the first 32 bytes of a text given at creation.
constexpr size_t ENTRY_LIMIT = 32;

struct Control {
    int64_t id = 0;
    const KindRule* kind = nullptr;
    std::string text;
    int64_t x = 0, y = 0, width = 0, height = 0;
    bool hidden = false, disabled = false, checked = false, group = false, tabstop = false;
};

struct Dialog {
    std::string title;
    int64_t width = 0, height = 0;
    std::vector<Control> controls;
};

// The reading of the rules, written apart from the module's: a key not
// listed, a value of another type or a broken rule refuses the template.
bool Integer(const toml::table& table, const char* key, int64_t* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr || !node->is_integer()) return false;
    *out = node->as_integer()->get();
    return true;
}

bool OptionalText(const toml::table& table, const char* key, std::string* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string()) return false;
    *out = node->as_string()->get();
    return true;
}

bool OptionalFlag(const toml::table& table, const char* key, bool* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_boolean()) return false;
    *out = node->as_boolean()->get();
    return true;
}

bool KeysAmong(const toml::table& table, std::initializer_list<const char*> allowed) {
    for (const auto& [key, value] : table) {
        bool known = false;
        for (const char* name : allowed) known = known || key.str() == name;
        if (!known) return false;
    }
    return true;
}

// A span [at, at + size) inside [0, room), without forming at + size.
bool Inside(int64_t at, int64_t size, int64_t room) { return at >= 0 && size > 0 && size <= room && at <= room - size; }

bool ReadControl(const toml::node& node, const Dialog& dialog, Control* out) {
    const toml::table* table = node.as_table();
    if (table == nullptr || !KeysAmong(*table, {"id", "kind", "text", "x", "y", "width", "height", "hidden", "disabled",
                                                "checked", "group", "tabstop"})) {
        return false;
    }
    Control control;
    if (!Integer(*table, "id", &control.id) || control.id < 0 || control.id > 0xFFFF) return false;
    const toml::node* kind = table->get("kind");
    if (kind == nullptr || !kind->is_string()) return false;
    for (const KindRule& rule : KIND_RULES) {
        if (kind->as_string()->get() == rule.name) control.kind = &rule;
    }
    if (control.kind == nullptr || !OptionalText(*table, "text", &control.text)) return false;
    if (!Integer(*table, "x", &control.x) || !Integer(*table, "y", &control.y) ||
        !Integer(*table, "width", &control.width) || !Integer(*table, "height", &control.height)) {
        return false;
    }
    if (!Inside(control.x, control.width, dialog.width) || !Inside(control.y, control.height, dialog.height)) {
        return false;
    }
    if (!OptionalFlag(*table, "hidden", &control.hidden) || !OptionalFlag(*table, "disabled", &control.disabled) ||
        !OptionalFlag(*table, "checked", &control.checked) || !OptionalFlag(*table, "group", &control.group) ||
        !OptionalFlag(*table, "tabstop", &control.tabstop)) {
        return false;
    }
    if (control.checked && !control.kind->checkable) return false;
    *out = control;
    return true;
}

bool ReadDialog(const toml::table* document, uint16_t id, Dialog* out) {
    if (document == nullptr) return false;
    const toml::node* dialogs = document->get("dialogs");
    if (dialogs == nullptr || !dialogs->is_table()) return false;
    const toml::node* node = dialogs->as_table()->get(std::to_string(id));
    if (node == nullptr || !node->is_table()) return false;
    const toml::table& table = *node->as_table();
    if (!KeysAmong(table, {"title", "width", "height", "controls"})) return false;
    Dialog dialog;
    if (!OptionalText(table, "title", &dialog.title)) return false;
    if (!Integer(table, "width", &dialog.width) || !Integer(table, "height", &dialog.height)) return false;
    if (dialog.width < 1 || dialog.width > 0xFFFF || dialog.height < 1 || dialog.height > 0xFFFF) return false;
    if (const toml::node* controls = table.get("controls")) {
        if (!controls->is_array()) return false;
        std::set<int64_t> ids;
        for (const toml::node& entry : *controls->as_array()) {
            Control control;
            if (!ReadControl(entry, dialog, &control)) return false;
            if (control.id != 0 && !ids.insert(control.id).second) return false;
            dialog.controls.push_back(control);
        }
    }
    *out = std::move(dialog);
    return true;
}

// The dialog ids to try: those the [dialogs] keys spell in decimal (also
// with leading zeros, which name no dialog), a few, and always 1.
std::vector<uint16_t> IdsToTry(const toml::table* document) {
    std::vector<uint16_t> ids = {1};
    const toml::node* dialogs = document == nullptr ? nullptr : document->get("dialogs");
    if (dialogs == nullptr || !dialogs->is_table()) return ids;
    for (const auto& [key, value] : *dialogs->as_table()) {
        const std::string_view name = key.str();
        if (name.empty() || name.size() > 6) continue;
        uint32_t id = 0;
        bool digits = true;
        for (char c : name) {
            digits = digits && c >= '0' && c <= '9';
            id = id * 10 + static_cast<uint32_t>(c - '0');
        }
        if (!digits || id > 0xFFFF) continue;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(static_cast<uint16_t>(id));
        if (ids.size() >= 5) break;
    }
    return ids;
}

bool SameText(const char* shown, const std::string& expected) {
    const size_t length = std::min(expected.size(), sizeof(KrldWindowState::text) - 1);
    return std::memcmp(shown, expected.data(), length) == 0 && shown[length] == '\0';
}

// The check state each control should have after the load: a checked
// choice button unchecks the choice buttons before it in its group (from
// the last control with the group flag at or before it).
std::vector<uint32_t> ExpectedChecks(const Dialog& dialog) {
    std::vector<uint32_t> checks(dialog.controls.size(), KRLD_CHECK_OFF);
    size_t groupStart = 0;
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const Control& control = dialog.controls[i];
        if (control.group) groupStart = i;
        if (!control.checked) continue;
        checks[i] = KRLD_CHECK_ON;
        if (control.kind->kind != KRLD_KIND_CHOICE) continue;
        for (size_t j = groupStart; j < i; ++j) {
            if (dialog.controls[j].kind->kind == KRLD_KIND_CHOICE) checks[j] = KRLD_CHECK_OFF;
        }
    }
    return checks;
}

void CheckDialog(KrldWindow made, uint16_t id, const Dialog& dialog) {
    KrldWindowState state{};
    Check(ws->QueryWindowState(made, &state) == 1);
    Check(state.kind == KRLD_KIND_DIALOG && state.id == id && state.parent == KRLD_DESKTOP && state.visible == 0);
    Check(std::strcmp(state.className, KRLD_CLASS_DIALOG) == 0 && SameText(state.text, dialog.title));
    Check(state.rect.left == 0 && state.rect.bottom == 0 && state.rect.right == dialog.width &&
          state.rect.top == dialog.height);

    const std::vector<uint32_t> checks = ExpectedChecks(dialog);
    KrldWindow firstTabStop = 0;
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const Control& control = dialog.controls[i];
        const KrldWindow child = ws->QueryChild(made, static_cast<uint32_t>(i));
        KrldWindowState shown{};
        Check(child != 0 && ws->QueryWindowState(child, &shown) == 1);
        Check(shown.parent == made && shown.owner == made && shown.id == control.id);
        Check(shown.kind == control.kind->kind && std::strcmp(shown.className, control.kind->className) == 0);
        const uint32_t style = control.kind->style | (control.hidden ? 0 : KRLD_WS_VISIBLE) |
                               (control.disabled ? KRLD_WS_DISABLED : 0) | (control.group ? KRLD_WS_GROUP : 0) |
                               (control.tabstop ? KRLD_WS_TABSTOP : 0);
        Check(shown.style == style && shown.visible == !control.hidden && shown.enabled == !control.disabled);
        // Inside the dialog, where the template put it.
        Check(shown.rect.left >= 0 && shown.rect.bottom >= 0 && shown.rect.right <= dialog.width &&
              shown.rect.top <= dialog.height);
        Check(shown.rect.left == control.x && shown.rect.bottom == control.y &&
              shown.rect.right == control.x + control.width && shown.rect.top == control.y + control.height);
        const bool entry = control.kind->kind == KRLD_KIND_ENTRY;
        Check(SameText(shown.text, entry ? control.text.substr(0, ENTRY_LIMIT) : control.text));
        if (control.kind->checkable) {
            Check(static_cast<uint32_t>(ws->SendMessage(child, KRLD_BM_QUERY_CHECK, 0, 0)) == checks[i]);
        }
        if (control.id != 0) Check(ws->WindowFromId(made, static_cast<uint16_t>(control.id)) == child);
        if (firstTabStop == 0 && !control.hidden && !control.disabled && control.tabstop && control.kind->takesFocus) {
            firstTabStop = child;
        }
    }
    Check(ws->QueryChild(made, static_cast<uint32_t>(dialog.controls.size())) == 0);
    // The default dialog procedure leaves the focus to the load.
    Check(ws->QueryFocus() == firstTabStop);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new ScratchDir();
    std::atexit([] { delete scratch; });
    // A description without a module path: the build's module directory.
    const char description[] = "[host]\nmajor = 20\nminor = 40\n";
    if (!scratch->Write("host.toml", description, sizeof description - 1)) std::abort();
    setenv("KORALIND_HOST", scratch->Path("host.toml").c_str(), 1);
    host::ReloadMachine();
    resourcePath = scratch->Path("FUZZDLG.res");
    // Loaded for the life of the process: libFuzzer counts the edges in it.
    host::ModuleHandle module = 0;
    char failName[100] = "";
    void* entry = nullptr;
    if (host::ModuleLoad(KRLD_WINSYS_MODULE, failName, sizeof failName, &module) != host::NO_ERROR ||
        host::ModuleEntryByName(module, KRLD_WINSYS_ENTRY, &entry) != host::NO_ERROR) {
        std::fprintf(stderr, "templates_fuzz: cannot load %s (%s)\n", KRLD_WINSYS_MODULE, failName);
        std::abort();
    }
    ws = reinterpret_cast<KrldWindowSystemEntry>(entry)(KRLD_WINSYS_VERSION);
    if (ws == nullptr || (anchor = ws->Initialize()) == 0 || ws->CreateQueue(anchor) == 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(scratch->Write("FUZZDLG.res", data, size));
    toml::table document;
    bool parsed = true;
    try {
        document = toml::parse_file(resourcePath);
    } catch (const toml::parse_error&) {
        parsed = false;
    }
    const toml::table* read = parsed ? &document : nullptr;
    for (uint16_t id : IdsToTry(read)) {
        Dialog dialog;
        const bool good = ReadDialog(read, id, &dialog);
        const KrldWindow made = ws->LoadDialog(KRLD_DESKTOP, 0, nullptr, resourcePath.c_str(), id, nullptr);
        Check((made != 0) == good);
        if (made != 0) {
            Check(ws->QueryChild(KRLD_DESKTOP, 0) == made && ws->QueryChild(KRLD_DESKTOP, 1) == 0);
            CheckDialog(made, id, dialog);
            Check(ws->DestroyWindow(made) == 1);
            Check(ws->QueryFocus() == 0);
        }
        // Nothing is left: no window, and nothing waiting for a window.
        Check(ws->QueryChild(KRLD_DESKTOP, 0) == 0);
        (void)ws->PumpMessages(anchor, 0);
    }
    return 0;
}
