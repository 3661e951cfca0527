// Reporting, the data paths, and the monitor list with its look-up by name
// or index, shared by the commands.
#include "session.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace krld {

void PrintJson(const nlohmann::ordered_json& document) {
    // Monitor and adapter names are bytes of the files, not always UTF-8:
    // a byte that is not becomes U+FFFD rather than failing the output.
    std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

namespace {

// The sentence goes to standard error with or without --json, which leaves standard output to the
// JSON document alone.
int Report(const Session& session, const nlohmann::ordered_json& code, const std::string& name,
           const std::string& message) {
    std::cerr << "krld: " << message << "\n";
    if (session.json) PrintJson({{"error", {{"code", code}, {"name", name}, {"message", message}}}});
    return EXIT_FAILED;
}

}  // namespace

int ReportResult(const Session& session, uint32_t result, Operation operation, const std::string& file) {
    MessageContext context;
    context.operation = operation;
    context.file = file;
    context.places = session.places;
    // When the path query is itself what failed, it is not repeated just to describe its own
    // failure.
    if (operation != Operation::QueryPaths) context.paths = QueryPaths(session);
    // This result alone does not tell whether the monitor database is missing too, so a second
    // call finds out. Only its result matters; the count is not used.
    if (result == ERR_NO_CONFIG) {
        uint32_t count = 0;
        context.noDatabase = session.api.QueryNumMonitors(&count) == ERR_NO_MONITOR_DATA;
    }
    return Report(session, result, ResultName(result), DescribeResult(result, context));
}

int ReportFailure(const Session& session, const std::string& message) {
    // A null code sets krld's own failures apart from library results, which carry their number.
    return Report(session, nullptr, "krld", message);
}

KrldDataPaths QueryPaths(const Session& session) {
    KrldDataPaths paths{};
    // Cleared again, so that nothing a failed call may have written is taken for a path.
    if (session.api.QueryDataPaths(&paths) != 0) paths = KrldDataPaths{};
    return paths;
}

// A field filled to its last byte has no NUL, and then all of it is the name: four bytes "AB\0C"
// give "AB", while "ABCD" gives all four.
std::string NameOf(const char* field, size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

// The list is emptied first and filled only on success, so after a failure the caller holds no
// monitors from an earlier call.
uint32_t ListMonitors(const Session& session, std::vector<MonitorData>* monitors) {
    monitors->clear();
    uint32_t count = 0;
    if (uint32_t result = session.api.QueryNumMonitors(&count)) return result;
    // GetAllMonitors is given no size, so the buffer must have the count just queried. That count
    // includes the spare slot: 5 records become 4 monitors.
    std::vector<MonitorData> buffer(count, MonitorData{});
    if (uint32_t result = session.api.GetAllMonitors(buffer.data())) return result;
    // The last record is the database's spare slot, which holds no monitor.
    if (!buffer.empty()) buffer.pop_back();
    *monitors = std::move(buffer);
    return 0;
}

// *exitStatus is written only when -1 is returned; a caller must not read it after a success.
int SelectMonitor(const Session& session, const std::string& which, std::vector<MonitorData>* monitors,
                  int* exitStatus) {
    if (uint32_t result = ListMonitors(session, monitors)) {
        *exitStatus = ReportResult(session, result, Operation::ListMonitors);
        return -1;
    }
    std::string error;
    const int index = FindMonitor(*monitors, which, &error);
    if (index < 0) *exitStatus = ReportFailure(session, error);
    return index;
}

int FindMonitor(const std::vector<MonitorData>& monitors, const std::string& which, std::string* error) {
    // Exact names come before indexes, so a monitor named "14" is found by its name even when
    // there is an index 14. Of equal names the first wins.
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (NameOf(monitors[i].OEMString, sizeof monitors[i].OEMString) == which) return static_cast<int>(i);
    }
    // Any run of digits is an index; a long one is out of range without
    // being converted (it may not fit any integer).
    if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
        // Leading zeros are dropped before the length is judged: "007" becomes "7", and "000",
        // which has no other digit, becomes "0".
        const size_t digits = which.find_first_not_of('0');
        const std::string significant = digits == std::string::npos ? "0" : which.substr(digits);
        // Nine digits are at most 999999999, which fits both the conversion and the int returned,
        // so std::stoul cannot throw here.
        if (significant.size() <= 9) {
            const size_t index = std::stoul(significant);
            if (index < monitors.size()) return static_cast<int>(index);
        }
        *error = "index " + which + " is out of range (the database has " + std::to_string(monitors.size()) +
                 (monitors.size() == 1 ? " monitor" : " monitors") + ", numbered from 0; see `krld monitors`)";
        return -1;
    }
    // Only A to Z are changed, so other bytes of a name compare as they are, whatever the locale.
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    };
    // The matches are counted to the end instead of stopping at the first. With "Alpha" and
    // "ALPHA" in the database, "alpha" matches 2 and is refused, while "ALPHA" was already settled
    // by the exact pass.
    int found = -1;
    int matches = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (lower(NameOf(monitors[i].OEMString, sizeof monitors[i].OEMString)) == lower(which)) {
            if (found < 0) found = static_cast<int>(i);
            ++matches;
        }
    }
    if (matches == 1) return found;
    *error = matches > 1 ? "\"" + which + "\" matches " + std::to_string(matches) +
                               " monitors when case is ignored: give the exact name or the index (see `krld monitors`)"
                         : "there is no monitor named \"" + which + "\" in the database (see `krld monitors`)";
    return -1;
}

}  // namespace krld
