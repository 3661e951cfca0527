// The built-in classes by name: their procedures, the kind a window of each
// reports, and which of them the focus can rest on (controls.h).
#include "platform/winsys/controls.h"

#include <cstring>

#include "platform/winsys/controls/button_model.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys {

namespace {

struct BuiltinClass {
    const char* name;
    KrldWindowProc procedure;
    uint32_t kind;  // for a button, the push button's; the style refines it
    bool takesFocus;
};

const BuiltinClass* FindBuiltin(const char* className) {
    static const BuiltinClass classes[] = {
        {KRLD_CLASS_TEXT, controls::TextProcedure, KRLD_KIND_TEXT, false},
        {KRLD_CLASS_GROUP, controls::GroupProcedure, KRLD_KIND_GROUP, false},
        {KRLD_CLASS_BUTTON, controls::ButtonProcedure, KRLD_KIND_PUSHBUTTON, true},
        {KRLD_CLASS_LISTBOX, controls::ListProcedure, KRLD_KIND_LISTBOX, true},
        {KRLD_CLASS_ENTRY, controls::EntryProcedure, KRLD_KIND_ENTRY, true},
        {KRLD_CLASS_NOTEBOOK, controls::NotebookProcedure, KRLD_KIND_NOTEBOOK, true},
    };
    if (className == nullptr) return nullptr;
    for (const BuiltinClass& entry : classes) {
        if (std::strcmp(entry.name, className) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace

KrldWindowProc BuiltinControlProcedure(const char* className) {
    const BuiltinClass* entry = FindBuiltin(className);
    return entry != nullptr ? entry->procedure : nullptr;
}

uint32_t BuiltinControlKind(const char* className, uint32_t style) {
    const BuiltinClass* entry = FindBuiltin(className);
    if (entry == nullptr) return KRLD_KIND_OTHER;
    if (entry->procedure == controls::ButtonProcedure) return controls::ButtonKindOf(style);
    return entry->kind;
}

bool ControlTakesFocus(const char* className) {
    const BuiltinClass* entry = FindBuiltin(className);
    // A window of a registered class may take the focus.
    return entry == nullptr || entry->takesFocus;
}

}  // namespace winsys
