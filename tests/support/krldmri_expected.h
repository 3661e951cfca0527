// What the pages rely on in the dialogs of the resource module KRLDMRI: per
// dialog, the controls the code names, the kind each must be to play its
// role, and how it must come up. One table for the test that reads the
// templates as text and the one that loads them in the window system.
#pragma once

#include <cstdint>
#include <vector>

namespace krldtest {

// The kinds of control a role allows (template kinds in brackets).
enum class Role {
    Text,        // "text"
    PushButton,  // "button", "default-button"
    CheckBox,    // "checkbox", "3state"
    Choice,      // "choice"
    List,        // "listbox"
    Entry,       // "entry"
    Any,         // a control the code only moves
};

// How a control must come up. Either: the code sets it before anyone sees it.
enum class Start { Shown, Hidden, Either };

struct ExpectedControl {
    uint16_t id;
    Role role;
    Start start;
    bool disabled;
};

// A page's two templates (the newer host's first) carry the same controls;
// a dialog with one form names it twice.
struct ExpectedDialog {
    const char* name;
    uint16_t newer;
    uint16_t older;
    std::vector<ExpectedControl> controls;
};

inline std::vector<ExpectedControl> ProfileControls() {
    std::vector<ExpectedControl> controls = {
        {3104, Role::Text, Start::Hidden, false},      {3105, Role::Text, Start::Hidden, false},
        {3401, Role::PushButton, Start::Shown, false}, {3402, Role::PushButton, Start::Shown, false},
        {3404, Role::Text, Start::Either, false},      {3405, Role::Text, Start::Either, false},
        {3406, Role::Text, Start::Hidden, false},      {3407, Role::Text, Start::Either, false},
    };
    for (uint16_t k = 0; k < 8; ++k) {
        controls.push_back({static_cast<uint16_t>(3200 + k), Role::Choice, Start::Either, false});
        controls.push_back({static_cast<uint16_t>(3300 + k), Role::List, Start::Either, false});
    }
    return controls;
}

inline const std::vector<ExpectedDialog>& ExpectedDialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {"Screen page",
         1000,
         1050,
         {
             {102, Role::PushButton, Start::Shown, false},
             {103, Role::PushButton, Start::Shown, false},
             {104, Role::PushButton, Start::Shown, true},
             {1001, Role::Text, Start::Hidden, false},
             {1002, Role::List, Start::Shown, false},
             {1003, Role::Text, Start::Hidden, false},
             {1004, Role::List, Start::Hidden, false},
             {1005, Role::Text, Start::Hidden, false},
             {1006, Role::CheckBox, Start::Shown, false},
             {1010, Role::Text, Start::Hidden, false},
             {1011, Role::Text, Start::Hidden, false},
         }},
        {"capability page",
         1100,
         1150,
         {
             {104, Role::PushButton, Start::Shown, true},
             {1101, Role::Text, Start::Hidden, false},
             {1102, Role::Text, Start::Shown, false},
             {1103, Role::CheckBox, Start::Shown, false},
             {1104, Role::List, Start::Shown, false},
             {1105, Role::PushButton, Start::Shown, false},
             {1106, Role::PushButton, Start::Shown, false},
             {1107, Role::Any, Start::Shown, false},
         }},
        {"monitor-list page",
         3250,
         3225,
         {
             {3256, Role::List, Start::Hidden, false},
             {3257, Role::PushButton, Start::Shown, false},
             {3260, Role::Text, Start::Either, false},
             {3261, Role::Text, Start::Shown, false},
             {3262, Role::Text, Start::Hidden, false},
             {3263, Role::Text, Start::Either, false},
             {3265, Role::PushButton, Start::Shown, false},
         }},
        {"profile page", 3100, 3150, ProfileControls()},
        {"monitor details",
         3270,
         3230,
         {
             {1, Role::PushButton, Start::Shown, false},
             {3271, Role::Entry, Start::Shown, false},
             {3272, Role::List, Start::Shown, false},
             {3273, Role::Entry, Start::Shown, false},
             {3274, Role::List, Start::Shown, false},
         }},
        {"wait dialog", 3280, 3280, {}},
    };
    return dialogs;
}

struct ExpectedPanel {
    uint16_t id;
    const char* page;
};

inline const std::vector<ExpectedPanel>& ExpectedPanels() {
    static const std::vector<ExpectedPanel> panels = {
        {9150, "Screen page"}, {30507, "monitor-list Display type page"}, {9152, "profile Display type page"}};
    return panels;
}

}  // namespace krldtest
