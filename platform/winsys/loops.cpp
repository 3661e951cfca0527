// Message loops: get, peek, dispatch and pump on the calling thread's queue
// (sends first, always), and the modal loop of a dialog, which runs nested on
// the dialog's thread until the dialog is dismissed. A quit met in a modal
// loop ends it and stays on the queue for the loop outside.
#include <algorithm>
#include <chrono>

#include "platform/winsys/state.h"

namespace winsys {

namespace {

// The calling thread, when the anchor is its own and it has a queue.
ThreadState* LoopThreadLocked(State& state, KrldAnchor anchor) {
    ThreadState* thread = ThreadOfAnchorLocked(state, anchor);
    if (thread == nullptr || thread != CurrentThreadLocked(state, false) || thread->queue == 0) return nullptr;
    return thread;
}

// The idle hook, called with the lock released, when the thread's loop is
// about to wait. Whether there was one.
bool RunIdleHookLocked(State& state, std::unique_lock<std::mutex>& lock, ThreadState* thread) {
    // Hook and context are copied as a pair before the lock goes, since SetIdleHook may replace
    // them while the hook runs.
    void (*hook)(void*, KrldAnchor) = state.idleHook;
    void* context = state.idleContext;
    if (hook == nullptr) return false;
    const KrldAnchor anchor = thread->anchor;
    lock.unlock();
    hook(context, anchor);
    lock.lock();
    // True also tells the loop that the lock was released: it must look at its queue again before
    // waiting, or it could sleep over a message posted meanwhile.
    return true;
}

}  // namespace

void SetIdleHook(void (*hook)(void* context, KrldAnchor anchor), void* context) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    state.idleHook = hook;
    state.idleContext = hook != nullptr ? context : nullptr;
}

int GetMessage(KrldAnchor anchor, KrldMessage* message) {
    if (message == nullptr) return 0;
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.lock);
    ThreadState* thread = LoopThreadLocked(state, anchor);
    // A quit message and 0 make a caller's loop end instead of spinning when the thread has no
    // usable queue.
    if (thread == nullptr) {
        *message = KrldMessage{0, KRLD_MSG_QUIT, 0, 0};
        return 0;
    }
    bool idleCalled = false;
    for (;;) {
        if (HandleSentLocked(state, lock, thread) > 0) idleCalled = false;
        // Checked in each round, because the lock may have been released and the queue ended since
        // the last look.
        if (thread->queue == 0) {
            *message = KrldMessage{0, KRLD_MSG_QUIT, 0, 0};
            return 0;
        }
        if (!thread->posted.empty()) {
            *message = thread->posted.front();
            thread->posted.pop_front();
            // The quit is taken off the queue here, unlike in PumpMessages and ProcessDialog,
            // which leave it.
            return message->message == KRLD_MSG_QUIT ? 0 : 1;
        }
        // The hook runs once per idle spell; a wake or a handled send starts a new spell.
        if (!idleCalled) {
            idleCalled = true;
            if (RunIdleHookLocked(state, lock, thread)) continue;
        }
        thread->wake.wait(lock);
        idleCalled = false;
    }
}

// Never waits for a posted message and calls no idle hook. A quit counts as a message and gives 1,
// where GetMessage gives 0.
int PeekMessage(KrldAnchor anchor, KrldMessage* message, int remove) {
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.lock);
    ThreadState* thread = LoopThreadLocked(state, anchor);
    if (thread == nullptr) return 0;
    (void)HandleSentLocked(state, lock, thread);
    if (thread->posted.empty()) return 0;
    if (message != nullptr) *message = thread->posted.front();
    if (remove != 0) thread->posted.pop_front();
    return 1;
}

KrldResult DispatchMessage(KrldAnchor anchor, const KrldMessage* message) {
    (void)anchor;
    // A message for no window, such as a thread's quit, has no procedure to go to and is dropped.
    if (message == nullptr || message->window == 0) return 0;
    return SendMessage(message->window, message->message, message->first, message->second);
}

uint32_t PumpMessages(KrldAnchor anchor, uint32_t waitMs) {
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.lock);
    ThreadState* thread = LoopThreadLocked(state, anchor);
    if (thread == nullptr) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    uint32_t handled = 0;
    for (;;) {
        handled += HandleSentLocked(state, lock, thread);
        // Quits are passed over and stay queued for an outer loop: from quit, A, B this dispatches
        // A, then B, and leaves the quit.
        auto next = std::find_if(thread->posted.begin(), thread->posted.end(),
                                 [](const KrldMessage& message) { return message.message != KRLD_MSG_QUIT; });
        if (next != thread->posted.end()) {
            // Copied before the erase, which ends the queued one's life, and dispatched unlocked
            // so that its procedure can take the lock.
            const KrldMessage message = *next;
            thread->posted.erase(next);
            lock.unlock();
            (void)DispatchMessage(anchor, &message);
            lock.lock();
            ++handled;
            continue;
        }
        // The time limit bounds only the wait for something to do. With 50 ms and a message
        // arriving after 10, the pump returns once that and whatever else is queued is handled;
        // with 0 it never waits.
        if (handled > 0 || std::chrono::steady_clock::now() >= deadline) break;
        thread->wake.wait_until(lock, deadline);
    }
    return handled;
}

// Gives the result set by DismissDialog, 0 when the dialog is destroyed or a quit arrives, or
// KRLD_DIALOG_ERROR when the dialog is not the calling thread's. Dismissal leaves the window in
// existence.
uint32_t ProcessDialog(KrldWindow dialog) {
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.lock);
    Window* window = FindWindowLocked(state, dialog);
    ThreadState* thread = CurrentThreadLocked(state, false);
    if (window == nullptr || window->thread != thread || thread->queue == 0) return KRLD_DIALOG_ERROR;
    // Dismissed already (in its initialisation): it is not shown.
    if (!window->dismissed && !window->visible) {
        lock.unlock();
        (void)ShowWindow(dialog, 1);
        lock.lock();
    }
    bool idleCalled = false;
    for (;;) {
        // Looked up anew each round: a procedure or hook run with the lock released may have
        // destroyed the dialog, and the old pointer would dangle.
        window = FindWindowLocked(state, dialog);
        if (window == nullptr || window->destroying) return 0;
        if (window->dismissed) {
            // Cleared so that the same dialog can be run again.
            window->dismissed = false;
            return window->result;
        }
        if (HandleSentLocked(state, lock, thread) > 0) {
            idleCalled = false;
            // Goes back to the top so that a dismissal made by a sent message ends the loop before
            // another posted message is taken.
            continue;
        }
        if (thread->queue == 0) return 0;
        if (!thread->posted.empty()) {
            const KrldMessage message = thread->posted.front();
            if (message.message == KRLD_MSG_QUIT) return 0;  // left in place for the loop outside
            thread->posted.pop_front();
            lock.unlock();
            (void)DispatchMessage(thread->anchor, &message);
            lock.lock();
            idleCalled = false;
            continue;
        }
        if (!idleCalled) {
            idleCalled = true;
            if (RunIdleHookLocked(state, lock, thread)) continue;
        }
        thread->wake.wait(lock);
        idleCalled = false;
    }
}

// Only marks the dialog and hides it; ProcessDialog returns the result when it next checks. A
// dismissal before that loop starts is kept, and a second one replaces the result.
int DismissDialog(KrldWindow dialog, uint32_t result) {
    State& state = Global();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, dialog);
        if (window == nullptr) return 0;
        window->dismissed = true;
        window->result = result;
        // Dismissal puts no message on the queue, so a loop asleep in its wait must be woken to
        // see the flag.
        window->thread->wake.notify_all();
    }
    (void)ShowWindow(dialog, 0);
    return 1;
}

}  // namespace winsys
