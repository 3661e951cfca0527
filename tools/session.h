// What every command works with: the library's entry points, the machine in
// use, the output form, and the shared steps of several commands (reporting
// a failure, listing the monitors, picking one by name or index).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "library_loader.h"
#include "machine_setup.h"
#include "messages.h"

namespace krld {

// Exit statuses; 70 (the library refused the attach) is the library's own.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

struct Session {
    KoralindApi api;
    MachineChoice machine;
    SearchPlaces places;
    bool json = false;
};

// Prints one JSON document on standard output.
void PrintJson(const nlohmann::ordered_json& document);

// Reports a failed library call: "krld: <message>" on standard error and,
// with --json, {"error": {...}} on standard output. Returns EXIT_FAILED.
int ReportResult(const Session& session, uint32_t result, Operation operation, const std::string& file = "");
// Reports a failure of krld's own (no library result).
int ReportFailure(const Session& session, const std::string& message);

// The data paths as the library has them (zero when it cannot tell).
KrldDataPaths QueryPaths(const Session& session);

// A NUL-terminated name from a fixed field, never read past the field.
std::string NameOf(const char* field, size_t size);

// The monitor database: 0 and the monitors (the spare slot left out), or
// the library's result.
uint32_t ListMonitors(const Session& session, std::vector<MonitorData>* monitors);

// The monitor that `which` names: its exact name first, then its index in
// the database, then a name that matches ignoring case, when only one does.
// -1 when none is found (with a sentence in *error).
int FindMonitor(const std::vector<MonitorData>& monitors, const std::string& which, std::string* error);

// The database's monitor named or numbered by which, for the commands that
// take one: its index and the monitors in *monitors, or -1 after the failure
// was reported, with the exit status in *exitStatus.
int SelectMonitor(const Session& session, const std::string& which, std::vector<MonitorData>* monitors,
                  int* exitStatus);

}  // namespace krld
