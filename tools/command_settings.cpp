// krld settings: the display settings notebook with both pages, for a person
// at a terminal (tools/settings/).
#include <iostream>

#include "commands.h"
#include "settings/app.h"

namespace krld {

int RunSettings(const Session& session) {
    if (session.json) return ReportFailure(session, "settings is for a person at a terminal: it has no JSON form");
    settings::AppLibrary library;
    library.windowSystem = session.api.QueryWindowSystem();
    library.notebook = session.api.pages;
    library.SetScreenHook = session.api.SetScreenHook;
    std::string error;
    if (!settings::RunSettingsNotebook(library, &error)) return ReportFailure(session, error);
    std::cout << "krld settings: closed; `krld status` shows the configuration.\n";
    return std::cout.flush() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace krld
