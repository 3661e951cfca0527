// The list box's items and its one selection, without any window: every
// operation says what it did and whether the owner is to hear of it, so the
// list box procedure only carries the answers out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/winsys/controls/key.h"

namespace winsys::controls {

inline constexpr int32_t LIST_NONE = -1;
inline constexpr int32_t LIST_ERROR = -3;

// What a key did to a list.
enum class ListKey {
    NOT_MINE,  // the owner gets it
    IGNORED,   // the list's key, nothing changed (a release, Up on the first item, an empty list)
    SELECTED,  // the selection moved: notify KRLD_NOTIFY_SELECT
    ENTERED,   // Enter: notify KRLD_NOTIFY_ENTER, then the owner gets it as well
};

struct ListSelect {
    bool done = false;    // the message's result
    bool notify = false;  // tell the owner KRLD_NOTIFY_SELECT
};

class ListModel {
public:
    // The new item's position, or LIST_ERROR (null text, no memory).
    int32_t Append(const char* text);
    void DeleteAll();
    // Selecting LIST_NONE clears the selection, notifying only when there
    // was one; any other position out of range changes nothing (deselecting
    // LIST_NONE too). Selecting an item notifies even when
    // the item was selected already, as a real list does for a send;
    // deselecting notifies only when it takes the selection away.
    ListSelect Select(int32_t position, bool select);
    int32_t Selection() const { return selected_; }
    // Copies at most size - 1 bytes and a terminator; the bytes copied (0 for
    // a position out of range, a null buffer or size 0).
    uint32_t ItemText(int32_t position, char* buffer, uint32_t size) const;
    // The first item from start on whose whole text equals text (case
    // counts). start 0 is the first item, also in an empty list; any other
    // start must name an item. LIST_NONE when none matches, LIST_ERROR for
    // a null text or a start out of range.
    int32_t Search(int64_t start, const char* text) const;
    uint32_t Count() const { return static_cast<uint32_t>(items_.size()); }
    // Up, Down, Home, End move the selection (with none yet, Up and Down
    // take the first item); Enter is noticed on its way to the owner. Only a
    // move notifies.
    ListKey OnKey(const Key& key);

private:
    std::vector<std::string> items_;
    int32_t selected_ = LIST_NONE;
};

}  // namespace winsys::controls
