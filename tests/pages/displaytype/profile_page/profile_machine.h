// A machine for the profile page's tests: a display driver that is not the
// basic one, the recording profile service (recording_ravqprof.cpp) first
// on the module path with its knobs, and, when asked, a monitor database
// and the adapter-mode service; the page opened as the settings notebook
// opens it (QueryDisplayTypePageData, then the dialog it names with the
// procedure it names) through the page harness.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace profiletest {

struct ProfileMachineSetup {
    uint32_t minor = 40;           // 40: NewerHost; 30: the older host
    std::string knobs;             // ravqprof_knobs.txt
    bool monitorDatabase = false;  // the standard "monitor.dif" in cfg/
    bool adapterData = false;      // NEVRALUX loaded, with the standard "kelfdata.nlx"
    bool nevraluxLoaded = false;   // NEVRALUX loaded, even without its data
    bool basicDisplay = false;     // the driver offers 640 x 480 in 16 colours only
    // The module path, before the build's module directory; empty: the
    // recording service's directory.
    std::vector<std::string> modulePath;
};

// The directory of the recording service's RAVQPROF.so.
std::string RecordingServiceDirectory();

class ProfileMachine {
public:
    explicit ProfileMachine(const ProfileMachineSetup& setup = ProfileMachineSetup());
    krldtest::TestMachine& machine() { return machine_; }
    void SetKnobs(const std::string& knobs) const;
    // The service's calls since the machine was made, or since ForgetCalls,
    // each buffer argument named after the ProfilePage field it is ("@?"
    // for any other address).
    std::vector<std::string> Calls() const;
    // Only the calls whose line begins with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    void ForgetCalls() const;

private:
    krldtest::TestMachine machine_;
};

// What QueryDisplayTypePageData gave.
using krldtest::PageData;
PageData AskPageData();

// The query and the dialog as the notebook does it, then waits until the
// worker has filled the page. False when no page came.
bool OpenProfilePage(krldtest::PageHarness& page);
// Destroys the page and waits until this process no longer holds the
// service. False when it still does after the wait.
bool CloseProfilePage(krldtest::PageHarness& page);
// Whether RAVQPROF is loaded in this process.
bool ServiceLoaded();

}  // namespace profiletest
