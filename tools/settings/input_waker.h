// Wakes the notebook's loop when the terminal has something for it: a key
// typed, a change of size, a stop asked. The loop waits in the window
// system, where the pages' own messages (a worker's sends) wake it too, so
// the idle hook never blocks on the terminal and a worker's send is carried
// out at once. Only a poll of standard input and the window system's post
// are used here: the terminal itself is the notebook's thread's alone.
#pragma once

#include <atomic>
#include <thread>

#include "koralind_winsys.h"

namespace krld::settings {

class InputWaker {
public:
    InputWaker() = default;
    ~InputWaker() { Stop(); }
    InputWaker(const InputWaker&) = delete;
    InputWaker& operator=(const InputWaker&) = delete;

    // Posts MSG_TICK to queue whenever standard input has something, the
    // terminal's size changed or *stop became nonzero, once until Taken.
    void Start(const KrldWindowSystemApi* api, KrldQueue queue, const std::atomic<int>* stop);
    void Stop();
    // The loop came round: a later input posts again.
    void Taken() { pending_ = false; }
    // No thread could be made: the loop must look at the terminal itself
    // now and then.
    bool polling() const { return polling_; }

private:
    void Run();

    const KrldWindowSystemApi* api_ = nullptr;
    KrldQueue queue_ = 0;
    const std::atomic<int>* stopAsked_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pending_{false};
    bool polling_ = false;
};

}  // namespace krld::settings
