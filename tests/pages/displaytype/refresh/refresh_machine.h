// A small machine for the adapter-data refresh's tests: the adapter-mode
// service with its data, a display driver (the screen the dialogs are
// centred on), a monitor database of the test's monitors and a "video.cfg"
// naming the first of them, written as real files; a boot drive mapped to a
// directory of the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "koralind.h"
#include "tests/config/config_fixture.h"
#include "tests/support/test_support.h"

namespace refreshtest {

struct ModeText {
    uint16_t width;
    uint16_t height;
    uint8_t vertical;
    uint8_t horizontal = 31;
};
struct MonitorText {
    std::string name;
    std::vector<ModeText> modes;  // in MonitorTable's order
};

struct RefreshSetup {
    char bootDrive = 'C';
    std::string adapterName = configtest::ADAPTER_NAME;
    std::vector<configtest::AdapterMode> adapterModes = configtest::StandardModes();
    std::vector<MonitorText> monitors;  // in MonitorTable's order; the first is the configured one
    bool videoCfg = true;
    // The interpreter and the tool where the run looks for them
    // (QEZ\BRUNK\COMMAND.COM and QEZ\KELF.EXE on the boot drive), as
    // images of the test's native program (ChildImage()).
    bool interpreterOnDrive = true;
    bool toolOnDrive = true;
    // A directory searched for modules before the build's (a KRLDMRI of
    // the test's own); empty: none.
    std::string moduleDirectory;
};

// A DOS program image naming the tests' native program, which appends its
// argv[0] and command line to the file REFRESH_CHILD_OUTPUT names.
std::string ChildImage();

// The DIF text that gives MonitorTable these monitors with these modes in
// this order. The parser puts each monitor and each mode in front of those
// read before it, so the text lists both the other way round.
std::string DifText(const std::vector<MonitorText>& monitors);

class RefreshMachine {
public:
    explicit RefreshMachine(const RefreshSetup& setup);
    krldtest::TestMachine& machine() { return machine_; }
    // The directory the boot drive stands for.
    std::string Drive() const { return machine_ / "drive"; }
    // The MonitorTable slot of a monitor of the setup.
    uint32_t Index(const std::string& name) const;

private:
    krldtest::TestMachine machine_;
};

}  // namespace refreshtest
