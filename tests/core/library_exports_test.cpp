// The library's export table as outside programs reach it through the
// host's module look-up.
#include <gtest/gtest.h>

#include "config/config_interface.h"
#include "koralind_host.h"
#include "tests/support/test_support.h"

namespace {

// Each successful look-up is compared with the address of the function this test itself calls by
// name, so an entry that resolves but leads to a different function still fails.
TEST(LibraryExports, OrdinalsAndNamesReadTheTable) {
    krldtest::TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t module = 0;
    ASSERT_EQ(KrhLoadModule("KORALIND", nullptr, 0, &module), 0u);
    void* entry = nullptr;
    // A null name makes the ordinal the key; the look-ups by name below pass ordinal 0 instead.
    ASSERT_EQ(KrhQueryProcAddr(module, KRLD_ORDINAL_SET_CURRENT_DESKTOP_MODE, nullptr, &entry), 0u);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&SetCurrentDesktopMode));
    EXPECT_EQ(KrhQueryProcAddr(module, 0, "SetCurrentDesktopMode", &entry), 127u)
        << "the ordinal-only entry has no name";
    ASSERT_EQ(KrhQueryProcAddr(module, 0, "GetCurrentCfg", &entry), 0u);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&GetCurrentCfg));
    // Ordinal 7 must reach the same function as the name just looked up, so renumbering the table
    // fails here even if the names still resolve.
    ASSERT_EQ(KrhQueryProcAddr(module, 7, nullptr, &entry), 0u);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&GetCurrentCfg));
    ASSERT_EQ(KrhQueryProcAddr(module, 4, nullptr, &entry), 0u);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&DIF_DisplayTypeDlgProc));
    ASSERT_EQ(KrhQueryProcAddr(module, 0, "DIF_DisplayTypeDlgProc", &entry), 0u);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&DIF_DisplayTypeDlgProc));
    // A missing ordinal gives 182, where the missing name above gave 127.
    EXPECT_EQ(KrhQueryProcAddr(module, 16, nullptr, &entry), 182u) << "an ordinal the table does not have";
    EXPECT_EQ(KrhFreeModule(module), 0u);
}

}  // namespace
