/*
 * Builds the simulated machine the profile page is tested on and reads back what the page did to
 * the profile service. The setup becomes a host description and data files, all written before the
 * machine is attached. The service's log is read from a file on each request, with raw buffer
 * addresses turned into field names of the shared page data. Opening a page asks the query first
 * and loads the dialog it names; closing waits for the service to go.
 */
#include "tests/pages/displaytype/profile_page/profile_machine.h"

#include <cstring>
#include <sstream>

#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/profile_page_internal.h"
#include "tests/config/config_fixture.h"

namespace profiletest {

namespace {

// The flags are cast so that they print as a number; a byte-sized type would otherwise be written
// as a character.
std::string ResolutionToml(const DriverResolution& r) {
    std::ostringstream text;
    text << "{ width = " << r.Width << ", height = " << r.Height << ", colors = " << r.Colors
         << ", flags = " << unsigned(r.Flags) << " }";
    return text.str();
}

std::string HostToml(const ProfileMachineSetup& setup) {
    std::ostringstream text;
    text << "[host]\nmajor = 20\nminor = " << setup.minor << "\nboot_drive = \"C\"\n";
    std::vector<std::string> path = setup.modulePath;
    // A setup with its own path replaces the recording service's directory. The build's module
    // directory is added last in either case, so a module found in an earlier directory is taken
    // before the build's.
    if (path.empty()) path.push_back(RecordingServiceDirectory());
    path.push_back(krldtest::ModuleDirectory());
    text << "\n[modules]\npath = [";
    for (size_t i = 0; i < path.size(); ++i) text << (i == 0 ? "\"" : ", \"") << path[i] << "\"";
    text << "]\n";
    if (setup.adapterData || setup.nevraluxLoaded) text << "loaded = [\"NEVRALUX\"]\n";
    std::vector<DriverResolution> resolutions = configtest::StandardDriver().resolutions;
    // The basic display is described by its single mode, 640 by 480 in 16 colours; the driver's
    // name stays the same.
    if (setup.basicDisplay) resolutions = {configtest::Resolution(640, 480, 16)};
    text << "\n[display]\ndriver = \"KRLDSIM\"\nresolutions = [";
    for (size_t i = 0; i < resolutions.size(); ++i) text << (i == 0 ? "" : ", ") << ResolutionToml(resolutions[i]);
    text << "]\n";
    return text.str();
}

// Names a buffer argument after the field of the profile page's data it is.
std::string FieldName(uintptr_t address) {
    const ProfilePageData& data = Shared().ProfilePage;
    const struct {
        const void* field;
        const char* name;
    } fields[] = {
        {data.InstallBlockA, "InstallBlockA"},
        {data.InstallBlockB, "InstallBlockB"},
        {data.ProfileContext, "ProfileContext"},
        {data.ProfileBlockA, "ProfileBlockA"},
        {data.ProfileBlockB, "ProfileBlockB"},
        {data.DisplaySelection, "DisplaySelection"},
        {&data.DisplayCount, "DisplayCount"},
        {data.DisplayNumbers, "DisplayNumbers"},
        {data.DisplayMonitorIds, "DisplayMonitorIds"},
        {data.DisplayMonitorNames, "DisplayMonitorNames"},
        {data.MonitorIds, "MonitorIds"},
        {data.MonitorNames, "MonitorNames"},
    };
    for (const auto& field : fields) {
        if (reinterpret_cast<uintptr_t>(field.field) == address) return field.name;
    }
    // An address matches only at the very start of a field. One inside a field gives this text
    // too, so a shifted pointer shows up in the expected calls.
    return "@?";
}

std::string Translate(const std::string& line) {
    std::istringstream in(line);
    std::string word, out;
    // Texts after the buffers may hold blanks: only words of the form
    // "@0x..." are addresses.
    size_t at = 0;
    // Copies the text up to each address, puts the field's name in its place and goes on from the
    // blank after it, which the next round copies. With several addresses in a line, each is
    // handled in turn.
    while (at < line.size()) {
        const size_t mark = line.find("@0x", at);
        if (mark == std::string::npos) {
            out += line.substr(at);
            break;
        }
        out += line.substr(at, mark - at);
        size_t end = line.find(' ', mark);
        if (end == std::string::npos) end = line.size();
        // The "@" is skipped and the "0x" kept, which a base 16 conversion accepts: "@0x1f20 " is
        // read as 0x1f20.
        out += FieldName(static_cast<uintptr_t>(std::stoull(line.substr(mark + 1, end - mark - 1), nullptr, 16)));
        at = end;
    }
    return out;
}

}  // namespace

std::string RecordingServiceDirectory() { return KRLDTEST_RECORDING_RAVQPROF_DIR; }

ProfileMachine::ProfileMachine(const ProfileMachineSetup& setup)
    : machine_(HostToml(setup), krldtest::TestMachine::Description::AsWritten) {
    // The knobs, the database and the adapter data must be in place before Attach, as tests look
    // at the monitor count directly after construction.
    SetKnobs(setup.knobs);
    if (setup.monitorDatabase) machine_.Write("cfg/monitor.dif", configtest::StandardMonitorDif());
    if (setup.adapterData)
        machine_.Write("cfg/kelfdata.nlx", configtest::KelfData(configtest::ADAPTER_NAME, configtest::StandardModes()));
    std::string message;
    EXPECT_EQ(machine_.Attach(&message), 0u) << message;
}

void ProfileMachine::SetKnobs(const std::string& knobs) const { machine_.Write("ravqprof_knobs.txt", knobs); }

std::vector<std::string> ProfileMachine::Calls() const {
    std::vector<std::string> lines;
    const std::optional<std::string> text = machine_.Read("ravqprof_calls.txt");
    // No log file means that the service has recorded nothing, which is an empty list and not an
    // error.
    if (!text) return lines;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(Translate(line));
    return lines;
}

std::vector<std::string> ProfileMachine::Calls(const std::string& prefix) const {
    std::vector<std::string> chosen;
    for (const std::string& line : Calls()) {
        // Matches at the start of the line only: "RAVQ_" keeps the data calls and drops "unload".
        if (line.compare(0, prefix.size(), prefix) == 0) chosen.push_back(line);
    }
    return chosen;
}

void ProfileMachine::ForgetCalls() const { machine_.Write("ravqprof_calls.txt", ""); }

PageData AskPageData() {
    PageData data;
    // Starts as "x", so a tab text the query left alone differs from one it set to empty.
    char tab[16] = "x";
    char procedure[32] = "";
    data.result = QueryDisplayTypePageData(&data.module, &data.dialogId, tab, sizeof tab, &data.helpPanel, procedure);
    data.tabText = std::string(tab, strnlen(tab, sizeof tab));
    data.procedure = std::string(procedure, strnlen(procedure, sizeof procedure));
    return data;
}

bool OpenProfilePage(krldtest::PageHarness& page) {
    const PageData data = AskPageData();
    // An answer that names the monitor-list form counts as a failure here as well, since the
    // dialog is loaded with the profile procedure.
    if (data.result != 1 || data.procedure != "RAVQ_DisplayTypeDlgProc") return false;
    if (!page.Load(data.dialogId, RAVQ_DisplayTypeDlgProc)) return false;
    // The worker is done once the page is no longer busy and the worker has
    // nothing left to do.
    const KrldWindow dialog = page.dialog();
    return page.PumpUntil(
        [&] { return Shared().ProfilePage.ProfilePageBusy == 0 && !displaytype::ProfileWorkerRunning(dialog); });
}

bool ServiceLoaded() {
    host::ModuleHandle handle = 0;
    return host::ModuleQueryLoaded("RAVQPROF", &handle) == host::NO_ERROR;
}

bool CloseProfilePage(krldtest::PageHarness& page) {
    // The service can outlast the window for a while, so its absence is waited for with messages
    // still being pumped, not checked once.
    page.Destroy();
    return page.PumpUntil([] { return !ServiceLoaded(); });
}

}  // namespace profiletest
