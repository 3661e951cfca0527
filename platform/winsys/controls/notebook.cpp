// The notebook: pages in append order (notebook_model.h), each with an
// optional window and status text. The top page's window is shown, sized to
// the page area when the page asks for it; every other page's window is
// hidden. A size change lays the top page out again.
#include <cstring>
#include <new>

#include "platform/winsys/api.h"
#include "platform/winsys/controls/control_common.h"
#include "platform/winsys/controls/notebook_model.h"
#include "platform/winsys/controls/procedures.h"

namespace winsys::controls {

namespace {

uint32_t StyleOf(KrldWindow notebook) {
    KrldWindowState state{};
    if (!Api().QueryWindowState(notebook, &state)) return 0;
    return state.style;
}

// Gives window the page area of the notebook, in its parent's coordinates.
void FitToPage(KrldWindow notebook, KrldWindow window) {
    KrldWindowPos position{};
    if (!Api().QueryWindowPos(notebook, &position)) return;
    KrldRect area{0, 0, position.width, position.height};
    CalcNotebookRect(StyleOf(notebook), &area, RectDirection::NOTEBOOK_TO_PAGE);
    int32_t width = area.right > area.left ? area.right - area.left : 0;
    int32_t height = area.top > area.bottom ? area.top - area.bottom : 0;
    KrldPoint corner{area.left, area.bottom};
    KrldWindow parent = Api().QueryWindow(window, KRLD_QW_PARENT);
    if (parent != notebook && parent != 0) Api().MapPoints(notebook, parent, &corner, 1);
    Api().SetWindowPos(window, 0, corner.x, corner.y, width, height, KRLD_POS_MOVE | KRLD_POS_SIZE);
}

// Whether window is inside (or is) ancestor.
bool IsInside(KrldWindow window, KrldWindow ancestor) {
    for (int depth = 0; window != 0 && window != KRLD_DESKTOP && depth < 64; ++depth) {
        if (window == ancestor) return true;
        window = Api().QueryWindow(window, KRLD_QW_PARENT);
    }
    return false;
}

// The first child of page that Tab stops at, shown and enabled; 0 when none.
KrldWindow FirstTabStopOf(KrldWindow page) {
    for (KrldWindow child = Api().QueryWindow(page, KRLD_QW_FIRST_CHILD); child != 0;
         child = Api().QueryWindow(child, KRLD_QW_NEXT)) {
        KrldWindowState state{};
        if (!Api().QueryWindowState(child, &state)) continue;
        const bool focusable = state.kind != KRLD_KIND_TEXT && state.kind != KRLD_KIND_GROUP;
        if (state.visible && state.enabled && focusable && (state.style & KRLD_WS_TABSTOP) != 0) return child;
    }
    return 0;
}

// Hides the windows of the pages below, then shows (and fits) the top one's.
// A focus inside a page that is hidden moves to the top page's first tab
// stop (the notebook itself when there is none): keys never reach a control
// a person cannot see.
void ShowTopPage(KrldWindow notebook, NotebookModel* model) {
    const NotebookPageEntry* top = model->Find(model->Top());
    KrldWindow topWindow = top != nullptr ? top->window : 0;
    const KrldWindow focus = Api().QueryFocus();
    bool focusHidden = false;
    for (const NotebookPageEntry& page : model->Pages()) {
        if (page.window == 0 || page.window == topWindow) continue;
        if (focus != 0 && IsInside(focus, page.window)) focusHidden = true;
        Api().ShowWindow(page.window, 0);
    }
    if (topWindow != 0) {
        if ((top->flags & KRLD_PAGE_AUTOSIZE) != 0) FitToPage(notebook, topWindow);
        Api().ShowWindow(topWindow, 1);
    }
    if (focusHidden) {
        const KrldWindow first = topWindow != 0 ? FirstTabStopOf(topWindow) : 0;
        Api().SetFocus(first != 0 ? first : notebook);
    }
}

KrldResult QueryPageInfo(NotebookModel* model, uint32_t id, KrldNotebookPage* info) {
    const NotebookPageEntry* page = model->Find(id);
    if (page == nullptr || info == nullptr) return 0;
    info->pageId = page->id;
    info->flags = page->flags;
    info->window = page->window;
    std::memset(info->status, 0, sizeof info->status);
    std::memcpy(info->status, page->status.data(), page->status.size());
    return 1;
}

KrldResult OnChar(KrldWindow notebook, NotebookModel* model, KrldParam first, KrldParam second) {
    if (!TakesInput(notebook)) return PassCharToOwner(notebook, first, second);
    switch (model->OnKey(ReadKey(first, second))) {
        case NotebookKey::NOT_MINE:
            return PassCharToOwner(notebook, first, second);
        case NotebookKey::IGNORED:
            return 1;
        case NotebookKey::TURNED:
            ShowTopPage(notebook, model);
            return 1;
    }
    return 1;
}

KrldResult HandleNotebook(KrldWindow notebook, uint32_t message, KrldParam first, KrldParam second) {
    auto* model = static_cast<NotebookModel*>(ControlData(notebook));
    if (message == KRLD_MSG_CREATE) {
        model = new (std::nothrow) NotebookModel;
        if (model == nullptr) return 1;
        SetControlData(notebook, model);
        return 0;
    }
    if (model == nullptr) return Api().DefaultWindowProc(notebook, message, first, second);
    uint32_t id = static_cast<uint32_t>(first);
    switch (message) {
        case KRLD_MSG_DESTROY:
            // The pages' windows are the caller's; they go with their own parents.
            SetControlData(notebook, nullptr);
            delete model;
            return Api().DefaultWindowProc(notebook, message, first, second);
        case KRLD_NB_APPEND_PAGE:
            return model->AppendPage(static_cast<uint32_t>(first));
        case KRLD_NB_SET_PAGE_WINDOW: {
            NotebookPageEntry* page = model->Find(id);
            KrldWindow window = static_cast<KrldWindow>(second);
            KrldWindowState state{};
            // 0 takes the page's window away; anything else must be a window of ours.
            if (page == nullptr || (window != 0 && !Api().QueryWindowState(window, &state))) return 0;
            page->window = window;
            ShowTopPage(notebook, model);
            return 1;
        }
        case KRLD_NB_SET_STATUS: {
            NotebookPageEntry* page = model->Find(id);
            const char* text = reinterpret_cast<const char*>(second);
            if (page == nullptr || text == nullptr) return 0;
            page->status = CutStatus(text);
            return 1;
        }
        case KRLD_NB_CALC_RECT: {
            auto* rect = reinterpret_cast<KrldRect*>(first);
            if (rect == nullptr) return 0;
            CalcNotebookRect(StyleOf(notebook), rect,
                             second != 0 ? RectDirection::PAGE_TO_NOTEBOOK : RectDirection::NOTEBOOK_TO_PAGE);
            return 1;
        }
        case KRLD_NB_TURN_TO_PAGE:
            if (!model->TurnTo(id)) return 0;
            ShowTopPage(notebook, model);
            return 1;
        case KRLD_NB_QUERY_PAGE:
            return model->PageAt(id);
        case KRLD_NB_QUERY_PAGE_INFO:
            return QueryPageInfo(model, id, reinterpret_cast<KrldNotebookPage*>(second));
        case KRLD_MSG_SIZE:
            ShowTopPage(notebook, model);
            return Api().DefaultWindowProc(notebook, message, first, second);
        case KRLD_MSG_CHAR:
            return OnChar(notebook, model, first, second);
        default:
            return Api().DefaultWindowProc(notebook, message, first, second);
    }
}

}  // namespace

KrldResult NotebookProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    try {
        return HandleNotebook(window, message, first, second);
    } catch (...) {
        return 0;
    }
}

}  // namespace winsys::controls
