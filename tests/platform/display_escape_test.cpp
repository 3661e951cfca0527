// The display device of the simulated driver: the desktop's presentation
// space and device, and the capability escapes 40010-40012 from
// [[display.capabilities]]: the list at every buffer size, the fill of each
// type through buffer handles (a handle too small refused, nothing written),
// applied values validated and kept across a reload and another process,
// the escape log, and injected faults on every operation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

// One capability of each type, chosen to differ where the tests look: the first has no choices,
// the second sets notice, and the third has a value size of 8 and no default. Tests address them
// by position, 0 to 2, so the order must stay.
const char* const CAPABILITIES_TOML = R"([display]
driver = "PRISMWELL"
device = { width = 1280, height = 1024, colors = 65536 }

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
choices = ["Fine", "Normal", "Large"]
current = "Normal"
)";

constexpr uint32_t RECORD = sizeof(DriverCapability);
// Bytes taken by the count word that leads the list, not the number of capabilities, which is
// three in the sample.
constexpr uint32_t COUNT = 4;
constexpr uint8_t PATTERN = 0xEE;

// The desktop's presentation space and device for one test, released at its
// end.
class Device {
public:
    Device() {
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. After a failure the handles stay as the calls left them and
        // later checks fail as well.
        EXPECT_TRUE(host::DriverOpenPresentationSpace(&space_));
        EXPECT_TRUE(host::DriverQuerySpaceDevice(space_, &device_));
    }
    // Runs before the machine goes away, since tests declare a Device after the machine or hold
    // the machine in the fixture.
    ~Device() { (void)host::DriverReleasePresentationSpace(space_); }
    host::DeviceHandle handle() const { return device_; }

private:
    host::PresentationSpace space_ = 0;
    host::DeviceHandle device_ = 0;
};

// A buffer registered for a 16:16 handle of exactly size bytes, inside a
// larger block filled with a pattern so that bytes written past it, or any
// byte written at all, show.
class Buffer {
public:
    // The driver is told of size bytes while the block is 16 longer. The registration keeps a raw
    // pointer to the block, so the vector must never be resized, and copying is deleted below so
    // that a handle is unregistered once.
    explicit Buffer(uint32_t size) : bytes_(size + 16, PATTERN), size_(size) {
        EXPECT_EQ(host::Register16BitBuffer(bytes_.data(), size, &handle_), 0u);
    }
    ~Buffer() { (void)host::Unregister16BitBuffer(handle_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint32_t handle() const { return handle_; }
    std::vector<uint8_t> Contents() const { return {bytes_.begin(), bytes_.begin() + size_}; }
    // Does not check against size_: value may be longer than the registered part, as long as it
    // fits the block with its 16 spare bytes. The test of a 3-byte buffer depends on this, putting
    // a 4-byte word into a block of 19.
    void Put(const std::vector<uint8_t>& value) { std::memcpy(bytes_.data(), value.data(), value.size()); }
    // Looks at the whole block, registered part and tail alike; it proves that nothing was
    // written, so it cannot be used after Put.
    bool Untouched() const {
        for (uint8_t byte : bytes_) {
            if (byte != PATTERN) return false;
        }
        return true;
    }
    // For buffers that the driver was meant to fill: the registered part may hold anything, but
    // the bytes behind it must still be the pattern.
    bool TailUntouched() const {
        for (size_t i = size_; i < bytes_.size(); ++i) {
            if (bytes_[i] != PATTERN) return false;
        }
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t size_;
    uint32_t handle_ = 0;
};

// The four bytes as they lie in memory, in the machine's own byte order, which is how a number or
// on/off value passes through a buffer.
std::vector<uint8_t> Word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Pads with zeros up to size and cuts longer text there. A text of exactly size characters, such
// as "LargeXYZ" with 8, therefore has no terminator, which one of the refused values needs.
std::vector<uint8_t> Text(const std::string& text, uint32_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), size));
    return bytes;
}

// Puts the parts end to end with no gap, the layout expected in a choices buffer: three words give
// 12 bytes, three texts of size 8 give 24.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The record 40010 gives for a capability, built byte by byte at the
// offsets the record fixes, independently of the struct.
std::vector<uint8_t> ExpectedRecord(const std::string& name, const std::string& library, uint32_t panel, uint32_t type,
                                    uint32_t size, uint32_t choices, uint32_t hasDefault, uint32_t notice) {
    // Bytes not set below stay zero. That terminates both strings and also fixes the first four
    // bytes and those from 532 to 543 as zero in a listed record.
    std::vector<uint8_t> bytes(RECORD, 0);
    std::memcpy(bytes.data() + 4, name.data(), name.size());
    std::memcpy(bytes.data() + 260, library.data(), library.size());
    const std::pair<size_t, uint32_t> words[] = {{516, panel},   {520, type},       {524, size},
                                                 {528, choices}, {544, hasDefault}, {548, notice}};
    for (const auto& [offset, value] : words) std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

// In the order of the description. The numbers after the type are the value size, the choice
// count, whether a default exists, and the notice flag. The static is built on the first call, so
// the returned reference stays valid for the whole run.
const std::vector<std::vector<uint8_t>>& ExpectedRecords() {
    static const std::vector<std::vector<uint8_t>> records = {
        ExpectedRecord("Hardware pointer", "PRISM.HLP", 300, CAP_ONOFF, 4, 0, 1, 0),
        ExpectedRecord("Refresh at 1024 x 768", "", 0, CAP_NUMBER, 4, 3, 1, 1),
        ExpectedRecord("Text font", "", 0, CAP_TEXT, 8, 3, 0, 0),
    };
    return records;
}

// The index-th record of the sample above, as 40010 lists it.
DriverCapability Listed(size_t index) {
    // Returns a copy that callers may change freely. Its buffer handles are zero, so a test has to
    // put in those that its escape needs.
    DriverCapability record{};
    std::memcpy(&record, ExpectedRecords()[index].data(), RECORD);
    return record;
}

// Everything but the name is zero, so a result obtained with such a record depends on the name and
// on what the test adds afterwards.
DriverCapability Named(const std::string& name) {
    DriverCapability record{};
    std::memcpy(record.Name, name.data(), name.size());
    return record;
}

// For the escapes that take a record and give nothing back directly: results travel through the
// handles inside the record, so both output pointers are null.
int32_t Send(const Device& device, uint32_t code, const DriverCapability& record) {
    return host::DriverEscape(device.handle(), code, RECORD, &record, nullptr, nullptr);
}

// The three buffers of one capability, sized as the record asks.
struct Buffers {
    // Sizes follow from the record: choices take 3 * 4 = 12 bytes for the refresh rates and 3 * 8
    // = 24 for the fonts. On/off has none, and 0 is raised to 1 so that the buffer still has a
    // byte to register.
    explicit Buffers(const DriverCapability& record)
        : choices(record.ChoiceCount * record.ValueSize == 0 ? 1 : record.ChoiceCount * record.ValueSize),
          current(record.ValueSize),
          defaultValue(record.ValueSize) {}
    // Takes the record by value and returns it with the handles filled in; the caller's own copy
    // changes only if the result is assigned back. Without choices the handle sent is 0, although
    // a one-byte buffer exists. The handles are good only while this object lives.
    DriverCapability Into(DriverCapability record) const {
        record.Choices = record.ChoiceCount == 0 ? 0 : choices.handle();
        record.CurrentValue = current.handle();
        record.DefaultValue = defaultValue.handle();
        return record;
    }
    Buffer choices, current, defaultValue;
};

// The value the driver runs for the index-th capability, as 40011 fills it.
std::vector<uint8_t> RunningValue(const Device& device, size_t index) {
    // Asks the driver anew on each call. If the fill fails, the expectation reports it and the
    // returned bytes are still the pattern, which matches none of the sample's values. Each use
    // also adds an entry to the escape log.
    DriverCapability record = Listed(index);
    Buffers buffers(record);
    EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, buffers.Into(record)), 1);
    return buffers.current.Contents();
}

class DisplayEscapeTest : public ::testing::Test {
protected:
    // The log outlives a single test, and the tests outside this fixture send escapes without
    // clearing it. Emptying it here lets the tests below count exact numbers of entries.
    void SetUp() override { host::DriverEscapeLogClear(); }
    void TearDown() override {
        host::FaultClear();
        host::DriverEscapeLogClear();
    }
    platformtest::Machine machine{CAPABILITIES_TOML};
};

TEST_F(DisplayEscapeTest, SpaceAndDevice) {
    host::PresentationSpace space = 0, second = 0;
    ASSERT_TRUE(host::DriverOpenPresentationSpace(&space));
    ASSERT_TRUE(host::DriverOpenPresentationSpace(&second));
    host::DeviceHandle device = 0, secondDevice = 0;
    ASSERT_TRUE(host::DriverQuerySpaceDevice(space, &device));
    ASSERT_TRUE(host::DriverQuerySpaceDevice(second, &secondDevice));
    EXPECT_NE(space, 0u);
    EXPECT_NE(device, 0u);
    EXPECT_NE(space, second);
    EXPECT_NE(device, secondDevice);
    EXPECT_NE(device, space) << "a space is not a device";

    // Exactly enough room for the count, so the error cannot be blamed on a buffer that is too
    // small.
    uint32_t size = COUNT;
    uint32_t count = 0;
    EXPECT_EQ(host::DriverEscape(space, ESC_LIST_CAPABILITIES, 0, nullptr, &size, &count), -1)
        << "the space's handle is no device";
    EXPECT_TRUE(host::DriverReleasePresentationSpace(space));
    EXPECT_FALSE(host::DriverReleasePresentationSpace(space)) << "released once";
    // The variable still holds the nonzero handle from above, so the zero checked next shows that
    // a failed query overwrites it.
    EXPECT_FALSE(host::DriverQuerySpaceDevice(space, &device));
    EXPECT_EQ(device, 0u);
    size = COUNT;
    // The handle sent is now 0, which is refused as a device like the space's handle before it.
    EXPECT_EQ(host::DriverEscape(device, ESC_LIST_CAPABILITIES, 0, nullptr, &size, &count), -1);
    // Taken before the second space is released, so that a handle that was once good can be tried
    // after its space has gone.
    host::DeviceHandle released = 0;
    ASSERT_TRUE(host::DriverQuerySpaceDevice(second, &released));
    EXPECT_TRUE(host::DriverReleasePresentationSpace(second));
    size = COUNT;
    EXPECT_EQ(host::DriverEscape(released, ESC_LIST_CAPABILITIES, 0, nullptr, &size, &count), -1)
        << "the device of a released space";
    EXPECT_EQ(size, COUNT) << "nothing written on an error";

    EXPECT_FALSE(host::DriverOpenPresentationSpace(nullptr));
    EXPECT_FALSE(host::DriverQuerySpaceDevice(second, nullptr));
}

TEST_F(DisplayEscapeTest, ListAtEveryBufferSize) {
    struct Case {
        uint32_t room, records;
        int32_t result;
        const char* why;
    };
    // The result is 1 as soon as the count fits, even with no record behind it, and 0 when it does
    // not. With COUNT + 2 * RECORD - 1 bytes, for instance, one record is written and the call
    // still succeeds.
    const Case cases[] = {
        {COUNT + 3 * RECORD, 3, 1, "room for all"},
        {COUNT + 10 * RECORD, 3, 1, "more room than records"},
        {COUNT + 2 * RECORD, 2, 1, "room for two: the count still says three"},
        {COUNT + 2 * RECORD - 1, 1, 1, "a record that does not fit whole is left out"},
        {COUNT + RECORD - 1, 0, 1, "room for the count alone"},
        {COUNT, 0, 1, "exactly the count"},
        {COUNT - 1, 0, 0, "no room for the count"},
        {0, 0, 0, "no room at all"},
    };
    Device device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> buffer(c.room + 64, PATTERN);
        uint32_t size = c.room;
        EXPECT_EQ(host::DriverEscape(device.handle(), ESC_LIST_CAPABILITIES, 0, nullptr, &size, buffer.data()),
                  c.result);
        // A result of 0 is a refusal that still reports a size of 0. A result of -1 is an error
        // and leaves the size as it was, as other tests here check.
        const uint32_t written = c.result == 1 ? COUNT + c.records * RECORD : 0;
        EXPECT_EQ(size, written);
        if (c.result == 1) {
            // The leading word is 3 in each successful case, also where fewer records follow, so a
            // caller can tell that the list was cut.
            std::vector<uint8_t> expected = Word(3);
            for (uint32_t i = 0; i < c.records; ++i) {
                expected.insert(expected.end(), ExpectedRecords()[i].begin(), ExpectedRecords()[i].end());
            }
            EXPECT_TRUE(krldtest::SameBytes(std::string(buffer.begin(), buffer.begin() + written),
                                            std::string(expected.begin(), expected.end())));
        }
        for (size_t i = written; i < buffer.size(); ++i) {
            if (buffer[i] != PATTERN) {
                ADD_FAILURE() << "byte " << i << " written beyond the " << written << " bytes given";
                break;
            }
        }
    }
    // A missing output buffer or size pointer is an error, -1, and not the 0 that a lack of room
    // gives.
    uint32_t size = 100;
    EXPECT_EQ(host::DriverEscape(device.handle(), ESC_LIST_CAPABILITIES, 0, nullptr, &size, nullptr), -1);
    EXPECT_EQ(host::DriverEscape(device.handle(), ESC_LIST_CAPABILITIES, 0, nullptr, nullptr, &size), -1);
}

TEST(DisplayEscapeWithoutCapabilities, ListsACountOfZero) {
    platformtest::Machine machine("[display]\ndriver = \"BASICVGA\"\n");
    Device device;
    // Has room for one record, so the pattern right after the count shows that an empty list
    // writes the count and stops.
    std::vector<uint8_t> buffer(COUNT + RECORD, PATTERN);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(host::DriverEscape(device.handle(), ESC_LIST_CAPABILITIES, 0, nullptr, &size, buffer.data()), 1);
    EXPECT_EQ(size, COUNT);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), Word(0));
    EXPECT_EQ(buffer[4], PATTERN);
    EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, Named("Hardware pointer")), 0) << "a capability it lacks";
}

TEST(DisplayEscapeWithoutDisplay, NoSpace) {
    platformtest::Machine machine("[host]\nminor = 40\n");
    // Starts nonzero, so that the zero checked below must have been written by the failed call.
    host::PresentationSpace space = 99;
    EXPECT_FALSE(host::DriverOpenPresentationSpace(&space));
    EXPECT_EQ(space, 0u);
}

TEST_F(DisplayEscapeTest, FillEachType) {
    struct Case {
        size_t index;
        // An empty choices or defaultValue stands for a buffer that must stay as it was: on/off
        // has no choices, and the font has no default.
        std::vector<uint8_t> choices, current, defaultValue;  // empty: the buffer is not touched
        const char* why;
    };
    const Case cases[] = {
        {0, {}, Word(1), Word(0), "on/off: no choices, current on, default off"},
        {1, Joined({Word(60), Word(70), Word(75)}), Word(70), Word(60), "number: words at value-size steps"},
        {2,
         Joined({Text("Fine", 8), Text("Normal", 8), Text("Large", 8)}),
         Text("Normal", 8),
         {},
         "text: zero-filled to the value size; no default, default buffer untouched"},
    };
    Device device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DriverCapability record = Listed(c.index);
        Buffers buffers(record);
        EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, buffers.Into(record)), 1);
        if (c.choices.empty()) {
            EXPECT_TRUE(buffers.choices.Untouched());
        } else {
            EXPECT_EQ(buffers.choices.Contents(), c.choices);
        }
        EXPECT_EQ(buffers.current.Contents(), c.current);
        if (c.defaultValue.empty()) {
            EXPECT_TRUE(buffers.defaultValue.Untouched());
        } else {
            EXPECT_EQ(buffers.defaultValue.Contents(), c.defaultValue);
        }
        // The contents were compared within the registered size; these checks catch a driver that
        // writes more than the handle covers.
        EXPECT_TRUE(buffers.choices.TailUntouched());
        EXPECT_TRUE(buffers.current.TailUntouched());
        EXPECT_TRUE(buffers.defaultValue.TailUntouched());
    }
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile())) << "a fill stores nothing";
}

TEST_F(DisplayEscapeTest, FillWithoutDefaultNeedsNoDefaultBuffer) {
    Device device;
    DriverCapability record = Listed(2);
    Buffers buffers(record);
    record = buffers.Into(record);
    // The counterpart of the refused cases below: a zero default handle is accepted here because
    // the capability has no default to write.
    record.DefaultValue = 0;
    EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, record), 1);
    EXPECT_EQ(buffers.current.Contents(), Text("Normal", 8));
}

TEST_F(DisplayEscapeTest, FillRefusedWritesNothing) {
    // A handle registered one byte short of what the driver needs, or none.
    enum class Short { Choices, Current, Default, NoChoices, NoCurrent, NoDefault, UnknownHandle };
    struct Case {
        size_t index;
        Short which;
        const char* why;
    };
    // Each case spoils one handle and leaves the others usable. Since no buffer may change even
    // when the bad handle is the default's, the driver has to check the handles it needs before it
    // writes to the first.
    const Case cases[] = {
        {1, Short::Choices, "choices one byte short of count x size"},
        {1, Short::Current, "current one byte short of the value size"},
        {1, Short::Default, "default one byte short, and the capability has one"},
        {2, Short::NoChoices, "no choices buffer for a text"},
        {0, Short::NoCurrent, "no current-value buffer"},
        {0, Short::NoDefault, "no default buffer, and the capability has one"},
        {1, Short::UnknownHandle, "a handle never registered"},
    };
    Device device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DriverCapability record = Listed(c.index);
        const uint32_t size = record.ValueSize;
        // Worked out per capability: the refresh rates need 12 bytes, so the short case registers
        // 11. The last term gives on/off, with 0 choices, a buffer of one byte.
        Buffer choices(record.ChoiceCount * size - (c.which == Short::Choices ? 1 : 0) + (record.ChoiceCount == 0));
        Buffer current(size - (c.which == Short::Current ? 1 : 0));
        Buffer defaultValue(size - (c.which == Short::Default ? 1 : 0));
        record.Choices = c.which == Short::NoChoices ? 0 : choices.handle();
        record.CurrentValue = c.which == Short::NoCurrent ? 0 : current.handle();
        record.DefaultValue = c.which == Short::NoDefault ? 0 : defaultValue.handle();
        // Replaces the current-value handle after the normal ones are in place, so the choices and
        // default handles of this case remain good.
        if (c.which == Short::UnknownHandle) record.CurrentValue = 0x7FFF0000;
        EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, record), 0);
        EXPECT_TRUE(choices.Untouched());
        EXPECT_TRUE(current.Untouched());
        EXPECT_TRUE(defaultValue.Untouched());
    }
}

TEST_F(DisplayEscapeTest, FillOfAnUnknownName) {
    struct Case {
        DriverCapability record;
        const char* why;
    };
    DriverCapability unterminated = Listed(0);
    // Fills the field to its last byte, leaving no zero to end it. The driver must not read on
    // into the fields behind the name in search of one.
    std::memset(unterminated.Name, 'A', sizeof unterminated.Name);
    const Case cases[] = {
        {Named("Hardware Pointer"), "names are matched exactly"},
        {Named("Hardware pointer "), "a trailing blank is part of a name"},
        {Named(""), "no name"},
        {unterminated, "a name without its terminator"},
    };
    Device device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A usable current-value buffer, large enough for the longest value size in the sample, so
        // that the name is what gets the fill refused and a stray write would show.
        Buffer current(8);
        DriverCapability record = c.record;
        record.CurrentValue = current.handle();
        EXPECT_EQ(Send(device, ESC_FILL_CAPABILITY, record), 0);
        EXPECT_TRUE(current.Untouched());
    }
}

// Applies value to the index-th capability; the escape's result.
int32_t Apply(const Device& device, size_t index, const std::vector<uint8_t>& value, uint32_t room = 0) {
    DriverCapability record = Listed(index);
    // A room of 0 means the record's own value size. The choices and default handles stay 0, since
    // an apply reads the current value alone. The buffer stays registered until the escape has
    // returned.
    Buffer current(room != 0 ? room : record.ValueSize);
    current.Put(value);
    record.CurrentValue = current.handle();
    return Send(device, ESC_APPLY_CAPABILITY, record);
}

TEST_F(DisplayEscapeTest, AppliedValuesPersistAcrossReloadAndProcesses) {
    {
        // The inner scope releases the space before the machine is reloaded below, and a new
        // Device is opened afterwards.
        Device device;
        EXPECT_EQ(Apply(device, 0, Word(0)), 1);
        EXPECT_EQ(Apply(device, 1, Word(75)), 1);
        // The bytes are "Large", two zeros and an x. The value ends at the first zero, so it must
        // match the choice, be stored as "Large" and come back with zeros up to the end.
        std::vector<uint8_t> large = Text("Large", 8);
        large[7] = 'x';  // bytes after the terminator are not part of the value
        EXPECT_EQ(Apply(device, 2, large), 1);
        EXPECT_EQ(RunningValue(device, 0), Word(0));
        EXPECT_EQ(RunningValue(device, 1), Word(75));
        EXPECT_EQ(RunningValue(device, 2), Text("Large", 8));
    }
    // The complete text of the state file, comments included. On/off is stored as the number 0 and
    // not as a boolean, and the font as a string.
    const std::string expected = "# What the display driver of " + machine.file() +
                                 " has been told.\n"
                                 "# Rewritten whole by the driver; see docs/machine-description.md.\n"
                                 "\n[capabilities]\n\"Hardware pointer\" = 0\n\"Refresh at 1024 x 768\" = 75\n"
                                 "\"Text font\" = \"Large\"\n";
    auto text = krldtest::ReadFile(machine.stateFile());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(krldtest::SameBytes(*text, expected));

    // After the reload, the values have to come from the state file, as the description still says
    // on, 70 and "Normal".
    host::ReloadMachine();
    {
        Device device;
        EXPECT_EQ(RunningValue(device, 0), Word(0));
        EXPECT_EQ(RunningValue(device, 1), Word(75));
        EXPECT_EQ(RunningValue(device, 2), Text("Large", 8));
    }
    // Another process of the machine runs them, and what it applies comes
    // back here.
    int seen = platformtest::InChildProcess([] {
        // The child opens a space of its own instead of using a handle from the parent. Its return
        // codes tell the steps apart: 1 for the values it sees, 2 and 3 for the two applies.
        Device device;
        if (RunningValue(device, 1) != Word(75) || RunningValue(device, 2) != Text("Large", 8)) return 1;
        if (Apply(device, 1, Word(60)) != 1) return 2;
        return Apply(device, 0, Word(1)) == 1 ? 0 : 3;
    });
    EXPECT_EQ(seen, 0);
    // Opened after the child has finished and without another reload. The font, which the child
    // did not touch, must have survived its two writes.
    Device device;
    EXPECT_EQ(RunningValue(device, 0), Word(1));
    EXPECT_EQ(RunningValue(device, 1), Word(60));
    EXPECT_EQ(RunningValue(device, 2), Text("Large", 8));
}

TEST_F(DisplayEscapeTest, InvalidValuesAreRefused) {
    struct Case {
        size_t index;
        std::vector<uint8_t> value;
        uint32_t room;  // 0: the value size
        const char* why;
    };
    // Each row breaks one rule and gets 0, not -1, because the escape itself is well formed. In
    // the last row 70 is a valid choice, so the 3-byte registration is the sole reason for the
    // refusal.
    const Case cases[] = {
        {0, Word(2), 0, "on/off takes 0 or 1"},
        {0, Word(0xFFFFFFFF), 0, "on/off takes 0 or 1, not any nonzero word"},
        {1, Word(65), 0, "a number that is not one of the choices"},
        {1, Word(0), 0, "zero is not a choice either"},
        {2, Text("Huge", 8), 0, "a text that is not one of the choices"},
        {2, Text("fine", 8), 0, "texts are compared exactly"},
        {2, Text("LargeXYZ", 8), 0, "a text without a terminator within the value size"},
        {2, Text("", 8), 0, "an empty text"},
        {1, Word(70), 3, "a current-value buffer smaller than the value size"},
    };
    Device device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Apply(device, c.index, c.value, c.room), 0);
    }
    // A listed record has zero handles, so this sends an apply with nothing to read from.
    DriverCapability record = Listed(1);
    EXPECT_EQ(Send(device, ESC_APPLY_CAPABILITY, record), 0) << "no current-value buffer";
    Buffer current(4);
    // 60 is a choice of the listed refresh capability, but the name sent here is a different one;
    // the driver goes by the name.
    current.Put(Word(60));
    DriverCapability unknown = Named("Refresh at 800 x 600");
    unknown.CurrentValue = current.handle();
    EXPECT_EQ(Send(device, ESC_APPLY_CAPABILITY, unknown), 0) << "a capability the driver lacks";
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile())) << "nothing refused is stored";
    // The three values from the description still run, so a refused apply changes neither the file
    // nor what the driver uses.
    EXPECT_EQ(RunningValue(device, 0), Word(1));
    EXPECT_EQ(RunningValue(device, 1), Word(70));
    EXPECT_EQ(RunningValue(device, 2), Text("Normal", 8));
}

TEST_F(DisplayEscapeTest, AStoredValueTheDescriptionNoLongerAllowsIsNotRun) {
    // Put in place before the first driver call of this test. Two entries no longer fit the
    // description, one does, and one names a capability that the description does not have.
    machine.Write("host.toml.state",
                  "[capabilities]\n\"Refresh at 1024 x 768\" = 85\n\"Text font\" = 3\n\"Hardware pointer\" = 0\n"
                  "\"Gone\" = \"kept\"\n");
    Device device;
    // An entry that does not fit is passed over one by one: the described current value runs in
    // its place, while the valid entry next to it is still used.
    EXPECT_EQ(RunningValue(device, 1), Word(70)) << "85 is not a choice";
    EXPECT_EQ(RunningValue(device, 2), Text("Normal", 8)) << "a number for a text";
    EXPECT_EQ(RunningValue(device, 0), Word(0)) << "a valid stored value runs";
    // Another capability's value, and one the description dropped, stay.
    EXPECT_EQ(Apply(device, 1, Word(60)), 1);
    host::DriverState state;
    // Reads the stored state directly, because the entry for "Gone" cannot be seen through an
    // escape. The expected values carry their type, so a number stored as text would fail as well.
    ASSERT_EQ(host::ReadDriverState(&state), 0u);
    EXPECT_EQ(state.capabilities.at("Gone"), host::CapabilityValue(std::string("kept")));
    EXPECT_EQ(state.capabilities.at("Hardware pointer"), host::CapabilityValue(uint32_t{0}));
    EXPECT_EQ(state.capabilities.at("Refresh at 1024 x 768"), host::CapabilityValue(uint32_t{60}));
}

TEST_F(DisplayEscapeTest, MalformedEscapesAreErrors) {
    Device device;
    DriverCapability record = Listed(1);
    Buffers buffers(record);
    record = buffers.Into(record);
    struct Case {
        host::DeviceHandle device;
        uint32_t code, inSize;
        const void* inData;
        const char* why;
    };
    // Each row has one malformed part around a record that is otherwise good. These are errors,
    // -1, as opposed to the 0 for a well-formed request that the driver turns down.
    const Case cases[] = {
        {device.handle(), 40013, RECORD, &record, "a code the driver does not have"},
        {device.handle(), 0, RECORD, &record, "code 0"},
        {device.handle(), ESC_FILL_CAPABILITY, RECORD - 1, &record, "a record one byte short"},
        {device.handle(), ESC_FILL_CAPABILITY, RECORD + 1, &record, "more than one record"},
        {device.handle(), ESC_APPLY_CAPABILITY, RECORD, nullptr, "no record"},
        {0, ESC_FILL_CAPABILITY, RECORD, &record, "no device"},
        {device.handle() + 1000, ESC_FILL_CAPABILITY, RECORD, &record, "a device never opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An arbitrary starting value that shows whether the call writes to the size at all.
        uint32_t size = 77;
        EXPECT_EQ(host::DriverEscape(c.device, c.code, c.inSize, c.inData, &size, nullptr), -1);
        EXPECT_EQ(size, 77u) << "an error writes nothing";
    }
    EXPECT_TRUE(buffers.choices.Untouched());
    EXPECT_TRUE(buffers.current.Untouched());
    EXPECT_TRUE(buffers.defaultValue.Untouched());
    // The same record sent correctly now succeeds, so the errors above were due to the malformed
    // parts. Success also changes the size, from 77 to 0.
    uint32_t size = 77;
    EXPECT_EQ(host::DriverEscape(device.handle(), ESC_FILL_CAPABILITY, RECORD, &record, &size, nullptr), 1);
    EXPECT_EQ(size, 0u) << "a fill receives nothing";
}

TEST_F(DisplayEscapeTest, TheLogHoldsEveryEscapeSent) {
    Device device;
    uint32_t count = 0;
    // With four bytes of room the list gives the count and no record, which the first log entry
    // must reflect.
    uint32_t size = COUNT;
    ASSERT_EQ(host::DriverEscape(device.handle(), ESC_LIST_CAPABILITIES, 0, nullptr, &size, &count), 1);
    EXPECT_EQ(Apply(device, 1, Word(75)), 1);
    EXPECT_EQ(Apply(device, 1, Word(65)), 0);
    // An unknown code still leaves an entry, so four escapes make four entries. Opening the space
    // and querying its device are not logged.
    EXPECT_EQ(host::DriverEscape(device.handle(), 40013, 0, nullptr, nullptr, nullptr), -1);

    const std::vector<host::DriverEscapeRecord> log = host::DriverEscapeLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].code, 40010u);
    EXPECT_EQ(log[0].result, 1);
    EXPECT_TRUE(log[0].input.empty());
    EXPECT_EQ(log[0].outputRoom, COUNT) << "the room given";
    EXPECT_EQ(log[0].outputWritten, COUNT) << "the count alone fits";
    EXPECT_EQ(log[1].code, 40012u);
    EXPECT_EQ(log[1].outputRoom, 0u) << "an apply receives nothing";
    EXPECT_EQ(log[1].result, 1);
    ASSERT_EQ(log[1].input.size(), RECORD);
    DriverCapability sent{};
    // The logged input holds the handle but not what lay behind it, and that buffer was
    // unregistered when Apply returned. The driver therefore has to copy the value into the entry
    // while the escape runs.
    std::memcpy(&sent, log[1].input.data(), RECORD);
    EXPECT_STREQ(sent.Name, "Refresh at 1024 x 768");
    EXPECT_NE(sent.CurrentValue, 0u);
    EXPECT_EQ(log[1].value, Word(75)) << "the value the driver read";
    EXPECT_EQ(log[2].result, 0);
    // The refused 65 is recorded too: the value is read before it is judged.
    EXPECT_EQ(log[2].value, Word(65));
    EXPECT_EQ(log[3].code, 40013u);
    EXPECT_EQ(log[3].result, -1);

    host::DriverEscapeLogClear();
    EXPECT_TRUE(host::DriverEscapeLog().empty());
    // Ten more than the log holds, each with its own code. Codes 50000 to 50009 must drop out,
    // leaving 50010 at the front and the last one sent at the back.
    for (uint32_t i = 0; i < host::DRIVER_ESCAPE_LOG_MAX + 10; ++i) {
        (void)host::DriverEscape(device.handle(), 50000 + i, 0, nullptr, nullptr, nullptr);
    }
    const std::vector<host::DriverEscapeRecord> kept = host::DriverEscapeLog();
    ASSERT_EQ(kept.size(), host::DRIVER_ESCAPE_LOG_MAX);
    EXPECT_EQ(kept.front().code, 50010u) << "the oldest go first";
    EXPECT_EQ(kept.back().code, 50000u + host::DRIVER_ESCAPE_LOG_MAX + 9);
}

TEST_F(DisplayEscapeTest, InjectedFaultsFailEveryOperation) {
    host::PresentationSpace space = 0;
    // Opened before the fault is set, so the calls below fail because of the fault and not for
    // want of a valid handle.
    ASSERT_TRUE(host::DriverOpenPresentationSpace(&space));
    host::DeviceHandle device = 0;
    ASSERT_TRUE(host::DriverQuerySpaceDevice(space, &device));
    DriverCapability record = Listed(1);
    Buffers buffers(record);
    record = buffers.Into(record);
    // 75 is one of the choices, so without the fault the apply below would store it, and the
    // missing state file proves something.
    buffers.current.Put(Word(75));

    host::FaultSet({host::Role::DisplayDriver, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    // Starts at 5, like the device further down, so that the zeros checked afterwards must come
    // from the failing calls.
    host::PresentationSpace other = 5;
    EXPECT_FALSE(host::DriverOpenPresentationSpace(&other));
    EXPECT_EQ(other, 0u);
    host::DeviceHandle otherDevice = 5;
    EXPECT_FALSE(host::DriverQuerySpaceDevice(space, &otherDevice));
    EXPECT_EQ(otherDevice, 0u);
    std::vector<uint8_t> list(COUNT + RECORD, PATTERN);
    uint32_t size = static_cast<uint32_t>(list.size());
    EXPECT_EQ(host::DriverEscape(device, ESC_LIST_CAPABILITIES, 0, nullptr, &size, list.data()), -1);
    // A faulted list behaves like a malformed one: the size and the buffer stay as they were.
    EXPECT_EQ(size, list.size());
    EXPECT_EQ(list[0], PATTERN);
    // The buffer still holds the pattern here; taking a copy states the comparison without relying
    // on that.
    const std::vector<uint8_t> choicesBefore = buffers.choices.Contents();
    EXPECT_EQ(host::DriverEscape(device, ESC_FILL_CAPABILITY, RECORD, &record, nullptr, nullptr), -1);
    EXPECT_EQ(buffers.choices.Contents(), choicesBefore);
    EXPECT_EQ(buffers.current.Contents(), Word(75));
    EXPECT_EQ(host::DriverEscape(device, ESC_APPLY_CAPABILITY, RECORD, &record, nullptr, nullptr), -1);
    EXPECT_FALSE(krldtest::FileExists(machine.stateFile()));
    // Releasing is not subject to faults: the space goes, counted or not.
    EXPECT_TRUE(host::DriverReleasePresentationSpace(space));
    // Open, device query, list, fill and apply. The two calls made before the fault was set are
    // not in this number, and neither is the release.
    EXPECT_EQ(host::FaultCallCount(host::Role::DisplayDriver), 5u);
    host::FaultClear();
    // A second release is refused, which shows that the one made under the fault really took
    // effect.
    EXPECT_FALSE(host::DriverReleasePresentationSpace(space)) << "released under the fault";

    const std::vector<host::DriverEscapeRecord> log = host::DriverEscapeLog();
    ASSERT_EQ(log.size(), 3u) << "faulted escapes are logged too";
    for (const host::DriverEscapeRecord& entry : log) EXPECT_EQ(entry.result, -1);
}

// Each step of a page's capability query, failed in turn: every step either
// completes or fails cleanly, and the value applied at the end is stored
// only when its escape ran.
TEST_F(DisplayEscapeTest, FaultAtEachCallOfAQuery) {
    // In round n the n-th driver call fails once, so a new call is reached each time. The loop has
    // no condition of its own and ends with the first round in which the fault is never reached.
    for (uint32_t at = 1;; ++at) {
        SCOPED_TRACE(at);
        host::FaultSet({host::Role::DisplayDriver, at, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
        host::PresentationSpace space = 0;
        host::DeviceHandle device = 0;
        bool applied = false;
        if (host::DriverOpenPresentationSpace(&space)) {
            if (host::DriverQuerySpaceDevice(space, &device)) {
                std::vector<uint8_t> list(COUNT + 3 * RECORD);
                uint32_t size = static_cast<uint32_t>(list.size());
                if (host::DriverEscape(device, ESC_LIST_CAPABILITIES, 0, nullptr, &size, list.data()) == 1) {
                    EXPECT_EQ(size, list.size());
                    DriverCapability record{};
                    // Skips the count and the first record to get the second one, the refresh
                    // rate. It is taken from the list just received, as a real caller would do,
                    // and not from the expected records.
                    std::memcpy(&record, list.data() + COUNT + RECORD, RECORD);
                    Buffers buffers(record);
                    record = buffers.Into(record);
                    if (host::DriverEscape(device, ESC_FILL_CAPABILITY, RECORD, &record, nullptr, nullptr) == 1) {
                        // Still 70 in each round that gets this far, because the rounds before it
                        // stopped ahead of a successful apply and stored nothing.
                        EXPECT_EQ(buffers.current.Contents(), Word(70));
                        buffers.current.Put(Word(60));
                        applied =
                            host::DriverEscape(device, ESC_APPLY_CAPABILITY, RECORD, &record, nullptr, nullptr) == 1;
                    }
                }
            }
            // Reached whenever the open succeeded, whichever later step failed, so no round leaves
            // a space behind.
            EXPECT_TRUE(host::DriverReleasePresentationSpace(space));
        }
        // Read before the fault is cleared on the next line, while the answer still belongs to
        // this round.
        const bool struck = host::FaultStruck();
        host::FaultClear();
        // Rounds 1 to 5 must leave no state file; round 6 runs through and creates it.
        EXPECT_EQ(krldtest::FileExists(machine.stateFile()), applied);
        if (!struck) {
            EXPECT_TRUE(applied);
            EXPECT_EQ(at, 6u) << "five calls of the role: open, device, list, fill, apply";
            break;
        }
        EXPECT_FALSE(applied);
        // Ends the test if the fault goes on striking, which would otherwise keep the loop running
        // without end.
        ASSERT_LT(at, 10u);
    }
}

}  // namespace
