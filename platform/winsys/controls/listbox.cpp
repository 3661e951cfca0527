// The list box: items in insertion order, one selection. The model
// (list_model.h) decides; this procedure answers the messages and tells the
// owner of a selection (by a send, by the input path's post, by the arrow
// keys) and of Enter.
#include <new>

#include "platform/winsys/api.h"
#include "platform/winsys/controls/control_common.h"
#include "platform/winsys/controls/list_model.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys::controls {

namespace {

// Ties a ListModel to a list box window through its control data: the model is allocated on
// create, fetched again for each message and deleted on destroy. Messages and keys are unpacked
// into model calls, whose answers become the result and, where asked for, a notification to the
// owner. Negative codes such as LIST_NONE are widened through intptr_t so that they keep their
// sign in the result.
KrldResult AsResult(int32_t value) { return static_cast<KrldResult>(static_cast<intptr_t>(value)); }
// Keeps the low 32 bits, so 0xFFFFFFFF reads as -1, which is LIST_NONE.
int32_t LowInt(KrldParam value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

KrldResult OnChar(KrldWindow list, ListModel* model, KrldParam first, KrldParam second) {
    if (!TakesInput(list)) return PassCharToOwner(list, first, second);
    switch (model->OnKey(ReadKey(first, second))) {
        case ListKey::NOT_MINE:
            return PassCharToOwner(list, first, second);
        case ListKey::IGNORED:
            return 1;
        case ListKey::SELECTED:
            NotifyOwner(list, KRLD_NOTIFY_SELECT);
            return 1;
        case ListKey::ENTERED:
            // The owner hears of Enter before the key itself is passed on, so it can act on the
            // selection before the key has its usual effect.
            NotifyOwner(list, KRLD_NOTIFY_ENTER);
            return PassCharToOwner(list, first, second);
    }
    return 1;
}

KrldResult HandleList(KrldWindow list, uint32_t message, KrldParam first, KrldParam second) {
    auto* model = static_cast<ListModel*>(ControlData(list));
    if (message == KRLD_MSG_CREATE) {
        model = new (std::nothrow) ListModel;
        if (model == nullptr) return 1;
        SetControlData(list, model);
        return 0;
    }
    // Without a model, before create has stored one or after destroy has cleared it, each message
    // gets the default handling.
    if (model == nullptr) return Api().DefaultWindowProc(list, message, first, second);
    switch (message) {
        case KRLD_MSG_DESTROY:
            // Cleared before the delete, so a message that arrives during the default destroy
            // handling finds null and not a freed model.
            SetControlData(list, nullptr);
            delete model;
            return Api().DefaultWindowProc(list, message, first, second);
        case KRLD_LM_APPEND:
            return AsResult(model->Append(reinterpret_cast<const char*>(first)));
        case KRLD_LM_DELETE_ALL:
            model->DeleteAll();
            return 1;
        case KRLD_LM_SELECT: {
            // The model is already updated when the owner is notified, so an owner that queries
            // the selection in answer gets the new one. The outcome is a local copy, and the model
            // is not read again after the notification.
            ListSelect change = model->Select(LowInt(first), second != 0);
            if (change.notify) NotifyOwner(list, KRLD_NOTIFY_SELECT);
            return change.done ? 1 : 0;
        }
        case KRLD_LM_QUERY_SELECTION:
            return AsResult(model->Selection());
        case KRLD_LM_QUERY_ITEM_TEXT: {
            // One parameter carries two values: the position in the low 16 bits and the buffer
            // size in the high 16. 0x00200003 asks for item 3 with a 32-byte buffer.
            uint32_t low = static_cast<uint32_t>(first);
            return model->ItemText(static_cast<int32_t>(low & 0xFFFFu), reinterpret_cast<char*>(second), low >> 16);
        }
        case KRLD_LM_SEARCH:
            // Passed at full width, not through LowInt, so that an oversized start fails the
            // model's range test and is not cut down to a valid position.
            return AsResult(model->Search(static_cast<int64_t>(static_cast<intptr_t>(first)),
                                          reinterpret_cast<const char*>(second)));
        case KRLD_LM_QUERY_COUNT:
            return model->Count();
        case KRLD_MSG_CHAR:
            return OnChar(list, model, first, second);
        default:
            return Api().DefaultWindowProc(list, message, first, second);
    }
}

}  // namespace

KrldResult ListProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Keeps C++ exceptions from leaving through the window procedure; the message is answered with
    // 0.
    try {
        return HandleList(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace winsys::controls
