// The settings notebook of the display: what the desktop's notebook does
// for the library's pages, through the public interface only. It asks the
// library which pages it offers (QueryScreenPageData, QueryDisplayTypePageData),
// loads each page's dialog from the resource module named, with the dialog
// procedure looked up by name through the host's module look-up, and keeps
// the pages in a notebook control in a frame of its own. Pages are
// top-level dialogs owned by that frame, so turning a page moves the
// activation through the input path: the page left is deactivated and the
// page entered activated, as the pages rely on. F1 in a page shows the
// page's help panel through a help instance of the notebook's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "koralind.h"
#include "koralind_host.h"
#include "koralind_winsys.h"
#include "settings/page_library.h"
#include "settings/painter.h"

namespace krld::settings {

// The title of the notebook's frame and the Display type page's tab (the
// page has no tab text of its own).
inline constexpr const char* NOTEBOOK_TITLE = "Display - Settings";
inline constexpr const char* DISPLAY_TYPE_TAB = "Display type";

// Posted to the notebook's client to bring its loop round (the front end's
// timer tick); the client does nothing with it.
inline constexpr uint32_t MSG_TICK = KRLD_MSG_USER + 0x700;

// The value the notebook gives the Screen page: nonzero, so the palette
// check box is enabled.
inline constexpr uint32_t NOTEBOOK_PALETTE_FLAG = 1;

struct NotebookPage {
    std::string tab;
    uint16_t dialogId = 0;
    uint16_t helpPanel = 0;
    std::string procedureName;
    KrldWindow dialog = 0;
    uint32_t pageId = 0;  // the notebook control's
};

class SettingsNotebook {
public:
    SettingsNotebook(const KrldWindowSystemApi* api, const NotebookLibrary& library) : api_(api), library_(library) {}
    ~SettingsNotebook();  // closes it if still open
    SettingsNotebook(const SettingsNotebook&) = delete;
    SettingsNotebook& operator=(const SettingsNotebook&) = delete;

    // Makes the frame and the notebook on the calling thread (which must
    // have an anchor and a queue) and loads every page offered, the Screen
    // page first; the first page is on top and active. False with a
    // sentence in *error when no page could be shown.
    bool Open(std::string* error);

    // Turns to the page at index (nothing when it is on top already or
    // there is none). The effects follow as the thread handles its messages.
    void TurnTo(size_t index);
    void Next();
    void Previous();

    // While a person has given no key since a page was entered without a
    // control of its own to return to, the focus follows the page's first
    // tab stop: a list a page shows only once its worker has filled it (the
    // Display type page's) takes the focus when it appears. KeyGiven ends
    // that.
    void SettleFocus();
    // Gives the page on top the focus (and so the activation) again, with
    // the control it had: for when the window in front of the notebook has
    // gone and no window is active.
    void Reactivate();
    // Notes the control of the page on top that has the focus, for
    // Reactivate and for the page's return after a turn.
    void RememberFocus();
    void KeyGiven() { settling_ = 0; }

    // Whether the settings notebook (its frame or a page) is the active
    // top-level window, so the page keys are its own.
    bool Active() const;

    // Closes the notebook: the page on top loses the activation first (so a
    // pick on it is committed and heard by the other pages: their messages
    // are handled before they go), then the pages are destroyed (the Screen
    // page first, as the notebook's destruction reaches its children; each
    // commits what it must and the Display type page may run the
    // adapter-data refresh), then, once the pages' threads have ended, the
    // frame, the help instance and the modules it loaded.
    void Close();
    bool open() const { return frame_ != 0; }

    const std::vector<NotebookPage>& pages() const { return pages_; }
    size_t top() const { return top_; }
    KrldWindow frame() const { return frame_; }
    // The frame's client: where the front end posts its ticks.
    KrldWindow client() const { return client_; }
    // What the painter shows of the notebook.
    NotebookView View(const std::string& keys) const;

private:
    // Gives the focus to the page at index: the control it had when it was
    // left, else its first tab stop, else the page itself.
    void FocusPage(size_t index);

    const KrldWindowSystemApi* api_;
    NotebookLibrary library_;
    KrldWindow frame_ = 0;
    KrldWindow client_ = 0;
    KrldWindow notebook_ = 0;
    std::string resourceFile_;
    std::map<KrldWindow, KrldWindow> focus_;  // per page: the control it had when it was left
    KrldWindow settling_ = 0;                 // the page whose focus follows its first stop
    uint32_t anchoredBefore_ = 0;             // threads with an anchor before the pages were loaded
    KrldHelp help_ = 0;
    std::vector<KrldHelpTableEntry> helpTable_;
    std::vector<uint32_t> modules_;
    std::vector<NotebookPage> pages_;
    size_t top_ = 0;
};

}  // namespace krld::settings
