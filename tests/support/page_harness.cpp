/*
 * Drives one dialog page of KRLDMRI from a test: the constructor binds the window system and finds
 * the resource file, Load brings up a dialog, the input methods act on its controls, and the query
 * methods read back what came of it. Input methods pump messages before they return, so a test
 * sees the posted consequences. Work inside a modal loop is scripted instead: Answer replies to
 * message boxes and Idle runs queued steps while that loop waits. A step must not expect its own
 * input to be handled before it returns.
 */
#include "tests/support/page_harness.h"

#include <gtest/gtest.h>

#include <chrono>

#include "koralind.h"

namespace krldtest {

namespace {

// Only these kinds have a check state.
bool Checkable(uint32_t kind) { return kind == KRLD_KIND_CHECKBOX || kind == KRLD_KIND_CHOICE; }

}  // namespace

// Setup stops at the first thing that fails. resourceFile_ is filled last, so it stays empty after
// a failed module load or path query, and Load refuses on that.
PageHarness::PageHarness() {
    // The driver's log is the process's; a page test reads only its own.
    host::DriverEscapeLogClear();
    api_ = QueryWindowSystem();
    if (api_ == nullptr) return;
    // A thread that already has an anchor or a queue keeps them: the harness
    // gives back only what it made (a second queue is refused, 0).
    const uint32_t anchoredBefore = api_->QueryAnchoredThreadCount();
    anchor_ = api_->Initialize();
    ownAnchor_ = api_->QueryAnchoredThreadCount() > anchoredBefore;
    if (anchor_ == 0) return;
    queue_ = api_->CreateQueue(anchor_);
    // Both callbacks receive this object as a bare pointer, so the harness must stay at its
    // address until the destructor clears them.
    api_->SetAnswerProvider(&PageHarness::Answer, this);
    api_->SetIdleHook(&PageHarness::Idle, this);
    // The window system's records go back further than this harness. If 3 boxes were shown before,
    // firstBox_ is 3 and MessageBoxes starts reading at index 3.
    firstBox_ = api_->QueryMessageBoxCount();
    firstHelp_ = api_->QueryHelpDisplayCount();
    firstProfileWrite_ = api_->QueryProfileWriteCount();

    char failName[100] = "";
    if (host::ModuleLoad("KRLDMRI", failName, sizeof failName, &module_) != 0) {
        ADD_FAILURE() << "KRLDMRI does not load: " << failName;
        // Zero keeps the destructor from releasing a handle that was not loaded.
        module_ = 0;
        return;
    }
    char path[260] = "";
    if (uint32_t rc = QueryResourceFile(module_, path, sizeof path); rc != 0) {
        ADD_FAILURE() << "no resource file for KRLDMRI: " << rc;
        return;
    }
    resourceFile_ = path;
}

// The order matters: windows go first, while the queue can still deliver what their destruction
// posts and the hooks can still answer it. The queue goes before the anchor it was made with, and
// the module whose resources the page used goes last.
PageHarness::~PageHarness() {
    if (api_ == nullptr) return;
    Destroy();
    if (otherPage_ != 0) api_->DestroyWindow(otherPage_);
    if (stepWindow_ != 0) api_->DestroyWindow(stepWindow_);
    api_->SetAnswerProvider(nullptr, nullptr);
    api_->SetIdleHook(nullptr, nullptr);
    if (queue_ != 0) api_->DestroyQueue(queue_);
    if (ownAnchor_ && anchor_ != 0) api_->Terminate(anchor_);
    if (module_ != 0) (void)host::ModuleRelease(module_);
}

// Holds one dialog at a time: a second Load returns false until Destroy has run.
bool PageHarness::Load(uint16_t dialogId, KrldWindowProc procedure, void* creationData) {
    if (!ready() || resourceFile_.empty() || dialog_ != 0) return false;
    // dialog_ is still 0 while the procedure handles its creation messages, so an answer or step
    // that runs during loading finds no controls through Control.
    dialog_ = api_->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, procedure, resourceFile_.c_str(), dialogId, creationData);
    // A loaded dialog is hidden until shown; the notebook shows the page on
    // top, and so does the harness.
    if (dialog_ != 0) api_->ShowWindow(dialog_, 1);
    Pump();
    return dialog_ != 0;
}

void PageHarness::Destroy() {
    if (dialog_ == 0) return;
    api_->DestroyWindow(dialog_);
    // Cleared before the pump, so callbacks run by leftover messages see no dialog rather than a
    // dead handle.
    dialog_ = 0;
    Pump();
}

KrldWindow PageHarness::Control(uint16_t id) const {
    if (dialog_ == 0) return 0;
    return api_->WindowFromId(dialog_, id);
}

uint32_t PageHarness::Pump() {
    // Inside a step the loop that waits handles the input.
    if (!ready() || inStep_) return 0;
    // Handling a message may post more, so batches repeat until one comes back empty: batches of
    // 3, 2 and 0 return 5.
    uint32_t total = 0;
    while (uint32_t handled = api_->PumpMessages(anchor_, 0)) total += handled;
    return total;
}

// The condition is tested at least once, even with a timeout of 0, and once more after the last
// wait. Waits are cut to 50 ms so that a change made without a message is noticed too: 120 ms with
// nothing arriving gives waits of about 50, 50 and 20.
bool PageHarness::PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Pump();
        if (done()) return true;
        // The cast drops fractions, so less than a whole millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        // Waits for the next message from another thread, no longer.
        api_->PumpMessages(anchor_, static_cast<uint32_t>(left < 50 ? left : 50));
    }
}

// Asks whether the page has dismissed itself, without blocking if it has not: the posted quit gets
// ProcessDialog out of its loop. A result of 0 is read as not ended, so a dialog dismissed with 0
// looks the same as a running one.
std::optional<uint32_t> PageHarness::EndedWith() {
    if (!ready() || dialog_ == 0) return std::nullopt;
    api_->PostMessage(dialog_, KRLD_MSG_QUIT, 0, 0);
    const uint32_t result = api_->ProcessDialog(dialog_);
    KrldMessage message{};
    // A dialog that had already ended may leave the quit in the queue, where it would disturb
    // later pumping. It is looked at first and removed only if it is the quit, so another waiting
    // message stays.
    if (api_->PeekMessage(anchor_, &message, 0) && message.message == KRLD_MSG_QUIT)
        api_->PeekMessage(anchor_, &message, 1);
    if (result == 0) return std::nullopt;
    return result;
}

bool PageHarness::PressKey(uint32_t flags, uint32_t character, uint32_t virtualKey) {
    if (!ready()) return false;
    const bool taken = api_->InputKey(flags, character, virtualKey) != 0;
    Pump();
    return taken;
}

// False means the control is missing or the input was not taken; true does not say that the page
// reacted. The answer is kept before the pump, which may change or close the page.
bool PageHarness::Click(uint16_t id) {
    const KrldWindow control = Control(id);
    if (control == 0) return false;
    const bool taken = api_->InputClick(control) != 0;
    Pump();
    return taken;
}

bool PageHarness::DoubleClick(uint16_t id) {
    const KrldWindow control = Control(id);
    if (control == 0) return false;
    const bool taken = api_->InputDoubleClick(control) != 0;
    Pump();
    return taken;
}

bool PageHarness::SelectItem(uint16_t id, int32_t position) {
    const KrldWindow control = Control(id);
    if (control == 0) return false;
    const bool taken = api_->InputSelectItem(control, position) != 0;
    Pump();
    return taken;
}

// dialog_ keeps its value even if the page closes itself, so Destroy is still needed before
// another Load.
bool PageHarness::Close() {
    if (dialog_ == 0) return false;
    const bool taken = api_->InputClose(dialog_) != 0;
    Pump();
    return taken;
}

bool PageHarness::Deactivate() {
    if (dialog_ == 0) return false;
    // The second frame is made on first use and kept for later calls; the destructor destroys it.
    if (otherPage_ == 0) {
        otherPage_ =
            api_->CreateFrame(KRLD_DESKTOP, KRLD_WS_VISIBLE, KRLD_FRAME_TITLE_BAR, nullptr, "Other page", 0, nullptr);
        if (otherPage_ == 0) return false;
    }
    const bool taken = api_->InputActivate(otherPage_) != 0;
    Pump();
    return taken;
}

bool PageHarness::Activate() {
    if (dialog_ == 0) return false;
    const bool taken = api_->InputActivate(dialog_) != 0;
    Pump();
    return taken;
}

// A missing control returns the state as constructed. Selection and count are filled for list
// boxes alone, and check for the kinds Checkable accepts.
PageHarness::ControlState PageHarness::State(uint16_t id) const {
    ControlState state;
    const KrldWindow control = Control(id);
    KrldWindowState window{};
    if (control == 0 || !api_->QueryWindowState(control, &window)) return state;
    state.exists = true;
    state.kind = window.kind;
    state.style = window.style;
    state.visible = window.visible != 0;
    state.enabled = window.enabled != 0;
    state.focused = window.focused != 0;
    state.text = window.text;
    state.rect = window.rect;
    if (window.kind == KRLD_KIND_LISTBOX) {
        state.selection = static_cast<int32_t>(api_->SendMessage(control, KRLD_LM_QUERY_SELECTION, 0, 0));
        state.count = static_cast<int32_t>(api_->SendMessage(control, KRLD_LM_QUERY_COUNT, 0, 0));
    }
    if (Checkable(window.kind)) {
        state.check = static_cast<uint32_t>(api_->SendMessage(control, KRLD_BM_QUERY_CHECK, 0, 0));
    }
    return state;
}

std::vector<std::string> PageHarness::Items(uint16_t id) const {
    std::vector<std::string> items;
    const KrldWindow control = Control(id);
    if (control == 0) return items;
    const auto count = static_cast<int32_t>(api_->SendMessage(control, KRLD_LM_QUERY_COUNT, 0, 0));
    for (int32_t position = 0; position < count; ++position) {
        char text[512] = "";
        // The position sits in the low 16 bits and the buffer size above them: item 3 with 512
        // bytes gives 3 + 512 * 65536 = 33554435.
        const KrldParam first = static_cast<KrldParam>(position) | (static_cast<KrldParam>(sizeof text) << 16);
        api_->SendMessage(control, KRLD_LM_QUERY_ITEM_TEXT, first, reinterpret_cast<KrldParam>(text));
        items.emplace_back(text);
    }
    return items;
}

// Returns 0 unless the focus is on a direct child of the dialog; focus on the dialog itself or
// deeper inside a control also gives 0.
uint16_t PageHarness::FocusId() const {
    const KrldWindow focus = api_->QueryFocus();
    KrldWindowState window{};
    if (focus == 0 || dialog_ == 0 || !api_->QueryWindowState(focus, &window) || window.parent != dialog_) return 0;
    return window.id;
}

std::vector<uint16_t> PageHarness::ControlIds() const {
    std::vector<uint16_t> ids;
    if (dialog_ == 0) return ids;
    for (uint32_t index = 0;; ++index) {
        const KrldWindow child = api_->QueryChild(dialog_, index);
        KrldWindowState window{};
        if (child == 0 || !api_->QueryWindowState(child, &window)) break;
        ids.push_back(window.id);
    }
    return ids;
}

std::vector<KrldMessageBoxRecord> PageHarness::MessageBoxes() const {
    std::vector<KrldMessageBoxRecord> boxes;
    const uint32_t count = api_->QueryMessageBoxCount();
    for (uint32_t index = firstBox_; index < count; ++index) {
        KrldMessageBoxRecord record{};
        if (api_->QueryMessageBoxRecord(index, &record)) boxes.push_back(record);
    }
    return boxes;
}

std::vector<KrldHelpDisplayRecord> PageHarness::HelpDisplays() const {
    std::vector<KrldHelpDisplayRecord> displays;
    const uint32_t count = api_->QueryHelpDisplayCount();
    for (uint32_t index = firstHelp_; index < count; ++index) {
        KrldHelpDisplayRecord record{};
        if (api_->QueryHelpDisplayRecord(index, &record)) displays.push_back(record);
    }
    return displays;
}

// size carries the buffer's room in and the entry's length out. A 5000-byte entry does not fit the
// first 4096, so it is read again into 5000. An absent entry gives nullopt, an empty one an empty
// string.
std::optional<std::string> PageHarness::ProfileValue(const std::string& application, const std::string& key) const {
    std::string bytes(4096, '\0');
    uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!api_->QueryProfileData(application.c_str(), key.c_str(), bytes.data(), &size)) return std::nullopt;
    if (size > bytes.size()) {  // a longer entry: once more with room for it
        bytes.assign(size, '\0');
        if (!api_->QueryProfileData(application.c_str(), key.c_str(), bytes.data(), &size)) return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// A message to a hidden window of the harness's own: it wakes the loop for
// the next step when a step gave no input; the window passes it over.
constexpr uint32_t MSG_NEXT_STEP = KRLD_MSG_USER + 0xEFF;

void PageHarness::Idle(void* context, KrldAnchor anchor) {
    auto* harness = static_cast<PageHarness*>(context);
    // The hook ignores other anchors, and inStep_ stops a loop started by a step from running the
    // next step inside it.
    if (anchor != harness->anchor_ || harness->inStep_ || harness->steps_.empty()) return;
    // Taken off the queue before it runs, so the step may itself queue more.
    std::function<void()> step = std::move(harness->steps_.front());
    harness->steps_.pop_front();
    harness->inStep_ = true;
    step();
    harness->inStep_ = false;
    if (harness->steps_.empty()) return;
    if (harness->stepWindow_ == 0) {
        harness->stepWindow_ =
            harness->api_->CreateWindow(KRLD_DESKTOP, KRLD_CLASS_TEXT, "", 0, 0, 0, 1, 1, 0, KRLD_TOP, 0, nullptr);
    }
    harness->api_->PostMessage(harness->stepWindow_, MSG_NEXT_STEP, 0, 0);
}

std::vector<PageHarness::ProfileWrite> PageHarness::ProfileWrites() const {
    std::vector<ProfileWrite> writes;
    const uint32_t count = api_->QueryProfileWriteCount();
    for (uint32_t index = firstProfileWrite_; index < count; ++index) {
        KrldProfileWriteRecord record{};
        if (!api_->QueryProfileWriteRecord(index, &record)) continue;
        // A record's size can exceed the bytes it holds, so a long write comes back cut to the
        // size of data.
        const size_t kept = record.size < sizeof record.data ? record.size : sizeof record.data;
        writes.push_back({record.application, record.key, record.removed != 0,
                          std::string(reinterpret_cast<const char*>(record.data), kept)});
    }
    return writes;
}

// Scripted answers are used once each, in order. With none left, a yes/no box gets No and other
// boxes get OK.
uint32_t PageHarness::Answer(void* context, const KrldMessageBoxRecord* box) {
    auto* harness = static_cast<PageHarness*>(context);
    if (!harness->answers_.empty()) {
        const std::function<uint32_t(const KrldMessageBoxRecord&)> answer = std::move(harness->answers_.front());
        harness->answers_.pop_front();
        return answer(*box);
    }
    return (box->style & KRLD_MB_YES_NO) != 0 ? KRLD_ANSWER_NO : KRLD_ANSWER_OK;
}

HelperProcess StartPageHolder(const std::string& openOperation, std::map<std::string, std::string> environment,
                              const std::map<std::string, std::string>& extra) {
    // environment is the function's own copy, and extra wins where both name the same variable.
    for (const auto& [name, value] : extra) environment[name] = value;
    return StartHelper({"attach", openOperation, "pause"}, environment);
}

// With stopAt set, the helper is told where to stop through its environment and is just waited
// for. Otherwise it is killed after printing openLine, so it dies while holding the page.
HelperResult KillPageHolder(const std::string& openOperation, const std::string& openLine,
                            const std::map<std::string, std::string>& environment, const std::string& stopAt) {
    if (!stopAt.empty()) return StartPageHolder(openOperation, environment, {{"KORALIND_STOP_AT", stopAt}}).Wait();
    HelperProcess holder = StartPageHolder(openOperation, environment);
    if (!holder.WaitForLine(openLine)) {
        HelperResult result = holder.Wait();
        // Lines read while waiting for openLine are in seen, so they are put back in front of the
        // rest for the test to show.
        result.output = holder.seen + result.output;
        return result;
    }
    holder.Kill();
    return holder.Wait();
}

}  // namespace krldtest
