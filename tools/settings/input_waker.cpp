/*
 * Runs a background thread that polls standard input and compares the terminal's size and the stop
 * flag on each pass. Any of them leads to one posted message, and pending_ holds back further
 * posts until the loop calls Taken.
 */
#include "settings/input_waker.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <exception>

#include "settings/notebook.h"

namespace krld::settings {

void InputWaker::Start(const KrldWindowSystemApi* api, KrldQueue queue, const std::atomic<int>* stop) {
    api_ = api;
    queue_ = queue;
    stopAsked_ = stop;
    stop_ = false;
    pending_ = false;
    try {
        thread_ = std::thread(&InputWaker::Run, this);
    } catch (const std::exception&) {
        // Without the thread the loop is woken by its own messages only.
        polling_ = true;
    }
}

// Must finish before the api or the stop flag goes away, since the thread uses both; the join can
// wait out a poll of 100 ms.
void InputWaker::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void InputWaker::Run() {
    winsize last{};
    (void)ioctl(STDOUT_FILENO, TIOCGWINSZ, &last);
    while (!stop_) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The timeout also bounds how long a resize or a stop request goes unnoticed while no key
        // is typed.
        const int ready = poll(&input, 1, 100);
        bool wake = ready > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        winsize now{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &now) == 0 && (now.ws_row != last.ws_row || now.ws_col != last.ws_col)) {
            last = now;
            wake = true;
        }
        if (stopAsked_ != nullptr && stopAsked_->load() != 0) wake = true;
        if (!wake) continue;
        if (!pending_.exchange(true))
            (void)api_->PostQueueMessage(queue_, MSG_TICK, 0, 0);
        else
            // The loop has not come round yet: unread input must not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace krld::settings
