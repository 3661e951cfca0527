// Messages for people: every result number of the library becomes a sentence
// saying what happened and what to do, in terms of the operation krld ran
// and the files and directories involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koralind.h"

namespace krld {

// What krld was doing when the library answered with an error.
enum class Operation {
    ListMonitors,     // QueryNumMonitors, GetAllMonitors
    ReadConfig,       // GetCurrentCfg
    StoreConfig,      // SetCurrentCfg
    AddMonitor,       // AddMonitorData
    ReadDesktopMode,  // GetCurrentDesktopMode, GetCurrentQEZDesktopMode
    SetDesktopMode,   // SetCurrentDesktopMode
    QueryPaths,       // QueryDataPaths
    CheckFile,        // CheckDataFile
    ScreenLists,      // QueryScreenLists, ExplainScreenLists
    RefreshCheck,     // ExplainAdapterRefresh
    RefreshRun,       // CheckAdapterRefresh
};

// Where the library looks for its files, for messages that name them.
struct SearchPlaces {
    std::vector<std::string> dpath;  // the directories of "DPATH", in order
    std::string dpathOrigin;         // where that value comes from, for people
    std::string currentDirectory;
};

struct MessageContext {
    Operation operation = Operation::ListMonitors;
    std::string file;       // the file the operation works on, if any
    KrldDataPaths paths{};  // as QueryDataPaths gave them (zero: unknown)
    SearchPlaces places;
    // The machine has no monitor database (65301): no monitor can be chosen,
    // so no message suggests `krld set-monitor`.
    bool noDatabase = false;
};

// The library's names of host errors (its QueryErrorName), taken once the
// library is loaded; no library result exists before.
using ErrorNameFn = uint32_t (*)(uint32_t code, char* buffer, uint32_t size);
void UseErrorNames(ErrorNameFn queryErrorName);

// The symbolic name of a result: "ERR_NO_CONFIG", or the host's name of an
// error ("access denied"; the three errors of the machine's mutex in its
// terms), or "host error N" for a number the host has no name for.
std::string ResultName(uint32_t result);

// True for the host's error numbers that only taking the machine's mutex
// gives (103, 105, 288): the operation stopped before it did anything.
bool IsMutexError(uint32_t result);

// One or two sentences: what happened and what to do. Never empty.
std::string DescribeResult(uint32_t result, const MessageContext& context);

// The search places as a phrase: the DPATH directories and the current
// directory, each quoted.
std::string DescribeSearch(const SearchPlaces& places);

}  // namespace krld
