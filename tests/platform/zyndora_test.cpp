// ZYNDORA through the host's module loader: the palette entries found by
// ordinal 5276 and 5358 only, the value starting at the description's, kept
// by a set across a reload and seen by another process.
#include <gtest/gtest.h>

#include <string>

#include "core/host/host.h"
#include "core/host/machine_description.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

using QueryPaletteAwareFn = uint32_t (*)();
using SetPaletteAwareFn = uint32_t (*)(uint32_t);

// Loads the module and looks up both entries on construction, and releases it on destruction.
// Declare it after the test's Machine, so that it loads under that machine and is released before
// the machine goes.
struct Zyndora {
    host::ModuleHandle module = 0;
    QueryPaletteAwareFn query = nullptr;
    SetPaletteAwareFn set = nullptr;

    Zyndora() {
        char failName[100] = "";
        // ASSERT macros cannot be used in a constructor, so failures here do not end the test.
        // Each user must check ready() before calling through the pointers.
        EXPECT_EQ(host::ModuleLoad("ZYNDORA", failName, sizeof failName, &module), 0u) << failName;
        void* entry = nullptr;
        EXPECT_EQ(host::ModuleEntryByOrdinal(module, 5276, &entry), 0u);
        query = reinterpret_cast<QueryPaletteAwareFn>(entry);
        EXPECT_EQ(host::ModuleEntryByOrdinal(module, 5358, &entry), 0u);
        set = reinterpret_cast<SetPaletteAwareFn>(entry);
    }
    ~Zyndora() {
        if (module != 0) (void)host::ModuleRelease(module);
    }
    bool ready() const { return query != nullptr && set != nullptr; }
};

TEST(ZyndoraTest, PaletteEntriesByOrdinalOnly) {
    platformtest::Machine machine("[palette]\naware = 0\n");
    Zyndora zyndora;
    ASSERT_TRUE(zyndora.ready());
    void* entry = nullptr;
    // ready() has already shown that the module loaded and that its ordinals resolve, so a failure
    // here concerns the names alone.
    EXPECT_EQ(host::ModuleEntryByName(zyndora.module, "QueryPaletteAware", &entry), host::ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(host::ModuleEntryByName(zyndora.module, "SetPaletteAware", &entry), host::ERROR_PROC_NOT_FOUND);
}

TEST(ZyndoraTest, StartsAtTheDescriptionsValue) {
    // The 7 shows that the value is passed on as a number and not reduced to 0 or 1.
    for (uint32_t described : {0u, 1u, 7u}) {
        SCOPED_TRACE(described);
        platformtest::Machine machine("[palette]\naware = " + std::to_string(described) + "\n");
        Zyndora zyndora;
        ASSERT_TRUE(zyndora.ready());
        EXPECT_EQ(zyndora.query(), described);
        EXPECT_FALSE(krldtest::FileExists(machine.stateFile())) << "asking stores nothing";
    }
}

TEST(ZyndoraTest, SetIsKeptAndSeenByOtherProcesses) {
    platformtest::Machine machine("[palette]\naware = 0\n");
    {
        Zyndora zyndora;
        ASSERT_TRUE(zyndora.ready());
        EXPECT_EQ(zyndora.set(1), 0u);
        EXPECT_EQ(zyndora.query(), 1u);
        // Needs more than 16 bits: cut to 16 it would read back as 2, and taken as a flag as 1.
        EXPECT_EQ(zyndora.set(0x10002), 0u) << "any value is kept as given";
        EXPECT_EQ(zyndora.query(), 0x10002u);
        // Leaves a value other than the described 0, so the checks after the reload can tell the
        // stored value from the description's.
        EXPECT_EQ(zyndora.set(1), 0u);
    }
    auto state = krldtest::ReadFile(machine.stateFile());
    ASSERT_TRUE(state.has_value());
    // The line ends are part of the search, so a value such as 10 would not match.
    EXPECT_NE(state->find("[palette]\naware = 1\n"), std::string::npos) << *state;

    // A new load after a reload still reports it.
    host::ReloadMachine();
    {
        Zyndora zyndora;
        ASSERT_TRUE(zyndora.ready());
        EXPECT_EQ(zyndora.query(), 1u);
    }
    // Another process sees it and switches it off; this process sees that.
    int child = platformtest::InChildProcess([] {
        // The exit code tells the parent which step failed: 10 for the load, 11 for the wrong
        // value, otherwise the result of the set, where 0 is success.
        Zyndora zyndora;
        if (!zyndora.ready()) return 10;
        if (zyndora.query() != 1) return 11;
        return static_cast<int>(zyndora.set(0));
    });
    EXPECT_EQ(child, 0);
    Zyndora zyndora;
    ASSERT_TRUE(zyndora.ready());
    EXPECT_EQ(zyndora.query(), 0u);
}

TEST(ZyndoraTest, FollowsTheMachineTheProcessSwitchesTo) {
    Zyndora* loaded = nullptr;
    platformtest::Machine first("[palette]\naware = 1\n");
    Zyndora zyndora;  // stays loaded while the process switches machines
    loaded = &zyndora;
    ASSERT_TRUE(loaded->ready());
    EXPECT_EQ(loaded->query(), 1u);
    {
        platformtest::Machine second("[palette]\naware = 5\n");
        // The module was loaded under the first machine, yet it must answer with the second's 5,
        // so the value cannot be one remembered from load time. The set must likewise reach only
        // the second machine's state file.
        EXPECT_EQ(loaded->query(), 5u);
        EXPECT_EQ(loaded->set(6), 0u);
        EXPECT_FALSE(krldtest::FileExists(first.stateFile()));
        EXPECT_TRUE(krldtest::FileExists(second.stateFile()));
    }
    // With the second machine gone the first is current again, and its 1 is untouched by the 6
    // stored above.
    EXPECT_EQ(loaded->query(), 1u);
}

}  // namespace
