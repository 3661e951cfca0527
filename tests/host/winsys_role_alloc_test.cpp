// The window system calls the library through C function pointers, so no
// exception may leave a window-system operation: when memory runs out while
// an operation builds a string (a module's resource file, a help library's
// path), the operation gives its failure value. The test arms this
// program's own operator new to throw at the next allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "tests/host/machine_fixture.h"

namespace {

// Armed, the next allocation of the arming thread throws std::bad_alloc.
thread_local bool failNextAllocation = false;

}  // namespace

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace host::winsys;

// A resource module and a help library under a long directory name, so
// their paths do not fit a string's own room; the fake window system in a
// directory of its own.
const std::string MODULES = "modules-of-a-directory-whose-name-is-long-enough-to-allocate";

TEST(WinsysRoleAllocation, AnOperationThatRunsOutOfMemoryGivesItsFailureValue) {
    hosttest::DescribedMachine machine(std::string("[modules]\npath = [\"") + MODULES + "\", \"" +
                                       WINSYS_FAKE_MODULE_DIR + "\"]\n");
    machine.Write(MODULES + "/TESTRES.res", "[strings]\n1 = \"Hello\"\n");
    machine.Write(MODULES + "/HELPLIB.HLP", "[panels.\"1\"]\ntitle = \"t\"\ntext = \"x\"\n");
    ASSERT_NE(host::WindowSystemTable(), nullptr);
    host::ModuleHandle resources = 0;
    ASSERT_EQ(host::ModuleLoad("TESTRES", nullptr, 0, &resources), 0u);
    KrldHelpInit init{};
    init.size = sizeof init;
    init.helpLibrary = "HELPLIB.HLP";

    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t failure;
    };
    const Case cases[] = {
        {"LoadDialog", [&] { return int64_t{LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources, 1, nullptr)}; },
         0},
        {"DialogBox", [&] { return int64_t{DialogBox(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, resources, 1, nullptr)}; },
         KRLD_DIALOG_ERROR},
        {"CreateHelpInstance", [&] { return int64_t{CreateHelpInstance(KRLD_DESKTOP_ANCHOR, &init)}; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.call(), c.failure) << "the fake answers when memory is there";
        int64_t result = -1;
        bool thrown = false;
        failNextAllocation = true;
        try {
            result = c.call();
        } catch (...) {
            thrown = true;
        }
        const bool allocated = !failNextAllocation;
        failNextAllocation = false;
        EXPECT_TRUE(allocated) << "the operation allocates";
        EXPECT_FALSE(thrown);
        EXPECT_EQ(result, c.failure);
    }
    init.errorCode = 0;
    failNextAllocation = true;
    EXPECT_EQ(CreateHelpInstance(KRLD_DESKTOP_ANCHOR, &init), 0u);
    failNextAllocation = false;
    EXPECT_EQ(init.errorCode, host::ERROR_NOT_ENOUGH_MEMORY);
    (void)host::ModuleRelease(resources);
}

}  // namespace
