#include "settings/notebook.h"

#include <chrono>
#include <cstring>

#include "settings/front_windows.h"

namespace krld::settings {

namespace {

// The frame's client: a window of the notebook's own class that holds the
// notebook control. Everything it gets goes to the default processing, so
// its close request (the frame's) ends the notebook's message loop.
constexpr const char* CLIENT_CLASS = "krld.settings.notebook";

// The window system of the process, for the client's procedure (one per
// process, as the library gives it).
const KrldWindowSystemApi* clientApi = nullptr;

KrldResult ClientProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == MSG_TICK) return 0;
    return clientApi != nullptr ? clientApi->DefaultWindowProc(window, message, first, second) : 0;
}

// The first control of a page that Tab stops at: shown, enabled, taking
// the focus; 0 when none.
KrldWindow FirstTabStop(const KrldWindowSystemApi* api, KrldWindow page) {
    for (uint32_t i = 0;; ++i) {
        const KrldWindow child = api->QueryChild(page, i);
        if (child == 0) return 0;
        KrldWindowState state{};
        if (!StateOf(api, child, &state)) continue;
        if (state.visible && state.enabled && TakesKeys(state.kind) && (state.style & KRLD_WS_TABSTOP) != 0)
            return child;
    }
}

// Whether window is page or lies inside it.
bool Inside(const KrldWindowSystemApi* api, KrldWindow window, KrldWindow page) {
    for (int depth = 0; window != 0 && window != KRLD_DESKTOP && depth < 64; ++depth) {
        if (window == page) return true;
        window = api->QueryWindow(window, KRLD_QW_PARENT);
    }
    return false;
}

// An empty subtable: the notebook's help names one panel per page.
const KrldHelpSubtable EMPTY_SUBTABLE{1, {0}};

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Whether a dialog just loaded ended itself in its initialisation, as a page
// does that another notebook holds. The window system's modal run gives a
// dialog's result at once when it was ended; a quit posted first ends the
// run of one that still runs, with 0, and is then taken back.
bool EndedAtLoad(const KrldWindowSystemApi* api, KrldWindow dialog) {
    // What waits is handled first, so the quit is the one message left and
    // can be taken back from the front of the queue.
    const KrldAnchor anchor = api->QueryThreadAnchor();
    while (anchor != 0 && api->PumpMessages(anchor, 0) != 0) {
    }
    if (api->PostMessage(dialog, KRLD_MSG_QUIT, 0, 0) == 0) return false;
    const uint32_t result = api->ProcessDialog(dialog);
    KrldMessage message{};
    if (api->PeekMessage(anchor, &message, 0) != 0 && message.message == KRLD_MSG_QUIT)
        (void)api->PeekMessage(anchor, &message, 1);
    return result != 0;
}

}  // namespace

SettingsNotebook::~SettingsNotebook() { Close(); }

bool SettingsNotebook::Open(std::string* error) {
    if (frame_ != 0) return true;
    const KrldAnchor anchor = api_->QueryThreadAnchor();
    if (anchor == 0) {
        *error = "this thread has no anchor of the window system";
        return false;
    }
    // The threads with an anchor before any page: a page's own (the Display
    // type page's worker) are those above this count.
    anchoredBefore_ = api_->QueryAnchoredThreadCount();
    // A class registered once per process; a second notebook finds it there.
    clientApi = api_;
    (void)api_->RegisterClass(anchor, CLIENT_CLASS, ClientProc, 0, 0);

    // The pages the library offers, the Screen page first.
    struct Offer {
        uint32_t module = 0;
        uint16_t dialogId = 0;
        uint16_t helpPanel = 0;
        char tab[256] = "";
        char procedure[64] = "";
    };
    std::vector<Offer> offers;
    {
        Offer screen;
        if (library_.QueryScreenPageData(&screen.module, &screen.dialogId, screen.tab, sizeof screen.tab,
                                         &screen.helpPanel, screen.procedure, &NOTEBOOK_PALETTE_FLAG) == 1)
            offers.push_back(screen);
        Offer displayType;
        if (library_.QueryDisplayTypePageData(&displayType.module, &displayType.dialogId, displayType.tab,
                                              sizeof displayType.tab, &displayType.helpPanel,
                                              displayType.procedure) == 1) {
            std::strcpy(displayType.tab, DISPLAY_TYPE_TAB);
            offers.push_back(displayType);
        }
    }
    if (offers.empty()) {
        *error = "the library offers no page: its resource module cannot be had";
        return false;
    }

    KrldWindow client = 0;
    frame_ = api_->CreateFrame(KRLD_DESKTOP, 0, KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SYSTEM_MENU, CLIENT_CLASS,
                               NOTEBOOK_TITLE, 0, &client);
    if (frame_ == 0) {
        *error = "the notebook's window cannot be made";
        return false;
    }
    client_ = client;
    notebook_ = api_->CreateWindow(client, KRLD_CLASS_NOTEBOOK, "", KRLD_WS_VISIBLE | KRLD_NBS_TABBED, 0, 0, 0, 0,
                                   client, KRLD_TOP, 1, nullptr);

    uint32_t library = 0;
    char failName[64] = "";
    if (library_.LoadModule("KORALIND", failName, sizeof failName, &library) == 0) modules_.push_back(library);

    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    size_t refused = 0;
    for (const Offer& offer : offers) {
        NotebookPage page;
        page.tab = FieldText(offer.tab, sizeof offer.tab);
        page.dialogId = offer.dialogId;
        page.helpPanel = offer.helpPanel;
        page.procedureName = FieldText(offer.procedure, sizeof offer.procedure);
        char resourceFile[260] = "";
        void* procedure = nullptr;
        if (library == 0 || library_.QueryResourceFile(offer.module, resourceFile, sizeof resourceFile) != 0 ||
            library_.QueryProcAddr(library, 0, page.procedureName.c_str(), &procedure) != 0 || procedure == nullptr)
            continue;
        if (resourceFile_.empty()) resourceFile_ = resourceFile;
        page.dialog = api_->LoadDialog(KRLD_DESKTOP, frame_, reinterpret_cast<KrldWindowProc>(procedure), resourceFile,
                                       offer.dialogId, nullptr);
        if (page.dialog == 0) continue;
        if (EndedAtLoad(api_, page.dialog)) {
            // Refused: the page is open in another notebook of the machine.
            (void)api_->DestroyWindow(page.dialog);
            ++refused;
            continue;
        }
        KrldWindowPos position{};
        if (api_->QueryWindowPos(page.dialog, &position)) {
            if (position.width > pageWidth) pageWidth = position.width;
            if (position.height > pageHeight) pageHeight = position.height;
        }
        if (notebook_ != 0) {
            page.pageId = static_cast<uint32_t>(
                api_->SendMessage(notebook_, KRLD_NB_APPEND_PAGE, KRLD_PAGE_MAJOR_TAB | KRLD_PAGE_AUTOSIZE, 0));
        }
        pages_.push_back(page);
    }
    if (pages_.empty()) {
        Close();
        *error = refused != 0 ? "no page could be shown: each ended itself as it loaded (the display settings may be "
                                "open in another notebook on this machine)"
                              : "no page of the library could be loaded";
        return false;
    }

    // The notebook is as large as the largest page needs; the frame around it.
    KrldRect area{0, 0, pageWidth, pageHeight};
    if (notebook_ != 0) (void)api_->SendMessage(notebook_, KRLD_NB_CALC_RECT, reinterpret_cast<KrldParam>(&area), 1);
    const int32_t clientWidth = area.right - area.left;
    const int32_t clientHeight = area.top - area.bottom;
    KrldRect frameRect{0, 0, clientWidth, clientHeight};
    (void)api_->CalcFrameRect(frame_, &frameRect, 1);
    (void)api_->SetWindowPos(frame_, KRLD_TOP, 0, 0, frameRect.right - frameRect.left, frameRect.top - frameRect.bottom,
                             KRLD_POS_MOVE | KRLD_POS_SIZE);
    if (notebook_ != 0)
        (void)api_->SetWindowPos(notebook_, KRLD_TOP, 0, 0, clientWidth, clientHeight, KRLD_POS_MOVE | KRLD_POS_SIZE);
    for (const NotebookPage& page : pages_) {
        if (notebook_ != 0 && page.pageId != 0)
            (void)api_->SendMessage(notebook_, KRLD_NB_SET_PAGE_WINDOW, page.pageId,
                                    static_cast<KrldParam>(page.dialog));
        else if (&page == &pages_.front())
            (void)api_->ShowWindow(page.dialog, 1);
    }
    (void)api_->ShowWindow(frame_, 1);

    // F1 in a page shows its panel: the help table names each page's dialog,
    // and the instance is tied to each page (help is looked up by the id of
    // the window it is tied to).
    for (const NotebookPage& page : pages_) {
        if (page.helpPanel != 0) helpTable_.push_back({page.dialogId, page.helpPanel, &EMPTY_SUBTABLE});
    }
    helpTable_.push_back(KrldHelpTableEntry{});
    if (helpTable_.size() > 1 && !resourceFile_.empty()) {
        KrldHelpInit init{};
        init.size = sizeof init;
        init.helpTable = helpTable_.data();
        init.windowTitle = NOTEBOOK_TITLE;
        init.helpLibrary = "KRLDMRI";
        help_ = api_->CreateHelpInstance(anchor, &init, resourceFile_.c_str());
        for (const NotebookPage& page : pages_) {
            if (help_ != 0) (void)api_->AssociateHelpInstance(help_, page.dialog);
        }
    }

    top_ = 0;
    FocusPage(0);
    return true;
}

void SettingsNotebook::FocusPage(size_t index) {
    const KrldWindow page = pages_[index].dialog;
    KrldWindow target = 0;
    if (auto kept = focus_.find(page); kept != focus_.end()) target = kept->second;
    KrldWindowState state{};
    if (target != 0 && (!api_->QueryWindowState(target, &state) || !state.visible || !state.enabled)) target = 0;
    // Already in the page (the notebook control moves a focus left in a
    // page it hides to the new top page's first stop): it stays.
    if (target == 0 && Inside(api_, api_->QueryFocus(), page)) {
        settling_ = page;
        return;
    }
    if (target == 0) {
        target = FirstTabStop(api_, page);
        settling_ = page;
    } else {
        settling_ = 0;
    }
    // The focus into the page takes the activation with it: the page left
    // hears that it lost it, then this one that it gained it.
    (void)api_->SetFocus(target != 0 ? target : page);
}

void SettingsNotebook::TurnTo(size_t index) {
    if (frame_ == 0 || index >= pages_.size() || index == top_) return;
    // The control a person left on the page is where they come back to.
    RememberFocus();
    top_ = index;
    if (notebook_ != 0 && pages_[index].pageId != 0) {
        (void)api_->SendMessage(notebook_, KRLD_NB_TURN_TO_PAGE, pages_[index].pageId, 0);
    } else {
        for (size_t i = 0; i < pages_.size(); ++i) (void)api_->ShowWindow(pages_[i].dialog, i == index ? 1 : 0);
    }
    FocusPage(index);
}

void SettingsNotebook::RememberFocus() {
    if (frame_ == 0 || pages_.empty()) return;
    const KrldWindow page = pages_[top_].dialog;
    const KrldWindow focus = api_->QueryFocus();
    if (focus != page && Inside(api_, focus, page)) focus_[page] = focus;
}

void SettingsNotebook::Reactivate() {
    if (frame_ == 0 || pages_.empty()) return;
    FocusPage(top_);
}

void SettingsNotebook::SettleFocus() {
    if (frame_ == 0 || settling_ == 0 || pages_[top_].dialog != settling_ || !Active()) return;
    const KrldWindow first = FirstTabStop(api_, settling_);
    if (first != 0 && first != api_->QueryFocus()) (void)api_->SetFocus(first);
}

void SettingsNotebook::Next() {
    if (top_ + 1 < pages_.size()) TurnTo(top_ + 1);
}

void SettingsNotebook::Previous() {
    if (top_ > 0) TurnTo(top_ - 1);
}

bool SettingsNotebook::Active() const {
    const KrldWindow active = api_->QueryActiveWindow();
    if (active == 0) return false;
    if (active == frame_) return true;
    for (const NotebookPage& page : pages_) {
        if (page.dialog == active) return true;
    }
    return false;
}

void SettingsNotebook::Close() {
    // The notebook leaves the screen before its pages go: the page on top
    // loses the activation to the frame, so a monitor picked on the Display
    // type page is committed (and the Screen page, told of it, rebuilds its
    // lists for it) as when a person turns away from the page. Nothing picked
    // is lost by closing on the page where it was picked.
    if (frame_ != 0 && Active()) {
        (void)api_->SetFocus(frame_);
        const KrldAnchor anchor = api_->QueryThreadAnchor();
        while (anchor != 0 && api_->PumpMessages(anchor, 0) != 0) {
        }
    }
    // Then the pages go in the order the notebook holds them, each hearing
    // of its destruction while the others still exist: the Screen page
    // commits its choice, then the Display type page checks the adapter data
    // for a monitor picked.
    for (NotebookPage& page : pages_) {
        if (page.dialog != 0) (void)api_->DestroyWindow(page.dialog);
        page.dialog = 0;
    }
    // A page's worker still sending as its page went ends by itself once its
    // send is answered: this thread answers what it sends until it has ended
    // (five seconds at most), so no thread of a page is left using the
    // window system when the caller goes on, or its process exits.
    const KrldAnchor anchor = api_->QueryThreadAnchor();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (anchor != 0 && api_->QueryAnchoredThreadCount() > anchoredBefore_ && std::chrono::steady_clock::now() < end)
        (void)api_->PumpMessages(anchor, 20);
    if (help_ != 0) {
        (void)api_->AssociateHelpInstance(help_, 0);
        (void)api_->DestroyHelpInstance(help_);
        help_ = 0;
    }
    if (frame_ != 0) (void)api_->DestroyWindow(frame_);
    frame_ = 0;
    client_ = 0;
    notebook_ = 0;
    for (uint32_t module : modules_) (void)library_.FreeModule(module);
    modules_.clear();
    helpTable_.clear();
    focus_.clear();
    settling_ = 0;
}

NotebookView SettingsNotebook::View(const std::string& keys) const {
    NotebookView view;
    view.frame = frame_;
    view.title = NOTEBOOK_TITLE;
    for (const NotebookPage& page : pages_) {
        view.tabs.push_back(page.tab);
        view.pages.push_back(page.dialog);
    }
    view.top = top_;
    view.keys = keys;
    if (!pages_.empty()) view.status = "Page " + std::to_string(top_ + 1) + " of " + std::to_string(pages_.size());
    return view;
}

}  // namespace krld::settings
