// The monitor models RAVQPROF offers: the names of the monitors in the
// monitor database files "monitor.dif" and "private.dif", read with a small
// reader of the service's own (the library's database is not a service's to
// use), and the identifier of each model. See docs/profile-service.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravqprof {

struct MonitorModel {
    std::string id;    // ModelId(name)
    std::string name;  // as the file gives it
};

// The names of the monitors a DIF text describes, in the text's order: the
// quoted text after "OEMString =" in a "[Monitor]" section that has at least
// one "[ModeInfo]". A later "OEMString" of the same section replaces the
// earlier one.
std::vector<std::string> MonitorNamesOfText(std::string_view text);

// A model's identifier: "M" and the 16 lower-case hexadecimal digits of the
// 64-bit FNV-1a hash of its name's bytes. The same name gives the same
// identifier in every run and whatever else the files hold; it never begins
// with "FFFF" (the unknown monitor's).
std::string ModelId(std::string_view name);

// The models of "monitor.dif" then "private.dif", each file found along
// "DPATH", then in the current directory. A file that is not found or cannot
// be read gives no models; a name met again is listed once, where it was
// first met; an empty name, or one holding a line break or a zero byte,
// cannot be an item and is passed over.
std::vector<MonitorModel> ReadMonitorModels();

}  // namespace ravqprof
