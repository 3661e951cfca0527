// What the fake window system (winsys_fake_module.cpp, built as KWINSYS in
// the host tests' own module directory) records of the calls it gets, for
// the tests of the host layer's window-system roles. Its export table has
// ordinal 1 "KrldWindowSystem" and ordinal 2 "WinsysFakeLog", which gives
// this record.
#pragma once

#include <cstdint>

struct WinsysFakeLog {
    uint32_t calls;        // every call of the table, SetProcessTag's included
    uint32_t tag;          // the last SetProcessTag
    uint32_t lastMessage;  // of the last SendMessage, PostMessage or PostHelpMessage
    uintptr_t lastFirst;
    uintptr_t lastSecond;
    char lastFile[4096];  // the resource file of the last LoadDialog or DialogBox, the help file of the last
                          // CreateHelpInstance
};

using WinsysFakeLogFn = WinsysFakeLog* (*)();

// The fake's answers when a call reaches it: each differs from the role's
// failure value.
inline constexpr uint32_t FAKE_OBJECT = 0x5u;  // low bits of every handle it gives: tag << 20 | FAKE_OBJECT
inline constexpr uintptr_t FAKE_SEND_OTHER = 0x1234;
