// The buttons' check states (button_model.h).
#include "platform/winsys/controls/button_model.h"

#include "koralind_winsys.h"

namespace winsys::controls {

// Maps a style to a button type, and from that type works out the kind to report, the state a
// press leaves and the states a set may give. Nothing is stored here: the button procedure keeps
// the state, and asks AcceptsCheckState before storing a value that came in a message.
ButtonType ButtonTypeOf(uint32_t style) {
    switch (style & 0xFFu) {
        case KRLD_BS_CHECKBOX:
            return ButtonType::CHECK;
        case KRLD_BS_3STATE:
            return ButtonType::THREE_STATE;
        case KRLD_BS_CHOICE:
            return ButtonType::CHOICE;
        default:
            return ButtonType::PUSH;
    }
}

uint32_t ButtonKindOf(uint32_t style) {
    switch (ButtonTypeOf(style)) {
        case ButtonType::CHECK:
        case ButtonType::THREE_STATE:
            return KRLD_KIND_CHECKBOX;
        case ButtonType::CHOICE:
            return KRLD_KIND_CHOICE;
        case ButtonType::PUSH:
            break;
    }
    return KRLD_KIND_PUSHBUTTON;
}

uint32_t StateAfterClick(ButtonType type, uint32_t state) {
    switch (type) {
        case ButtonType::CHECK:
            return state == KRLD_CHECK_OFF ? KRLD_CHECK_ON : KRLD_CHECK_OFF;
        case ButtonType::THREE_STATE:
            return state == KRLD_CHECK_OFF ? KRLD_CHECK_ON
                                           : (state == KRLD_CHECK_ON ? KRLD_CHECK_INDETERMINATE : KRLD_CHECK_OFF);
        case ButtonType::CHOICE:
            return KRLD_CHECK_ON;
        case ButtonType::PUSH:
            break;
    }
    return KRLD_CHECK_OFF;
}

bool AcceptsCheckState(ButtonType type, uint32_t state) {
    switch (type) {
        case ButtonType::CHECK:
        case ButtonType::THREE_STATE:
            // The comparison is unsigned, so -1 arrives as 0xFFFFFFFF and is refused.
            return state <= KRLD_CHECK_INDETERMINATE;
        case ButtonType::CHOICE:
            // Off has to be accepted: checking one choice button sends KRLD_CHECK_OFF to the
            // others in its group, and refusing it would leave two checked.
            return state <= KRLD_CHECK_ON;
        case ButtonType::PUSH:
            break;
    }
    return false;
}

}  // namespace winsys::controls
