// The fault sweep of the Screen page's initialisation: the page opened as
// the notebook opens it with call 1, 2, 3 ... of each host role failing in
// turn, until a run meets no fault. Every run ends as the failing step
// says (the dialog ended with 1 holding nothing, or the page up, perhaps
// with a control left empty), and its destruction gives back everything:
// the page's claim, its buffers and the capability buffers, with
// ConfigMutex free for another thread.
#include <gtest/gtest.h>

#include <string>

#include "core/host/faults.h"
#include "core/shared_data.h"
#include "pages/screen/screen_buffers.h"
#include "tests/pages/screen/screen_page_machine.h"

namespace screentest {
namespace {

using krldtest::PageHarness;

const uint32_t FLAG_ON = 1;
constexpr uint32_t SWEEP_LIMIT = 400;

// How a run ended.
enum class Outcome { Up, Basic, EndedHoldingNothing, EndedButUp };

const char* Name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Up:
            return "the page up";
        case Outcome::Basic:
            return "the basic page up";
        case Outcome::EndedHoldingNothing:
            return "ended with 1, holding nothing";
        case Outcome::EndedButUp:
            return "ended with 1, the page still set up behind it";
    }
    return "?";
}

// The outcome the failure table gives a failing call, where it names one:
// the driver's name and header (the probe: a basic display), its list, the
// page's two buffers, and strings 1 and 3: the page goes on without a
// string, so without string 1 no item has a text and no current or default
// resolution is found, which ends it holding nothing.
std::optional<Outcome> Named(host::Role role, uint32_t call) {
    if (role == host::Role::DisplayDriver && call <= 2) return Outcome::Basic;
    if (role == host::Role::DisplayDriver && call == 3) return Outcome::EndedHoldingNothing;
    if (role == host::Role::PrivateMemory && call <= 2) return Outcome::EndedHoldingNothing;
    if (role == host::Role::WindowSystem || role == host::Role::Strings) {
        if (call == 1) return Outcome::EndedHoldingNothing;
        if (call == 2) return Outcome::EndedButUp;
    }
    return std::nullopt;
}

PageMachineSetup SweepSetup() {
    PageMachineSetup setup;
    setup.minor = 30;  // the palette functions too
    setup.paletteAware = 1;
    setup.extraToml =
        "\n[[display.capabilities]]\nname = \"Hardware pointer\"\ntype = \"onoff\"\ncurrent = true\ndefault = true\n"
        "\n[[display.capabilities]]\nname = \"Refresh\"\ntype = \"number\"\nchoices = [60, 70]\ncurrent = 70\n";
    return setup;
}

TEST(ScreenPageFaultSweep, EveryFailingCallOfTheInitialisationEndsAsItsStepSays) {
    krldtest::ScopedEnv answers{"KORALIND_ANSWERS", std::nullopt};
    uint32_t runs = 0;
    for (uint32_t r = 0; r < host::ROLE_COUNT; ++r) {
        const auto role = static_cast<host::Role>(r);
        for (uint32_t call = 1; call <= SWEEP_LIMIT; ++call) {
            SCOPED_TRACE(std::string(host::RoleName(role)) + " call " + std::to_string(call));
            PageMachine machine(SweepSetup());
            PageHarness page;
            const PageData data = AskPageData(&FLAG_ON);
            ASSERT_EQ(data.result, 1u);
            host::FaultSet({role, call, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
            const bool loaded = page.Load(data.dialogId, ScreenDlgProc);
            const bool struck = host::FaultStruck();
            host::FaultClear();
            ASSERT_TRUE(loaded);
            const std::optional<uint32_t> ended = EndedWith(page);
            const bool holds = Shared().ScreenPageWindow == page.dialog();
            Outcome outcome = Outcome::Up;
            if (ended) {
                EXPECT_EQ(*ended, 1u);
                outcome = holds ? Outcome::EndedButUp : Outcome::EndedHoldingNothing;
            } else if (Shared().ScreenPage.basicModeOnly) {
                outcome = Outcome::Basic;
            }
            if (const std::optional<Outcome> named = Named(role, call)) {
                EXPECT_EQ(Name(outcome), std::string(Name(*named)));
            }
            switch (outcome) {
                case Outcome::EndedHoldingNothing:
                    EXPECT_EQ(Shared().ScreenPageWindow, 0u);
                    EXPECT_EQ(Shared().ScreenPageOwner, -1);
                    EXPECT_EQ(ScreenBuffers().resolutions, nullptr);
                    EXPECT_EQ(ScreenBuffers().listToRecord, nullptr);
                    break;
                case Outcome::Up:
                case Outcome::Basic:
                case Outcome::EndedButUp:
                    EXPECT_TRUE(holds);
                    EXPECT_EQ(Shared().ScreenPage.ready, 1u);
                    break;
            }
            page.Destroy();
            EXPECT_EQ(Shared().ScreenPageWindow, 0u);
            EXPECT_EQ(Shared().ScreenPageOwner, -1);
            EXPECT_EQ(ScreenBuffers().resolutions, nullptr);
            EXPECT_EQ(ScreenBuffers().listToRecord, nullptr);
            EXPECT_EQ(ScreenBuffers().capabilities, nullptr);
            EXPECT_EQ(Shared().ScreenPage.capabilityCount, 0u);
            EXPECT_TRUE(configtest::MutexFreeForAnotherThread());
            ++runs;
            if (!struck) {
                // Past the initialisation's last call of this role: the
                // undisturbed page.
                EXPECT_EQ(outcome, Outcome::Up);
                EXPECT_EQ(page.Items(1002).size(), 0u);  // destroyed
                break;
            }
        }
    }
    EXPECT_GT(runs, host::ROLE_COUNT);
}

}  // namespace
}  // namespace screentest
