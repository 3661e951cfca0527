// The capability tool exports, called as a tool that loaded the library
// calls them, on a machine whose driver has capabilities of each type:
// QueryCapabilities' buffer byte for byte (entries, then values), the
// regrow past the first ten records, ApplyCapability taken, refused and
// refused before the driver, and every host role the two use failed in turn.
// The buffers the driver is given must all be unregistered afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "koralind.h"
#include "koralind_host.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::TestMachine;

// Three capabilities of each kind the page shows, then nine switches without
// a default, so that the driver's twelve do not fit the first ten records.
std::string CapabilitiesToml() {
    std::string toml = TestMachine::DefaultHostToml() + R"(
[display]
driver = "KRLDSIM"

[[display.capabilities]]
name = "Hardware pointer"
help_library = "PRISM.HLP"
help_panel = 300
type = "onoff"
current = true
default = false

[[display.capabilities]]
name = "Refresh at 1024 x 768"
type = "number"
choices = [60, 70, 75]
current = 70
default = 60
notice = true

[[display.capabilities]]
name = "Text font"
type = "text"
size = 8
choices = ["Fine", "Normal", "7 bytes"]
current = "Normal"
)";
    for (int i = 4; i <= 12; ++i) {
        toml += "\n[[display.capabilities]]\nname = \"Switch " + std::to_string(i) +
                "\"\ntype = \"onoff\"\ncurrent = false\n";
    }
    return toml;
}

constexpr uint32_t ENTRY = sizeof(KrldCapabilityEntry);
constexpr uint8_t PATTERN = 0xEE;

std::vector<uint8_t> Word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text, uint32_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), size));
    return bytes;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The 40010 record of a capability, built at the offsets the record fixes,
// then the entry's four words after it.
std::vector<uint8_t> ExpectedEntry(const std::string& name, const std::string& library, uint32_t panel, uint32_t type,
                                   uint32_t size, uint32_t choices, uint32_t hasDefault, uint32_t notice,
                                   uint32_t choicesAt, uint32_t currentAt, uint32_t defaultAt) {
    std::vector<uint8_t> bytes(ENTRY, 0);
    std::memcpy(bytes.data() + 4, name.data(), name.size());
    std::memcpy(bytes.data() + 260, library.data(), library.size());
    const std::pair<size_t, uint32_t> words[] = {{516, panel},      {520, type},     {524, size}, {528, choices},
                                                 {544, hasDefault}, {548, notice},   {552, 1},    {556, choicesAt},
                                                 {560, currentAt},  {564, defaultAt}};
    for (const auto& [offset, value] : words) std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

// The whole buffer for the description above, as the driver first runs it:
// twelve entries, then the values in entry order.
std::vector<uint8_t> ExpectedBuffer() {
    const uint32_t values = 12 * ENTRY;
    std::vector<std::vector<uint8_t>> parts = {
        ExpectedEntry("Hardware pointer", "PRISM.HLP", 300, CAP_ONOFF, 4, 0, 1, 0, 0, values, values + 4),
        ExpectedEntry("Refresh at 1024 x 768", "", 0, CAP_NUMBER, 4, 3, 1, 1, values + 8, values + 20, values + 24),
        ExpectedEntry("Text font", "", 0, CAP_TEXT, 8, 3, 0, 0, values + 28, values + 52, 0),
    };
    for (uint32_t i = 0; i < 9; ++i) {
        parts.push_back(
            ExpectedEntry("Switch " + std::to_string(i + 4), "", 0, CAP_ONOFF, 4, 0, 0, 0, 0, values + 60 + 4 * i, 0));
    }
    parts.push_back(Joined({Word(1), Word(0)}));
    parts.push_back(Joined({Word(60), Word(70), Word(75), Word(70), Word(60)}));
    parts.push_back(Joined({Text("Fine", 8), Text("Normal", 8), Text("7 bytes", 8), Text("Normal", 8)}));
    for (int i = 0; i < 9; ++i) parts.push_back(Word(0));
    return Joined(parts);
}

// Every buffer handle given to the driver in the escapes logged since the
// log was last cleared.
std::vector<uint32_t> HandlesSent() {
    std::vector<uint32_t> handles;
    for (const host::DriverEscapeRecord& entry : host::DriverEscapeLog()) {
        if (entry.input.size() != sizeof(DriverCapability)) continue;
        DriverCapability record;
        std::memcpy(&record, entry.input.data(), sizeof record);
        for (uint32_t handle : {record.Choices, record.CurrentValue, record.DefaultValue}) {
            if (handle != 0) handles.push_back(handle);
        }
    }
    return handles;
}

// No handle the driver was given still maps: each was unregistered before
// the export returned.
void ExpectHandlesReleased() {
    for (uint32_t handle : HandlesSent()) {
        void* flat = nullptr;
        EXPECT_EQ(host::FlatFrom16Bit(handle, 1, &flat), host::ERROR_INVALID_SEGMENT) << std::hex << handle;
    }
}

size_t EscapesOf(uint32_t code) {
    size_t count = 0;
    for (const host::DriverEscapeRecord& entry : host::DriverEscapeLog()) count += entry.code == code;
    return count;
}

class CapabilityToolsTest : public ::testing::Test {
protected:
    CapabilityToolsTest() : machine(CapabilitiesToml()) { host::DriverEscapeLogClear(); }
    ~CapabilityToolsTest() override {
        host::FaultClear();
        host::DriverEscapeLogClear();
    }

    // The buffer QueryCapabilities fills, sized by its own answer.
    std::vector<uint8_t> Query(uint32_t* result = nullptr) {
        uint32_t count = 0, needed = 0;
        EXPECT_EQ(QueryCapabilities(nullptr, 0, &count, &needed), 111u);
        std::vector<uint8_t> buffer(needed, PATTERN);
        const uint32_t got = QueryCapabilities(buffer.data(), needed, &count, &needed);
        if (result) *result = got;
        return buffer;
    }

    // The current value of capability index as the driver gives it now.
    std::vector<uint8_t> Current(size_t index) {
        const std::vector<uint8_t> buffer = Query();
        KrldCapabilityEntry entry;
        std::memcpy(&entry, buffer.data() + index * ENTRY, ENTRY);
        return {buffer.begin() + entry.CurrentOffset, buffer.begin() + entry.CurrentOffset + entry.Record.ValueSize};
    }

    TestMachine machine;
};

TEST_F(CapabilityToolsTest, QueryGivesEveryCapabilityWithItsValues) {
    const std::vector<uint8_t> expected = ExpectedBuffer();
    uint32_t count = 0, needed = 0;
    EXPECT_EQ(QueryCapabilities(nullptr, 0, &count, &needed), 111u);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(needed, expected.size());
    // One byte short: nothing is written.
    std::vector<uint8_t> small(needed - 1, PATTERN);
    EXPECT_EQ(QueryCapabilities(small.data(), needed - 1, &count, &needed), 111u);
    EXPECT_EQ(small, std::vector<uint8_t>(expected.size() - 1, PATTERN));

    host::DriverEscapeLogClear();
    std::vector<uint8_t> buffer(expected.size() + 8, PATTERN);
    ASSERT_EQ(QueryCapabilities(buffer.data(), static_cast<uint32_t>(buffer.size()), &count, &needed), 0u);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(needed, expected.size());
    EXPECT_TRUE(krldtest::SameBytes(std::string(buffer.begin(), buffer.begin() + expected.size()),
                                    std::string(expected.begin(), expected.end())));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + expected.size(), buffer.end()), std::vector<uint8_t>(8, PATTERN))
        << "nothing past the bytes needed";
    // The first reply told twelve, which ten records' room could not hold:
    // asked again, then each record filled once.
    const std::vector<host::DriverEscapeRecord> log = host::DriverEscapeLog();
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(log[0].code, ESC_LIST_CAPABILITIES);
    EXPECT_EQ(log[1].code, ESC_LIST_CAPABILITIES);
    for (size_t i = 2; i < log.size(); ++i) {
        EXPECT_EQ(log[i].code, ESC_FILL_CAPABILITY) << i;
        EXPECT_EQ(log[i].result, 1) << i;
    }
    EXPECT_EQ(HandlesSent().size(), 2u + 3u + 3u + 9u * 2u) << "choices but for on/off, current and default for all";
    ExpectHandlesReleased();
}

TEST_F(CapabilityToolsTest, ApplyTakesAValueOfEachTypeAndRefusesOthers) {
    struct Case {
        size_t index;
        const char* name;
        std::vector<uint8_t> value;
        uint32_t result;             // of the export
        int32_t escape;              // the escape's result; -2: no escape 40012 was sent
        std::vector<uint8_t> after;  // the current value the driver gives afterwards
        const char* why;
    };
    const Case cases[] = {
        {0, "Hardware pointer", Word(0), 0, 1, Word(0), "off"},
        {1, "Refresh at 1024 x 768", Word(75), 0, 1, Word(75), "a choice"},
        {2, "Text font", {'F', 'i', 'n', 'e'}, 0, 1, Text("Fine", 8), "a text, zeros added up to the value size"},
        {2, "Text font", {'7', ' ', 'b', 'y', 't', 'e', 's'}, 0, 1, Text("7 bytes", 8), "a text of value size - 1"},
        {0, "Hardware pointer", Word(2), 0, 0, Word(0), "on/off takes 0 or 1"},
        {1, "Refresh at 1024 x 768", Word(65), 0, 0, Word(75), "not a choice"},
        {2,
         "Text font",
         {'N', 'o', 'r', 'm', 'a', 'l', 'i', 'x'},
         0,
         0,
         Text("7 bytes", 8),
         "a text filling the whole value size has no terminator"},
        {2,
         "Text font",
         {'N', 'o', 'r', 'm', 'a', 'l', 0, 0, 0},
         ERR_INVALID_PARAMETER,
         -2,
         Text("7 bytes", 8),
         "more bytes than the value size"},
        {1, "Refresh at 1024 x 76", Word(60), 123, -2, Word(75), "a name matches whole"},
        {1, "refresh at 1024 x 768", Word(60), 123, -2, Word(75), "and with its case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        host::DriverEscapeLogClear();
        int32_t escape = 99;
        EXPECT_EQ(ApplyCapability(c.name, c.value.data(), static_cast<uint32_t>(c.value.size()), &escape), c.result);
        const std::vector<host::DriverEscapeRecord> log = host::DriverEscapeLog();
        if (c.escape == -2) {
            EXPECT_EQ(EscapesOf(ESC_APPLY_CAPABILITY), 0u);
        } else {
            EXPECT_EQ(escape, c.escape);
            ASSERT_EQ(EscapesOf(ESC_APPLY_CAPABILITY), 1u);
            const host::DriverEscapeRecord& sent = log.back();
            EXPECT_EQ(sent.code, ESC_APPLY_CAPABILITY);
            // The record as 40010 gave it, its value zero-filled.
            DriverCapability record;
            std::memcpy(&record, sent.input.data(), sizeof record);
            EXPECT_STREQ(record.Name, c.name);
            EXPECT_EQ(record.ValueSize, c.after.size());
            std::vector<uint8_t> padded = c.value;
            padded.resize(record.ValueSize, 0);
            EXPECT_EQ(sent.value, padded);
            ExpectHandlesReleased();
        }
        EXPECT_EQ(Current(c.index), c.after);
    }
}

TEST_F(CapabilityToolsTest, ArgumentsAreChecked) {
    uint32_t count = 7, needed = 7;
    uint8_t byte = 0;
    int32_t escape = 0;
    EXPECT_EQ(QueryCapabilities(&byte, 1, nullptr, &needed), ERR_INVALID_PARAMETER);
    EXPECT_EQ(QueryCapabilities(&byte, 1, &count, nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(QueryCapabilities(nullptr, 1, &count, &needed), ERR_INVALID_PARAMETER);
    EXPECT_EQ(ApplyCapability(nullptr, &byte, 1, &escape), ERR_INVALID_PARAMETER);
    EXPECT_EQ(ApplyCapability("Hardware pointer", &byte, 1, nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(ApplyCapability("Hardware pointer", nullptr, 1, &escape), ERR_INVALID_PARAMETER);
    const std::string tooLong(256, 'n');
    EXPECT_EQ(ApplyCapability(tooLong.c_str(), &byte, 1, &escape), ERR_INVALID_PARAMETER);
    EXPECT_EQ(host::DriverEscapeLog().size(), 0u) << "nothing reached the driver";
    // No value at all is zeros: off.
    EXPECT_EQ(ApplyCapability("Hardware pointer", nullptr, 0, &escape), 0u);
    EXPECT_EQ(escape, 1);
    EXPECT_EQ(Current(0), Word(0));
}

TEST(CapabilityTools, ADriverWithoutCapabilitiesAndAMachineWithoutADriver) {
    {
        TestMachine machine(TestMachine::DefaultHostToml() + "\n[display]\ndriver = \"KRLDSIM\"\n");
        uint32_t count = 7, needed = 7;
        EXPECT_EQ(QueryCapabilities(nullptr, 0, &count, &needed), 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(needed, 0u);
        int32_t escape = 7;
        const uint8_t on[4] = {1, 0, 0, 0};
        EXPECT_EQ(ApplyCapability("Hardware pointer", on, 4, &escape), 123u);
    }
    TestMachine machine;
    uint32_t count = 7, needed = 7;
    EXPECT_EQ(QueryCapabilities(nullptr, 0, &count, &needed), host::ERROR_NOT_SUPPORTED);
    EXPECT_EQ(count, 0u);
    int32_t escape = 7;
    const uint8_t on[4] = {1, 0, 0, 0};
    EXPECT_EQ(ApplyCapability("Hardware pointer", on, 4, &escape), host::ERROR_NOT_SUPPORTED);
    EXPECT_EQ(escape, -1);
}

// Each host call of a role the query makes, failed in turn: the result its
// step gives, a refused fill leaving only that capability without values,
// and never a buffer left registered.
TEST_F(CapabilityToolsTest, QueryWithEachCallOfARoleFailed) {
    const std::vector<uint8_t> whole = ExpectedBuffer();
    struct Case {
        host::Role role;
        const char* why;
    };
    const Case cases[] = {
        {host::Role::PrivateMemory, "the list's and the values' buffers"},
        {host::Role::DisplayDriver, "the space, its device and every escape"},
        {host::Role::SixteenBit, "the driver mapping a buffer handle"},
    };
    for (const Case& c : cases) {
        uint32_t at = 1;
        for (;; ++at) {
            SCOPED_TRACE(std::string(c.why) + " at call " + std::to_string(at));
            ASSERT_LT(at, 200u);
            host::DriverEscapeLogClear();
            std::vector<uint8_t> buffer(whole.size(), PATTERN);
            uint32_t count = 0, needed = 0;
            host::FaultSet({c.role, at, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
            const uint32_t result =
                QueryCapabilities(buffer.data(), static_cast<uint32_t>(buffer.size()), &count, &needed);
            const bool struck = host::FaultStruck();
            host::FaultClear();
            ExpectHandlesReleased();
            if (!struck) {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(buffer, whole);
                break;
            }
            if (c.role == host::Role::PrivateMemory) {
                EXPECT_EQ(result, host::ERROR_NOT_ENOUGH_MEMORY);
                EXPECT_EQ(buffer, std::vector<uint8_t>(whole.size(), PATTERN));
                continue;
            }
            if (c.role == host::Role::DisplayDriver && at <= 2) {
                EXPECT_EQ(result, host::ERROR_NOT_SUPPORTED) << "the space or its device";
                continue;
            }
            if (c.role == host::Role::DisplayDriver && at <= 4) {
                EXPECT_EQ(result, host::ERROR_GEN_FAILURE) << "escape 40010, first or regrown";
                continue;
            }
            // A fill that failed: that capability alone has no values, so
            // the buffer is shorter by them and every offset after moves.
            ASSERT_EQ(result, 0u);
            ASSERT_EQ(count, 12u);
            size_t unfilled = 0;
            for (uint32_t i = 0; i < count; ++i) {
                KrldCapabilityEntry entry;
                std::memcpy(&entry, buffer.data() + i * ENTRY, ENTRY);
                if (entry.Filled) continue;
                ++unfilled;
                EXPECT_EQ(entry.ChoicesOffset | entry.CurrentOffset | entry.DefaultOffset, 0u);
            }
            EXPECT_EQ(unfilled, 1u);
        }
        EXPECT_GT(at, 12u) << c.why << ": a call for each record at least";
    }
}

// The same for the application of a value: it is stored only when its
// escape ran, and each failed step gives its own result.
TEST_F(CapabilityToolsTest, ApplyWithEachCallOfARoleFailed) {
    const std::string stateFile = machine.hostFile() + ".state";
    for (host::Role role : {host::Role::PrivateMemory, host::Role::DisplayDriver}) {
        uint32_t at = 1;
        for (;; ++at) {
            SCOPED_TRACE(std::string(host::RoleName(role)) + " at call " + std::to_string(at));
            ASSERT_LT(at, 20u);
            host::DriverEscapeLogClear();
            int32_t escape = 99;
            const std::vector<uint8_t> value = Word(75);
            host::FaultSet({role, at, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
            const uint32_t result = ApplyCapability("Refresh at 1024 x 768", value.data(), 4, &escape);
            const bool struck = host::FaultStruck();
            host::FaultClear();
            ExpectHandlesReleased();
            if (!struck) {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(escape, 1);
                EXPECT_EQ(Current(1), Word(75));
                break;
            }
            EXPECT_FALSE(krldtest::FileExists(stateFile)) << "nothing was stored";
            if (role == host::Role::PrivateMemory) {
                EXPECT_EQ(result, host::ERROR_NOT_ENOUGH_MEMORY);
            } else if (at <= 2) {
                EXPECT_EQ(result, host::ERROR_NOT_SUPPORTED);
            } else if (at <= 4) {
                EXPECT_EQ(result, host::ERROR_GEN_FAILURE);
            } else {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(escape, -1) << "the escape was not carried out";
            }
        }
        (void)host::FileDelete(stateFile.c_str());
        EXPECT_EQ(at, role == host::Role::PrivateMemory ? 4u : 6u)
            << "two list buffers and the value's; the space, the device, two lists and the apply";
    }
}

}  // namespace

namespace {

// Reached by name and by ordinal through the host's module look-up, as the
// other tool exports are.
TEST(CapabilityTools, AreInTheExportTable) {
    TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    uint32_t module = 0;
    ASSERT_EQ(KrhLoadModule("KORALIND", nullptr, 0, &module), 0u);
    struct Entry {
        uint32_t ordinal;
        const char* name;
        void* address;
    };
    const Entry entries[] = {
        {114, "QueryCapabilities", reinterpret_cast<void*>(&QueryCapabilities)},
        {115, "ApplyCapability", reinterpret_cast<void*>(&ApplyCapability)},
    };
    for (const Entry& entry : entries) {
        void* found = nullptr;
        ASSERT_EQ(KrhQueryProcAddr(module, entry.ordinal, nullptr, &found), 0u) << entry.name;
        EXPECT_EQ(found, entry.address) << entry.name;
        ASSERT_EQ(KrhQueryProcAddr(module, 0, entry.name, &found), 0u) << entry.name;
        EXPECT_EQ(found, entry.address) << entry.name;
    }
    EXPECT_EQ(KrhFreeModule(module), 0u);
}

}  // namespace
