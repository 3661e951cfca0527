// krld: the command line for people and scripts over the library's exported
// functions. The options are read first; only then is the machine chosen
// (environment, sample machine or the checker's scratch machine) and the
// library loaded, which attaches this process to that machine.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "mode_text.h"

namespace {

using namespace krld;

constexpr const char* FOOTER = R"(Without a command, krld runs `status`. Every command takes --json.
`krld help [COMMAND]` is the same as `krld [COMMAND] --help`.

Machine: --machine and --host are the same as KORALIND_MACHINE and
KORALIND_HOST. With neither (and neither variable set), the krld of a build
tree uses the bundled sample machine, a copy of sample/ in the build
directory. KORALIND_LIBRARY names the library file to load.

Exit status: 0 done; 1 the command failed (or `check` found syntax errors);
2 the command line is wrong; 70 the library refused to attach the process.
Documentation: docs/krld.md.)";

// krld's own part of the monitor-name rule, checked before anything is
// loaded: a name, one that fits the record, and one that prints on one line
// of krld's listings (no control character). Whether the library can write
// it (no double quote) is the library's rule, asked once it is loaded
// (CheckMonitorName). Byte 255 is kept like any other byte.
constexpr const char* MONITOR_NAME_CHARACTERS = "a monitor name cannot hold a double quote or a control character";

bool CheckMonitorName(const std::string& name, std::string* error) {
    if (name.empty())
        *error = "the monitor needs a name";
    else if (name.size() >= KRLD_MONITOR_NAME_SIZE)
        *error = "a monitor name has at most 127 characters";
    else {
        for (unsigned char c : name) {
            if (c < 32) {
                *error = MONITOR_NAME_CHARACTERS;
                break;
            }
        }
    }
    return error->empty();
}

// Each command's help lists the options of the program that it takes too.
constexpr const char* COMMAND_FOOTER = R"(Global options, before or after the command:
  --json                      Print one JSON document on standard output (shapes: docs/krld.md)
  --machine NAME              The machine to attach to (KORALIND_MACHINE)
  --host FILE                 The machine description file (KORALIND_HOST)

Exit status: 0 done; 1 the command failed (or `check` found syntax errors);
2 the command line is wrong; 70 the library refused to attach the process.
Documentation: docs/krld.md.)";

// The program's options that take a value, which the look for the command
// word must step over.
bool TakesValue(const std::string& argument) { return argument == "--machine" || argument == "--host"; }

// `krld help` is `krld --help`, and `krld help COMMAND` is `krld COMMAND
// --help`: the word "help" where the command stands becomes the flag.
std::vector<std::string> RewriteHelpCommand(std::vector<std::string> arguments,
                                            const std::vector<std::string>& commands) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (TakesValue(arguments[i])) {
            ++i;
            continue;
        }
        if (!arguments[i].empty() && arguments[i][0] == '-') continue;
        if (arguments[i] != "help") break;
        const bool named =
            i + 1 < arguments.size() && std::find(commands.begin(), commands.end(), arguments[i + 1]) != commands.end();
        if (named) {
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, "--help");
        } else {
            arguments[i] = "--help";
        }
        break;
    }
    return arguments;
}

// CLI11's words for arguments it did not expect, said in krld's terms: a
// word where the command stands is an unknown command.
std::string DescribeExtras(const CLI::App& app, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& commands) {
    // The first word that is neither an option nor an option's value stands
    // where the command belongs (CLI11 would take a command after it).
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (TakesValue(arguments[i])) {
            ++i;
            continue;
        }
        if (arguments[i].empty() || arguments[i][0] != '-') {
            if (std::find(commands.begin(), commands.end(), arguments[i]) != commands.end()) break;
            std::string list;
            for (const std::string& command : commands) list += (list.empty() ? "" : ", ") + command;
            return "unknown command '" + arguments[i] + "' (the commands: " + list + ")";
        }
    }
    std::vector<std::string> extras = app.remaining(true);
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (extras.empty()) return "unexpected arguments";
    const std::string& first = extras.front();
    // The command as given, a command's own command (`caps set`) included.
    std::string path;
    for (const CLI::App* sub = chosen.empty() ? nullptr : chosen[0]; sub != nullptr;) {
        path += " " + sub->get_name();
        const std::vector<CLI::App*> inner = sub->get_subcommands();
        sub = inner.empty() ? nullptr : inner[0];
    }
    const std::string where = path.empty() ? "" : " for `krld" + path + "`";
    if (!first.empty() && first[0] == '-') return "unknown option '" + first + "'" + where;
    return "unexpected argument '" + first + "'" + where;
}

int UsageError(const std::string& message) {
    std::cerr << "krld: " << message << "\nRun `krld --help` (or `krld COMMAND --help`) for usage.\n";
    return EXIT_USAGE;
}

// What the command line asks for, gathered before anything is loaded.
enum class Command {
    Status,
    Monitors,
    Monitor,
    Config,
    SetMonitor,
    AddMonitor,
    Mode,
    SetMode,
    Profile,
    Screen,
    Caps,
    CapsSet,
    RefreshCheck,
    Settings,
    Check,
    ResetSample
};

struct CommandLine {
    Command command = Command::Status;
    std::string machineName;
    std::string hostFile;
    bool json = false;
    std::string monitorWhich;  // monitor, set-monitor, refresh-check
    bool run = false;          // refresh-check
    std::string addName;       // add-monitor
    std::vector<std::string> addModes;
    std::string addFile;
    bool qez = false;            // mode
    bool explain = false;        // screen
    std::string setModeText;     // set-mode
    std::string capabilityName;  // caps set
    std::string capabilityValue;
    std::vector<std::string> checkFiles;
    std::string checkAs;
    // Read from their short forms (CheckArgumentForms).
    std::vector<MonitorMode> parsedModes;
    AdapterModeInfo wantedMode{};
};

// Reads the arguments into *line. -1 to go on, else the exit status (help,
// the version, a usage error).
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
    CLI::App app{"krld - show and change the display configuration of a koralind machine", "krld"};
    app.footer(FOOTER);
    app.set_version_flag("--version", KRLD_VERSION);
    app.require_subcommand(0, 1);
    app.add_option("--machine", line->machineName, "The machine to attach to (KORALIND_MACHINE)");
    app.add_option("--host", line->hostFile, "The machine description file (KORALIND_HOST)");
    app.add_flag("--json", line->json, "Print one JSON document on standard output (shapes: docs/krld.md)");

    std::vector<std::string> commandNames;
    std::vector<std::pair<CLI::App*, Command>> commands;
    auto command = [&app, &commandNames, &commands](const char* name, const char* description, Command which) {
        CLI::App* sub = app.add_subcommand(name, description);
        // Lets --json, --machine and --host follow the command as well.
        sub->fallthrough();
        sub->footer(COMMAND_FOOTER);
        commandNames.push_back(name);
        commands.emplace_back(sub, which);
        return sub;
    };
    command("status", "The adapter, monitor, modes, desktop mode, database and data files", Command::Status);
    command("monitors", "The monitor database, one monitor a line with its modes", Command::Monitors);
    CLI::App* monitor = command("monitor", "One monitor of the database in full", Command::Monitor);
    monitor->add_option("MONITOR", line->monitorWhich, "Its name or its index in `krld monitors`")->required();
    command("config", "The configured adapter and monitor (GetCurrentCfg)", Command::Config);
    CLI::App* setMonitor =
        command("set-monitor", "Make a monitor of the database the configured one", Command::SetMonitor);
    setMonitor->add_option("MONITOR", line->monitorWhich, "Its name or its index in `krld monitors`")->required();
    CLI::App* addMonitor =
        command("add-monitor", "Append a monitor to \"private.dif\" (or --file)", Command::AddMonitor);
    addMonitor->add_option("NAME", line->addName, "The monitor's name (at most 127 characters)")->required();
    addMonitor
        ->add_option("--mode", line->addModes,
                     "A mode, WxH@V[/H][,VPOL,HPOL]: V the vertical refresh in Hz (1-254), H the horizontal in kHz "
                     "(1-254), VPOL and HPOL + or -; one to ten")
        ->required();
    addMonitor->add_option("--file", line->addFile,
                           "The DIF file to append to (default: the machine's \"private.dif\")");
    CLI::App* mode = command("mode", "The current desktop mode (GetCurrentDesktopMode)", Command::Mode);
    mode->add_flag("--qez", line->qez, "Ask GetCurrentQEZDesktopMode instead");
    CLI::App* setMode =
        command("set-mode", "Make a mode the current desktop mode (SetCurrentDesktopMode)", Command::SetMode);
    setMode->add_option("MODE", line->setModeText, "WxHxCOLORS[@HZ], e.g. 1024x768x256@70")->required();
    command("profile", "The user profile's entries: application, key and bytes", Command::Profile);
    CLI::App* screen =
        command("screen", "The Screen page's resolution and refresh lists as the page builds them", Command::Screen);
    screen->add_flag("--explain", line->explain,
                     "Say why each of the driver's resolutions is listed or left out, and why the refresh rate is "
                     "preselected");
    CLI::App* caps =
        command("caps", "The display driver's capabilities: choices, current and default values", Command::Caps);
    CLI::App* capsSet = caps->add_subcommand("set", "Apply a value to one capability (escape 40012) and read it back");
    capsSet->fallthrough();
    capsSet->footer(COMMAND_FOOTER);
    capsSet->add_option("NAME", line->capabilityName, "The capability's name, exactly as `krld caps` shows it")
        ->required();
    capsSet
        ->add_option("VALUE", line->capabilityValue,
                     "on, off, 1 or 0 for an on/off capability; a number or a text among its choices otherwise")
        ->required();
    commands.emplace_back(capsSet, Command::CapsSet);
    CLI::App* refreshCheck =
        command("refresh-check", "Whether the adapter data covers a monitor, and which mode needs a refresh and why",
                Command::RefreshCheck);
    refreshCheck->add_option("MONITOR", line->monitorWhich, "Its name or its index in `krld monitors`")->required();
    refreshCheck->add_flag("--run", line->run,
                           "Run the adapter-data refresh tool through CheckAdapterRefresh when a refresh is needed");
    command("settings",
            "The display settings notebook (Screen, Display type) for a person at the terminal; F10 closes it",
            Command::Settings);
    CLI::App* check = command("check", "Check DIF files and \"video.cfg\" files for syntax errors", Command::Check);
    check->add_option("FILE", line->checkFiles, "Files named *.cfg are checked as \"video.cfg\", others as DIF")
        ->required();
    check->add_option("--as", line->checkAs, "Check every file as this kind")->check(CLI::IsMember({"dif", "config"}));
    command("reset-sample", "Copy the bundled sample machine afresh into the build", Command::ResetSample);

    // CLI11 takes the arguments last first.
    std::vector<std::string> arguments = RewriteHelpCommand(std::vector<std::string>(argv, argv + argc), commandNames);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ExtrasError&) {
        return UsageError(DescribeExtras(app, arguments, commandNames));
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    for (const auto& [sub, which] : commands) {
        if (*sub) line->command = which;
    }
    return -1;
}

// Argument forms are checked before anything is loaded, so that such a usage
// error touches no machine. The one rule that belongs to the library (a
// monitor name the DIF text can carry) is asked of it once it is loaded.
// -1 to go on, else the exit status.
int CheckArgumentForms(CommandLine* line) {
    std::string error;
    if (line->command == Command::AddMonitor) {
        if (!CheckMonitorName(line->addName, &error)) return UsageError(error);
        if (line->addModes.size() > KRLD_MONITOR_MODES) return UsageError("a monitor has at most ten modes");
        for (const std::string& text : line->addModes) {
            MonitorMode parsed{};
            if (!ParseMonitorMode(text, &parsed, &error)) return UsageError(error);
            line->parsedModes.push_back(parsed);
        }
    }
    if (line->command == Command::SetMode && !ParseDesktopMode(line->setModeText, &line->wantedMode, &error)) {
        return UsageError(error);
    }
    return -1;
}

int RunResetSample(const Session& session) {
    std::string error;
    if (!ResetSampleMachine(&error)) return ReportFailure(session, error);
    const std::string where = SampleMachineDirectory().string();
    if (session.json)
        PrintJson({{"sampleMachine", where}});
    else
        std::cout << "The sample machine was copied afresh into " << where << ".\n";
    return EXIT_OK;
}

// Loads the library after the options have chosen the machine; the error
// names come from it from then on.
bool Load(Session* session, std::string* error) {
    if (!LoadKoralind(&session->api, error)) return false;
    UseErrorNames(session->api.QueryErrorName);
    return true;
}

int RunCheckCommand(Session& session, const CommandLine& line) {
    std::vector<CheckedFile> files;
    for (const std::string& given : line.checkFiles) {
        std::error_code failure;
        files.push_back({given, std::filesystem::absolute(given, failure).lexically_normal().string()});
    }
    std::string error;
    CheckMachine scratch;
    if (!PrepareCheckMachine(&scratch, &error)) return ReportFailure(session, error);
    if (!Load(&session, &error)) {
        RemoveCheckMachine(scratch);
        return ReportFailure(session, error);
    }
    const int kind = line.checkAs.empty() ? -1 : line.checkAs == "config" ? KRLD_CHECK_CONFIG : KRLD_CHECK_DIF;
    const int result = RunCheck(session, scratch, files, kind);
    RemoveCheckMachine(scratch);
    return result;
}

// The commands on the chosen machine.
int RunOnMachine(Session& session, const CommandLine& line) {
    std::string error;
    if (!ChooseMachine(line.machineName, line.hostFile, &session.machine, &error)) return ReportFailure(session, error);
    if (!Load(&session, &error)) return ReportFailure(session, error);
    AskLibrary(session.api, &session.machine);
    if (!session.machine.descriptionProblem.empty()) {
        std::cerr << "krld: the machine description is faulty (" << session.machine.descriptionProblem
                  << "); the built-in defaults apply\n";
    }
    session.places = FindSearchPlaces(session.api, session.machine);

    switch (line.command) {
        case Command::Monitors:
            return RunMonitors(session);
        case Command::Monitor:
            return RunMonitor(session, line.monitorWhich);
        case Command::Config:
            return RunConfig(session);
        case Command::SetMonitor:
            return RunSetMonitor(session, line.monitorWhich);
        case Command::AddMonitor:
            // The library's part of the name rule; it writes nothing.
            if (session.api.CheckMonitorName(line.addName.c_str()) != 0) return UsageError(MONITOR_NAME_CHARACTERS);
            return RunAddMonitor(session, line.addName, line.parsedModes, line.addFile);
        case Command::Mode:
            return RunMode(session, line.qez);
        case Command::SetMode:
            return RunSetMode(session, line.wantedMode);
        case Command::Profile:
            return RunProfile(session);
        case Command::Screen:
            return RunScreen(session, line.explain);
        case Command::Caps:
            return RunCaps(session);
        case Command::CapsSet:
            return RunCapsSet(session, line.capabilityName, line.capabilityValue);
        case Command::RefreshCheck:
            return RunRefreshCheck(session, line.monitorWhich, line.run);
        case Command::Settings:
            return RunSettings(session);
        default:
            return RunStatus(session);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (int done = ParseCommandLine(argc, argv, &line); done >= 0) return done;
    if (int done = CheckArgumentForms(&line); done >= 0) return done;
    Session session;
    session.json = line.json;
    if (line.command == Command::ResetSample) return RunResetSample(session);
    if (line.command == Command::Check) return RunCheckCommand(session, line);
    return RunOnMachine(session, line);
}
