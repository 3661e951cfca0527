// The simulated display driver through the host layer: its name, the
// resolution list at every buffer size, the default resolution it is told
// (kept across a reload and seen by another process), a refused unlisted
// resolution, the device, and injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The tests below lean on details of this table: the second entry alone sets its flags, two
// entries differ in colors alone, and the device's 1280 x 1024 is not among the resolutions.
// Changing a row means changing the expected records and the refused ones too.
const char* const DRIVER_TOML = R"([display]
driver = "PRISMWELL"
resolutions = [
  { width = 640, height = 480, colors = 256 },
  { width = 800, height = 600, colors = 256, flags = 0x41 },
  { width = 1024, height = 768, colors = 256 },
  { width = 1024, height = 768, colors = 65536 },
]
default = { width = 1024, height = 768, colors = 256 }
device = { width = 1280, height = 1024, colors = 65536 }
)";

constexpr uint32_t HEADER = sizeof(DriverResolutionHeader);
constexpr uint32_t RECORD = sizeof(DriverResolution);

// One answer of the driver, unpacked. When done is false, header and records keep their empty
// defaults and size is whatever the call left in it.
struct List {
    bool done = false;
    uint32_t size = 0;
    DriverResolutionHeader header{};
    std::vector<DriverResolution> records;
};

// Asks with a buffer of bufferSize bytes, inside a larger one filled with a
// pattern, so bytes written past *size show.
List Query(const char* name, uint32_t bufferSize) {
    // The 64 extra bytes keep the pointer valid even for a bufferSize of 0, so such a query is
    // refused for its size and not for a null buffer.
    std::vector<unsigned char> buffer(bufferSize + 64, 0xEE);
    List list;
    list.size = bufferSize;
    // The size goes in as the room offered and comes back as the bytes filled; the loops below
    // rely on the returned value.
    list.done = host::DriverQueryResolutions(name, buffer.data(), &list.size);
    if (!list.done) return list;
    std::memcpy(&list.header, buffer.data(), HEADER);
    // Stops at the last whole record within the returned size, so a header-only answer yields no
    // records.
    for (uint32_t at = HEADER; at + RECORD <= list.size; at += RECORD) {
        DriverResolution record{};
        std::memcpy(&record, buffer.data() + at, RECORD);
        list.records.push_back(record);
    }
    // Starts at the returned size, not at bufferSize, so room that was offered but left unused
    // must still hold the pattern as well.
    for (size_t i = list.size; i < buffer.size(); ++i) {
        if (buffer[i] != 0xEE) {
            ADD_FAILURE() << "byte " << i << " written beyond the " << list.size << " bytes filled";
            break;
        }
    }
    return list;
}

DriverResolution Resolution(uint32_t width, uint32_t height, uint32_t colors) {
    // The zero initialisation matters: the fields not set here, such as Flags and DriverWord, go
    // to the driver as 0.
    DriverResolution resolution{};
    resolution.Width = width;
    resolution.Height = height;
    resolution.Colors = colors;
    return resolution;
}

// The resolutions whose records carry RES_DEFAULT, as "WxHxC".
std::vector<std::string> Defaults(const List& list) {
    std::vector<std::string> marked;
    for (const DriverResolution& record : list.records) {
        if (record.Flags & RES_DEFAULT) {
            marked.push_back(std::to_string(record.Width) + "x" + std::to_string(record.Height) + "x" +
                             std::to_string(record.Colors));
        }
    }
    return marked;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own machine and no
// stored default. The fault is cleared in TearDown, before the machine member is destroyed, so
// that it cannot reach the next test.
class DisplayDriverTest : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }
    platformtest::Machine machine{DRIVER_TOML};
};

TEST_F(DisplayDriverTest, Name) {
    char name[260];
    ASSERT_TRUE(host::DriverQueryName(name, sizeof name));
    EXPECT_STREQ(name, "PRISMWELL");
    char exact[10];  // nine characters and the terminator
    EXPECT_TRUE(host::DriverQueryName(exact, sizeof exact));
    // One byte too small for the ten that the name needs. The eight x's and their terminator must
    // survive, which shows that a refused call does not leave a cut-off name behind.
    char small[9] = "xxxxxxxx";
    EXPECT_FALSE(host::DriverQueryName(small, sizeof small));
    EXPECT_STREQ(small, "xxxxxxxx");
    EXPECT_FALSE(host::DriverQueryName(nullptr, 260));
}

TEST_F(DisplayDriverTest, HeaderOnly) {
    // Room for the header alone is a valid question: Count still tells the whole number, from
    // which a caller can work out HEADER + Count * RECORD for a second call.
    List list = Query("PRISMWELL", HEADER);
    ASSERT_TRUE(list.done);
    EXPECT_EQ(list.size, HEADER);
    EXPECT_EQ(list.header.Count, 4u);
    EXPECT_EQ(list.header.Returned, 0u);
    EXPECT_EQ(list.header.DriverWord, 0u);
}

TEST_F(DisplayDriverTest, FullAndPartialLists) {
    struct Case {
        uint32_t bufferSize, returned;
        const char* why;
    };
    const Case cases[] = {
        {HEADER + 4 * RECORD, 4, "room for all"},
        {HEADER + 10 * RECORD, 4, "more room than records"},
        {HEADER + 2 * RECORD, 2, "room for two"},
        {HEADER + 3 * RECORD - 1, 2, "a record that does not fit whole is left out"},
        {HEADER + RECORD - 1, 0, "less than one record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        List list = Query("PRISMWELL", c.bufferSize);
        ASSERT_TRUE(list.done);
        // The size that comes back counts whole records, not the room given: with HEADER + 3 *
        // RECORD - 1 bytes it is HEADER + 2 * RECORD.
        EXPECT_EQ(list.size, HEADER + c.returned * RECORD);
        EXPECT_EQ(list.header.Count, 4u);
        EXPECT_EQ(list.header.Returned, c.returned);
        ASSERT_EQ(list.records.size(), c.returned);
        // Entries described without flags are listed with 0x40, and the described default gets
        // 0x80 on top. The 0x41 of the second entry is passed on as written.
        const DriverResolution expected[] = {{640, 480, 256, 0, 0x40, {}},
                                             {800, 600, 256, 0, 0x41, {}},
                                             {1024, 768, 256, 0, 0x40 | 0x80, {}},
                                             {1024, 768, 65536, 0, 0x40, {}}};
        for (uint32_t i = 0; i < c.returned; ++i) {
            SCOPED_TRACE(i);
            // Compares whole records, so the fields that the description does not mention have to
            // come back as zero too.
            EXPECT_EQ(0, std::memcmp(&list.records[i], &expected[i], RECORD));
        }
    }
}

TEST_F(DisplayDriverTest, RefusedLists) {
    EXPECT_FALSE(Query("PRISMWELL", HEADER - 1).done) << "no room for the header";
    EXPECT_FALSE(Query("PRISMWELL", 0).done);
    EXPECT_FALSE(Query("OTHERDRV", 100).done) << "another driver's name";
    EXPECT_FALSE(Query("prismwell", 100).done) << "the name as the driver gives it";
    uint32_t size = 100;
    EXPECT_FALSE(host::DriverQueryResolutions(nullptr, nullptr, &size));
}

TEST_F(DisplayDriverTest, DefaultFromTheDescription) {
    DriverResolution current{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&current));
    EXPECT_EQ(current.Width, 1024u);
    EXPECT_EQ(current.Height, 768u);
    EXPECT_EQ(current.Colors, 256u);
    EXPECT_EQ(current.Flags, RES_OFFERED | RES_DEFAULT);
    // The default so far comes from the description; a state file appears once a default has been
    // set.
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile())) << "asking stores nothing";
}

TEST_F(DisplayDriverTest, SetDefaultPersistsAcrossReloadAndProcesses) {
    // The flags carry no RES_DEFAULT, and the driver's own word and bytes are set. The call must
    // still match the listed 800 x 600 x 256, so those extra values take no part in the match.
    DriverResolution wanted = Resolution(800, 600, 256);
    wanted.DriverWord = 0x1234;
    wanted.Flags = RES_OFFERED;
    wanted.DriverBytes[2] = 9;
    ASSERT_TRUE(host::DriverSetDefaultResolution(&wanted));
    EXPECT_TRUE(krldtest::FileExists(machine.stateFile()));

    host::ReloadMachine();
    DriverResolution current{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&current));
    // The query returns the stored record unchanged, without RES_DEFAULT added to its flags. The
    // list, in contrast, marks the matching entry itself, as the next check shows.
    EXPECT_EQ(0, std::memcmp(&current, &wanted, RECORD)) << "the record is kept as told";
    EXPECT_EQ(Defaults(Query("PRISMWELL", 200)), std::vector<std::string>{"800x600x256"});

    // Another process of the machine sees it, and its own change comes back.
    int seen = platformtest::InChildProcess([] {
        // Each step returns its own code, so a failure tells which one broke: 1 for the query, 2
        // for the values read, 3 for setting the new default.
        DriverResolution other{};
        if (!host::DriverQueryDefaultResolution(&other)) return 1;
        if (other.Width != 800 || other.Height != 600 || other.DriverWord != 0x1234) return 2;
        DriverResolution next = Resolution(1024, 768, 65536);
        return host::DriverSetDefaultResolution(&next) ? 0 : 3;
    });
    EXPECT_EQ(seen, 0);
    // There is no reload here: this process must notice the change that the child stored.
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&current));
    EXPECT_EQ(current.Width, 1024u);
    EXPECT_EQ(current.Colors, 65536u);
    // The marked entry is the fourth and last, so 200 bytes have to hold the complete list for
    // this check to work.
    EXPECT_EQ(Defaults(Query("PRISMWELL", 200)), std::vector<std::string>{"1024x768x65536"});
}

TEST_F(DisplayDriverTest, UnlistedResolutionIsRefused) {
    // The first has the device's size but is not listed, the second has a listed size with
    // unlisted colors, and the third is an all-zero record.
    const DriverResolution refused[] = {Resolution(1280, 1024, 256), Resolution(640, 480, 16), Resolution(0, 0, 0)};
    for (const DriverResolution& resolution : refused) {
        SCOPED_TRACE(resolution.Width);
        EXPECT_FALSE(host::DriverSetDefaultResolution(&resolution));
    }
    EXPECT_FALSE(host::DriverSetDefaultResolution(nullptr));
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile()));
    // The refused calls must leave the described default in force, not merely report failure.
    DriverResolution current{};
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&current));
    EXPECT_EQ(current.Width, 1024u);
    EXPECT_EQ(current.Colors, 256u);
}

TEST_F(DisplayDriverTest, Device) {
    uint32_t width = 0, height = 0, colors = 0;
    ASSERT_TRUE(host::DriverQueryDevice(&width, &height, &colors));
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 1024u);
    EXPECT_EQ(colors, 65536u);
}

TEST_F(DisplayDriverTest, InjectedFaultsFailEveryOperation) {
    host::FaultSet({host::Role::DisplayDriver, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    char name[260] = "";
    EXPECT_FALSE(host::DriverQueryName(name, sizeof name));
    EXPECT_FALSE(Query("PRISMWELL", 200).done);
    // A listed resolution, so that setting it would succeed without the fault and the refusal
    // below can come from the fault alone.
    DriverResolution resolution = Resolution(800, 600, 256);
    EXPECT_FALSE(host::DriverQueryDefaultResolution(&resolution));
    EXPECT_FALSE(host::DriverSetDefaultResolution(&resolution));
    uint32_t width = 0, height = 0, colors = 0;
    EXPECT_FALSE(host::DriverQueryDevice(&width, &height, &colors));
    // One call each for name, list, default query, default set and device: a faulted call is
    // counted like any other.
    EXPECT_EQ(host::FaultCallCount(host::Role::DisplayDriver), 5u);
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile()));
}

TEST(DisplayDriverWithoutDisplay, EverythingFails) {
    // A description without a [display] table. The test builds its own machine because the
    // fixture's always has a display.
    platformtest::Machine machine("[host]\nminor = 40\n");
    char name[260];
    EXPECT_FALSE(host::DriverQueryName(name, sizeof name));
    EXPECT_FALSE(Query("PRISMWELL", 200).done);
    DriverResolution resolution = Resolution(640, 480, 16);
    EXPECT_FALSE(host::DriverQueryDefaultResolution(&resolution));
    EXPECT_FALSE(host::DriverSetDefaultResolution(&resolution));
    uint32_t width = 0, height = 0, colors = 0;
    EXPECT_FALSE(host::DriverQueryDevice(&width, &height, &colors));
}

TEST(DisplayDriverSparse, NoDefaultAndNoDevice) {
    platformtest::Machine machine(
        "[display]\ndriver = \"BASICVGA\"\nresolutions = [{ width = 640, height = 480, colors = 16 }]\n");
    DriverResolution resolution{};
    EXPECT_FALSE(host::DriverQueryDefaultResolution(&resolution)) << "neither told nor described";
    List list = Query("BASICVGA", 200);
    ASSERT_TRUE(list.done);
    EXPECT_EQ(list.header.Count, 1u);
    // With no default described, no entry is marked; the mark appears at the end of the test, once
    // a default has been set.
    EXPECT_TRUE(Defaults(list).empty());
    uint32_t width = 0, height = 0, colors = 0;
    EXPECT_FALSE(host::DriverQueryDevice(&width, &height, &colors));

    resolution = Resolution(640, 480, 16);
    ASSERT_TRUE(host::DriverSetDefaultResolution(&resolution));
    // Reuses the same variable, so the values checked next are those the driver wrote back over
    // the request.
    ASSERT_TRUE(host::DriverQueryDefaultResolution(&resolution));
    EXPECT_EQ(resolution.Colors, 16u);
    EXPECT_EQ(Defaults(Query("BASICVGA", 200)), std::vector<std::string>{"640x480x16"});
}

}  // namespace
