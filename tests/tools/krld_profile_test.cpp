// krld profile: the user profile's entries as the window system keeps them
// for the machine, written here through the host layer's profile role and
// read by a krld process: application, key, the bytes in hex and, for four
// bytes, the 32-bit number in memory order.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/host/host_winsys.h"
#include "tests/tools/krld_fixture.h"

namespace krldtest {
namespace {

// Entries go in through the host layer in the test process and come out through a separate krld
// process, so each listing test checks both that the two see the same profile and how krld prints
// it. WriteEntries has to run before krld starts; the empty-profile test skips it on purpose. The
// last test stands outside the fixture because it needs its own module path, one without the
// window system, and checks the failure as text and as JSON.
class KrldProfileTest : public KrldTest {
protected:
    // The order of the writes is the order both listings expect. ASSERT_TRUE returns from the
    // enclosing function, which therefore has to return void.
    void WriteEntries() {
        const uint8_t palette[4] = {1, 0, 0, 0};
        ASSERT_TRUE(host::winsys::WriteProfileData("QW_Lanternfold:Options", "ZLTPaletteAware", palette, 4));
        // The size is passed apart from the data, so the zero byte inside the string does not end
        // the entry. Read with the lowest byte first, 61 62 00 ff is 0xff006261, which is
        // 4278215265.
        ASSERT_TRUE(host::winsys::WriteProfileData("Other", "Bytes", "ab\0\xff", 4));
        // A tab and a backslash in the names show the two escapings: \x09 and a doubled backslash
        // in the text, \t and a doubled backslash in JSON.
        ASSERT_TRUE(host::winsys::WriteProfileData("Tab\tApp", "Back\\slash", "hello", 5));
        ASSERT_TRUE(host::winsys::WriteProfileData("One", "B", "\x7f", 1));
        // An entry of size zero is still listed: the text row ends after "0 bytes", and JSON gives
        // an empty hex string and a null number.
        ASSERT_TRUE(host::winsys::WriteProfileData("Empty", "Zero", "", 0));
    }
};

TEST_F(KrldProfileTest, ListsEveryEntryInTheProfilesOrder) {
    WriteEntries();
    const KrldResult result = Run({"profile"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out,
                          "QW_Lanternfold:Options  ZLTPaletteAware  4 bytes  01 00 00 00  = 1\n"
                          "Other  Bytes  4 bytes  61 62 00 ff  = 4278215265\n"
                          "Tab\\x09App  Back\\\\slash  5 bytes  68 65 6c 6c 6f\n"
                          "One  B  1 byte  7f\n"
                          "Empty  Zero  0 bytes\n"));
    EXPECT_EQ(result.err, "");
}

TEST_F(KrldProfileTest, JsonGivesTheBytesAndTheNumber) {
    WriteEntries();
    const KrldResult result = Run({"profile", "--json"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(SameBytes(result.out, R"({
  "entries": [
    {
      "application": "QW_Lanternfold:Options",
      "key": "ZLTPaletteAware",
      "size": 4,
      "hex": "01000000",
      "value32": 1
    },
    {
      "application": "Other",
      "key": "Bytes",
      "size": 4,
      "hex": "616200ff",
      "value32": 4278215265
    },
    {
      "application": "Tab\tApp",
      "key": "Back\\slash",
      "size": 5,
      "hex": "68656c6c6f",
      "value32": null
    },
    {
      "application": "One",
      "key": "B",
      "size": 1,
      "hex": "7f",
      "value32": null
    },
    {
      "application": "Empty",
      "key": "Zero",
      "size": 0,
      "hex": "",
      "value32": null
    }
  ]
}
)"));
}

TEST_F(KrldProfileTest, AnEmptyProfileSaysSo) {
    const KrldResult text = Run({"profile"});
    EXPECT_EQ(text.exitCode, 0) << Describe(text);
    EXPECT_EQ(text.out, "The user profile has no entries.\n");
    const KrldResult json = Run({"profile", "--json"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_EQ(json.out, "{\n  \"entries\": []\n}\n");
}

// A module directory with everything of the build's but the window system.
TEST(KrldProfileWithoutWindowSystem, FailsWithASentence) {
    TempDir modules;
    // Links stand in for copies, so the directory differs from the build's in the one module left
    // out, and the failure can be put down to that.
    for (const auto& file : std::filesystem::directory_iterator(ModuleDirectory())) {
        if (file.path().filename() == "KWINSYS.so") continue;
        std::filesystem::create_symlink(file.path(), modules / file.path().filename().string());
    }
    TestMachine machine(TestMachine::DefaultHostToml() + "\n[modules]\npath = [\"" + modules.path() + "\"]\n");
    const KrldResult text = RunKrld({"profile"});
    EXPECT_EQ(text.exitCode, 1) << Describe(text);
    EXPECT_EQ(text.out, "");
    const std::string sentence =
        "the window system (module KWINSYS) cannot be loaded from the machine's module path, so its user profile "
        "cannot be read";
    EXPECT_EQ(text.err, "krld: " + sentence + "\n");
    const KrldResult json = RunKrld({"profile", "--json"});
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    // Both sides are parsed before they are compared, so spacing and key order do not matter here,
    // unlike in the byte-for-byte listing above.
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse(R"({"error": {"code": null, "name": "krld", "message": ")" + sentence + "\"}}"));
}

}  // namespace
}  // namespace krldtest
