// The commands of krld, one function each; every one returns the exit
// status. The command line (main.cpp) has already checked the arguments'
// forms and loaded the library.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace krld {

int RunStatus(const Session& session);
int RunMonitors(const Session& session);
int RunMonitor(const Session& session, const std::string& which);
int RunConfig(const Session& session);
int RunSetMonitor(const Session& session, const std::string& which);
// modes: at most ten, already read from their short forms; file empty: the
// machine's "private.dif".
int RunAddMonitor(const Session& session, const std::string& name, const std::vector<MonitorMode>& modes,
                  const std::string& file);
int RunMode(const Session& session, bool qez);
int RunSetMode(const Session& session, const AdapterModeInfo& wanted);
// The user profile's entries, through the window system's table.
int RunProfile(const Session& session);
// The Screen page's lists as the page would build them now; with explain,
// why each of the driver's resolutions is listed or not.
int RunScreen(const Session& session, bool explain);
// The display driver's capabilities (QueryCapabilities), and one applied
// by escape 40012 (ApplyCapability) and read back.
int RunCaps(const Session& session);
int RunCapsSet(const Session& session, const std::string& name, const std::string& value);
// Whether the adapter data covers a monitor of the database, as
// CheckAdapterRefresh decides (ExplainAdapterRefresh); with run, the check
// itself runs the refresh tool when a refresh is needed.
int RunRefreshCheck(const Session& session, const std::string& which, bool run);
// The settings notebook with the library's pages, on the terminal, until a
// person closes it.
int RunSettings(const Session& session);

// The checker runs in a scratch machine of its own (PrepareCheckMachine);
// files are as the user gave them, absolute beside them.
struct CheckedFile {
    std::string given;     // for the messages
    std::string absolute;  // resolved before the scratch directory was entered
};
// forcedKind: KRLD_CHECK_DIF or KRLD_CHECK_CONFIG, or -1 to go by each
// file's name (a name ending in ".cfg", "video.cfg" among them, is a
// configuration file; any other a DIF file).
int RunCheck(const Session& session, const CheckMachine& machine, const std::vector<CheckedFile>& files,
             int forcedKind);
uint32_t CheckKindFor(const std::string& path);

}  // namespace krld
