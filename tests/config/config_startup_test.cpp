// Start-up as the configuration sees it: where "video.cfg" is taken to be
// when neither it nor "monitor.dif" exists, and a missing resource module
// refusing the load after the database and the adapter query have run.
#include <cstring>

#include "config/config_file.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

// Without "monitor.dif" the path cannot be derived and is plain "video.cfg",
// in the current directory. Only a reconciliation that writes the file there
// (adapter modes known, so the configured modes are built) makes the second
// search find it.
TEST(ConfigStartUp, WithoutMonitorDifAndVideoCfgThePathIsPlainVideoCfg) {
    struct Case {
        bool adapterData;
        bool written;
        const char* why;
    };
    const Case cases[] = {
        {false, false, "no adapter modes: nothing is built, nothing written, nothing found"},
        {true, true, "adapter modes: the built modes are written to the current directory and found there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MachineFiles files;
        files.monitorDif.reset();
        if (!c.adapterData) files.kelfData.reset();
        ConfigMachine machine(files);
        machine.Attach();
        const SharedData& shared = Shared();
        EXPECT_EQ(shared.MonitorCount, 0u);
        EXPECT_FALSE(machine.VideoCfg()) << "nothing goes to the DPATH directory";
        const std::string inCurrent = machine.machine().cwd() + "/video.cfg";
        if (c.written) {
            EXPECT_STREQ(shared.ConfigFilePath, inCurrent.c_str());
            EXPECT_NE(shared.CurrentConfig.Flags & CFG_FILE_FOUND, 0u);
            EXPECT_EQ(ConfiguredModes().size(), 4u);
            EXPECT_TRUE(
                SameBytes(krldtest::ReadFile(inCurrent).value_or(""), ComposeConfigText(&shared.CurrentConfig)));
        } else {
            EXPECT_STREQ(shared.ConfigFilePath, "video.cfg");
            EXPECT_EQ(shared.CurrentConfig.Flags & CFG_FILE_FOUND, 0u);
            EXPECT_FALSE(krldtest::FileExists(inCurrent));
        }
        EXPECT_EQ(shared.CurrentConfig.Flags & CFG_PRESENT, 0u);
    }
}

// A module directory with the adapter-mode service and without the resource
// module.
class ModulesWithoutResources {
public:
    ModulesWithoutResources() {
        const std::optional<std::string> service = krldtest::ReadFile(krldtest::ModuleDirectory() + "/NEVRALUX.so");
        EXPECT_TRUE(service.has_value());
        krldtest::WriteFile(dir_ / "NEVRALUX.so", service.value_or(""));
    }
    const std::string& path() const { return dir_.path(); }

private:
    krldtest::TempDir dir_;
};

std::string WithModulePath(std::string hostToml, const std::string& modulePath) {
    const std::string usual = krldtest::ModuleDirectory();
    const size_t at = hostToml.find(usual);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) hostToml.replace(at, usual.size(), modulePath);
    return hostToml;
}

// The resource module is loaded after the monitor database and the adapter
// query; its absence refuses the load all the same, and the configuration
// is not read. Host calls are counted to show the earlier steps ran: the
// database's files are read and the service's module is loaded.
TEST(ConfigStartUp, AMissingResourceModuleRefusesTheLoadAfterTheDatabaseAndTheAdapterQuery) {
    ModulesWithoutResources modules;
    struct Run {
        bool nevraluxLoaded;
        uint32_t result;
        uint32_t moduleCalls;
        uint32_t fileCalls;
    };
    Run runs[] = {{false, 0, 0, 0}, {true, 0, 0, 0}};
    for (Run& run : runs) {
        krldtest::TestMachine machine(WithModulePath(HostToml(run.nevraluxLoaded), modules.path()));
        machine.Write("cfg/kelfdata.nlx", KelfData(ADAPTER_NAME, StandardModes()));
        // A syntax error in the database leaves its error log: proof that it was parsed.
        machine.Write("cfg/monitor.dif", StandardMonitorDif() + "[Monitor]\r\nOEMString\r\n");
        machine.Write("cfg/video.cfg", "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n");
        host::FaultSet({host::Role::Any, 1000000, host::FaultMode::Once, host::ERROR_GEN_FAILURE});  // counts only
        run.result = machine.Attach();
        run.moduleCalls = host::FaultCallCount(host::Role::Modules);
        run.fileCalls = host::FaultCallCount(host::Role::Files);
        host::FaultClear();

        EXPECT_EQ(run.result, host::ERROR_MOD_NOT_FOUND);
        EXPECT_TRUE(krldtest::FileExists(machine.cfg() + "/monitor.err")) << "the database was parsed";
        EXPECT_TRUE(
            SameBytes(machine.Read("cfg/video.cfg").value_or(""), "[Adapter]\r\nOEMString = \"Old Adapter 2\"\r\n"))
            << "the configuration was neither read nor reconciled";
        EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/video.err"));
        EXPECT_GT(run.fileCalls, 0u);
    }
    // With the service loaded in the system, the query loads its module and
    // looks up its entry before the resource module is tried.
    EXPECT_GE(runs[1].moduleCalls, runs[0].moduleCalls + 2);
}

}  // namespace
}  // namespace configtest
