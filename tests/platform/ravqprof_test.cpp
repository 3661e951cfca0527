// The monitor-profile service RAVQPROF through the host's module loader, as
// the library loads it: the thirteen entry points by name, the install data,
// the displays of the machine description, the models of both database
// files and their identifiers, the profile written and read back (damaged,
// killed and faulted writes included), and the service lists, whose buffers
// are never written past.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/host/errors.h"
#include "core/host/faults.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "koralind_ravqprof.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The expected identifiers, "M" and the FNV-1a hash of the name, worked out
// apart from the module.
const char* const ID_QM14 = "M04650f5001576a95";   // "Quillmere QM-14"
const char* const ID_QM15 = "Mb147ed0fc5ddfaba";   // "Quillmere QM-15 Plus"
const char* const ID_ALPHA = "Mb6ed4f000f20b981";  // "Test Alpha"
const char* const ID_BETA = "M5798fae6a1351095";   // "Test Beta"
const char* const ID_GAMMA = "Md4783087468bb175";  // "Private Gamma"

// The three displays cover the three cases of a monitor: a name the database has, no name at all,
// and a name it lacks. Their numbers are out of order on purpose for the checks, so a service that
// sorted them or numbered them by position would fail the tests.
const char* const DISPLAYS_TOML =
    "[[displays]]\nnumber = 2\nmonitor = \"Test Alpha\"\n"
    "[[displays]]\nnumber = 1\n"
    "[[displays]]\nnumber = 7\nmonitor = \"Not In The Database\"\n";

// Of the six headings that look like a monitor, two give a model: Test Alpha and Test Beta. Test
// Beta is found although its key is in small letters, follows a comment on the same line and has a
// foreign [comment] section before its [ModeInfo].
const char* const MONITOR_DIF =
    "[Monitor]\nOEMString = \"Test Alpha\"\n[ModeInfo]\nXResolution = 640\n"
    "// OEMString = \"Commented Out\"\n"
    "[Monitor]\nOEMString = \"Without Modes\"\n"
    "[Monitor]\n/* OEMString = \"Hidden\" */ oemstring = \"Test Beta\"\n[comment]\nText.\n[ModeInfo]\n"
    "[Monitor] OEMString = \"Not A Header\"\n[ModeInfo]\n"
    "[Monitor]\n[ModeInfo]\nOEMString = \"Mode Before Name\"\n";
// The new name stands before the repeated one, so a merged list shows both rules at once: Private
// Gamma is appended after the models of monitor.dif, and the second Test Alpha adds nothing.
const char* const PRIVATE_DIF =
    "[Monitor]\nOEMString = \"Private Gamma\"\n[ModeInfo]\n"
    "[Monitor]\nOEMString = \"Test Alpha\"\n[ModeInfo]\n";

// A list's whole buffer as the module leaves it: its text, then zeros.
std::string ListBytes(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// A test starts with the module loaded but the context still zero. It writes its database files
// with Databases and calls Install itself, so a test can also look at the service before the
// context is filled.
class RavqprofTest : public ::testing::Test {
protected:
    // The description goes to the machine while the fixture is constructed, before SetUp loads the
    // module. A derived fixture changes the displays by passing another text here.
    explicit RavqprofTest(const std::string& toml = DISPLAYS_TOML) : machine(toml) {}

    void SetUp() override { Load(); }
    void TearDown() override { Release(); }

    // A failed ASSERT leaves only this function. From SetUp that is enough, since gtest then skips
    // the test body; a test that calls Load itself runs on after the failure.
    void Load() {
        char failName[256] = "";
        ASSERT_EQ(host::ModuleLoad(RAVQPROF_MODULE_NAME, failName, sizeof failName, &module), 0u) << failName;
        // The names must stand in the order of the fields of RavqEntryPoints, because the
        // addresses are copied into it as one block. Two names exchanged would put a function
        // behind the wrong field with no error here.
        const char* entryNames[] = RAVQ_ENTRY_NAMES;
        void* slots[RAVQ_ENTRY_COUNT] = {};
        for (size_t i = 0; i < RAVQ_ENTRY_COUNT; ++i) {
            ASSERT_EQ(host::ModuleEntryByName(module, entryNames[i], &slots[i]), 0u) << entryNames[i];
            ASSERT_NE(slots[i], nullptr) << entryNames[i];
        }
        // This catches a table and a structure of different lengths at compile time. It says
        // nothing about their order.
        static_assert(sizeof(RavqEntryPoints) == sizeof slots);
        // Copying the bytes turns the void pointers into typed function pointers without a cast
        // for each entry. It relies on both kinds of pointer having the same size and form, as
        // they do on the platforms with dlsym.
        std::memcpy(&rq, slots, sizeof rq);
    }
    void Release() {
        if (module != 0) {
            // EXPECT and not ASSERT, so that the handle below is cleared even when the release
            // fails, and TearDown does not release it a second time.
            EXPECT_EQ(host::ModuleRelease(module), 0u);
        }
        // Zero marks that nothing is loaded, which lets a test call Release early and TearDown
        // call it again. The pointers in rq are left as they were, so no entry may be called until
        // Load has run again.
        module = 0;
    }

    // Only the context is kept, since the later calls take it as their first argument. The two
    // blocks are dropped here; InstallDataFillsTheBlocksAndTheContext checks their contents.
    void Install() {
        unsigned char a[8], b[128];
        ASSERT_EQ(rq.GetInstallData(a, b, context), 1u);
    }
    void Databases(const char* monitor, const char* privateDif) {
        // A null pointer leaves the file as it is and does not remove it, so a test can replace
        // one database and keep the other.
        if (monitor != nullptr) krldtest::WriteFile(machine.cfg() + "/monitor.dif", monitor);
        if (privateDif != nullptr) krldtest::WriteFile(machine.cfg() + "/private.dif", privateDif);
    }
    // The three display lists from the system (or the profile's blocks).
    uint32_t SystemData(uint32_t useProfile) {
        // The blocks matter when useProfile is 1: they must then hold what the last GetProfileData
        // put there, the display numbers in blockA and the monitor identifiers in blockB. The
        // results go to the fixture's own lists, so a second call overwrites those of the first.
        return rq.GetCurrentSystemData(context, &count, numbers, ids, names, blockA, blockB, useProfile);
    }
    std::vector<std::string> Items(const char* list) {
        std::vector<std::string> items;
        // The count is unsigned and the positions are signed, hence the cast below. A buffer that
        // holds no list has count 0 and gives an empty vector, so a test that needs items has to
        // compare them or check the size.
        const uint32_t n = rq.GetListCount(list);
        for (uint32_t i = 0; i < n; ++i) {
            char item[RAVQ_ITEM_SIZE];
            EXPECT_EQ(rq.GetListItem(list, static_cast<int32_t>(i), item), 1u);
            items.emplace_back(item);
        }
        return items;
    }
    // The profile lies beside the machine description, under its name with a suffix: host.toml
    // gives host.toml.ravqprof.
    std::string profileFile() const { return machine.file() + ".ravqprof"; }

    platformtest::Machine machine;
    host::ModuleHandle module = 0;
    RavqEntryPoints rq{};
    // All zeros is the state before installation, which the service refuses.
    // CallsWithAContextNotInstalledDoNothing depends on this initial value.
    unsigned char context[128] = {};
    char blockA[RAVQ_LIST_SIZE] = {}, blockB[RAVQ_LIST_SIZE] = {};
    // No call gives a negative count, so -5 still standing after a call shows that the call did
    // not touch it.
    int32_t count = -5;
    char numbers[RAVQ_LIST_SIZE] = {}, ids[RAVQ_LIST_SIZE] = {}, names[RAVQ_LIST_SIZE] = {};
};

TEST_F(RavqprofTest, InstallDataFillsTheBlocksAndTheContext) {
    unsigned char a[8], b[128];
    // The pattern makes a byte the service forgot to write visible; in zeroed memory a missing
    // fill would pass unnoticed.
    std::memset(a, 0xAA, sizeof a);
    std::memset(b, 0xAA, sizeof b);
    std::memset(context, 0xAA, sizeof context);
    ASSERT_EQ(rq.GetInstallData(a, b, context), 1u);
    // Two 32-bit words with the low byte first. The context below is compared with words taken
    // from memory in the host's own order, so the two agree on a little-endian machine.
    const unsigned char expectedA[8] = {1, 0, 0, 0, 13, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a, expectedA, sizeof a), 0) << "interface version 1, 13 entry points";
    EXPECT_TRUE(krldtest::SameBytes(std::string(reinterpret_cast<char*>(b), sizeof b),
                                    ListBytes("host.toml.ravqprof", sizeof b)));
    // Eight characters and four words of 4 bytes make 24 bytes, so ListBytes adds 104 zeros to
    // reach 128. The words are appended with an explicit length because they contain zero bytes
    // themselves.
    std::string expectedContext = "RAVQPROF";
    for (uint32_t word : {1u, 80u, 640u, 6400u}) expectedContext.append(reinterpret_cast<const char*>(&word), 4);
    EXPECT_TRUE(krldtest::SameBytes(std::string(reinterpret_cast<char*>(context), sizeof context),
                                    ListBytes(expectedContext, sizeof context)));
}

TEST_F(RavqprofTest, CallsWithAContextNotInstalledDoNothing) {
    // Neither value is one the service sets itself: with a context installed and no profile, the
    // call gives -1 and 0. A 9 left at the end therefore shows that the refusal comes before any
    // output.
    int32_t selection[2] = {9, 9};
    std::memset(numbers, 'x', sizeof numbers);
    EXPECT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 0u);
    EXPECT_EQ(SystemData(0), 0u);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(numbers[0], 'x') << "nothing formatted";
    EXPECT_EQ(rq.GetDIFData(context, ids, names), 0u);
    EXPECT_EQ(rq.WriteProfile(context, 0, numbers, ids, names, selection), 0u);
    EXPECT_FALSE(krldtest::FileExists(profileFile()));
    EXPECT_EQ(selection[0], 9);
}

TEST_F(RavqprofTest, DisplaysComeFromTheDescription) {
    Databases(MONITOR_DIF, PRIVATE_DIF);
    Install();
    // The list is 13 bytes with its header, and the comparison covers all 640. The pattern proves
    // that the service clears the rest and does not rely on a zeroed buffer.
    std::memset(numbers, 0xAA, sizeof numbers);
    ASSERT_EQ(SystemData(0), 1u);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(krldtest::SameBytes(std::string(numbers, sizeof numbers), ListBytes("RQ640\n2\n1\n7\n", 640)));
    EXPECT_TRUE(krldtest::SameBytes(std::string(ids, sizeof ids),
                                    ListBytes(std::string("RQ640\n") + ID_ALPHA + "\nFFFF\nFFFF\n", 640)))
        << "no monitor, and one the database does not have, are both unknown";
    // An item without text is a bare line feed and still counts, so the three lists keep the same
    // positions. The name for display 7 comes from the database, not from the description, and is
    // therefore empty.
    EXPECT_TRUE(krldtest::SameBytes(std::string(names, sizeof names), ListBytes("RQ640\nTest Alpha\n\n\n", 640)));
}

TEST_F(RavqprofTest, ModelsComeFromBothDatabaseFiles) {
    Databases(MONITOR_DIF, PRIVATE_DIF);
    Install();
    // The buffers are left uninitialised although all 6400 bytes are compared below, so the
    // service has to fill each of them to its end.
    char modelIds[RAVQ_MODEL_LIST_SIZE], modelNames[RAVQ_MODEL_LIST_SIZE];
    ASSERT_EQ(rq.GetDIFData(context, modelIds, modelNames), 1u);
    EXPECT_TRUE(krldtest::SameBytes(
        std::string(modelIds, sizeof modelIds),
        ListBytes(std::string("RQ6400\n") + ID_ALPHA + "\n" + ID_BETA + "\n" + ID_GAMMA + "\n", 6400)));
    EXPECT_TRUE(krldtest::SameBytes(std::string(modelNames, sizeof modelNames),
                                    ListBytes("RQ6400\nTest Alpha\nTest Beta\nPrivate Gamma\n", 6400)))
        << "a monitor without modes or with its mode before its name, names in comments and a '[Monitor] x' line "
           "are no models; a repeat is listed once";
}

TEST_F(RavqprofTest, DatabaseFilesAreFoundInTheCurrentDirectoryToo) {
    // The file is written to the working directory alone, so its models can be found only if the
    // search goes on past the configuration directory.
    krldtest::WriteFile(machine.cwd() + "/private.dif", PRIVATE_DIF);
    // A directory of the name is no file to read.
    krldtest::MakeDirectory(machine.cfg() + "/monitor.dif");
    Install();
    char modelIds[RAVQ_MODEL_LIST_SIZE], modelNames[RAVQ_MODEL_LIST_SIZE];
    ASSERT_EQ(rq.GetDIFData(context, modelIds, modelNames), 1u);
    // The directory called monitor.dif gives no models and no failure. With nothing listed before
    // it, Test Alpha is not a repeat here and the order is that of private.dif.
    EXPECT_EQ(Items(modelIds), (std::vector<std::string>{ID_GAMMA, ID_ALPHA}));
    EXPECT_EQ(Items(modelNames), (std::vector<std::string>{"Private Gamma", "Test Alpha"}));
}

TEST_F(RavqprofTest, NoDatabaseFilesGiveEmptyModelLists) {
    Install();
    char modelIds[RAVQ_MODEL_LIST_SIZE], modelNames[RAVQ_MODEL_LIST_SIZE];
    // Missing databases are a success with nothing found, not an error: the return is 1 and the
    // list is its header alone.
    ASSERT_EQ(rq.GetDIFData(context, modelIds, modelNames), 1u);
    EXPECT_TRUE(krldtest::SameBytes(std::string(modelIds, sizeof modelIds), ListBytes("RQ6400\n", 6400)));
    EXPECT_EQ(rq.GetListCount(modelNames), 0u);
    // The displays are still listed. Even Test Alpha, named in the description, is unknown now,
    // because an identifier is given only for a model the database has.
    ASSERT_EQ(SystemData(0), 1u);
    EXPECT_EQ(Items(ids), (std::vector<std::string>{"FFFF", "FFFF", "FFFF"}));
}

TEST_F(RavqprofTest, IdentifiersAreStableAndNeverTheUnknownOnes) {
    Databases(MONITOR_DIF, nullptr);
    Install();
    char first[RAVQ_MODEL_LIST_SIZE], modelNames[RAVQ_MODEL_LIST_SIZE];
    ASSERT_EQ(rq.GetDIFData(context, first, modelNames), 1u);
    // Another run, and a database edited around the model: the same id.
    Release();
    // The inserted monitor moves the others down by one: Test Alpha from position 0 to 1, Test
    // Beta from 1 to 2. An identifier made from the position would change here; one made from the
    // name does not.
    Databases(("[Monitor]\nOEMString = \"Inserted\"\n[ModeInfo]\n" + std::string(MONITOR_DIF)).c_str(), nullptr);
    Load();
    Install();
    char second[RAVQ_MODEL_LIST_SIZE];
    ASSERT_EQ(rq.GetDIFData(context, second, modelNames), 1u);
    EXPECT_EQ(rq.GetListItemIndex(second, ID_ALPHA), 1);
    EXPECT_EQ(rq.GetListItemIndex(second, ID_BETA), 2);
    // The list of the first run is searched for the identifier as well, which ties the two runs to
    // the same text and shows that only the position moved.
    EXPECT_EQ(rq.GetListItemIndex(first, ID_BETA), 1);

    // Many names, among them ones whose plain hash begins with ffff: every
    // id is 17 characters, unique, and none begins with "FFFF".
    std::string dif;
    // An identifier takes 18 bytes with its line feed, so 300 of them need 5400 of the 6400 bytes
    // and the size of the list does not cut them short.
    for (int i = 0; i < 300; ++i) dif += "[Monitor]\nOEMString = \"FFFF " + std::to_string(i) + "\"\n[ModeInfo]\n";
    // The file is replaced with no new load or installation, so the next GetDIFData has to read
    // the database afresh and not answer from an earlier call.
    Databases(dif.c_str(), nullptr);
    char many[RAVQ_MODEL_LIST_SIZE];
    ASSERT_EQ(rq.GetDIFData(context, many, modelNames), 1u);
    const std::vector<std::string> items = Items(many);
    // An ASSERT, because an empty or short list would pass the uniqueness check and the loop below
    // without testing much.
    ASSERT_GT(items.size(), 250u);
    std::set<std::string> unique(items.begin(), items.end());
    EXPECT_EQ(unique.size(), items.size());
    for (const std::string& id : items) {
        EXPECT_EQ(id.size(), 17u) << id;
        // FFFF is the text for an unknown monitor in the same lists, so a model whose identifier
        // began that way could be taken for it.
        EXPECT_NE(id.compare(0, 4, "FFFF"), 0) << id;
        EXPECT_EQ(id[0], 'M') << id;
    }
}

TEST_F(RavqprofTest, ModelListsLeaveRoomForTheUnknownPair) {
    // Names of 79 characters fill the names list long before the ids list.
    std::string dif;
    for (int i = 0; i < 100; ++i) {
        std::string name = "Model " + std::to_string(i) + " ";
        // The padding makes each name exactly 79 characters, the longest an item can hold: "Model
        // 0 " has 8 and gets 71 more, "Model 99 " has 9 and gets 70.
        name += std::string(79 - name.size(), 'n');
        dif += "[Monitor]\nOEMString = \"" + name + "\"\n[ModeInfo]\n";
    }
    Databases(dif.c_str(), nullptr);
    Install();
    // Sixteen extra bytes behind each list act as a canary. The service fills 6400 bytes, and the
    // loop at the end checks that the pattern after them is intact.
    char modelIds[RAVQ_MODEL_LIST_SIZE + 16], modelNames[RAVQ_MODEL_LIST_SIZE + 16];
    std::memset(modelIds, 0x5A, sizeof modelIds);
    std::memset(modelNames, 0x5A, sizeof modelNames);
    ASSERT_EQ(rq.GetDIFData(context, modelIds, modelNames), 1u);
    // 6312 bytes remain for names of 80 bytes with their line feed, which is 78 and a part. The
    // ids list has room for far more but must stop at the same count, or a position would no
    // longer mean the same model in both.
    const uint32_t models = rq.GetListCount(modelNames);
    // (6400 - 7 header - 1 zero - 80 reserved) / 80 bytes a name.
    EXPECT_EQ(models, 78u);
    EXPECT_EQ(rq.GetListCount(modelIds), models);
    EXPECT_EQ(rq.AddListItem(modelIds, "FFFF"), 1u);
    // The 78 names leave 6400 - 7 - 6240 - 1 = 152 bytes. This item takes 80 of them, and the 72
    // left are too few for the next one of that length.
    EXPECT_EQ(rq.AddListItem(modelNames, std::string(79, 'u').c_str()), 1u);
    EXPECT_EQ(rq.GetListCount(modelIds), rq.GetListCount(modelNames)) << "the lists stay parallel";
    EXPECT_EQ(rq.AddListItem(modelNames, std::string(79, 'v').c_str()), 0u) << "no room for a second such name";
    for (size_t i = RAVQ_MODEL_LIST_SIZE; i < sizeof modelNames; ++i) {
        EXPECT_EQ(modelIds[i], 0x5A);
        EXPECT_EQ(modelNames[i], 0x5A);
    }
}

TEST_F(RavqprofTest, ProfileIsWrittenAndReadBack) {
    Databases(MONITOR_DIF, PRIVATE_DIF);
    Install();
    // The 77 shows that the second word is set to 0 even when there is no profile. The first word
    // already is -1; ADamagedProfileReadsAsNone shows the change to that value.
    int32_t selection[2] = {-1, 77};
    EXPECT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 0u) << "no profile yet";
    EXPECT_EQ(selection[0], -1);
    EXPECT_EQ(selection[1], 0);
    EXPECT_TRUE(krldtest::SameBytes(std::string(blockA, sizeof blockA), ListBytes("RQ640\n", 640)));
    ASSERT_EQ(SystemData(0), 1u);
    // The page's change: display 1 gets Test Beta, display 2 is selected.
    ASSERT_EQ(rq.UpdateListItem(ids, 1, ID_BETA), 1u);
    // The service does not link the lists, so a change of monitor has to be made in both at the
    // same position. Position 1 is the second display of the description, which happens to have
    // the number 1.
    ASSERT_EQ(rq.UpdateListItem(names, 1, "Test Beta"), 1u);
    selection[0] = 2;
    selection[1] = 12345;  // the service's word: not taken from the caller
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    // The format keeps one line for each value, and an empty name still has its line with the
    // space after the word. The revision is 1 because no profile existed before, whatever the
    // caller passed.
    const std::string expected = std::string(
                                     "RAVQPROF profile 1\nrevision 1\nselection 2\ndisplays 3\n"
                                     "number 2\nmonitor ") +
                                 ID_ALPHA + "\nname Test Alpha\nnumber 1\nmonitor " + ID_BETA +
                                 "\nname Test Beta\nnumber 7\nmonitor FFFF\nname \nend\n";
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(profileFile()).value_or(""), expected));
    // The text is first written to this temporary, which is then renamed over the profile. After a
    // successful write it must be gone.
    EXPECT_FALSE(krldtest::FileExists(profileFile() + ".tmp"));

    int32_t read[2] = {0, 0};
    ASSERT_EQ(rq.GetProfileData(context, blockA, blockB, read), 1u);
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[1], 1) << "the revision";
    EXPECT_TRUE(krldtest::SameBytes(std::string(blockA, sizeof blockA), ListBytes("RQ640\n2\n1\n7\n", 640)));
    EXPECT_TRUE(krldtest::SameBytes(std::string(blockB, sizeof blockB),
                                    ListBytes(std::string("RQ640\n") + ID_ALPHA + "\n" + ID_BETA + "\nFFFF\n", 640)));

    // GetProfileData above has filled the blocks, so the profile's choice for display 1 now
    // replaces the missing monitor of the description. The names are not in the blocks; they come
    // from the database by identifier.
    ASSERT_EQ(SystemData(1), 1u);
    EXPECT_EQ(Items(ids), (std::vector<std::string>{ID_ALPHA, ID_BETA, "FFFF"})) << "the profile's monitors";
    EXPECT_EQ(Items(names), (std::vector<std::string>{"Test Alpha", "Test Beta", ""}));
    ASSERT_EQ(SystemData(0), 1u);
    EXPECT_EQ(Items(ids), (std::vector<std::string>{ID_ALPHA, "FFFF", "FFFF"})) << "the system's own";

    // The lists hold the system's own monitors again after the last call, so this write stores
    // other data than the first. Only the counter is of interest: 1 becomes 2.
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, read), 1u);
    ASSERT_EQ(rq.GetProfileData(context, blockA, blockB, read), 1u);
    EXPECT_EQ(read[1], 2) << "every write counts";
}

TEST_F(RavqprofTest, ProfileMonitorsWhereTheyAreStillModels) {
    Databases(MONITOR_DIF, PRIVATE_DIF);
    Install();
    // The profile gives display 2 no known monitor, display 1 a model since
    // removed, display 7 Private Gamma, and a display 9 that is gone.
    krldtest::WriteFile(profileFile(), std::string("RAVQPROF profile 1\nrevision 4\nselection 9\ndisplays 4\n") +
                                           "number 2\nmonitor FFFF\nname ?\n"
                                           "number 1\nmonitor Mffffffffffffffff\nname Removed\n"
                                           "number 7\nmonitor " +
                                           ID_GAMMA + "\nname Old Name\n" + "number 9\nmonitor " + ID_BETA +
                                           "\nname Test Beta\nend\n");
    int32_t selection[2] = {};
    ASSERT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 1u);
    EXPECT_EQ(selection[0], 9);
    EXPECT_EQ(selection[1], 4);
    // The description decides which displays there are, and the profile only which monitor each
    // has. Display 9 is therefore dropped, while display 2 loses its Test Alpha because the
    // profile says FFFF.
    ASSERT_EQ(SystemData(1), 1u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Items(numbers), (std::vector<std::string>{"2", "1", "7"}));
    EXPECT_EQ(Items(ids), (std::vector<std::string>{"FFFF", "FFFF", ID_GAMMA}));
    // Display 7 shows the name the database has now, not the "Old Name" stored in the profile. The
    // two unknown monitors get empty names, so neither "?" nor "Removed" comes through.
    EXPECT_EQ(Items(names), (std::vector<std::string>{"", "", "Private Gamma"}));
}

TEST_F(RavqprofTest, ADamagedProfileReadsAsNone) {
    Install();
    // The shortest useful profile, one display with no known monitor. It is read first to show
    // that the cases below fail because of their damage and not because of the text they are made
    // from.
    const std::string good =
        "RAVQPROF profile 1\nrevision 1\nselection 2\ndisplays 1\nnumber 2\nmonitor FFFF\nname \nend\n";
    krldtest::WriteFile(profileFile(), good);
    int32_t selection[2] = {};
    ASSERT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 1u) << "the good one reads";
    // Taking 1 byte off the end removes the last line feed, taking 4 removes the whole end line,
    // and 18 is the length of the first line without its feed. 2147483648 is one more than a
    // signed 32-bit number holds, and 80 characters are one more than an item holds. Numbers must
    // be in their plain form, so -0 and 01 are refused as well.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() - 1),
        good.substr(0, good.size() - 4),
        "RAVQPROF profile 2" + good.substr(18),
        "RAVQPROF profile 1\nrevision 1\nselection 2\ndisplays 2\nnumber 2\nmonitor FFFF\nname \nend\n",
        "RAVQPROF profile 1\nrevision x\nselection 2\ndisplays 1\nnumber 2\nmonitor FFFF\nname \nend\n",
        "RAVQPROF profile 1\nrevision 1\nselection 2147483648\ndisplays 0\nend\n",
        "RAVQPROF profile 1\nrevision 1\nselection 2\ndisplays 1\nnumber 2\nmonitor " + std::string(80, 'i') +
            "\nname \nend\n",
        good + "more\n",
        good.substr(0, good.size() - 4) + "fin\n",
        "RAVQPROF profile 1\nrevision 1\nselection -0\ndisplays 0\nend\n",
        "RAVQPROF profile 1\nrevision 01\nselection 2\ndisplays 0\nend\n",
        std::string("RAVQPROF profile 1\nrevision 1\nselection 2\ndisplays 1\nnumber 2\0\nmonitor FFFF\nname \nend\n",
                    75),
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        krldtest::WriteFile(profileFile(), text);
        // Both words start at a value that the service does not give for a missing profile, so the
        // two checks below prove that it resets them.
        selection[0] = selection[1] = 5;
        EXPECT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 0u);
        EXPECT_EQ(selection[0], -1);
        EXPECT_EQ(selection[1], 0);
        // The good profile put one display into blockA before the loop, so a count of 0 shows that
        // a failed read also clears what an earlier one left.
        EXPECT_EQ(rq.GetListCount(blockA), 0u);
        // With empty blocks the call still succeeds and falls back on the displays of the
        // description, so a damaged profile does not cost the user the list.
        ASSERT_EQ(SystemData(1), 1u);
        EXPECT_EQ(Items(numbers), (std::vector<std::string>{"2", "1", "7"}));
    }
    // A damaged profile is replaced by the next write.
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    EXPECT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 1u);
    // The damaged file counts as no profile, so the revision starts again at 1.
    EXPECT_EQ(selection[1], 1);
}

TEST_F(RavqprofTest, ListEntryPoints) {
    char list[RAVQ_LIST_SIZE];
    // The fixture's blocks serve as scratch space here: both are larger than the 8 and 128 bytes
    // the call fills. Their contents do not matter afterwards, since the profile is not used.
    ASSERT_EQ(rq.GetInstallData(blockA, blockB, context), 1u);
    ASSERT_EQ(SystemData(0), 1u);
    // The test borrows the display numbers as a ready list with a valid header, and works on a
    // copy so that the original stays as the service made it.
    std::memcpy(list, numbers, sizeof list);  // "2", "1", "7"
    EXPECT_EQ(rq.GetListCount(list), 3u);
    EXPECT_EQ(rq.AddListItem(list, "10"), 1u);
    EXPECT_EQ(rq.GetListItemIndex(list, "1"), 1) << "exact texts: 1 is not 10";
    EXPECT_EQ(rq.GetListItemIndex(list, "10"), 3);
    EXPECT_EQ(rq.GetListItemIndex(list, "0"), -1);
    EXPECT_EQ(rq.GetListItemIndex(list, ""), -1);
    EXPECT_EQ(rq.UpdateListItem(list, 0, "twenty"), 1u);
    // The list has four items by now, so position 4 is just past the end. An update needs an
    // existing item and refuses it, while an insertion at the count is an append.
    EXPECT_EQ(rq.UpdateListItem(list, 4, "x"), 0u);
    EXPECT_EQ(rq.UpdateListItem(list, -1, "x"), 0u);
    // The positions count after each earlier insertion: "first" moves "twenty" to 1, "middle" goes
    // in at 2, and the list then has six items, which makes 6 the end. With "last" it has seven,
    // so 8 lies one past the place for an append.
    EXPECT_EQ(rq.InsertListItem(list, 0, "first"), 1u);
    EXPECT_EQ(rq.InsertListItem(list, 2, "middle"), 1u);
    EXPECT_EQ(rq.InsertListItem(list, 6, "last"), 1u) << "at the count: appended";
    EXPECT_EQ(rq.InsertListItem(list, 8, "beyond"), 0u);
    EXPECT_EQ(rq.InsertListItem(list, -1, "before"), 0u);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"first", "twenty", "middle", "1", "7", "10", "last"}));
    EXPECT_EQ(rq.GetMaxListItemLength(list), 6u);
    char item[RAVQ_ITEM_SIZE];
    std::memset(item, 'z', sizeof item);
    // The seven items have positions 0 to 6. The buffer was filled with a pattern first, so the
    // zero in it must come from this failed call.
    EXPECT_EQ(rq.GetListItem(list, 7, item), 0u);
    EXPECT_EQ(item[0], '\0') << "a position the list lacks gives an empty text";
    EXPECT_EQ(rq.GetListItem(list, -1, item), 0u);
    // An item with a line feed is its first line.
    EXPECT_EQ(rq.UpdateListItem(list, 6, "two\nlines"), 1u);
    EXPECT_EQ(rq.GetListItem(list, 6, item), 1u);
    EXPECT_STREQ(item, "two");

    // A sorted list stays sorted; an equal item goes after its equals.
    ASSERT_EQ(SystemData(0), 1u);
    char sorted[RAVQ_LIST_SIZE];
    std::memcpy(sorted, numbers, sizeof sorted);
    ASSERT_EQ(rq.UpdateListItem(sorted, 0, "b"), 1u);
    ASSERT_EQ(rq.UpdateListItem(sorted, 1, "d"), 1u);
    ASSERT_EQ(rq.UpdateListItem(sorted, 2, "f"), 1u);
    // From b, d, f the list grows to b d e f, then a b d e f, then g at the end, and at last a
    // second d. The four cover the middle, the front, the end and a repeated text.
    for (const char* text : {"e", "a", "g", "d"}) EXPECT_EQ(rq.InsertSortItem(sorted, text), 1u) << text;
    EXPECT_EQ(Items(sorted), (std::vector<std::string>{"a", "b", "d", "d", "e", "f", "g"}));
    EXPECT_EQ(rq.GetMaxListItemLength(sorted), 1u);
    // With z in front the list is no longer sorted. The search stops at the first item greater
    // than c, which is that z, so c lands at position 0 although b follows later.
    ASSERT_EQ(rq.UpdateListItem(sorted, 0, "z"), 1u);
    EXPECT_EQ(rq.InsertSortItem(sorted, "c"), 1u) << "an unsorted list: before the first greater item";
    EXPECT_EQ(Items(sorted)[0], "c");
}

TEST_F(RavqprofTest, BuffersWithoutAListAreEmptyAndCannotGrow) {
    char zeros[RAVQ_LIST_SIZE] = {};
    // This buffer is a proper C string of 639 letters but has no header, so a terminating zero
    // alone does not make a list.
    char text[RAVQ_LIST_SIZE];
    std::memset(text, 'q', sizeof text);
    text[sizeof text - 1] = '\0';
    // A header whose text never ends within its capacity.
    char unended[RAVQ_LIST_SIZE];
    std::memset(unended, 'a', sizeof unended);
    // Copying 6 bytes leaves out the zero of the literal. With it the text would end right after
    // the header, and the buffer would be a valid empty list.
    std::memcpy(unended, "RQ640\n", 6);
    // A line longer than an item.
    char longLine[RAVQ_LIST_SIZE] = {};
    std::memcpy(longLine, "RQ640\n", 6);
    // Eighty letters are one more than an item may have. The rest of the buffer is well formed,
    // with a line feed at byte 86 and zeros after it, so the length is the only reason to refuse
    // it.
    std::memset(longLine + 6, 'l', 80);
    longLine[86] = '\n';
    for (char* list : {zeros, text, unended, longLine}) {
        // The length is given explicitly because the buffers contain zeros, or in one case none at
        // all. The comparison at the end thus covers all 640 bytes.
        const std::string before(list, RAVQ_LIST_SIZE);
        EXPECT_EQ(rq.GetListCount(list), 0u);
        EXPECT_EQ(rq.AddListItem(list, "x"), 0u);
        EXPECT_EQ(rq.InsertListItem(list, 0, "x"), 0u);
        EXPECT_EQ(rq.InsertSortItem(list, "x"), 0u);
        EXPECT_EQ(rq.UpdateListItem(list, 0, "x"), 0u);
        EXPECT_EQ(rq.GetListItemIndex(list, "x"), -1);
        EXPECT_EQ(rq.GetMaxListItemLength(list), 0u);
        EXPECT_EQ(std::string(list, RAVQ_LIST_SIZE), before) << "nothing written";
    }
}

TEST_F(RavqprofTest, ListsAreNeverWrittenPastTheirSize) {
    Install();
    // The display list inside a larger buffer, a canary after its 640 bytes.
    char buffer[RAVQ_LIST_SIZE + 64];
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(rq.GetCurrentSystemData(context, &count, buffer, ids, names, blockA, blockB, 0), 1u);
    const std::string item79(79, 's');
    // The limit of 100 in the loops ends the test if the service kept accepting items; a list of
    // 640 bytes cannot refuse too late by that many without damage to the canary.
    uint32_t added = 0;
    while (rq.AddListItem(buffer, item79.c_str()) == 1) ASSERT_LT(++added, 100u);
    // 6 header + 3 displays ("2\n1\n7\n") + 7 x 80 = 572; one more would need 653.
    EXPECT_EQ(added, 7u);
    uint32_t small = 0;
    while (rq.AddListItem(buffer, "x") == 1) ASSERT_LT(++small, 100u);
    EXPECT_EQ(small, 33u) << "two bytes an item fill it to its last byte: 572 + 66 + 1 zero = 639";
    // One byte is left, and even the shortest item with text needs two, the letter and its line
    // feed.
    EXPECT_EQ(rq.InsertListItem(buffer, 0, "y"), 0u);
    EXPECT_EQ(rq.InsertSortItem(buffer, "y"), 0u);
    // "longer" in place of "2" adds five bytes, which would need 644. The "z" below replaces one
    // letter with one, so a full list can still be changed.
    EXPECT_EQ(rq.UpdateListItem(buffer, 0, "longer"), 0u) << "a replacement that does not fit";
    EXPECT_EQ(rq.UpdateListItem(buffer, 0, "z"), 1u) << "one that does";
    EXPECT_EQ(std::strlen(buffer) + 1, 639u);
    for (size_t i = RAVQ_LIST_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x5A) << "byte " << i;
    EXPECT_EQ(rq.GetListCount(buffer), 3u + 7u + 33u);

    // An item of 80 characters is cut to 79; its buffer is never written past.
    char fresh[RAVQ_LIST_SIZE];
    ASSERT_EQ(rq.GetCurrentSystemData(context, &count, fresh, ids, names, blockA, blockB, 0), 1u);
    ASSERT_EQ(rq.AddListItem(fresh, item79.c_str()), 1u);
    ASSERT_EQ(rq.AddListItem(fresh, (std::string(79, 'e') + "!").c_str()), 1u);
    // A cut never splits a UTF-8 sequence: 78 letters and a two-byte one.
    ASSERT_EQ(rq.AddListItem(fresh, (std::string(78, 'u') + "\xc3\xa9").c_str()), 1u);
    char item[RAVQ_ITEM_SIZE + 8];
    std::memset(item, 0x5A, sizeof item);
    // Positions 0 to 2 are the three displays, so the items added above are at 3, 4 and 5.
    ASSERT_EQ(rq.GetListItem(fresh, 3, item), 1u);
    EXPECT_EQ(std::string(item), item79);
    ASSERT_EQ(rq.GetListItem(fresh, 4, item), 1u);
    EXPECT_EQ(std::string(item), std::string(79, 'e'));
    ASSERT_EQ(rq.GetListItem(fresh, 5, item), 1u);
    EXPECT_EQ(std::string(item), std::string(78, 'u'));
    for (size_t i = RAVQ_ITEM_SIZE; i < sizeof item; ++i) EXPECT_EQ(item[i], 0x5A) << "byte " << i;
    EXPECT_EQ(rq.GetMaxListItemLength(fresh), 79u);
    // The text searched for is not cut the way a stored item is. A caller who looks for an
    // overlong text does not find the shortened item made from it.
    EXPECT_EQ(rq.GetListItemIndex(fresh, (std::string(79, 'e') + "!").c_str()), -1) << "exact texts only";
}

TEST_F(RavqprofTest, ACopyUpToTheZeroIsTheSameList) {
    Databases(MONITOR_DIF, PRIVATE_DIF);
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    char copy[RAVQ_LIST_SIZE];
    // The bytes behind the copied text stay at this pattern, unlike the zeros behind the original.
    // The service must therefore go by the text up to the zero, and write a new zero whenever the
    // list grows over the old one.
    std::memset(copy, 0x7F, sizeof copy);
    std::strcpy(copy, ids);
    EXPECT_EQ(Items(copy), Items(ids));
    // The copy takes every change the original takes, to its last byte.
    for (char* list : {ids, copy}) {
        // The longer identifier makes the text 6 + 18 + 5 + 18 = 47 bytes. That leaves 592 before
        // the final zero, exactly 296 items of two bytes, so the loop can fill the list
        // completely; with FFFF still there one byte would stay free.
        EXPECT_EQ(rq.UpdateListItem(list, 2, ID_GAMMA), 1u);
        while (rq.AddListItem(list, "x") == 1) {
        }
    }
    EXPECT_EQ(std::strlen(copy), RAVQ_LIST_SIZE - 1) << "full: the zero in its last byte";
    EXPECT_STREQ(copy, ids);
}

class RavqprofManyDisplaysTest : public RavqprofTest {
protected:
    // Static because it runs while the base class is being constructed, before this object's own
    // part exists.
    static std::string Toml(int displays, const std::string& monitor) {
        std::string toml;
        for (int i = 1; i <= displays; ++i) {
            // Steps of ten keep the display numbers apart from the positions, so mixing up the two
            // would show in the lists.
            toml += "[[displays]]\nnumber = " + std::to_string(i * 10) + "\n";
            if (!monitor.empty()) toml += "monitor = \"" + monitor + "\"\n";
        }
        return toml;
    }
    // The default values let TEST_F construct the fixture without arguments, and a derived fixture
    // passes its own.
    explicit RavqprofManyDisplaysTest(int displays = 12, const std::string& monitor = "Test Beta")
        : RavqprofTest(Toml(displays, monitor)) {}
};

TEST_F(RavqprofManyDisplaysTest, MoreThanEightDisplays) {
    Databases(MONITOR_DIF, nullptr);
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    EXPECT_EQ(count, 12);
    std::vector<std::string> expectedNumbers;
    for (int i = 1; i <= 12; ++i) expectedNumbers.push_back(std::to_string(i * 10));
    EXPECT_EQ(Items(numbers), expectedNumbers);
    // All twelve share one monitor. A model is listed once in the database lists, but repeats in
    // the display lists are kept.
    EXPECT_EQ(Items(ids), std::vector<std::string>(12, ID_BETA));
    EXPECT_EQ(Items(names), std::vector<std::string>(12, "Test Beta"));
    // Display 120 is the last of the twelve, so the selection too refers to one beyond the eighth.
    int32_t selection[2] = {120, 0};
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    ASSERT_EQ(rq.GetProfileData(context, blockA, blockB, selection), 1u);
    EXPECT_EQ(selection[0], 120);
    EXPECT_EQ(Items(blockA), expectedNumbers) << "all twelve are stored";
}

class RavqprofLongNamesTest : public RavqprofManyDisplaysTest {
protected:
    RavqprofLongNamesTest() : RavqprofManyDisplaysTest(20, std::string(79, 'N')) {}
};

TEST_F(RavqprofLongNamesTest, DisplaysThatDoNotFitAllListsAreLeftOut) {
    // The name must be in the database. An unknown monitor has an empty name, and all twenty
    // displays would then fit.
    Databases(("[Monitor]\nOEMString = \"" + std::string(79, 'N') + "\"\n[ModeInfo]\n").c_str(), nullptr);
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    // (640 - 6 header - 1 zero) / 80 bytes a name.
    EXPECT_EQ(count, 7);
    // Only the names run out of space: twenty identifiers need 360 bytes and the numbers far
    // fewer. The other two lists are cut to the same seven so that a position means the same
    // display in each.
    EXPECT_EQ(rq.GetListCount(numbers), 7u);
    EXPECT_EQ(rq.GetListCount(ids), 7u);
    EXPECT_EQ(rq.GetListCount(names), 7u);
}

TEST_F(RavqprofTest, WriteStoresOnlyTheDisplaysAllListsHold) {
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    int32_t selection[2] = {1, 0};
    // A negative count and a missing selection are both refused before any file is made, as the
    // check after them shows.
    EXPECT_EQ(rq.WriteProfile(context, -1, numbers, ids, names, selection), 0u);
    EXPECT_EQ(rq.WriteProfile(context, 3, numbers, ids, names, nullptr), 0u);
    EXPECT_FALSE(krldtest::FileExists(profileFile()));
    // The name is stored as the caller gives it, even beside FFFF. It is not checked against the
    // database on writing.
    ASSERT_EQ(rq.UpdateListItem(names, 0, "Named"), 1u);
    // The count is smaller than the lists here, so display 7 is left out. The number stored is the
    // smallest of the count and the lengths of the lists.
    ASSERT_EQ(rq.WriteProfile(context, 2, numbers, ids, names, selection), 1u);
    EXPECT_EQ(krldtest::ReadFile(profileFile()).value_or(""),
              "RAVQPROF profile 1\nrevision 1\nselection 1\ndisplays 2\nnumber 2\nmonitor FFFF\nname Named\n"
              "number 1\nmonitor FFFF\nname \nend\n");
    char empty[RAVQ_LIST_SIZE] = {};
    // A count of 50 is no error. The zeroed buffer has no items, which brings the number of
    // displays to 0, and the write still succeeds and raises the revision.
    ASSERT_EQ(rq.WriteProfile(context, 50, numbers, ids, empty, selection), 1u) << "no names list: no displays";
    EXPECT_EQ(krldtest::ReadFile(profileFile()).value_or(""),
              "RAVQPROF profile 1\nrevision 2\nselection 1\ndisplays 0\nend\n");
}

// The sample machine, copied: two displays, the first with a monitor of its
// database, the second with none.
TEST(RavqprofSampleTest, TheSamplesTwoDisplays) {
    // This test does not use the fixture, because the displays and the database come from the
    // sample's own files.
    krldtest::TestMachine copy("", krldtest::TestMachine::Description::AsWritten);
    // The test works on a copy, so nothing is written to the sample itself. Files that the new
    // machine already has are replaced by the sample's.
    std::filesystem::copy(KORALIND_SAMPLE_DIR, copy.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    krldtest::ScopedEnv dpath("DPATH", std::nullopt);  // the description's DPATH applies
    // The description has changed on disk and so has the environment. Both changes have to come
    // before this call, and the call before the module is loaded.
    host::ReloadMachine();
    char failName[256] = "";
    host::ModuleHandle module = 0;
    ASSERT_EQ(host::ModuleLoad(RAVQPROF_MODULE_NAME, failName, sizeof failName, &module), 0u) << failName;
    void* install = nullptr;
    void* system = nullptr;
    ASSERT_EQ(host::ModuleEntryByName(module, "RAVQ_GetInstallData", &install), 0u);
    ASSERT_EQ(host::ModuleEntryByName(module, "RAVQ_GetCurrentSystemData", &system), 0u);
    // The context needs no initial value, since the installation call fills all 128 bytes.
    unsigned char a[8], b[128], context[128];
    ASSERT_EQ(reinterpret_cast<RavqGetInstallDataFn>(install)(a, b, context), 1u);
    char numbers[640], ids[640], names[640], blockA[640] = {}, blockB[640] = {};
    int32_t count = 0;
    ASSERT_EQ(
        reinterpret_cast<RavqGetCurrentSystemDataFn>(system)(context, &count, numbers, ids, names, blockA, blockB, 0),
        1u);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(numbers, "RQ640\n1\n2\n");
    EXPECT_STREQ(ids, "RQ640\nM3155ce18d0ee882c\nFFFF\n") << "Lumenfold LF-19 Studio, and no known monitor";
    EXPECT_STREQ(names, "RQ640\nLumenfold LF-19 Studio\n\n");
    EXPECT_EQ(host::ModuleRelease(module), 0u);
}

TEST_F(RavqprofTest, AWriteWhileAnotherIsUnderWayFailsAndTouchesNeither) {
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    int32_t selection[2] = {1, 0};
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    const std::string old = krldtest::ReadFile(profileFile()).value_or("");
    // Another writer holds the temporary, half written.
    host::FileHandle other;
    // This mode keeps other writers out for as long as the handle is open. The service's own
    // attempt to open the temporary then fails, and that is how it learns of the other write.
    ASSERT_EQ(host::FileOpen((profileFile() + ".tmp").c_str(), host::OpenMode::CreateOrReplaceWriteDenyWrite,
                             other.Receive()),
              0u);
    uint32_t written = 0;
    ASSERT_EQ(host::FileWrite(other.get(), "RAVQPROF", 8, &written), 0u);
    // Another selection makes the new text differ from the old, so a write that got through would
    // show in the comparison.
    selection[0] = 2;
    EXPECT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 0u);
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(profileFile()).value_or(""), old));
    EXPECT_EQ(krldtest::ReadFile(profileFile() + ".tmp").value_or(""), "RAVQPROF") << "the other's temporary stays";
}

// A write in a process of its own, which loads the module afresh so that its
// copy of the host roles takes the fault or the stop from the environment.
int WriteInChild(const krldtest::EnvironmentChanges& changes, const std::string& selected) {
    // The exit code tells the outcomes apart: 0 and 1 are the result of WriteProfile, 90 to 93
    // name the step of the preparation that failed, and the test of the killed writer expects -1.
    return krldtest::RunInChild([&] {
               for (const std::string& entry : changes.Applied()) {
                   const size_t equals = entry.find('=');
                   // The split is at the first equals sign, so a value may contain others. The
                   // variables have to be set before the machine is reloaded and the module
                   // loaded, or the fault would come too late to be seen.
                   setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
               }
               host::ReloadMachine();
               char failName[256];
               host::ModuleHandle module = 0;
               if (host::ModuleLoad(RAVQPROF_MODULE_NAME, failName, sizeof failName, &module) != 0) return 90;
               void* install = nullptr;
               void* write = nullptr;
               void* system = nullptr;
               if (host::ModuleEntryByName(module, "RAVQ_GetInstallData", &install) != 0 ||
                   host::ModuleEntryByName(module, "RAVQ_GetCurrentSystemData", &system) != 0 ||
                   host::ModuleEntryByName(module, "RAVQ_WriteProfile", &write) != 0) {
                   return 91;
               }
               unsigned char a[8], b[128], context[128];
               if (reinterpret_cast<RavqGetInstallDataFn>(install)(a, b, context) != 1) return 92;
               char numbers[640], ids[640], names[640], blockA[640] = {}, blockB[640] = {};
               int32_t count = 0;
               // The child builds its lists from the system and not from the parent's memory, so
               // the profile it writes depends only on the machine's files and the selection
               // passed in.
               if (reinterpret_cast<RavqGetCurrentSystemDataFn>(system)(context, &count, numbers, ids, names, blockA,
                                                                        blockB, 0) != 1) {
                   return 93;
               }
               const int32_t selection[2] = {std::atoi(selected.c_str()), 0};
               return static_cast<int>(
                   reinterpret_cast<RavqWriteProfileFn>(write)(context, count, numbers, ids, names, selection));
           })
        .exitCode;
}

TEST_F(RavqprofTest, AFilesFaultWhileWritingLeavesTheOldProfile) {
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    int32_t selection[2] = {1, 0};
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    const std::string old = krldtest::ReadFile(profileFile()).value_or("");
    ASSERT_FALSE(old.empty());
    // The child loads the module anew; this process's own injector keeps to
    // its own rules.
    Release();
    host::FaultClear();
    int faulted = 0, readFaulted = 0;
    bool clean = false;
    // Each round lets the fault strike one call later, until a round has no fault left to meet.
    // The limit of 40 ends the loop if that does not happen, and the check of clean after it then
    // fails.
    for (int call = 1; call < 40 && !clean; ++call) {
        SCOPED_TRACE("Files call " + std::to_string(call));
        // The rounds that succeed replace the profile, so the old text is put back to make each
        // round start from revision 1.
        krldtest::WriteFile(profileFile(), old);
        const int result = WriteInChild({{"KORALIND_FAULTS", "Files:" + std::to_string(call) + ":once:5"}}, "7");
        // Any other code means that the child did not get as far as the write, or did not end
        // normally, and the round would say nothing about the profile.
        ASSERT_TRUE(result == 0 || result == 1) << result;
        EXPECT_FALSE(krldtest::FileExists(profileFile() + ".tmp")) << "no temporary left";
        const std::string now = krldtest::ReadFile(profileFile()).value_or("");
        if (result == 0) {
            ++faulted;
            EXPECT_TRUE(krldtest::SameBytes(now, old));
            continue;
        }
        EXPECT_NE(now.find("selection 7\n"), std::string::npos) << now;
        // A fault while the stored profile is read only restarts the count.
        clean = now.find("revision 2\n") != std::string::npos;
        if (!clean) {
            ++readFaulted;
            EXPECT_NE(now.find("revision 1\n"), std::string::npos) << now;
        }
    }
    EXPECT_TRUE(clean);
    // With the four failed writes below and the one clean round, the loop runs eight times. A
    // change in how the service reads or writes its files changes these numbers, and they must
    // then be counted again.
    EXPECT_EQ(readFaulted, 3) << "the stored profile's open and two reads";
    EXPECT_EQ(faulted, 4) << "the temporary's open, write and flush, and the rename";
}

TEST_F(RavqprofTest, AWriterKilledBeforeTheRenameLeavesTheOldProfile) {
    Install();
    ASSERT_EQ(SystemData(0), 1u);
    int32_t selection[2] = {1, 0};
    ASSERT_EQ(rq.WriteProfile(context, count, numbers, ids, names, selection), 1u);
    const std::string old = krldtest::ReadFile(profileFile()).value_or("");
    Release();
    host::FaultClear();
    // The stop comes when the temporary is written but not yet renamed. The old profile has not
    // been touched at that point, so it must be found unchanged.
    EXPECT_EQ(WriteInChild({{"KORALIND_STOP_AT", "ravqprof.profile-written"}}, "7"), -1) << "killed";
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(profileFile()).value_or(""), old));
    // The next writer replaces the temporary the killed one left.
    EXPECT_EQ(WriteInChild({}, "2"), 1);
    EXPECT_NE(krldtest::ReadFile(profileFile()).value_or("").find("selection 2\n"), std::string::npos);
    EXPECT_FALSE(krldtest::FileExists(profileFile() + ".tmp"));
}

}  // namespace
