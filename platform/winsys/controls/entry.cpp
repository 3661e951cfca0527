// The entry field: one line of text, kept as the window's own text, never
// longer than the field's limit. Typing edits it (entry_model.h) and tells
// the owner KRLD_NOTIFY_ENTER; every key it does not use goes to the owner.
#include <new>
#include <string>

#include "platform/winsys/api.h"
#include "platform/winsys/controls/control_common.h"
#include "platform/winsys/controls/entry_model.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys::controls {

namespace {

struct EntryData {
    uint32_t limit = ENTRY_DEFAULT_LIMIT;
};

std::string CurrentText(KrldWindow entry) {
    char buffer[4096];
    KrldResult length =
        Api().DefaultWindowProc(entry, KRLD_WM_QUERY_TEXT, reinterpret_cast<KrldParam>(buffer), sizeof buffer);
    if (length >= sizeof buffer) length = 0;
    return std::string(buffer, static_cast<size_t>(length));
}

KrldResult StoreText(KrldWindow entry, const std::string& text) {
    return Api().DefaultWindowProc(entry, KRLD_WM_SET_TEXT, reinterpret_cast<KrldParam>(text.c_str()), 0);
}

// Cuts the window's text to the limit when it is longer.
void ApplyLimit(KrldWindow entry, const EntryData& data) {
    std::string text = CurrentText(entry);
    if (text.size() > data.limit) StoreText(entry, CutToLimit(text, data.limit));
}

KrldResult OnChar(KrldWindow entry, const EntryData& data, KrldParam first, KrldParam second) {
    if (!TakesInput(entry)) return PassCharToOwner(entry, first, second);
    std::string text = CurrentText(entry);
    switch (EditByKey(ReadKey(first, second), data.limit, &text)) {
        case EntryKey::NOT_MINE:
            return PassCharToOwner(entry, first, second);
        case EntryKey::UNCHANGED:
            return 1;
        case EntryKey::CHANGED:
            StoreText(entry, text);
            NotifyOwner(entry, KRLD_NOTIFY_ENTER);
            return 1;
    }
    return 1;
}

KrldResult HandleEntry(KrldWindow entry, uint32_t message, KrldParam first, KrldParam second) {
    auto* data = static_cast<EntryData*>(ControlData(entry));
    if (message == KRLD_MSG_CREATE) {
        data = new (std::nothrow) EntryData;
        if (data == nullptr) return 1;
        SetControlData(entry, data);
        // A text given at creation obeys the limit as a later one does.
        ApplyLimit(entry, *data);
        return 0;
    }
    if (data == nullptr) return Api().DefaultWindowProc(entry, message, first, second);
    switch (message) {
        case KRLD_MSG_DESTROY:
            SetControlData(entry, nullptr);
            delete data;
            return Api().DefaultWindowProc(entry, message, first, second);
        case KRLD_WM_SET_TEXT: {
            const char* text = reinterpret_cast<const char*>(first);
            if (text == nullptr) return Api().DefaultWindowProc(entry, message, first, second);
            return StoreText(entry, CutToLimit(text, data->limit));
        }
        case KRLD_EM_SET_LIMIT:
            data->limit = static_cast<uint32_t>(first);
            ApplyLimit(entry, *data);
            return 1;
        case KRLD_MSG_CHAR:
            return OnChar(entry, *data, first, second);
        default:
            return Api().DefaultWindowProc(entry, message, first, second);
    }
}

}  // namespace

KrldResult EntryProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    try {
        return HandleEntry(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace winsys::controls
