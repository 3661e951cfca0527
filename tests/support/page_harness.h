// A page under test: one dialog of the resource module KRLDMRI, loaded with
// a given procedure the way the settings notebook loads a page, on the
// test's own thread, driven through the window system's input path, and
// read back control by control. The harness reaches the window system as the
// notebook does, through the library's tool export QueryWindowSystem, so a
// page and its test share one window system.
//
// Nothing happens behind the test's back: input is posted, and its effects
// follow only when the test pumps (every input call pumps until the queue is
// empty). Message boxes are answered from a script (AnswerNext), else
// cautiously (No for a question, OK otherwise), and the boxes shown, the
// help displays and the display driver's escapes since the harness was made
// are read back in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "koralind_winsys.h"
#include "tests/support/process.h"

namespace krldtest {

// What a page-data query (QueryScreenPageData, QueryDisplayTypePageData)
// gave: its result and its outputs.
struct PageData {
    uint32_t result = 0;
    uint32_t module = 0;
    uint16_t dialogId = 0;
    uint16_t helpPanel = 0;
    std::string tabText;
    std::string procedure;
};

class PageHarness {
public:
    // What one control shows. exists is false for an id the dialog lacks
    // (every other field is then zero or empty).
    struct ControlState {
        bool exists = false;
        uint32_t kind = 0;  // KRLD_KIND_*
        uint32_t style = 0;
        bool visible = false;  // the control's own flag
        bool enabled = false;
        bool focused = false;
        std::string text;
        int32_t selection = -1;  // list box: first selected position, -1 none
        int32_t count = 0;       // list box: items
        uint32_t check = 0;      // check box, choice button: KRLD_CHECK_*
        KrldRect rect{};         // in the dialog's coordinates
    };

    // Takes the calling thread's anchor and queue (making them when it has
    // none) and the answer provider. The window system must be reachable:
    // check ready().
    PageHarness();
    // Destroys the dialog if it is still there and gives back what it made.
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    bool ready() const { return api_ != nullptr && anchor_ != 0; }
    const KrldWindowSystemApi* api() const { return api_; }

    // Loads dialog id of KRLDMRI (parent and owner the desktop) with the
    // procedure and creation data, shows it as the notebook shows its top
    // page, then pumps. False when it was not made.
    bool Load(uint16_t dialogId, KrldWindowProc procedure, void* creationData = nullptr);
    // Destroys the dialog (its procedure sees the destroy message) and pumps.
    void Destroy();
    KrldWindow dialog() const { return dialog_; }
    KrldWindow Control(uint16_t id) const;
    // The resource module's file, as the window system loads it.
    const std::string& resourceFile() const { return resourceFile_; }

    // Handles everything waiting for this thread until nothing is left (a
    // message handled may post more). The number handled.
    uint32_t Pump();
    // Pumps until done() holds, waiting for messages from other threads up
    // to timeoutMs in all. Whether it held.
    bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 5000);

    // A step run when a loop on this thread that the test does not run (a
    // command's modal dialog, a window's own message loop) waits for input:
    // steps run one per wait, in order, inside that loop, through the window
    // system's idle hook. A step gives input with the calls below (which
    // then only post: the loop handles it) and reads states.
    void WhenIdle(std::function<void()> step) { steps_.push_back(std::move(step)); }
    size_t StepsLeft() const { return steps_.size(); }

    // Input, as a person gives it; each pumps afterwards (not inside a step). False when the
    // window system refused the input (no such control, nothing focused).
    bool PressKey(uint32_t flags, uint32_t character, uint32_t virtualKey);
    bool PressVirtualKey(uint32_t virtualKey, uint32_t extraFlags = 0) {
        return PressKey(KRLD_KEY_VIRTUAL | extraFlags, 0, virtualKey);
    }
    bool Click(uint16_t id);
    // A double click on a button (InputDoubleClick).
    bool DoubleClick(uint16_t id);
    bool SelectItem(uint16_t id, int32_t position);
    bool Close();  // the title bar's close of the dialog
    // The notebook turning away from the page and back: the dialog loses
    // the activation to another top-level window (the harness's own,
    // made on first use), or takes it back, through the input path.
    bool Deactivate();
    bool Activate();

    ControlState State(uint16_t id) const;
    std::vector<std::string> Items(uint16_t id) const;
    // The id of the control that has the focus; 0 when the focus is not on
    // a control of the dialog.
    uint16_t FocusId() const;
    // The dialog's result when it has ended itself (the window system's
    // modal run gives an ended dialog's result at once); std::nullopt while
    // it runs on. A quit posted first ends the run of one still running,
    // and is taken away again.
    std::optional<uint32_t> EndedWith();
    // The ids of the dialog's controls in creation order (labels with id 0
    // included).
    std::vector<uint16_t> ControlIds() const;

    // The answer the next message box gets; answers are used in order.
    void AnswerNext(uint32_t answer) {
        answers_.push_back([answer](const KrldMessageBoxRecord&) { return answer; });
    }
    // The next message box is answered by answer, run while the box is up
    // (it may read states there).
    void AnswerNextWith(std::function<uint32_t(const KrldMessageBoxRecord&)> answer) {
        answers_.push_back(std::move(answer));
    }
    std::vector<KrldMessageBoxRecord> MessageBoxes() const;
    std::vector<KrldHelpDisplayRecord> HelpDisplays() const;
    // The display driver's escapes since the harness was made, oldest first.
    std::vector<host::DriverEscapeRecord> Escapes() const { return host::DriverEscapeLog(); }
    // The profile entry's bytes; std::nullopt when it is absent.
    std::optional<std::string> ProfileValue(const std::string& application, const std::string& key) const;
    // The profile writes done since the harness was made, oldest first.
    struct ProfileWrite {
        std::string application;
        std::string key;
        bool removed = false;
        std::string bytes;
    };
    std::vector<ProfileWrite> ProfileWrites() const;

private:
    static uint32_t Answer(void* context, const KrldMessageBoxRecord* box);
    static void Idle(void* context, KrldAnchor anchor);

    const KrldWindowSystemApi* api_ = nullptr;
    KrldAnchor anchor_ = 0;
    KrldQueue queue_ = 0;
    bool ownAnchor_ = false;
    uint32_t module_ = 0;
    std::string resourceFile_;
    KrldWindow dialog_ = 0;
    KrldWindow otherPage_ = 0;  // what takes the activation from the dialog
    std::deque<std::function<uint32_t(const KrldMessageBoxRecord&)>> answers_;
    std::deque<std::function<void()>> steps_;
    bool inStep_ = false;
    KrldWindow stepWindow_ = 0;  // takes the harness's wake-up between steps
    uint32_t firstBox_ = 0;
    uint32_t firstHelp_ = 0;
    uint32_t firstProfileWrite_ = 0;
};

// A notebook of another process holding a page: a helper that attaches to
// the machine of environment, runs openOperation ("open-screen-page",
// "open-monitor-list-page") and waits. extra is added to the environment.
HelperProcess StartPageHolder(const std::string& openOperation, std::map<std::string, std::string> environment,
                              const std::map<std::string, std::string>& extra = {});
// Such a holder killed with its page: from outside once it has printed
// openLine (stopAt empty), or by itself at the stop point stopAt. Its
// result: signal 9 when it was killed so; otherwise what it printed.
HelperResult KillPageHolder(const std::string& openOperation, const std::string& openLine,
                            const std::map<std::string, std::string>& environment, const std::string& stopAt);

}  // namespace krldtest
