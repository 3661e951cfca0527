// Threads: each thread's anchor and queue, posting to a thread's queue, and
// sending: directly on the window's own thread, otherwise queued to the
// owner while the sender waits and, meanwhile, handles what is sent to its
// own thread (so two threads sending to each other never deadlock). A thread
// that ends takes its windows with it and answers its waiting sends with 0.
#include <pthread.h>

#include "platform/winsys/state.h"

namespace winsys {

// Functions whose names end in Locked expect the caller to hold state.lock. The mutex is not
// recursive, so they must not be mixed with the public functions that take it themselves.
void FreeWindowLocked(State& state, KrldWindow window);

namespace {

// Answers every send waiting for the thread with 0 and drops its posts.
void ReleaseQueueLocked(State& state, ThreadState* thread) {
    // Each sender sleeps in SendMessage until done is set, so dropping an entry without this
    // answer would leave it waiting forever. The sender holds its own shared_ptr, so clearing the
    // list afterwards does not free what it is about to read.
    for (auto& sent : thread->sent) {
        sent->result = 0;
        sent->done = true;
        sent->sender->wake.notify_all();
    }
    thread->sent.clear();
    thread->posted.clear();
    if (thread->queue != 0) FreeHandleLocked(state, thread->queue);
    thread->queue = 0;
}

// Runs on a thread that used the window system as it ends (the pthread
// key's destructor): its windows are destroyed there, with their messages,
// as the thread's last act; then its queue and anchor go.
void EndThread(void* value) {
    // The thread's record must stay in state.threads until the last line: DestroyWindow compares a
    // window's thread with CurrentThreadLocked to decide that it may act here and now.
    auto* thread = static_cast<ThreadState*>(value);
    State& state = Global();
    // One root is taken per pass and the search then starts afresh, because DestroyWindow runs
    // procedures with the lock released and these may add or remove windows, which would
    // invalidate a running iterator.
    for (;;) {
        KrldWindow root = 0;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            for (auto& [handle, window] : state.windows) {
                Window* parent = FindWindowLocked(state, window->parent);
                // Only windows whose parent is not this thread's are picked. For a dialog with ten
                // controls that is the dialog alone; its controls go with it. Windows already
                // being destroyed are skipped, as DestroyWindow would refuse them.
                if (window->thread == thread && !window->destroying &&
                    (parent == nullptr || parent->thread != thread)) {
                    root = handle;
                    break;
                }
            }
        }
        if (root == 0) break;
        try {
            if (DestroyWindow(root) == 0) break;
        } catch (...) {
            break;
        }
    }
    // Sweeps up what the loop left, for instance after a procedure threw or a destruction was
    // refused. These windows are freed without messages.
    std::lock_guard<std::mutex> guard(state.lock);
    // Handles are collected first because FreeWindowLocked erases from the map being walked. It
    // also frees children, so a later handle in this list may already be gone and is checked
    // again.
    std::vector<KrldWindow> owned;
    for (auto& [handle, window] : state.windows) {
        if (window->thread == thread) owned.push_back(handle);
    }
    for (KrldWindow handle : owned) {
        if (state.windows.count(handle) != 0) FreeWindowLocked(state, handle);
    }
    // Windows go before this step because FreeWindowLocked still uses the thread's posted messages
    // and condition variable. The erase comes last since the map owns the ThreadState and destroys
    // it.
    ReleaseQueueLocked(state, thread);
    if (thread->anchor != 0) FreeHandleLocked(state, thread->anchor);
    state.threads.erase(thread->id);
}

// Called by the C library, so nothing may be thrown out of it.
void OnThreadEnd(void* value) {
    try {
        EndThread(value);
    } catch (...) {
    }
}

// Holds the one pthread key for the process. Copying is forbidden because two owners would delete
// the same key twice.
struct ThreadEndKey {
    pthread_key_t key{};
    bool made = false;
    ThreadEndKey() { made = ::pthread_key_create(&key, OnThreadEnd) == 0; }
    ~ThreadEndKey() {
        if (made) ::pthread_key_delete(key);
    }
    ThreadEndKey(const ThreadEndKey&) = delete;
    ThreadEndKey& operator=(const ThreadEndKey&) = delete;
};

ThreadEndKey threadEndKey;

}  // namespace

// Must run on the thread being watched, since pthread_setspecific stores for the caller only. The
// key's destructor fires just for threads with a non-null value, so a thread without a record ends
// untouched.
void WatchThreadEnd(ThreadState* thread) {
    if (threadEndKey.made) (void)::pthread_setspecific(threadEndKey.key, thread);
}

// Initialize and SendMessage pass create as true; other callers here take nullptr to mean a thread
// that has not used the window system. The map holds unique_ptr, so the returned address survives
// later insertions.
ThreadState* CurrentThreadLocked(State& state, bool create) {
    const std::thread::id self = std::this_thread::get_id();
    auto found = state.threads.find(self);
    if (found != state.threads.end()) return found->second.get();
    if (!create) return nullptr;
    auto thread = std::make_unique<ThreadState>();
    thread->id = self;
    ThreadState* made = thread.get();
    state.threads.emplace(self, std::move(thread));
    WatchThreadEnd(made);
    return made;
}

ThreadState* ThreadOfAnchorLocked(State& state, KrldAnchor anchor) {
    if (anchor == 0 || !IsLocalLocked(state, anchor, ObjectKind::Anchor)) return nullptr;
    for (auto& [id, thread] : state.threads) {
        if (thread->anchor == anchor) return thread.get();
    }
    return nullptr;
}

// Finds the queue of any thread in the process, not just the caller's. DestroyQueue therefore
// compares the result with the current thread, while posting and KeepOutOfShutdown do not need to.
ThreadState* ThreadOfQueueLocked(State& state, KrldQueue queue) {
    if (queue == 0 || !IsLocalLocked(state, queue, ObjectKind::Queue)) return nullptr;
    for (auto& [id, thread] : state.threads) {
        if (thread->queue == queue) return thread.get();
    }
    return nullptr;
}

// Calling again on the same thread gives the same anchor; after Terminate it gives a new one.
KrldAnchor Initialize() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = CurrentThreadLocked(state, true);
    if (thread->anchor == 0) thread->anchor = NewHandleLocked(state, ObjectKind::Anchor);
    return thread->anchor;
}

// Ends the thread's access; a queue still there goes with it.
int Terminate(KrldAnchor anchor) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = CurrentThreadLocked(state, false);
    // Only the thread's own current anchor is accepted, so one thread cannot end another's access.
    if (thread == nullptr || anchor == 0 || thread->anchor != anchor) return 0;
    // Senders waiting on this thread are answered with 0 before the queue goes. The thread's
    // record and windows remain, but with queue at 0, later posts and sends from other threads to
    // those windows are refused.
    ReleaseQueueLocked(state, thread);
    FreeHandleLocked(state, thread->anchor);
    thread->anchor = 0;
    return 1;
}

// A thread has one queue: asking again gives 0, so a caller knows the queue
// it finds is not its own to destroy.
KrldQueue CreateQueue(KrldAnchor anchor) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = CurrentThreadLocked(state, false);
    if (thread == nullptr || anchor == 0 || thread->anchor != anchor || thread->queue != 0) return 0;
    thread->queue = NewHandleLocked(state, ObjectKind::Queue);
    return thread->queue;
}

int DestroyQueue(KrldQueue queue) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = ThreadOfQueueLocked(state, queue);
    // Another thread's queue is found but refused: its owner may be about to read from it.
    if (thread == nullptr || thread != CurrentThreadLocked(state, false)) return 0;
    ReleaseQueueLocked(state, thread);
    return 1;
}

int KeepOutOfShutdown(KrldQueue queue, int keepOut) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = ThreadOfQueueLocked(state, queue);
    if (thread == nullptr) return 0;
    thread->keepOutOfShutdown = keepOut != 0;
    return 1;
}

KrldAnchor QueryAnchor(KrldWindow window) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (window == KRLD_DESKTOP) return KRLD_DESKTOP_ANCHOR;
    Window* found = FindWindowLocked(state, window);
    return found == nullptr || found->thread == nullptr ? 0 : found->thread->anchor;
}

KrldAnchor QueryThreadAnchor() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = CurrentThreadLocked(state, false);
    return thread == nullptr ? 0 : thread->anchor;
}

int IsValidAnchor(KrldAnchor anchor) {
    if (anchor == KRLD_DESKTOP_ANCHOR) return 1;  // every thread's, in every process
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return ThreadOfAnchorLocked(state, anchor) != nullptr ? 1 : 0;
}

uint32_t QueryAnchoredThreadCount() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    uint32_t count = 0;
    // Counting the map's entries would be too many, because SendMessage makes a record for a
    // thread that never called Initialize.
    for (auto& [id, thread] : state.threads) count += thread->anchor != 0 ? 1 : 0;
    return count;
}

void PostToThreadLocked(ThreadState* thread, const KrldMessage& message) {
    thread->posted.push_back(message);
    thread->wake.notify_all();
}

// An answer of 1 means queued, not handled. If the window is freed before the message is fetched,
// FreeWindowLocked removes it from the queue.
int PostMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* found = FindWindowLocked(state, window);
    if (found == nullptr || found->thread == nullptr || found->thread->queue == 0) return 0;
    PostToThreadLocked(found->thread, KrldMessage{window, message, first, second});
    return 1;
}

int PostQueueMessage(KrldQueue queue, uint32_t message, KrldParam first, KrldParam second) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    ThreadState* thread = ThreadOfQueueLocked(state, queue);
    if (thread == nullptr) return 0;
    // Window 0 marks a message for the thread itself, so freeing a window does not sweep it away.
    PostToThreadLocked(thread, KrldMessage{0, message, first, second});
    return 1;
}

// Runs the procedure on the calling thread, so choosing the right thread is up to SendMessage. The
// pointer is copied under the lock and called after release, because procedures call functions
// that take the lock.
KrldResult CallProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    State& state = Global();
    KrldWindowProc procedure = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* found = FindWindowLocked(state, window);
        if (found == nullptr) return 0;
        procedure = found->procedure;
    }
    // These internal messages are carried out here and return, so the window's own procedure does
    // not see them. That lets another thread ask for work that has to happen on the window's
    // thread.
    switch (message) {
        case MSG_INPUT_FOCUS:
            return static_cast<KrldResult>(SetFocus(window));
        case MSG_INPUT_ACTIVATE:
            return static_cast<KrldResult>(SetActiveWindow(window));
        // DestroyWindow sends this when called from a foreign thread. Here it runs again on the
        // owner, passes its thread check and does not send a second time.
        case MSG_DESTROY_REQUEST:
            return static_cast<KrldResult>(DestroyWindow(window));
        case MSG_INPUT_DOUBLE_CLICK: {
            KrldWindow owner = 0;
            uint16_t id = 0;
            {
                std::lock_guard<std::mutex> guard(state.lock);
                Window* found = FindWindowLocked(state, window);
                if (found == nullptr || !found->visible || !found->enabled) return 0;
                owner = found->owner;
                id = found->id;
            }
            if (owner == 0 || owner == KRLD_DESKTOP) return 0;
            // The shift binds tighter than the bitwise or: the id fills the low 16 bits and the
            // notification code sits above it. Id 0x0102 with code c gives c * 65536 + 0x0102.
            // Hidden and disabled controls have already been turned away.
            return SendMessage(owner, KRLD_MSG_CONTROL, id | KrldParam{KRLD_NOTIFY_DOUBLE_CLICK} << 16, window);
        }
        default:
            break;
    }
    if (procedure == nullptr) return DefaultWindowProc(window, message, first, second);
    return procedure(window, message, first, second);
}

// Entered and left with the lock held, but released around each procedure. Callers must therefore
// look up again any window they found before the call.
uint32_t HandleSentLocked(State& state, std::unique_lock<std::mutex>& lock, ThreadState* thread) {
    (void)state;
    uint32_t handled = 0;
    while (!thread->sent.empty()) {
        std::shared_ptr<SentMessage> sent = thread->sent.front();
        // Removed before the lock is released, so that if the procedure itself sends and comes
        // back here, the same message is not handled twice.
        thread->sent.pop_front();
        lock.unlock();
        KrldResult result = 0;
        try {
            result =
                CallProcedure(sent->message.window, sent->message.message, sent->message.first, sent->message.second);
        } catch (...) {
            result = 0;  // the sender still gets its answer
        }
        lock.lock();
        // The result is stored before done, both under the lock, so a sender that sees done also
        // sees its answer.
        sent->result = result;
        sent->done = true;
        sent->sender->wake.notify_all();
        ++handled;
    }
    return handled;
}

KrldResult SendMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.lock);
    Window* found = FindWindowLocked(state, window);
    if (found == nullptr || found->thread == nullptr) return 0;
    // A sender needs a record even if it never called Initialize: its condition variable is what
    // the answer wakes, and its sent list is what it serves while waiting.
    ThreadState* self = CurrentThreadLocked(state, true);
    if (found->thread == self) {
        lock.unlock();
        return CallProcedure(window, message, first, second);
    }
    // Without a queue on the other side the sender gets 0 at once instead of waiting.
    if (found->thread->queue == 0) return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->message = KrldMessage{window, message, first, second};
    sent->sender = self;
    found->thread->sent.push_back(sent);
    found->thread->wake.notify_all();
    // Suppose A sends to B and B's procedure sends back to A. A wakes, handles B's message here, B
    // then finishes and answers, and A leaves the loop. Posts use the same condition variable, so
    // a wake-up alone proves nothing and done is tested each time.
    while (!sent->done) {
        if (!self->sent.empty()) {
            (void)HandleSentLocked(state, lock, self);
            continue;
        }
        self->wake.wait(lock);
    }
    return sent->result;
}

}  // namespace winsys
