// The buttons' check states, without any window: which kind of button a
// style makes, and what a click or a set does to its state.
#pragma once

#include <cstdint>

namespace winsys::controls {

enum class ButtonType { PUSH, CHECK, THREE_STATE, CHOICE };

// The style's low byte; KRLD_BS_DEFAULT and unknown styles make push buttons.
ButtonType ButtonTypeOf(uint32_t style);
uint32_t ButtonKindOf(uint32_t style);  // KRLD_KIND_*
// The state a click leaves: a check box toggles 0 <-> 1 (an indeterminate one
// becomes 0), a 3-state box cycles 0, 1, 2, a choice button becomes 1.
uint32_t StateAfterClick(ButtonType type, uint32_t state);
// Whether KRLD_BM_SET_CHECK may give this state: any of 0, 1, 2 to a check
// box of either kind, 0 or 1 to a choice button, nothing to a push button.
bool AcceptsCheckState(ButtonType type, uint32_t state);

}  // namespace winsys::controls
