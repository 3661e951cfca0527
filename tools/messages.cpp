// The texts of krld's error messages: names of the library's and the host's
// error numbers, and for each result what happened and what to do, worded
// for the operation that met it.
#include "messages.h"

namespace krld {

namespace {

// Null until UseErrorNames stores the library's function. Before that HostErrorName can name only
// the three mutex numbers, and for the rest ResultName and HostFailure fall back on the bare
// number.
ErrorNameFn errorNames = nullptr;

// The host's name of a host error number, or empty when it has none.
std::string HostErrorName(uint32_t number) {
    // The host's names are general ("semaphore owner died"); these three
    // come only from the machine's mutex, and krld says so.
    switch (number) {
        // These three cases come before the lookup, so they have a name even while errorNames is
        // null. IsMutexError tests the same three numbers, so the two lists must change together.
        case 103:
            return "too many requests on the machine's mutex";
        case 105:
            return "the owner of the machine's mutex died";
        case 288:
            return "not the owner of the machine's mutex";
        default:
            break;
    }
    // A missing function and a nonzero return both end as an empty string, which callers test to
    // choose their own wording. The zeroed buffer keeps the result a terminated string even if the
    // call succeeds without writing to it.
    char name[128] = {};
    if (errorNames == nullptr || errorNames(number, name, sizeof name) != 0) return "";
    return name;
}

// What to do about a host error, krld's advice to people; null: nothing to
// add.
const char* AdviceFor(uint32_t number) {
    // The advice depends on the number alone, not on the operation; HostFailure replaces it where
    // the general words would mislead. The texts carry no capital and no final period because
    // HostFailure joins them after a semicolon and adds the period itself.
    switch (number) {
        case 2:
            return "check the path";
        case 3:
            return "the directory does not exist: create it or choose another path";
        case 4:
            return "close other programs' files or raise the limit of open files";
        case 5:
            return "check that you may write the file and its directory";
        case 8:
            return "free some memory and try again";
        case 19:
            return "the file system is read-only: choose a writable place";
        case 29:
            return "the device could not be written";
        case 30:
            return "the device could not be read";
        case 32:
            return "another process has the file open for writing: try again when it is done";
        case 33:
            return "another process holds a lock on the file: try again when it is done";
        case 95:
            return "try again";
        case 105:
            return "try again: the next caller repairs the mutex";
        case 112:
            return "free some space on the disk";
        case 123:
            return "check the file name";
        case 126:
            return "check the module path of the machine description";
        case 206:
            return "choose a shorter path";
        default:
            return nullptr;
    }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Turns a fixed-size character field into a string. The scan stops at size as well as at the first
// zero byte, so a field filled to its end is not read beyond it. A zeroed field gives an empty
// string, which HostFailure takes to mean that the path is not known.
std::string NameOf(const char* field, size_t size) {
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string NoMonitorData(const MessageContext& context) {
    std::string text = "no monitor database: \"monitor.dif\" was not found in " + DescribeSearch(context.places) +
                       ", or it holds no valid monitor. ";
    // Appending needs an existing database, so the general advice alone would not tell the user
    // why add-monitor cannot start one.
    if (context.operation == Operation::AddMonitor) {
        text += "A monitor can only be added to a machine that has a monitor database. ";
    }
    text +=
        "Put a \"monitor.dif\" into one of those directories, or point DPATH at the directory that holds "
        "one (krld check FILE shows the syntax errors of a file).";
    return text;
}

std::string NoConfig(const MessageContext& context) {
    // Must come first: when storing, this result means there is no directory to write into, so the
    // texts below about choosing a monitor would send the user back to the command that just
    // failed.
    if (context.operation == Operation::StoreConfig) {
        return "the configuration was not written: \"video.cfg\" goes into the directory of \"monitor.dif\", and "
               "no \"monitor.dif\" was found in " +
               DescribeSearch(context.places) + ". Put a \"monitor.dif\" into one of those directories first.";
    }
    std::string text =
        "no configuration: no \"video.cfg\" naming a monitor was found in " + DescribeSearch(context.places) + ". ";
    // With no database there is no monitor to choose, so this branch returns before the `krld
    // set-monitor` suggestion is added.
    if (context.noDatabase) {
        return text +
               "A monitor can be chosen once the machine has a monitor database: first put a \"monitor.dif\" "
               "into one of those directories.";
    }
    return text +
           "Choose a monitor with `krld set-monitor NAME|INDEX` (see `krld monitors`); it writes \"video.cfg\" "
           "beside \"monitor.dif\".";
}

// The same number has a different cause for each operation, so the text is chosen by
// context.operation. An operation without its own case gets only the general sentence.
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

// Builds "WHAT failed: NAME (host error N); ADVICE." from the operation, the number's name and its
// advice. For example, result 5 named "access denied" while storing to /m/video.cfg gives: storing
// the configuration in "/m/video.cfg" failed: access denied (host error 5); check that you may
// write the file and its directory.
std::string HostFailure(uint32_t result, const MessageContext& context) {
    const std::string name = HostErrorName(result);
    const char* advice = AdviceFor(result);
    // The library asks the service only when the system has loaded it.
    if (context.operation == Operation::RefreshRun && (result == 2 || result == 3)) {
        // Replaces the general advice for 2 and 3, which speaks of a path although the user gave
        // none to this command. Other numbers keep the advice from AdviceFor.
        advice =
            "the DOS command interpreter (\\QEZ\\BRUNK\\COMMAND.COM on the boot drive) or the refresh tool "
            "(\\QEZ\\KELF.EXE) is neither there nor along PATH";
    }
    // The files as the library has them (QueryDataPaths), so that the
    // message says which file the failed operation was about.
    const std::string configFile = NameOf(context.paths.ConfigFilePath, sizeof context.paths.ConfigFilePath);
    const std::string monitorDif = NameOf(context.paths.MonitorDifPath, sizeof context.paths.MonitorDifPath);
    std::string what;
    // There is no default, and each Operation has its case here. A new enumerator needs one too,
    // or the message would begin with " failed:" and name no operation.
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
        case Operation::ScreenLists:
            what = "building the Screen page's lists";
            break;
        case Operation::RefreshCheck:
            // It reads the library's tables under ConfigMutex and asks no
            // service, so a host error is the mutex's.
            what = "reading the monitor and the adapter's modes (ExplainAdapterRefresh)";
            break;
        case Operation::RefreshRun:
            what = "checking the adapter data and running the refresh tool (CheckAdapterRefresh)";
            break;
    }
    // The number is printed even when a name is known, so the user can look it up; without a name
    // the text reads "host error (host error N)".
    std::string text =
        what + " failed: " + (name.empty() ? "host error" : name) + " (host error " + std::to_string(result) + ")";
    if (advice) text += std::string("; ") + advice;
    text += ".";
    // A failed append cuts the file back to what it was.
    if (context.operation == Operation::AddMonitor) text += " The file is left as it was.";
    return text;
}

}  // namespace

// Gives the short name without advice or context. Zero and the library's own results are settled
// first, so only other numbers reach the host's names.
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
    const std::string name = HostErrorName(result);
    return name.empty() ? "host error " + std::to_string(result) : name;
}

// Keeps only the pointer, so the library must stay loaded for as long as messages are made.
// Passing null returns to messages with bare numbers.
void UseErrorNames(ErrorNameFn queryErrorName) { errorNames = queryErrorName; }

bool IsMutexError(uint32_t result) { return result == 103 || result == 105 || result == 288; }

// Returns a phrase without a final period, for use inside a sentence. With dpath /a and /b, origin
// "the environment" and current directory /c it gives: the directories of DPATH ("/a", "/b", from
// the environment) and the current directory ("/c").
std::string DescribeSearch(const SearchPlaces& places) {
    std::string text;
    if (places.dpath.empty()) {
        // With no directories, the origin stands alone in the brackets as the explanation, without
        // "from".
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

// Sends each library result to its own writer and every other number to HostFailure. That includes
// 0, which would be worded as a failure, so call this only with an error.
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
