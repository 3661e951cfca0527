// The texts of krld's error messages: names of the library's and the host's
// error numbers, and for each result what happened and what to do, worded
// for the operation that met it.
#include "messages.h"

namespace krld {

namespace {

struct HostError {
    uint32_t number;
    const char* name;
    const char* advice;  // what to do, or null
};

// The host's error numbers that file, memory and lock operations give.
constexpr HostError HOST_ERRORS[] = {
    {2, "file not found", "check the path"},
    {3, "path not found", "the directory does not exist: create it or choose another path"},
    {4, "too many open files", "close other programs' files or raise the limit of open files"},
    {5, "access denied", "check that you may write the file and its directory"},
    {6, "invalid handle", nullptr},
    {8, "not enough memory", "free some memory and try again"},
    {13, "invalid data", nullptr},
    {19, "write protected", "the file system is read-only: choose a writable place"},
    {29, "write fault", "the device could not be written"},
    {30, "read fault", "the device could not be read"},
    {31, "general failure", nullptr},
    {32, "sharing violation", "another process has the file open for writing: try again when it is done"},
    {33, "lock violation", "another process holds a lock on the file: try again when it is done"},
    {80, "file exists", nullptr},
    {95, "interrupted", "try again"},
    {103, "too many requests on the machine's mutex", nullptr},
    {105, "the owner of the machine's mutex died", "try again: the next caller repairs the mutex"},
    {111, "buffer overflow", nullptr},
    {112, "disk full", "free some space on the disk"},
    {123, "invalid name", "check the file name"},
    {126, "module not found", "check the module path of the machine description"},
    {127, "entry point not found", nullptr},
    {182, "invalid ordinal", nullptr},
    {206, "file name too long", "choose a shorter path"},
    {288, "not the owner of the machine's mutex", nullptr},
};

const HostError* FindHostError(uint32_t number) {
    for (const HostError& error : HOST_ERRORS) {
        if (error.number == number) return &error;
    }
    return nullptr;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string NameOf(const char* field, size_t size) {
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string NoMonitorData(const MessageContext& context) {
    std::string text = "no monitor database: \"monitor.dif\" was not found in " + DescribeSearch(context.places) +
                       ", or it holds no valid monitor. ";
    if (context.operation == Operation::AddMonitor) {
        text += "A monitor can only be added to a machine that has a monitor database. ";
    }
    text +=
        "Put a \"monitor.dif\" into one of those directories, or point DPATH at the directory that holds "
        "one (krld check FILE shows the syntax errors of a file).";
    return text;
}

std::string NoConfig(const MessageContext& context) {
    if (context.operation == Operation::StoreConfig) {
        return "the configuration was not written: \"video.cfg\" goes into the directory of \"monitor.dif\", and "
               "no \"monitor.dif\" was found in " +
               DescribeSearch(context.places) + ". Put a \"monitor.dif\" into one of those directories first.";
    }
    std::string text =
        "no configuration: no \"video.cfg\" naming a monitor was found in " + DescribeSearch(context.places) + ". ";
    if (context.noDatabase) {
        return text +
               "A monitor can be chosen once the machine has a monitor database: first put a \"monitor.dif\" "
               "into one of those directories.";
    }
    return text +
           "Choose a monitor with `krld set-monitor NAME|INDEX` (see `krld monitors`); it writes \"video.cfg\" "
           "beside \"monitor.dif\".";
}

std::string InvalidParameter(const MessageContext& context) {
    switch (context.operation) {
        case Operation::StoreConfig:
            return "the library refused the configuration as invalid (87): a name holding a double quote, "
                   "or a monitor with a name but no mode, cannot be stored in \"video.cfg\". Choose another monitor.";
        case Operation::AddMonitor:
            // krld checks the monitor's name and modes itself, so an 87
            // comes from the host's operations on the file.
            return "appending the monitor to " + Quoted(context.file) +
                   " failed: the host refused an operation on the file as invalid (87); it is not an ordinary "
                   "file that can be read and appended to (a file under /proc, a device): give a DIF file with "
                   "--file.";
        default:
            return "the library refused the request as invalid (87).";
    }
}

std::string HostFailure(uint32_t result, const MessageContext& context) {
    const HostError* known = FindHostError(result);
    // The files as the library has them (QueryDataPaths), so that the
    // message says which file the failed operation was about.
    const std::string configFile = NameOf(context.paths.ConfigFilePath, sizeof context.paths.ConfigFilePath);
    const std::string monitorDif = NameOf(context.paths.MonitorDifPath, sizeof context.paths.MonitorDifPath);
    std::string what;
    switch (context.operation) {
        case Operation::AddMonitor:
            what = "appending the monitor to " + Quoted(context.file);
            break;
        case Operation::StoreConfig:
            what = configFile.empty() ? "storing the configuration (no place for \"video.cfg\" is known)"
                                      : "storing the configuration in " + Quoted(configFile);
            break;
        case Operation::ReadConfig:
            what = configFile.empty() ? "reading the configuration (no \"video.cfg\" is known)"
                                      : "reading the configuration from " + Quoted(configFile);
            break;
        case Operation::ListMonitors:
            what = monitorDif.empty() ? "reading the monitor database"
                                      : "reading the monitor database of " + Quoted(monitorDif);
            break;
        case Operation::ReadDesktopMode:
            what = "reading the desktop mode";
            break;
        case Operation::SetDesktopMode:
            what = "setting the desktop mode";
            break;
        case Operation::QueryPaths:
            what = "asking for the data paths";
            break;
        case Operation::CheckFile:
            what = "checking " + Quoted(context.file);
            break;
    }
    std::string text =
        what + " failed: " + (known ? known->name : "host error") + " (host error " + std::to_string(result) + ")";
    if (known && known->advice) text += std::string("; ") + known->advice;
    text += ".";
    // A failed append cuts the file back to what it was.
    if (context.operation == Operation::AddMonitor) text += " The file is left as it was.";
    return text;
}

}  // namespace

std::string ResultName(uint32_t result) {
    switch (result) {
        case 0:
            return "NO_ERROR";
        case ERR_INVALID_PARAMETER:
            return "ERR_INVALID_PARAMETER";
        case ERR_NO_ADAPTER_MODES:
            return "ERR_NO_ADAPTER_MODES";
        case ERR_NO_MONITOR_DATA:
            return "ERR_NO_MONITOR_DATA";
        case ERR_NO_CONFIG:
            return "ERR_NO_CONFIG";
        default:
            break;
    }
    const HostError* known = FindHostError(result);
    return known ? known->name : "host error " + std::to_string(result);
}

bool IsMutexError(uint32_t result) { return result == 103 || result == 105 || result == 288; }

std::string DescribeSearch(const SearchPlaces& places) {
    std::string text;
    if (places.dpath.empty()) {
        text = "the directories of DPATH (" +
               (places.dpathOrigin.empty() ? std::string("DPATH is not set") : places.dpathOrigin) + ")";
    } else {
        text = "the directories of DPATH (";
        for (size_t i = 0; i < places.dpath.size(); ++i) text += (i ? ", " : "") + Quoted(places.dpath[i]);
        if (!places.dpathOrigin.empty()) text += ", from " + places.dpathOrigin;
        text += ")";
    }
    return text + " and the current directory (" + Quoted(places.currentDirectory) + ")";
}

std::string DescribeResult(uint32_t result, const MessageContext& context) {
    switch (result) {
        case ERR_NO_MONITOR_DATA:
            return NoMonitorData(context);
        case ERR_NO_CONFIG:
            return NoConfig(context);
        case ERR_INVALID_PARAMETER:
            return InvalidParameter(context);
        case ERR_NO_ADAPTER_MODES:
            return "the adapter's modes are not known: the adapter-mode service NEVRALUX gave none. Check that the "
                   "machine has the service and its adapter data file \"kelfdata.nlx\" in " +
                   DescribeSearch(context.places) + ".";
        default:
            return HostFailure(result, context);
    }
}

}  // namespace krld
