#include "settings/app.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "settings/front_windows.h"
#include "settings/input_waker.h"
#include "settings/key_map.h"
#include "settings/painter.h"
#include "settings/terminal.h"

namespace krld::settings {

namespace {

// Ctrl+C, a hang-up or a termination: the notebook closes as F10 closes it,
// so its pages are destroyed and nothing is left half done.
// A lock-free atomic: safe to set in a signal handler and to read from the
// input waker's thread.
std::atomic<int> stopAsked{0};
static_assert(std::atomic<int>::is_always_lock_free);

void AskStop(int) { stopAsked = 1; }

// How long a message box waits for a key before it looks again (a resize,
// a stop asked).
constexpr int KEY_WAIT_MS = 200;

class App {
public:
    explicit App(const AppLibrary& library)
        : api_(library.windowSystem), library_(library), painter_(api_), notebook_(api_, library.notebook) {}

    bool Run(std::string* error);

private:
    static uint32_t ShowMessageBoxThunk(void* context, const KrldMessageBoxRecord* box) {
        return static_cast<App*>(context)->ShowMessageBox(*box);
    }
    static void ShowHelpThunk(void* context, const KrldHelpDisplayRecord* panel) {
        static_cast<App*>(context)->ShowHelp(*panel);
    }
    // The window system calls the hook on whichever thread's loop waits;
    // only the notebook's own draws and reads keys.
    static void IdleThunk(void* context, KrldAnchor) {
        App* app = static_cast<App*>(context);
        if (std::this_thread::get_id() == app->thread_) app->Idle();
    }
    // The host tells the screen's end of a session to the hook it told of
    // its start, however late (a run whose wait failed still has its session
    // end after the notebook is gone): the context is this process-long
    // record, never the App, and the App reads it while it lives.
    struct ScreenHandoff {
        std::atomic<App*> app{nullptr};
        std::atomic<bool> back{false};
    };
    static ScreenHandoff& Handoff() {
        static ScreenHandoff& handoff = *new ScreenHandoff;
        return handoff;
    }
    static void ScreenHookThunk(void* context, uint32_t event);

    void Draw();
    void Idle();
    // What a key does; true when it gave the window system something to do
    // (the loop must come round), false when it was the front end's own.
    bool HandleKey(const TerminalKey& key);
    bool HandleHelpKey(const KeyAction& action);
    // The close key: the window in front closes (the capabilities window, a
    // dialog), else the notebook.
    void CloseFront();
    // While the notebook is to close: closes the next window in front of it.
    // False when none is left.
    bool CloseWindowsInFront();
    // The shown top-level windows other than the notebook and its pages.
    std::vector<KrldWindow> OtherWindows() const;
    // Moves the activation to the next window shown (the notebook, the
    // capabilities window).
    void SwitchWindow();
    // The windows F6 goes round: the notebook and the frames beside it;
    // empty when there is no other or a modal dialog is in front.
    std::vector<KrldWindow> SwitchRing() const;
    // A window in front whose focus rests on no control a person can use
    // (its frame, its client, its notebook control) gets it on the first
    // control of the dialog it shows.
    void FocusIntoWindowInFront();
    // Page Up and Page Down in a window in front go to its notebook control,
    // which turns its pages.
    bool TurnPagesInFront(const KeyAction& action);
    uint32_t ShowMessageBox(const KrldMessageBoxRecord& box);
    void ShowHelp(const KrldHelpDisplayRecord& panel);
    void ScreenEvent(uint32_t event);
    void Wake() { (void)api_->PostQueueMessage(queue_, MSG_TICK, 0, 0); }

    const KrldWindowSystemApi* api_;
    AppLibrary library_;
    Terminal terminal_;
    Painter painter_;
    SettingsNotebook notebook_;
    KrldAnchor anchor_ = 0;
    KrldQueue queue_ = 0;
    std::thread::id thread_;
    std::optional<HelpView> help_;
    const MessageBoxView* box_ = nullptr;
    bool closing_ = false;
    // The notebook is to close: the windows in front of it close first (the
    // capabilities window runs a loop of its own inside the Screen page),
    // then the notebook's own loop ends and the pages are destroyed.
    bool closeWanted_ = false;
    bool notebookInFront_ = false;     // F6 brought the notebook in front of the other windows
    std::set<KrldWindow> closeAsked_;  // the windows in front asked to close
    InputWaker waker_;
};

void App::Draw() {
    if (terminal_.suspended()) {
        // The DOS session still has the screen.
        if (!Handoff().back.exchange(false)) return;
        terminal_.Resume();
    }
    Canvas canvas(terminal_.cols(), terminal_.rows());
    const bool others = !SwitchRing().empty();
    NotebookView view = notebook_.View(others ? KEY_LINE_WINDOWS : KEY_LINE);
    // The notebook stays in front while a person keeps it active there.
    if (!notebook_.Active()) notebookInFront_ = false;
    view.inFront = notebookInFront_;
    if (notebookInFront_ && others) view.status += " - another window is open: F6 goes to it";
    painter_.Paint(view, help_ ? &*help_ : nullptr, box_, &canvas);
    terminal_.Show(canvas);
}

void App::Idle() {
    waker_.Taken();
    // A window in front that closed (the capabilities window, a dialog)
    // leaves no window active: the notebook takes the activation back.
    if (!closing_ && api_->QueryActiveWindow() == 0) notebook_.Reactivate();
    notebook_.SettleFocus();
    if (notebook_.Active()) notebook_.RememberFocus();
    FocusIntoWindowInFront();
    Draw();
    for (;;) {
        if (stopAsked != 0) closeWanted_ = true;
        if (closeWanted_ && !closing_) {
            // Each window in front closes in its own loop; the notebook's
            // loop then finds closeWanted_ and ends.
            (void)CloseWindowsInFront();
            Wake();
            return;
        }
        // Nothing waits here: the loop waits in the window system, woken by
        // the pages' messages and by the input waker.
        const std::optional<TerminalKey> key = terminal_.ReadKey(waker_.polling() ? KEY_WAIT_MS : 0);
        if (!key) {
            if (waker_.polling()) Wake();
            return;
        }
        if (HandleKey(*key)) {
            Wake();
            return;
        }
        Draw();
    }
}

bool App::HandleHelpKey(const KeyAction& action) {
    const uint32_t key = action.input.virtualKey;
    if (action.meaning == KeyMeaning::Close ||
        (action.meaning == KeyMeaning::Input && (key == KRLD_VK_ESC || key == KRLD_VK_ENTER || key == KRLD_VK_F1))) {
        help_.reset();
        return false;
    }
    int step = 0;
    if (action.meaning == KeyMeaning::Input && key == KRLD_VK_UP) step = -1;
    if (action.meaning == KeyMeaning::Input && key == KRLD_VK_DOWN) step = 1;
    if (action.meaning == KeyMeaning::PreviousPage) step = -(terminal_.rows() / 2);
    if (action.meaning == KeyMeaning::NextPage) step = terminal_.rows() / 2;
    const int lines = static_cast<int>(Painter::WrapText(help_->text, terminal_.cols() - 8).size());
    help_->scroll += step;
    if (help_->scroll > lines - 1) help_->scroll = lines - 1;
    if (help_->scroll < 0) help_->scroll = 0;
    return false;
}

bool App::HandleKey(const TerminalKey& key) {
    const KeyAction action = DecodeKey(key.code, key.afterEscape);
    if (action.meaning == KeyMeaning::Resize) return false;
    notebook_.KeyGiven();
    if (help_) return HandleHelpKey(action);
    // While the pages close nothing takes input but a message box.
    if (closing_) return false;
    switch (action.meaning) {
        case KeyMeaning::Close:
            CloseFront();
            return true;
        case KeyMeaning::NextWindow:
            SwitchWindow();
            return true;
        case KeyMeaning::NextPage:
        case KeyMeaning::PreviousPage:
            if (notebook_.Active()) {
                if (action.meaning == KeyMeaning::NextPage)
                    notebook_.Next();
                else
                    notebook_.Previous();
            } else if (!TurnPagesInFront(action)) {
                const KeyInput input = PageKeyAsInput(action);
                (void)api_->InputKey(input.flags, input.character, input.virtualKey);
            }
            return true;
        case KeyMeaning::Input:
            // Enter presses the focused push button, as a person expects of
            // a terminal (the dialog's own Enter presses only its default
            // button, which a page does not have).
            if (action.input.virtualKey == KRLD_VK_ENTER && action.input.flags == KRLD_KEY_VIRTUAL) {
                KrldWindowState focus{};
                if (api_->QueryWindowState(api_->QueryFocus(), &focus) && focus.kind == KRLD_KIND_PUSHBUTTON) {
                    (void)api_->InputClick(focus.window);
                    return true;
                }
            }
            (void)api_->InputKey(action.input.flags, action.input.character, action.input.virtualKey);
            return true;
        default:
            return false;
    }
}

void App::FocusIntoWindowInFront() {
    if (notebook_.Active()) return;
    const KrldWindow active = api_->QueryActiveWindow();
    KrldWindowState focus{};
    const KrldWindow focused = api_->QueryFocus();
    if (StateOf(api_, focused, &focus) && TakesKeys(focus.kind)) return;
    // A dialog in front handles its own keys (Tab from the dialog itself).
    KrldWindowState front{};
    if (!StateOf(api_, active, &front) || front.kind == KRLD_KIND_DIALOG) return;
    if (const KrldWindow control = FirstControlIn(api_, active)) (void)api_->SetFocus(control);
}

bool App::TurnPagesInFront(const KeyAction& action) {
    const KrldWindow notebook = NotebookIn(api_, api_->QueryActiveWindow());
    if (notebook == 0) return false;
    // The notebook control turns on its own keys; the focus goes back into
    // the page it shows when the loop next waits.
    (void)api_->SetFocus(notebook);
    const KeyInput input = PageKeyAsInput(action);
    return api_->InputKey(input.flags & ~KRLD_KEY_CTRL, input.character, input.virtualKey) != 0;
}

void App::CloseFront() {
    const KrldWindow active = api_->QueryActiveWindow();
    if (active != 0 && !notebook_.Active())
        (void)api_->InputClose(active);
    else
        closeWanted_ = true;
}

bool App::CloseWindowsInFront() {
    // Each window is asked once: a second close request would leave a quit
    // behind its loop for the loops that follow (the refresh's wait dialog).
    const auto ask = [this](KrldWindow window) {
        if (!closeAsked_.insert(window).second) return false;
        return api_->InputClose(window) != 0;
    };
    const KrldWindow active = api_->QueryActiveWindow();
    if (active != 0 && !notebook_.Active() && ask(active)) return true;
    for (KrldWindow window : OtherWindows()) {
        if (ask(window)) return true;
    }
    return false;
}

std::vector<KrldWindow> App::OtherWindows() const {
    std::vector<KrldWindow> others;
    for (uint32_t i = 0;; ++i) {
        const KrldWindow window = api_->QueryChild(KRLD_DESKTOP, i);
        if (window == 0) break;
        KrldWindowState state{};
        if (!api_->QueryWindowState(window, &state) || !state.visible || state.kind == KRLD_KIND_HELP) continue;
        if (window == notebook_.frame()) continue;
        bool page = false;
        for (const NotebookPage& each : notebook_.pages()) page = page || each.dialog == window;
        if (!page) others.push_back(window);
    }
    return others;
}

std::vector<KrldWindow> App::SwitchRing() const {
    // A dialog in front of the notebook runs modally (a page's details, the
    // refresh's wait): it keeps the activation until it ends.
    KrldWindowState front{};
    const KrldWindow active = api_->QueryActiveWindow();
    if (!notebook_.Active() && StateOf(api_, active, &front) && front.kind == KRLD_KIND_DIALOG) return {};
    // The notebook (its top page) and each window of its own shown beside
    // it (the capabilities window), in turn.
    std::vector<KrldWindow> ring;
    if (notebook_.open()) ring.push_back(notebook_.pages()[notebook_.top()].dialog);
    for (KrldWindow window : OtherWindows()) {
        KrldWindowState state{};
        if (StateOf(api_, window, &state) && state.kind == KRLD_KIND_FRAME) ring.push_back(window);
    }
    if (ring.size() < 2) return {};
    return ring;
}

void App::SwitchWindow() {
    const std::vector<KrldWindow> ring = SwitchRing();
    if (ring.size() < 2) return;
    const KrldWindow active = api_->QueryActiveWindow();
    size_t at = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        if (ring[i] == active || (i == 0 && notebook_.Active())) at = i;
    }
    const size_t next = (at + 1) % ring.size();
    notebookInFront_ = next == 0;
    (void)api_->InputActivate(ring[next]);
}

uint32_t App::ShowMessageBox(const KrldMessageBoxRecord& record) {
    MessageBoxView view;
    view.box = record;
    std::vector<uint32_t> answers;
    if ((record.style & KRLD_MB_YES_NO) != 0) {
        view.buttons = {"Yes", "No"};
        answers = {KRLD_ANSWER_YES, KRLD_ANSWER_NO};
    } else {
        view.buttons = {"OK"};
        answers = {KRLD_ANSWER_OK};
    }
    // The first button is the default one.
    view.chosen = 0;
    // What Esc, a close or a stop gives: the cautious answer.
    const uint32_t cautious = answers.back();
    const MessageBoxView* outer = box_;
    box_ = &view;
    uint32_t answer = cautious;
    for (;;) {
        Draw();
        if (stopAsked != 0) break;
        const std::optional<TerminalKey> key = terminal_.ReadKey(KEY_WAIT_MS);
        if (!key) continue;
        const KeyAction action = DecodeKey(key->code, key->afterEscape);
        if (action.meaning == KeyMeaning::Close) break;
        if (action.meaning != KeyMeaning::Input) continue;
        const uint32_t vk = action.input.virtualKey;
        const uint32_t ch = action.input.character;
        if (vk == KRLD_VK_ENTER || vk == KRLD_VK_SPACE) {
            answer = answers[view.chosen];
            break;
        }
        if (vk == KRLD_VK_ESC) break;
        if (vk == KRLD_VK_LEFT || vk == KRLD_VK_UP || vk == KRLD_VK_BACKTAB)
            view.chosen = (view.chosen + view.buttons.size() - 1) % view.buttons.size();
        if (vk == KRLD_VK_RIGHT || vk == KRLD_VK_DOWN || vk == KRLD_VK_TAB)
            view.chosen = (view.chosen + 1) % view.buttons.size();
        // The buttons' first letters choose at once.
        if (answers.size() == 2 && (ch == 'y' || ch == 'Y')) {
            answer = KRLD_ANSWER_YES;
            break;
        }
        if (answers.size() == 2 && (ch == 'n' || ch == 'N')) {
            answer = KRLD_ANSWER_NO;
            break;
        }
    }
    box_ = outer;
    Draw();
    return answer;
}

void App::ShowHelp(const KrldHelpDisplayRecord& panel) {
    HelpView view;
    view.windowTitle = std::string(panel.windowTitle, strnlen(panel.windowTitle, sizeof panel.windowTitle));
    view.title = std::string(panel.title, strnlen(panel.title, sizeof panel.title));
    view.text = std::string(panel.text, strnlen(panel.text, sizeof panel.text));
    help_ = view;
}

void App::ScreenHookThunk(void* context, uint32_t event) {
    ScreenHandoff* handoff = static_cast<ScreenHandoff*>(context);
    if (event == KRH_SCREEN_BACK) {
        // Called on the thread that waited for the session: the screen is
        // taken back when the notebook's thread next draws.
        handoff->back = true;
        return;
    }
    // The start is told on the thread that starts the session; only the
    // notebook's own thread may touch the terminal.
    App* app = handoff->app.load();
    if (event == KRH_SCREEN_TO_SESSION && app != nullptr) app->ScreenEvent(event);
}

void App::ScreenEvent(uint32_t event) {
    if (event != KRH_SCREEN_TO_SESSION) return;
    // Only this thread draws; a session started elsewhere shares the screen
    // as it is.
    if (std::this_thread::get_id() != thread_ || !terminal_.started()) return;
    Handoff().back = false;
    terminal_.Suspend();
    std::fputs("krld settings: the DOS session has the screen until it ends.\n", stdout);
    std::fflush(stdout);
}

bool App::Run(std::string* error) {
    if (api_ == nullptr) {
        *error = "the window system cannot be had (its module KWINSYS does not load)";
        return false;
    }
    thread_ = std::this_thread::get_id();
    const KrldAnchor before = api_->QueryThreadAnchor();
    anchor_ = api_->Initialize();
    queue_ = anchor_ != 0 ? api_->CreateQueue(anchor_) : 0;
    if (anchor_ == 0 || queue_ == 0) {
        *error = "the window system gives this thread no message queue";
        return false;
    }
    if (!terminal_.Start()) {
        api_->DestroyQueue(queue_);
        if (before == 0) api_->Terminate(anchor_);
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
            const char* type = std::getenv("TERM");
            *error = std::string("TERM=") + (type != nullptr ? type : "") +
                     ": no terminal description that can move the cursor";
        } else {
            *error = "krld settings needs a terminal on its standard input and output";
        }
        return false;
    }
    const KrldScreen screen{this, &App::ShowMessageBoxThunk, &App::ShowHelpThunk};
    api_->SetScreen(&screen);
    api_->SetIdleHook(&App::IdleThunk, this);
    Handoff().app = this;
    Handoff().back = false;
    if (library_.SetScreenHook != nullptr) library_.SetScreenHook(&App::ScreenHookThunk, &Handoff());
    struct sigaction stop {};
    stop.sa_handler = AskStop;
    sigemptyset(&stop.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{};
    sigaction(SIGINT, &stop, &oldInt);
    sigaction(SIGTERM, &stop, &oldTerm);
    sigaction(SIGHUP, &stop, &oldHup);

    bool opened = notebook_.Open(error);
    if (opened) {
        waker_.Start(api_, queue_, &stopAsked);
        // The notebook's loop; the close request of its frame ends it.
        KrldMessage message{};
        while (!closeWanted_ && api_->GetMessage(anchor_, &message) != 0)
            (void)api_->DispatchMessage(anchor_, &message);
        closing_ = true;
        // A quit left on the queue would end the first loop the closing
        // pages run (the refresh's wait dialog) at once.
        while (api_->PeekMessage(anchor_, &message, 0) != 0 && message.message == KRLD_MSG_QUIT)
            (void)api_->PeekMessage(anchor_, &message, 1);
        Draw();
        notebook_.Close();
        waker_.Stop();
    }

    if (terminal_.suspended()) {
        Handoff().back = true;
        Draw();
    }
    terminal_.Stop();
    if (library_.SetScreenHook != nullptr) library_.SetScreenHook(nullptr, nullptr);
    Handoff().app = nullptr;
    api_->SetIdleHook(nullptr, nullptr);
    api_->SetScreen(nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    api_->DestroyQueue(queue_);
    if (before == 0) api_->Terminate(anchor_);
    return opened;
}

}  // namespace

bool RunSettingsNotebook(const AppLibrary& library, std::string* error) {
    App app(library);
    return app.Run(error);
}

}  // namespace krld::settings
