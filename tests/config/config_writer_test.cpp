// Writing "video.cfg": the text byte for byte against golden files, values
// wider than their field, texts longer than the usual buffer, the whole-file
// replacement, and a written file read back by a fresh machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/config/config_fixture.h"

namespace configtest {
namespace {

using krldtest::SameBytes;

AdapterModeInfo Entry(uint32_t modeId, uint16_t width, uint16_t height, uint32_t colors, uint8_t bits, uint8_t vertical,
                      uint8_t horizontal, uint8_t vPositive, uint8_t hPositive) {
    AdapterModeInfo entry = Mode(modeId, width, height, colors, bits, vertical);
    entry.HorizontalRefresh = horizontal;
    entry.VPolarityPositive = vPositive;
    entry.HPolarityPositive = hPositive;
    return entry;
}

// A machine without the adapter-mode service, whose configured table the
// test fills itself.
class ConfigWriter : public ::testing::Test {
protected:
    void SetUp() override {
        MachineFiles files;
        files.nevraluxLoaded = false;
        machine_.emplace(files);
        machine_->Attach();
        guard_.emplace();
    }

    void InstallConfiguredModes(const std::vector<AdapterModeInfo>& modes) {
        Shared().ConfiguredModeCount = 0;
        if (modes.empty()) return;
        host::ShmOffset offset = 0;
        ASSERT_EQ(host::SharedAlloc(static_cast<uint32_t>(modes.size() * sizeof(AdapterModeInfo)), host::Commit::Now,
                                    &offset),
                  0u);
        std::memcpy(host::SharedAddress(offset), modes.data(), modes.size() * sizeof(AdapterModeInfo));
        Shared().ConfiguredModeTable = ShmPtr<AdapterModeInfo>::FromOffset(offset);
        Shared().ConfiguredModeCapacity = static_cast<uint32_t>(modes.size());
        Shared().ConfiguredModeCount = static_cast<uint32_t>(modes.size());
    }

    static void SetNames(const char* adapter, const char* monitor) {
        CurrentConfigRecord& config = Shared().CurrentConfig;
        std::memset(&config, 0, sizeof config);
        std::strcpy(config.Adapter.OEMString, adapter);
        std::strcpy(config.Monitor.OEMString, monitor);
    }

    std::string path() const { return machine_->VideoCfgPath(); }

    std::optional<ConfigMachine> machine_;
    std::optional<MutexGuard> guard_;  // writers run with ConfigMutex held
};

TEST_F(ConfigWriter, FullConfigurationMatchesItsGoldenFile) {
    SetNames("Tessaline VX 4", "Corvane 17");
    MonitorMode* modes = Shared().CurrentConfig.Monitor.Modes;
    modes[0] = MonitorMode{1024, 768, 70, 56, 1, 1};
    modes[1] = MonitorMode{640, 480, 60, 255, 0, 0};
    modes[2] = MonitorMode{800, 0, 60, 40, 1, 1};  // an empty slot: not written
    modes[3] = MonitorMode{800, 600, 255, 37, 255, 0};
    InstallConfiguredModes({
        Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255), Entry(65535, 1280, 1024, 16777216, 24, 60, 80, 0, 0),
        Entry(7, 800, 600, 256, 0, 60, 255, 255, 255),          // no bits per pixel: not written
        Entry(123456, 640, 480, 65536, 16, 75, 255, 255, 255),  // six digits widen the field
    });
    Shared().CurrentModeId = 3;

    WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), Golden("full.cfg")));
    EXPECT_FALSE(krldtest::FileExists(path() + ".new"));
}

TEST_F(ConfigWriter, WithoutMonitorOrCurrentModeTheTextEndsAfterItsLastField) {
    SetNames("Tessaline VX 4", "");
    InstallConfiguredModes(
        {Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255), Entry(9, 1024, 768, 65536, 16, 60, 255, 0, 0)});
    Shared().CurrentModeId = NO_MODE_ID;
    WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), Golden("no_monitor.cfg")));

    InstallConfiguredModes({});
    SetNames("Plain Adapter", "");
    WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), Golden("adapter_only.cfg")));
}

TEST_F(ConfigWriter, ALongTextIsWrittenWhole) {
    SetNames("Tessaline VX 4", "Corvane 17");
    std::vector<AdapterModeInfo> many;
    for (uint16_t i = 0; i < 120; ++i) many.push_back(Entry(1000 + i, 640 + i, 480, 256, 8, 60, 31, 0, 0));
    InstallConfiguredModes(many);
    Shared().CurrentModeId = 1119;

    const std::string text = ComposeConfigText(&Shared().CurrentConfig);
    EXPECT_GT(text.size(), 16384u);
    EXPECT_EQ(text.substr(text.size() - 6), "= 1119");
    WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), text));
}

// Whichever file operation of the write fails, the old file stays as it was
// and no temporary file is left behind.
TEST_F(ConfigWriter, AFailedWriteLeavesTheOldFile) {
    const std::string old = "[Adapter]\r\nOEMString = \"Old\"\r\n\r\n";
    SetNames("Tessaline VX 4", "Corvane 17");
    InstallConfiguredModes({Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255)});
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);

    for (uint32_t call = 1;; ++call) {
        krldtest::WriteFile(path(), old);
        host::FaultSet({host::Role::Files, call, host::FaultMode::Once, host::ERROR_DISK_FULL});
        WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
        const bool struck = host::FaultStruck();
        host::FaultClear();
        const std::string now = krldtest::ReadFile(path()).value_or("<missing>");
        if (!struck) {
            EXPECT_TRUE(SameBytes(now, fresh));
            break;
        }
        EXPECT_TRUE(SameBytes(now, old)) << "file call " << call << " failed";
        EXPECT_FALSE(krldtest::FileExists(path() + ".new")) << "file call " << call << " failed";
        ASSERT_LT(call, 20u);
    }
}

// The text is composed in the host's private memory: a failed allocation
// gives the host's error number before any file call, so the old file is
// untouched and no temporary file is made.
TEST_F(ConfigWriter, AFailedAllocationGivesTheHostErrorAndLeavesTheOldFile) {
    const std::string old = "[Adapter]\r\nOEMString = \"Old\"\r\n\r\n";
    krldtest::WriteFile(path(), old);
    SetNames("Tessaline VX 4", "Corvane 17");
    InstallConfiguredModes({Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255)});
    host::FaultSet({host::Role::PrivateMemory, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(host::FaultStruck());
    EXPECT_EQ(host::FaultCallCount(host::Role::Files), 0u) << "no file was touched";
    host::FaultClear();
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or("<missing>"), old));
    EXPECT_FALSE(krldtest::FileExists(path() + ".new"));

    EXPECT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), 0u);
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), ComposeConfigText(&Shared().CurrentConfig)));
}

struct stat StatOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    return info;
}

bool IsLink(const std::string& file) {
    struct stat info {};
    return lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string LinkTarget(const std::string& link) {
    char target[4096];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// A symbolic link named "video.cfg" stays the link: the file it names (at
// the end of a chain, or not made yet) is the one replaced, through a
// temporary file beside it, and nothing is left beside either.
TEST_F(ConfigWriter, ALinkNamedVideoCfgStaysALinkAndItsTargetIsReplaced) {
    SetNames("Tessaline VX 4", "Corvane 17");
    InstallConfiguredModes({Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255)});
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);
    const std::string elsewhere = machine_->machine().root() + "/elsewhere";
    krldtest::MakeDirectory(elsewhere);
    const std::string target = elsewhere + "/real.cfg";
    const struct {
        const char* why;
        std::string linkText;  // what "video.cfg" names
        std::string hop;       // a second link on the way, when not empty
        bool targetExists;
    } cases[] = {
        {"an absolute link", target, "", true},
        {"a relative link", "../elsewhere/real.cfg", "", true},
        {"a chain of two links", elsewhere + "/hop.cfg", "real.cfg", true},
        {"a dangling link: the file it names is made", target, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(path().c_str());
        std::remove(target.c_str());
        std::remove((elsewhere + "/hop.cfg").c_str());
        if (c.targetExists) krldtest::WriteFile(target, "old text");
        if (!c.hop.empty()) {
            ASSERT_EQ(symlink(c.hop.c_str(), (elsewhere + "/hop.cfg").c_str()), 0);
        }
        ASSERT_EQ(symlink(c.linkText.c_str(), path().c_str()), 0);

        EXPECT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), 0u);
        EXPECT_TRUE(IsLink(path())) << "video.cfg is still a link";
        EXPECT_EQ(LinkTarget(path()), c.linkText);
        if (!c.hop.empty()) {
            EXPECT_TRUE(IsLink(elsewhere + "/hop.cfg"));
        }
        EXPECT_FALSE(IsLink(target));
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(target).value_or("<missing>"), fresh));
        EXPECT_FALSE(krldtest::FileExists(target + ".new"));
        EXPECT_FALSE(krldtest::FileExists(path() + ".new"));
        EXPECT_FALSE(IsLink(path() + ".new"));
    }
}

// The new file takes the old one's permission bits: a replacement changes
// the bytes only.
TEST_F(ConfigWriter, TheOldFilesPermissionBitsAreKept) {
    SetNames("Tessaline VX 4", "Corvane 17");
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);
    const mode_t modes[] = {0600, 0640, 0604, 0444, 0755};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        std::remove(path().c_str());  // the last one may be read-only
        krldtest::WriteFile(path(), "old text");
        ASSERT_EQ(chmod(path().c_str(), mode), 0);
        const ino_t oldInode = StatOf(path()).st_ino;
        EXPECT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), 0u);
        const struct stat now = StatOf(path());
        EXPECT_EQ(now.st_mode & 07777, mode);
        EXPECT_NE(now.st_ino, oldInode) << "replaced by the rename, not rewritten";
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), fresh));
    }
}

// Where no temporary file can be made beside a writable "video.cfg", the
// file is rewritten in place (same file, same bits). Root ignores a
// directory's write permission, so the temporary file's creation is failed
// by the injector: each Files call of a write is failed in turn with
// "access denied", and exactly one of them (the creation) leads to the
// in-place write; every other leaves the old file as it was.
TEST_F(ConfigWriter, WithoutRoomForATemporaryFileTheFileIsRewrittenInPlace) {
    const std::string old = "[Adapter]\r\nOEMString = \"Old\"\r\n\r\n";
    SetNames("Tessaline VX 4", "Corvane 17");
    InstallConfiguredModes({Entry(3, 1024, 768, 256, 8, 70, 255, 1, 255)});
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);

    krldtest::WriteFile(path(), old);
    host::FaultSet({host::Role::Any, UINT32_MAX, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
    ASSERT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), 0u);
    const uint32_t calls = host::FaultCallCount(host::Role::Files);
    host::FaultClear();
    ASSERT_GT(calls, 0u);

    uint32_t inPlace = 0;
    for (uint32_t call = 1; call <= calls; ++call) {
        SCOPED_TRACE(call);
        krldtest::WriteFile(path(), old);
        ASSERT_EQ(chmod(path().c_str(), 0640), 0);
        const ino_t oldInode = StatOf(path()).st_ino;
        host::FaultSet({host::Role::Files, call, host::FaultMode::Once, host::ERROR_ACCESS_DENIED});
        const uint32_t result = WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
        EXPECT_TRUE(host::FaultStruck());
        host::FaultClear();
        EXPECT_FALSE(krldtest::FileExists(path() + ".new"));
        if (result == 0) {
            ++inPlace;
            EXPECT_EQ(call, 2u) << "the temporary file's creation follows the link's resolution";
            EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), fresh));
            EXPECT_EQ(StatOf(path()).st_ino, oldInode) << "the same file, rewritten";
            EXPECT_EQ(StatOf(path()).st_mode & 07777, 0640u);
        } else {
            EXPECT_EQ(result, host::ERROR_ACCESS_DENIED);
            EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), old));
        }
    }
    EXPECT_EQ(inPlace, 1u) << "only a refused temporary file leads to the in-place write";

    // Refused in place too (a file that is not writable either): the old
    // file stays and the refusal is the result.
    krldtest::WriteFile(path(), old);
    host::FaultSet({host::Role::Files, 2, host::FaultMode::FromThenOn, host::ERROR_WRITE_PROTECT});
    EXPECT_EQ(WriteConfigFile(path().c_str(), &Shared().CurrentConfig), host::ERROR_WRITE_PROTECT);
    host::FaultClear();
    EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), old));
}

// Which refusals of the temporary file hand over to the rewrite in place:
// every one but a ".new" another still holds (another's write) and a full
// disk (a rewrite in place would leave the file short).
TEST_F(ConfigWriter, EachRefusalOfTheTemporaryFileButTwoRewritesInPlace) {
    const std::string old = "[Adapter]\r\nOEMString = \"Old\"\r\n\r\n";
    SetNames("Tessaline VX 4", "Corvane 17");
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);
    struct Case {
        host::Status refusal;
        bool inPlace;
        const char* why;
    };
    const Case cases[] = {
        {host::ERROR_ACCESS_DENIED, true, "no right to make a file in the directory"},
        {host::ERROR_WRITE_PROTECT, true, "a read-only directory"},
        {host::ERROR_FILENAME_EXCED_RANGE, true, "no room in the name for \".new\""},
        {host::ERROR_GEN_FAILURE, true, "any other refusal"},
        {host::ERROR_SHARING_VIOLATION, false, "another still writes the temporary file"},
        {host::ERROR_DISK_FULL, false, "a full disk: the old text is kept whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        krldtest::WriteFile(path(), old);
        host::FaultSet({host::Role::Files, 2, host::FaultMode::Once, c.refusal});  // 2: the temporary file's creation
        const uint32_t result = WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
        EXPECT_TRUE(host::FaultStruck());
        host::FaultClear();
        EXPECT_EQ(result, c.inPlace ? 0u : c.refusal);
        EXPECT_TRUE(SameBytes(krldtest::ReadFile(path()).value_or(""), c.inPlace ? fresh : old));
    }
}

// The same with a real read-only directory, for a user the directory's
// permission binds.
TEST_F(ConfigWriter, AReadOnlyDirectoryGetsAWritableFileRewrittenInPlace) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores a directory's write permission (the injector covers it)";
    SetNames("Tessaline VX 4", "Corvane 17");
    const std::string fresh = ComposeConfigText(&Shared().CurrentConfig);
    const std::string directory = machine_->machine().cfg();
    const std::string old = "old text";
    krldtest::WriteFile(path(), old);
    const ino_t oldInode = StatOf(path()).st_ino;
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    const uint32_t writable = WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    const std::string afterWritable = krldtest::ReadFile(path()).value_or("");
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    const uint32_t readOnly = WriteConfigFile(path().c_str(), &Shared().CurrentConfig);
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);

    EXPECT_EQ(writable, 0u);
    EXPECT_TRUE(SameBytes(afterWritable, fresh));
    EXPECT_EQ(StatOf(path()).st_ino, oldInode);
    EXPECT_EQ(readOnly, host::ERROR_ACCESS_DENIED) << "a file that is not writable either is refused";
    EXPECT_FALSE(krldtest::FileExists(path() + ".new"));
}

// What one machine writes, a fresh machine reads back to the same state and
// does not rewrite.
TEST(ConfigRoundTrip, AWrittenFileReadsBackToTheSameState) {
    std::string written;
    std::vector<AdapterModeInfo> modesWritten;
    {
        ConfigMachine first;
        first.Attach();
        const MonitorData* table = Shared().MonitorTable.get();
        const MonitorData* corvane = nullptr;
        for (uint32_t i = 0; i < Shared().MonitorCount; ++i) {
            if (std::strcmp(table[i].OEMString, "Corvane 17") == 0) corvane = &table[i];
        }
        ASSERT_NE(corvane, nullptr);
        AdapterInfo adapter = *Shared().SharedAdapterInfo.get();
        ASSERT_EQ(SetCurrentCfg(&adapter, corvane), 0u);
        DesktopModeRecord record{};
        record.Mode = Mode(0, 800, 600, 256, 8, 72);
        ASSERT_EQ(SetCurrentDesktopMode(&record), 1u);

        written = first.VideoCfg().value_or("");
        EXPECT_TRUE(SameBytes(written, Golden("round_trip.cfg")));
        modesWritten = ConfiguredModes();
    }

    MachineFiles files;
    files.videoCfg = written;
    ConfigMachine second(files);
    second.Attach();
    EXPECT_TRUE(SameBytes(second.VideoCfg().value_or(""), written));
    EXPECT_STREQ(Shared().CurrentConfig.Monitor.OEMString, "Corvane 17");
    EXPECT_EQ(Shared().CurrentModeId, 4);
    const std::vector<AdapterModeInfo> modesRead = ConfiguredModes();
    ASSERT_EQ(modesRead.size(), modesWritten.size());
    for (size_t i = 0; i < modesRead.size(); ++i) {
        EXPECT_TRUE(SameConfiguredMode(modesRead[i], modesWritten[i])) << "entry " << i;
    }
}

// Byte 255 ends the DIF text only outside a string: a name holding it,
// written between quotes, reads back unchanged. A monitor of "monitor.dif"
// so named can be configured, one can be appended to "private.dif", an
// adapter can carry such a name, and a new start reads all of it back as
// it was, with nothing to rename, append or rewrite.
TEST(ConfigRoundTrip, NamesHoldingByte255SurviveTheFilesAndANewStart) {
    const std::string adapterName = "Lumaspire \xff Board";
    const std::string monitorName = "Moniteur \xff 17";
    const std::string addedName = "Priv\xe9 \xff 2";
    MachineFiles files;
    files.kelfData = KelfData(adapterName, StandardModes());
    files.monitorDif = StandardMonitorDif() + MonitorSection(monitorName, {{800, 600, 72}, {1024, 768, 70}});

    std::string videoCfg;
    std::string privateDif;
    {
        ConfigMachine first(files);
        first.Attach();
        ASSERT_NE(Shared().SharedAdapterInfo.get(), nullptr) << "the service describes the adapter";
        EXPECT_EQ(std::string(Shared().SharedAdapterInfo.get()->OEMString), adapterName);
        uint32_t count = 0;
        ASSERT_EQ(QueryNumMonitors(&count), 0u);
        std::vector<MonitorData> monitors(count);
        ASSERT_EQ(GetAllMonitors(monitors.data()), 0u);
        const MonitorData* listed = nullptr;
        for (const MonitorData& monitor : monitors) {
            if (monitorName == monitor.OEMString) listed = &monitor;
        }
        ASSERT_NE(listed, nullptr) << "the database lists the monitor";

        const AdapterInfo adapter = *Shared().SharedAdapterInfo.get();
        ASSERT_EQ(SetCurrentCfg(&adapter, listed), 0u) << "a listed monitor can be configured";
        videoCfg = first.VideoCfg().value_or("");
        EXPECT_TRUE(SameBytes(videoCfg, ComposeConfigText(&Shared().CurrentConfig)));
        EXPECT_NE(videoCfg.find("OEMString = \"" + adapterName + "\"\r\n"), std::string::npos);
        EXPECT_NE(videoCfg.find("OEMString = \"" + monitorName + "\"\r\n"), std::string::npos);

        MonitorData added{};
        std::strcpy(added.OEMString, addedName.c_str());
        added.Modes[0] = MonitorMode{640, 480, 60, 31, 0, 0};
        const std::string privatePath = first.machine().cfg() + "/private.dif";
        ASSERT_EQ(AddMonitorData(privatePath.c_str(), &added), 0u);
        privateDif = krldtest::ReadFile(privatePath).value_or("");
        EXPECT_NE(privateDif.find("OEMString = \"" + addedName + "\"\r\n"), std::string::npos);
    }

    files.videoCfg = videoCfg;
    ConfigMachine second(files);
    second.machine().Write("cfg/private.dif", privateDif);
    second.Attach();
    AdapterInfo adapter{};
    MonitorData monitor{};
    ASSERT_EQ(GetCurrentCfg(&adapter, &monitor), 0u);
    EXPECT_EQ(std::string(adapter.OEMString), adapterName);
    EXPECT_EQ(std::string(monitor.OEMString), monitorName);
    EXPECT_TRUE(SameBytes(second.VideoCfg().value_or(""), videoCfg)) << "read back as written: nothing to rewrite";
    EXPECT_TRUE(SameBytes(second.machine().Read("cfg/private.dif").value_or(""), privateDif)) << "nothing appended";

    uint32_t count = 0;
    ASSERT_EQ(QueryNumMonitors(&count), 0u);
    std::vector<MonitorData> monitors(count);
    ASSERT_EQ(GetAllMonitors(monitors.data()), 0u);
    bool addedListed = false;
    for (const MonitorData& listed : monitors) addedListed = addedListed || addedName == listed.OEMString;
    EXPECT_TRUE(addedListed) << "the appended monitor joins the database";
}

}  // namespace
}  // namespace configtest
