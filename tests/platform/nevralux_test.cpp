// NEVRALUX through the host's module loader: requests 21, 15 and 17 on a
// good adapter data file, an empty path, a missing and a faulty file, and
// requests 15 and 17 on a block nothing was described on. The records are
// checked field by field, service-owned bytes included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/errors.h"
#include "core/host/host.h"
#include "platform/nevralux/adapter_data.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

using RequestFn = uint32_t (*)(void* requestBlock, uint32_t request, void* input, void* output);

// The caller's memory that a request gets as its first argument. The tests start it zeroed, and a
// block in that state answers requests 15 and 17 with ERROR_INVALID_HANDLE until request 21 has
// succeeded on it.
struct RequestBlock {
    uint32_t word;
    AdapterInfo adapter;
};
// The module gets the block as a bare void pointer, so the compiler cannot notice a layout that
// differs from the service's. A changed AdapterInfo stops the build here instead.
static_assert(sizeof(RequestBlock) == 412);

// The text mixes the forms the parser must accept: CRLF line ends, a blank line, comments on their
// own and after a field, a '#' inside quotes, a list of rates and the marks '-', '+' and '?'.
// ModeId 70000 does not fit 16 bits, so a narrowed id would show. Any edit here needs the same
// edit in GOOD_RECORDS.
const char* const GOOD_DATA =
    "# kelfdata.nlx of a test adapter\r\n"
    "adapter \"Lumaspire #7 Test Board\"   # the name may hold a '#'\r\n"
    "\r\n"
    "mode 3  640x480   4  16     60        31  - -\r\n"
    "mode 1  640x480   8  256    60,72,75  31  - -   # three rates\r\n"
    "mode 9  1024x768  16 65536  -         -   + ?\r\n"
    "mode 70000 800x600 24 16777216 255    48  ? +\r\n";

// One record as the service should give it. vpol stands before hpol, as in the data file, and both
// hold 0 for '-', 1 for '+' and 255 for '?'.
struct Expected {
    uint32_t modeId;
    uint16_t width, height;
    uint8_t bits, vertical, horizontal, vpol, hpol;
    uint32_t colors;
};
// Four mode lines give six records, because the list 60,72,75 of mode 1 becomes one record per
// rate. The order is that of the file, so mode 3 comes before mode 1. A '-' for a refresh or hsync
// field reads as 255, the same value that mode 70000 writes out as its rate.
const Expected GOOD_RECORDS[] = {
    {3, 640, 480, 4, 60, 31, 0, 0, 16},          {1, 640, 480, 8, 60, 31, 0, 0, 256},
    {1, 640, 480, 8, 72, 31, 0, 0, 256},         {1, 640, 480, 8, 75, 31, 0, 0, 256},
    {9, 1024, 768, 16, 255, 255, 1, 255, 65536}, {70000, 800, 600, 24, 255, 48, 255, 1, 16777216},
};

// Loads the module afresh for a test and reaches it through its single request entry, as a host
// program would. The tests differ in the data file they place and the block they pass.
class NevraluxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char failName[256] = "";
        // A failed ASSERT here skips the test body, but TearDown still runs; module is then still
        // 0 if nothing was loaded, which is why TearDown checks it before the release.
        ASSERT_EQ(host::ModuleLoad("NEVRALUX", failName, sizeof failName, &module), 0u) << failName;
        void* entry = nullptr;
        ASSERT_EQ(host::ModuleEntryByName(module, "NEVRALUX32Request", &entry), 0u);
        request = reinterpret_cast<RequestFn>(entry);
    }
    void TearDown() override {
        if (module != 0) {
            EXPECT_EQ(host::ModuleRelease(module), 0u);
        }
    }
    // Writes to the same file name on every call, so a second Place in a test replaces the text of
    // the first. Tests that loop over texts rely on this.
    std::string Place(const std::string& text) const {
        krldtest::WriteFile(machine / "kelfdata.nlx", text);
        return machine / "kelfdata.nlx";
    }
    // Request 21 takes the path as its input and has no output; the description goes into the
    // block itself. The const_cast is there because the entry takes a plain void pointer.
    uint32_t Describe(RequestBlock* block, const std::string& path) {
        return request(block, 21, const_cast<char*>(path.c_str()), nullptr);
    }

    // Built before SetUp loads the module and destroyed after TearDown has released it, so the
    // module has its machine for as long as it is loaded. The C drive is mapped for
    // DosPathThroughTheDriveMap.
    platformtest::Machine machine{"[drives]\nC = \"drive-c\"\n"};
    host::ModuleHandle module = 0;
    RequestFn request = nullptr;
};

TEST_F(NevraluxTest, DescribesTheAdapterAndItsModes) {
    RequestBlock block{};
    ASSERT_EQ(Describe(&block, Place(GOOD_DATA)), 0u);
    EXPECT_STREQ(block.adapter.OEMString, "Lumaspire #7 Test Board");
    EXPECT_EQ(block.adapter.ServiceWord, 6u) << "the service's word counts the records";
    EXPECT_NE(block.word, 0u) << "the block carries the service's session";
    // The rest of the field must be zero up to its last byte, which a string comparison would not
    // notice, since it stops at the first zero.
    const size_t nameEnd = std::strlen(block.adapter.OEMString);
    for (size_t i = nameEnd; i < sizeof block.adapter.OEMString; ++i) {
        ASSERT_EQ(block.adapter.OEMString[i], '\0') << "byte " << i << " after the name";
    }

    // The count has to be asked first: request 17 gets a bare pointer and no capacity, so the
    // caller must already have made room for as many records as request 15 reports.
    uint32_t count = 0;
    ASSERT_EQ(request(&block, 15, nullptr, &count), 0u);
    ASSERT_EQ(count, 6u);
    std::vector<AdapterModeInfo> records(count);
    ASSERT_EQ(request(&block, 17, nullptr, records.data()), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const AdapterModeInfo& record = records[i];
        const Expected& expected = GOOD_RECORDS[i];
        EXPECT_EQ(record.ModeId, expected.modeId);
        EXPECT_EQ(record.XResolution, expected.width);
        EXPECT_EQ(record.YResolution, expected.height);
        EXPECT_EQ(record.BitsPerPixel, expected.bits);
        EXPECT_EQ(record.VerticalRefresh, expected.vertical);
        EXPECT_EQ(record.HorizontalRefresh, expected.horizontal);
        EXPECT_EQ(record.VPolarityPositive, expected.vpol);
        EXPECT_EQ(record.HPolarityPositive, expected.hpol);
        EXPECT_EQ(record.Colors, expected.colors);

        // The service keeps its own values in bytes of the record that have no public field;
        // ReadServiceFields unpacks them. Record numbers start at 1, hence i + 1.
        nevralux::ModeServiceFields fields = nevralux::ReadServiceFields(record);
        EXPECT_EQ(fields.recordNumber, i + 1);
        // Bits are rounded up to whole bytes: 640 pixels of 4 bits give (2560 + 7) / 8 = 320, and
        // 800 pixels of 24 bits give 2400.
        const uint32_t lineBytes = (expected.width * expected.bits + 7) / 8;
        EXPECT_EQ(fields.bytesPerLine, lineBytes);
        EXPECT_EQ(fields.planes, 1u);
        // Rounded up to whole KiB. For 800x600 at 24 bits, 2400 * 600 = 1440000 bytes is a little
        // over 1406 KiB, so 1407 is expected; 320 * 480 = 153600 is exactly 150.
        EXPECT_EQ(fields.memoryKiB, (lineBytes * expected.height + 1023) / 1024);
    }
    // The first record's service-owned bytes, exactly: record 1, 320 bytes a
    // line, one plane, 150 KiB.
    const unsigned char serviceBytes4[4] = {1, 0, 0, 0};
    // Numbers are stored low byte first: 0x40, 0x01 is 64 + 256 = 320. Comparing raw bytes pins
    // the layout itself, which the check through ReadServiceFields could not do if writer and
    // reader changed together.
    const unsigned char serviceBytes12[8] = {0x40, 0x01, 1, 0, 150, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(records[0].ServiceBytes4, serviceBytes4, 4));
    EXPECT_EQ(0, std::memcmp(records[0].ServiceBytes12, serviceBytes12, 8));
}

TEST_F(NevraluxTest, DosPathThroughTheDriveMap) {
    // The file is put where the drive map sends C:, in drive-c under the machine's directory,
    // while the request below names it with a drive letter and backslashes.
    krldtest::WriteFile(machine / "drive-c/QEZ/kelfdata.nlx",
                        "adapter \"Drive C Board\"\nmode 1 640x480 8 256 60 31 - -\n");
    RequestBlock block{};
    ASSERT_EQ(Describe(&block, "C:\\QEZ\\kelfdata.nlx"), 0u);
    EXPECT_STREQ(block.adapter.OEMString, "Drive C Board");
}

// An adapter line alone is a complete data file. Having no modes is a success with a count of 0,
// unlike a block without a description, which is an error.
TEST_F(NevraluxTest, AdapterWithoutModes) {
    RequestBlock block{};
    ASSERT_EQ(Describe(&block, Place("adapter \"Bare Board\"\n")), 0u);
    // Starts at 99 so that the 0 below must have been written by the service.
    uint32_t count = 99;
    ASSERT_EQ(request(&block, 15, nullptr, &count), 0u);
    EXPECT_EQ(count, 0u);
    AdapterModeInfo untouched{};
    // A marker: with no records to give, request 17 succeeds and must leave the caller's memory as
    // it was.
    untouched.ModeId = 42;
    EXPECT_EQ(request(&block, 17, nullptr, &untouched), 0u);
    EXPECT_EQ(untouched.ModeId, 42u);
}

TEST_F(NevraluxTest, NoDataFile) {
    struct Case {
        std::string path;
        uint32_t result;
        const char* why;
    };
    // The last two paths show that the result depends on what the path names: nothing at all gives
    // "file not found", a directory "access denied".
    const Case cases[] = {
        {"", host::ERROR_FILE_NOT_FOUND, "no kelfdata.nlx was found: no adapter can be described"},
        {machine / "absent.nlx", host::ERROR_FILE_NOT_FOUND, "a path that names nothing"},
        {machine.root(), host::ERROR_ACCESS_DENIED, "a directory is no data file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RequestBlock block{};
        EXPECT_EQ(Describe(&block, c.path), c.result);
        uint32_t count = 0;
        // Any failure will do here; FaultyFileDescribesNothing and ModesOnlyAfterADescription pin
        // the exact number.
        EXPECT_NE(request(&block, 15, nullptr, &count), 0u);
    }
    // A null path is a wrong call and gets its own number, whereas the empty path above counts as
    // a file that was not found.
    RequestBlock block{};
    EXPECT_EQ(request(&block, 21, nullptr, nullptr), host::ERROR_INVALID_PARAMETER);
}

// A data file the service cannot open gives the number the host layer's
// own open gives for the same path, through the one errno table: a chain of
// links that never ends is "path not found" there and here alike.
TEST_F(NevraluxTest, AnUnopenableFileGivesTheHostLayersNumber) {
    // symlink does not need its target to exist, so the first link can be made before back.nlx is
    // there. The second closes the circle.
    const std::string loop = machine / "loop.nlx";
    ASSERT_EQ(symlink((machine / "back.nlx").c_str(), loop.c_str()), 0);
    ASSERT_EQ(symlink(loop.c_str(), (machine / "back.nlx").c_str()), 0);
    host::File file;
    const uint32_t hostResult = host::FileOpen(loop.c_str(), host::OpenMode::ExistingReadDenyWrite, &file);
    // Pins the host layer's number first. Without this, the comparison below would also pass if
    // both sides gave the same wrong result.
    ASSERT_EQ(hostResult, host::ERROR_PATH_NOT_FOUND);
    RequestBlock block{};
    EXPECT_EQ(Describe(&block, loop), hostResult);
}

TEST_F(NevraluxTest, FaultyFileDescribesNothing) {
    // Each text is meant to break one rule, with the rest of it valid, so that a rejection can be
    // put down to that rule. "0x480" is width 0 by height 480, not a hexadecimal number. A ModeId
    // may appear in several records through a list of rates, but not on two mode lines.
    const char* const faulty[] = {
        "mode 1 640x480 8 256 60 31 - -\n",                                                 // no adapter line
        "adapter \"A\"\nadapter \"B\"\n",                                                   // two adapters
        "adapter A\n",                                                                      // name not quoted
        "adapter \"unclosed\n",                                                             // no closing quote
        "adapter \"\"\n",                                                                   // empty name
        "adapter \"A\"\nmode 1 640x480 8 256 60 31 -\n",                                    // a field missing
        "adapter \"A\"\nmode 1 640x480 8 256 60 31 - - extra\n",                            // a field too many
        "adapter \"A\"\nmode x 640x480 8 256 60 31 - -\n",                                  // ModeId not a number
        "adapter \"A\"\nmode 1 640*480 8 256 60 31 - -\n",                                  // no 'x'
        "adapter \"A\"\nmode 1 0x480 8 256 60 31 - -\n",                                    // zero width
        "adapter \"A\"\nmode 1 70000x480 8 256 60 31 - -\n",                                // width above 65535
        "adapter \"A\"\nmode 1 640x480 0 256 60 31 - -\n",                                  // no bits per pixel
        "adapter \"A\"\nmode 1 640x480 8 0 60 31 - -\n",                                    // no colours
        "adapter \"A\"\nmode 1 640x480 8 256 60,,72 31 - -\n",                              // empty rate
        "adapter \"A\"\nmode 1 640x480 8 256 300 31 - -\n",                                 // rate above a byte
        "adapter \"A\"\nmode 1 640x480 8 256 0 31 - -\n",                                   // rate 0
        "adapter \"A\"\nmode 1 640x480 8 256 60 31 p n\n",                                  // polarity words
        "adapter \"A\"\nmode 1 640x480 8 256 60 31 - -\nmode 1 800x600 8 256 60 37 - -\n",  // ModeId twice
        "adapter \"A\"\nmonitor 1\n",                                                       // unknown line
        "adapter \"A\"\nmode +1 640x480 8 256 60 31 - -\n",                                 // signed number
    };
    for (const char* text : faulty) {
        SCOPED_TRACE(text);
        RequestBlock block{};
        // A marker in the caller's block: the file is refused as a whole, so even a valid adapter
        // line before a faulty mode must not reach OEMString.
        std::strcpy(block.adapter.OEMString, "caller's");
        EXPECT_EQ(Describe(&block, Place(text)), host::ERROR_INVALID_DATA);
        EXPECT_STREQ(block.adapter.OEMString, "caller's") << "nothing is described";
        uint32_t count = 0;
        EXPECT_EQ(request(&block, 15, nullptr, &count), host::ERROR_INVALID_HANDLE);
    }
}

// The library keeps the name in "video.cfg", whose reader gives back at most
// 255 characters: longer names are refused. Byte 255 ends the text only
// outside a string, so between the quotes it reads back and is kept.
TEST_F(NevraluxTest, NamesVideoCfgCannotCarryBackAreRefused) {
    struct Case {
        std::string name;
        uint32_t result;
        const char* why;
    };
    // The lengths sit on both sides of the limit of 255. The name of 403 characters shows that the
    // limit comes from the reader, not from the room in OEMString.
    const Case cases[] = {
        {std::string(255, 'L'), host::NO_ERROR, "the longest name that reads back whole"},
        {std::string(256, 'L'), host::ERROR_INVALID_DATA, "one character too many"},
        {std::string(403, 'L'), host::ERROR_INVALID_DATA, "fills the field, but not the reader's token"},
        {"Lumaspire\xff Board", host::NO_ERROR, "byte 255 reads back from between the quotes"},
        {"\xff", host::NO_ERROR, "byte 255 alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RequestBlock block{};
        std::strcpy(block.adapter.OEMString, "caller's");
        EXPECT_EQ(Describe(&block, Place("adapter \"" + c.name + "\"\nmode 1 640x480 8 256 60 31 - -\n")), c.result);
        // An accepted name must come back byte for byte; a refused one leaves the marker set
        // above.
        EXPECT_STREQ(block.adapter.OEMString, c.result == 0 ? c.name.c_str() : "caller's");
        uint32_t count = 0;
        EXPECT_EQ(request(&block, 15, nullptr, &count), c.result == 0 ? 0u : host::ERROR_INVALID_HANDLE);
    }
}

TEST_F(NevraluxTest, ModesOnlyAfterADescription) {
    RequestBlock block{};
    // The 7 must survive the refused request: a count is written only on success.
    uint32_t count = 7;
    AdapterModeInfo record{};
    EXPECT_EQ(request(&block, 15, nullptr, &count), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(request(&block, 17, nullptr, &record), host::ERROR_INVALID_HANDLE);

    // A block described once and then failing a new description has nothing.
    ASSERT_EQ(Describe(&block, Place(GOOD_DATA)), 0u);
    ASSERT_EQ(request(&block, 15, nullptr, &count), 0u);
    // The block had a valid description a moment ago. The failed request 21 drops it rather than
    // leaving the old modes in reach, so request 15 is refused again.
    EXPECT_EQ(Describe(&block, ""), host::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(request(&block, 15, nullptr, &count), host::ERROR_INVALID_HANDLE);

    // Two blocks keep their own adapters.
    RequestBlock first{}, second{};
    ASSERT_EQ(Describe(&first, Place(GOOD_DATA)), 0u);
    // This overwrites the very file that first was described from. The 6 below therefore also
    // shows that a block's records are kept from its description and not read again from the file.
    ASSERT_EQ(Describe(&second, Place("adapter \"Second\"\nmode 4 800x600 8 256 56 35 + +\n")), 0u);
    ASSERT_EQ(request(&first, 15, nullptr, &count), 0u);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(request(&second, 15, nullptr, &count), 0u);
    EXPECT_EQ(count, 1u);

    // Wrong calls on a block that is described, so the null output or the unknown number 16 is the
    // reason for the refusal, not a missing description.
    EXPECT_EQ(request(&first, 15, nullptr, nullptr), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request(&first, 17, nullptr, nullptr), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request(&first, 16, nullptr, &count), host::ERROR_NOT_SUPPORTED);
    EXPECT_EQ(request(nullptr, 15, nullptr, &count), host::ERROR_INVALID_PARAMETER);
}

// Calls the parser directly, because the request entry gives back just an error number while the
// parser also tells the line and the reason.
TEST(AdapterDataTest, FaultsAreToldByLine) {
    nevralux::AdapterData data;
    std::string error;
    // Comment lines and blank lines count towards the line number: the short mode line is the
    // fifth, after the comment, the adapter, the blank line and the first mode.
    EXPECT_FALSE(
        nevralux::ParseAdapterData("# head\nadapter \"A\"\n\nmode 1 640x480 8 256 60 31 - -\nmode 2\n", &data, &error));
    EXPECT_EQ(error, "line 5: mode needs 8 fields: ModeId WxH bpp colours refresh hsync vpol hpol");
    // The fault is something absent from the whole text, so the message names no line.
    EXPECT_FALSE(nevralux::ParseAdapterData("# only a comment\n", &data, &error));
    EXPECT_EQ(error, "no adapter line");
    const std::string longName(256, 'n');
    EXPECT_FALSE(nevralux::ParseAdapterData("adapter \"" + longName + "\"\n", &data, &error));
    EXPECT_EQ(error, "line 1: the adapter's name must have 1 to 255 characters");
    // The escape \xff ends at the 'N' because that is no hexadecimal digit; a letter from a to f
    // there would become part of the escape.
    ASSERT_TRUE(nevralux::ParseAdapterData("# head\nadapter \"Odd\xffName\"\n", &data, &error));
    EXPECT_EQ(data.name, "Odd\xffName");
    // Dropping one of the 256 characters leaves the longest name allowed. The text also has no
    // final line feed, which the parser must accept for its last line.
    ASSERT_TRUE(nevralux::ParseAdapterData("adapter \"" + longName.substr(1) + "\"", &data, &error));
    EXPECT_EQ(data.name.size(), 255u);
}

}  // namespace
