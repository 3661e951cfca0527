// The Screen page's dialog templates: the page and krld screen's hidden
// dialog load the same one, so the ids live in one place.
#pragma once

#include <cstdint>

// Dialog for newer hosts, and for older ones.
inline constexpr uint16_t SCREEN_DIALOG_NEWER = 1000;
inline constexpr uint16_t SCREEN_DIALOG_OLDER = 1050;
