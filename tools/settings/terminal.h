// The terminal through the terminal library: raw key input, the canvas
// shown, the size, and the terminal handed to a program that takes the
// whole screen (a DOS session) and taken back.
#pragma once

#include <cstdio>
#include <optional>

#include "settings/canvas.h"

struct screen;  // the terminal library's SCREEN

namespace krld::settings {

struct TerminalKey {
    int code = 0;              // the terminal library's key code, KEY_RESIZE on a resize
    bool afterEscape = false;  // an Esc came just before it
};

class Terminal {
public:
    Terminal() = default;
    ~Terminal();  // leaves the screen as it found it
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes the screen: no echo, keys as they come, function keys decoded,
    // no cursor. False when standard input or output is not a terminal the
    // library can drive.
    bool Start();
    // The same on the terminal the two streams are (a test's pseudo-terminal).
    bool Start(FILE* in, FILE* out);
    void Stop();
    bool started() const { return started_; }

    int cols() const;
    int rows() const;

    // Shows the canvas (only what changed goes to the terminal). A canvas of
    // another size than the terminal is cut or padded.
    void Show(const Canvas& canvas);

    // Waits up to timeoutMs (negative: without limit) for a key. Nothing on
    // a timeout. An Esc is held back briefly to see whether a key follows
    // (then that key comes with afterEscape); alone it is an Esc. Ctrl+Page
    // Up and Down come as KEY_CTRL_PAGE_UP and KEY_CTRL_PAGE_DOWN
    // (key_map.h). While suspended no key is read: the wait is slept and
    // gives nothing.
    std::optional<TerminalKey> ReadKey(int timeoutMs);

    // Gives the terminal, as it was before Start, to a program that takes
    // the whole screen; Resume takes it back and draws everything again.
    void Suspend();
    void Resume();
    bool suspended() const { return suspended_; }

private:
    int Translate(int code) const;

    bool started_ = false;
    bool suspended_ = false;
    screen* screen_ = nullptr;
    // The codes the terminal description gave Ctrl+Page Up and Down (0: none).
    int ctrlPageUpCode_ = 0;
    int ctrlPageDownCode_ = 0;
};

}  // namespace krld::settings
