// The profile page's pieces, shared by its files: the controls' ids, the
// service's references as pages claim them, and the routines that fill and
// renew the controls.
#pragma once

#include <cstdint>

#include "koralind_winsys.h"

namespace displaytype {

inline constexpr uint16_t ID_DISPLAY_BUTTON = 3200;  // + k
inline constexpr uint16_t ID_MONITOR_CHOICE = 3300;  // + k
inline constexpr uint16_t ID_SECOND_HEADING_DISPLAY = 3104;
inline constexpr uint16_t ID_SECOND_HEADING_MONITOR = 3105;
inline constexpr uint16_t ID_PROFILE_UNDO = 3401;
inline constexpr uint16_t ID_PROFILE_DEFAULT = 3402;
inline constexpr uint16_t ID_BUSY_NOTICE = 3404;
inline constexpr uint16_t ID_BUSY_NOTICE_SECOND = 3405;
inline constexpr uint16_t ID_NO_DISPLAY = 3406;
inline constexpr uint16_t ID_CHANGE_NOTICE = 3407;
inline constexpr int32_t DISPLAY_GROUPS = 8;

// A page claims one reference that a LoadProfileService of this process
// took and no page claimed yet; false when there is none. The page gives it
// back at its destruction.
bool ClaimProfileService();
void ReleaseClaimedProfileService();

// Copies a service list's text up to its first zero byte (at most a display
// list's size).
void CopyServiceList(char* to, const char* from);

// Item position of a service list into item (PROFILE_ITEM_SIZE bytes);
// empty when the list has no such item.
void ReadServiceItem(const char* list, int32_t position, char* item);

// ProfilePageBusy, written by the page's two threads.
bool ProfilePageBusy();
void SetProfilePageBusy(bool busy);

// The value of a display's number as the page reads it: decimal digits after
// an optional "+", up to the first other character.
int32_t DisplayNumberValue(const char* text);

// Whether the worker of the page is still at work (it has window-system
// calls or the page's data still to touch).
bool ProfileWorkerRunning(KrldWindow page);

void ShowControl(KrldWindow page, uint16_t id, bool show);
void FillDisplayControls(KrldWindow page);
void RefreshDisplayControls(KrldWindow page);
void SetDisplayButton(KrldWindow page, int32_t k);
void FillMonitorChoice(KrldWindow page, int32_t k);
void SelectMonitorChoice(KrldWindow page, int32_t k);
void SelectDisplayButton(KrldWindow page);

void ProfileControl(KrldWindow page, uint16_t control, uint16_t code);
void ProfileCommand(KrldWindow page, uint16_t command);
void ProfileCharacter(KrldWindow page, KrldParam first, KrldParam second);

}  // namespace displaytype
