// Want of memory while the profile page is made: each allocation of the
// page's initialisation on its thread, in turn, is made to throw
// std::bad_alloc (this program's own operator new, armed on that thread
// only). A page whose initialisation ran gives its reference to the service
// back by the time it is destroyed, whatever failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/display_type.h"
#include "pages/displaytype/profile_page_internal.h"
#include "tests/pages/displaytype/profile_page/profile_machine.h"
#include "tests/support/failing_allocation.h"

namespace profiletest {
namespace {

constexpr uint32_t SWEEP_LIMIT = 3000;
bool initialised = false;
uint32_t armAt = 0;
bool reached = false;

// Arms the failure for the initialisation only.
KrldResult SeenProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message != KRLD_MSG_INIT_DIALOG) return RAVQ_DisplayTypeDlgProc(window, message, first, second);
    initialised = true;
    krldtest::FailAllocation(armAt);
    const KrldResult result = RAVQ_DisplayTypeDlgProc(window, message, first, second);
    reached = krldtest::AllocationFailureReached();
    return result;
}

TEST(ProfilePageMemory, APageWhoseCreationFailsAnAllocationGivesItsReferenceBack) {
    krldtest::ScopedEnv answers("KORALIND_ANSWERS", std::nullopt);
    ProfileMachineSetup setup;
    setup.knobs = "display 1|M-A|Alder 15\ndisplay 2|M-B|Birch 17\nmodel M-A|Alder 15\nmodel M-B|Birch 17\n";
    ProfileMachine machine(setup);
    uint32_t allocation = 1;
    uint32_t initialisedAndFailed = 0;  // initialisations where an allocation failed
    for (; allocation < SWEEP_LIMIT; ++allocation) {
        SCOPED_TRACE(allocation);
        ASSERT_EQ(AskPageData().result, 1u);
        krldtest::PageHarness page;
        initialised = false;
        reached = false;
        armAt = allocation;
        const bool loaded = page.Load(3100, SeenProcedure);
        if (loaded) {
            (void)page.PumpUntil([&] { return !displaytype::ProfileWorkerRunning(page.dialog()); });
            page.Destroy();
        }
        ASSERT_TRUE(initialised);
        EXPECT_TRUE(page.PumpUntil([] { return !ServiceLoaded(); })) << "the page kept its reference";
        EXPECT_EQ(Shared().ProfilePage.ProfilePageBusy, 0u);
        if (!reached) break;
        ++initialisedAndFailed;
    }
    EXPECT_LT(allocation, SWEEP_LIMIT) << "the sweep never reached a creation without a failure";
    EXPECT_GT(initialisedAndFailed, 0u);
}

}  // namespace
}  // namespace profiletest
