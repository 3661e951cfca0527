// The profile of RAVQPROF: the displays and the selection last stored, in a
// file beside the machine description ("<description>.ravqprof"). See
// docs/profile-service.md for its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/host.h"

namespace ravqprof {

struct ProfileDisplay {
    std::string number;  // the items of the three display lists
    std::string monitorId;
    std::string monitorName;
};

struct Profile {
    int32_t selection = -1;  // the selected display's number
    uint32_t revision = 0;   // how many times the profile has been stored
    std::vector<ProfileDisplay> displays;
};

// The profile's file; empty without a machine description.
std::string ProfilePath();

std::string FormatProfile(const Profile& profile);
// False for a text that is not a whole profile.
bool ParseProfile(const std::string& text, Profile* out);

// False when there is no profile or it is damaged.
bool ReadProfile(Profile* out);
// Replaces the profile whole: a temporary beside it, written, flushed to
// disk and renamed over it. On a failure the profile stored before stays.
host::Status WriteProfile(const Profile& profile);

}  // namespace ravqprof
