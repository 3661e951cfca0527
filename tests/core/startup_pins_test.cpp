// The first attach where it stops short: a palette module without both
// entries, a failed allocation of MonitorTable at start-up, and requests to
// SharedHeapAlloc that would wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::TestMachine;

// Host 20.30, with the modules of directory searched before the build's
// own (which supplies the resource module and NEVRALUX).
std::string HostToml(const std::string& directory, bool nevraluxLoaded) {
    return "[host]\nmajor = 20\nminor = 30\n[modules]\npath = [\"" + directory + "\", \"" +
           krldtest::ModuleDirectory() + "\"]\n" + (nevraluxLoaded ? "loaded = [\"NEVRALUX\"]\n" : "");
}

// Both look-ups must succeed for the palette functions to count.
TEST(StartUpPins, APaletteModuleWithoutBothEntriesLeavesThePaletteUnsupported) {
    const struct {
        const char* variant;
        uint32_t supported;
    } cases[] = {{"without-set", 0}, {"without-query", 0}, {"both", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        TestMachine machine(HostToml(std::string(PARTIAL_ZYNDORA_DIR) + "/" + c.variant, false));
        ASSERT_EQ(machine.Attach(), 0u) << "the probe never fails the attach";
        EXPECT_EQ(Shared().PaletteAwareSupported, c.supported);
        EXPECT_EQ(Shared().NewerHost, 0u);
        EXPECT_EQ(Shared().AttachCount, 1);
        // The load succeeded, so the module stays loaded whatever its entry
        // points, recorded for the detach to release.
        host::ModuleHandle loaded = 0;
        EXPECT_EQ(host::ModuleQueryLoaded("ZYNDORA", &loaded), 0u) << "the module stays loaded";
        EXPECT_NE(loaded, 0u);
        EXPECT_EQ(Process().PaletteModule, loaded);
        machine.Detach();
        EXPECT_EQ(host::ModuleQueryLoaded("ZYNDORA", &loaded), host::ERROR_MOD_NOT_FOUND) << "released at detach";
    }
}

// Start-up's second step fails when MonitorTable cannot be allocated (the
// second shared block of the attach, after SharedHeap): the adapter query,
// the resource module and the reading of "video.cfg" are skipped, so no
// module is asked for, and "video.cfg" is neither read (no error log of its
// syntax error), rewritten (its monitor "OTHER" would be renamed) nor made.
TEST(StartUpPins, AFailedMonitorTableSkipsTheAdapterQueryTheResourcesAndVideoCfg) {
    const std::string monitorDif =
        "[Monitor]\r\nOEMString = \"Tessel 1\"\r\n[ModeInfo]\r\nXResolution = 640\r\nYResolution = 480\r\n";
    const std::string videoCfg =
        "[Adapter]\r\nOEMString = \"Tessaline VX 4\"\r\n[Monitor]\r\nOEMString = \"OTHER\"\r\n[ModeInfo]\r\n"
        "XResolution = 640\r\nYResolution = 480\r\n[CurrentDesktopMode]\r\nModeId 3\r\n";
    const std::string kelfData = "adapter \"Tessaline VX 4\"\nmode 1 640x480 8 256 60 31 - -\n";
    // The path searches tell that the steps which run whatever the result
    // still ran: "monitor.dif" is found in DPATH (1), "private.dif" in
    // neither DPATH nor the current directory (2); then "video.cfg" is
    // located (1 when DPATH has it, else 2 for both places) and, when that
    // found nothing, searched once more after the skipped read (2).
    const struct {
        const char* why;
        bool withVideoCfg;
        uint32_t pathSearches;
    } cases[] = {{"an existing video.cfg", true, 1 + 2 + 1}, {"no video.cfg", false, 1 + 2 + 2 + 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TestMachine machine(HostToml(krldtest::ModuleDirectory(), true));
        machine.Write("cfg/monitor.dif", monitorDif);
        machine.Write("cfg/kelfdata.nlx", kelfData);
        if (c.withVideoCfg) machine.Write("cfg/video.cfg", videoCfg);

        host::FaultSet({host::Role::SharedMemory, 2, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
        EXPECT_EQ(machine.Attach(), host::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_TRUE(host::FaultStruck());
        EXPECT_EQ(host::FaultCallCount(host::Role::Modules), 0u) << "neither NEVRALUX nor KRLDMRI asked for";
        EXPECT_EQ(host::FaultCallCount(host::Role::SharedMemory), 2u) << "no adapter or configured table";
        EXPECT_EQ(host::FaultCallCount(host::Role::PathSearch), c.pathSearches)
            << "video.cfg is located, and searched again, after the failed allocation";
        host::FaultClear();

        if (c.withVideoCfg) {
            EXPECT_TRUE(krldtest::SameBytes(machine.Read("cfg/video.cfg").value_or("(gone)"), videoCfg));
        } else {
            EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/video.cfg"));
            EXPECT_FALSE(krldtest::FileExists(machine.cwd() + "/video.cfg"));
        }
        EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/video.err")) << "video.cfg was not read";
        EXPECT_FALSE(krldtest::FileExists(machine.cfg() + "/private.dif")) << "no monitor recorded";

        // The same machine loads in full once the allocation succeeds: the
        // steps skipped above are the ones that would have run.
        ASSERT_EQ(machine.Attach(), 0u);
        EXPECT_GT(Shared().AdapterModeCount, 0u);
        EXPECT_TRUE(krldtest::FileExists(machine.cfg() + "/video.cfg"));
        machine.Detach();
    }
}

// A request so large that rounding it up to a multiple of 4 would wrap
// round to a small size is refused like any request the heap cannot supply:
// null, and the cursor and the bytes left as they were.
TEST(StartUpPins, SharedHeapRequestsThatWouldWrapReturnNullAndChangeNothing) {
    TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(TakeConfigMutex(), 0u);
    auto* first = static_cast<uint8_t*>(SharedHeapAlloc(12));
    ASSERT_NE(first, nullptr);
    const uint32_t cursor = Shared().SharedHeapCursor.offset;
    const uint32_t left = Shared().SharedHeapLeft;
    ASSERT_EQ(left, SHARED_HEAP_MIN_CHUNK - 12);
    for (uint32_t size : {UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - 2, UINT32_MAX - 3, UINT32_MAX - 4, 0x80000000u,
                          SHARED_HEAP_SIZE + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(SharedHeapAlloc(size), nullptr);
        EXPECT_EQ(Shared().SharedHeapCursor.offset, cursor);
        EXPECT_EQ(Shared().SharedHeapLeft, left);
    }
    EXPECT_EQ(SharedHeapAlloc(4), first + 12) << "the chunk in use goes on";

    // The same for a read of "video.cfg", which takes from the reserve.
    ConfigReserveBegin();
    auto* reserved = static_cast<uint8_t*>(SharedHeapAlloc(12));
    ASSERT_NE(reserved, nullptr);
    for (uint32_t size :
         {UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - 2, UINT32_MAX - 3, 0x80000000u, SHARED_HEAP_CONFIG_RESERVE + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(SharedHeapAlloc(size), nullptr);
    }
    EXPECT_EQ(SharedHeapAlloc(4), reserved + 12) << "the reserve goes on where it was";
    ConfigReserveEnd();
    ReleaseConfigMutex();
}

}  // namespace
