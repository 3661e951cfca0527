// The "video.cfg" reader: LoadCurrentConfig reads the file into CurrentConfig,
// ConfiguredModeTable and CurrentModeId with the machine-wide DIF reader, then
// hands over to the reconciliation. Also the count of distinct adapter modes
// that sizes ConfiguredModeTable, and the search for the file.
#include <cstring>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "config/reconcile.h"
#include "core/host/host.h"
#include "core/paths.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "monitordb/lexer.h"
#include "monitordb/parser.h"

namespace {

// One load of the file: where syntax errors go, whether the configured modes
// in memory are kept (a re-read), and what the [MONITOR] sections did.
struct ConfigLoad {
    CurrentConfigRecord* config;
    char errorLogPath[ERROR_LOG_PATH_SIZE];
    bool reread;
    bool checkOnly;              // the file checker: every section is read, nothing shared is changed
    ConfigFileScratch* scratch;  // the file checker's copy of the modes, or null
    bool monitorRenamed;
    ShmPtr<MonitorNode> monitors;  // nodes accepted so far, newest first
    uint32_t monitorCount;
};

uint32_t NumberValue() { return static_cast<uint32_t>(Shared().Reader.NumberValue); }

// "=" and a number must follow a key. On success the number is in
// NumberValue and the token after it is returned in *next; on failure the
// offending token is logged and *next is the token after it, which ends the
// section.
bool ReadAssignedNumber(ConfigLoad& load, Token* next) {
    if (NextToken() != TOK_EQUALS || NextToken() != TOK_NUMBER) {
        LogSyntaxError(load.errorLogPath);
        *next = NextToken();
        return false;
    }
    return true;
}

// "[ADAPTER]" has been read. Returns the token after the section.
Token ReadAdapterSection(ConfigLoad& load) {
    if (NextToken() != KW_OEMSTRING || NextToken() != TOK_EQUALS || NextToken() != TOK_STRING) {
        LogSyntaxError(load.errorLogPath);
        return NextToken();
    }
    // TokenText is shorter than the adapter's name field, but the copy is
    // bounded all the same: the name must end inside its AdapterInfo.
    char* name = load.config->Adapter.OEMString;
    std::strncpy(name, Shared().Reader.TokenText, KRLD_ADAPTER_NAME_SIZE - 1);
    name[KRLD_ADAPTER_NAME_SIZE - 1] = '\0';
    return NextToken();
}

// "[MONITOR]" has been read. Returns the token that ended the section.
Token ReadMonitorSection(ConfigLoad& load) {
    const Token next = ParseMonitorSection(load.errorLogPath, &load.monitors, &load.monitorCount);
    if (!load.monitors.IsNull()) {
        MonitorData& monitor = load.config->Monitor;
        std::memset(&monitor, 0, sizeof monitor);
        CopyMonitorNode(*load.monitors.get(), &monitor);
        monitor.OEMString[KRLD_MONITOR_NAME_SIZE - 1] = '\0';
        // A monitor cut short for lack of memory is not what the file holds:
        // it is neither added to "private.dif" nor renamed into the file.
        if (!load.checkOnly && !ConfigReserveRanOut() && ResolveConfiguredMonitor(load.config)) {
            load.monitorRenamed = true;
        }
    }
    return next;
}

// Whether the token is one of the keys of an [ADAPTERMODEINFO] section.
bool IsAdapterModeKey(Token token) {
    switch (token) {
        case KW_MODEID:
        case KW_XRESOLUTION:
        case KW_YRESOLUTION:
        case KW_COLORS:
        case KW_BITSPERPIXEL:
        case KW_VERTICALREFRESH:
        case KW_HORIZONTALREFRESH:
        case KW_SCREENTOP:
        case KW_SCREENBOTTOM:
        case KW_SCREENLEFT:
        case KW_SCREENRIGHT:
            return true;
        default:
            return false;
    }
}

// Stores one key of an [ADAPTERMODEINFO] section in the entry.
void StoreAdapterModeKey(Token key, uint32_t value, AdapterModeInfo& entry) {
    switch (key) {
        case KW_MODEID:
            entry.ModeId = value & 0xFFFFu;
            break;
        case KW_XRESOLUTION:
            entry.XResolution = static_cast<uint16_t>(value);
            break;
        case KW_YRESOLUTION:
            entry.YResolution = static_cast<uint16_t>(value);
            break;
        case KW_COLORS:
            entry.Colors = value;
            break;
        case KW_BITSPERPIXEL:
            entry.BitsPerPixel = static_cast<uint8_t>(value);
            break;
        case KW_VERTICALREFRESH:
            entry.VerticalRefresh = static_cast<uint8_t>(value);
            break;
        case KW_HORIZONTALREFRESH:
            entry.HorizontalRefresh = static_cast<uint8_t>(value);
            break;
        default:
            break;  // the screen edges are checked, not kept
    }
}

// "[ADAPTERMODEINFO]" has been read: one configured mode into entry. The
// polarity keys are not among the section's keys, so a mode read from the
// file has both polarities "not given". Returns the token that ended it.
Token ReadAdapterModeSection(ConfigLoad& load, AdapterModeInfo& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.VerticalRefresh = KRLD_NOT_GIVEN;
    entry.HorizontalRefresh = KRLD_NOT_GIVEN;
    entry.VPolarityPositive = KRLD_NOT_GIVEN;
    entry.HPolarityPositive = KRLD_NOT_GIVEN;

    Token token = NextToken();
    while (IsAdapterModeKey(token)) {
        Token next = token;
        if (!ReadAssignedNumber(load, &next)) return next;
        StoreAdapterModeKey(token, NumberValue(), entry);
        token = NextToken();
    }
    return token;
}

// "[CURRENTDESKTOPMODE]" has been read. Returns the token that ended it.
Token ReadDesktopModeSection(ConfigLoad& load) {
    Token token = NextToken();
    while (token == KW_MODEID) {
        Token next = token;
        if (!ReadAssignedNumber(load, &next)) return next;
        const uint16_t id = static_cast<uint16_t>(NumberValue() & 0xFFFFu);
        if (!load.checkOnly)
            Shared().CurrentModeId = id;
        else if (load.scratch != nullptr)
            load.scratch->currentModeId = id;
        token = NextToken();
    }
    return token;
}

Token Dispatch(ConfigLoad& load, Token token) {
    SharedData& shared = Shared();
    switch (token) {
        case KW_ADAPTER:
            return ReadAdapterSection(load);
        case KW_MONITOR:
            return ReadMonitorSection(load);
        case KW_ADAPTERMODEINFO: {
            if (load.checkOnly) {
                ConfigFileScratch* kept = load.scratch;
                AdapterModeInfo entry;
                const Token next = ReadAdapterModeSection(load, entry);
                if (kept != nullptr) {
                    if (kept->count < kept->capacity) kept->modes[kept->count] = entry;
                    ++kept->count;
                }
                return next;
            }
            // Only the first load fills the configured modes; surplus sections
            // and those of a re-read are passed over token by token.
            if (load.reread || shared.ConfiguredModeCount >= shared.ConfiguredModeCapacity) {
                return NextToken();
            }
            AdapterModeInfo& entry = ConfiguredModeEntries()[shared.ConfiguredModeCount];
            const Token next = ReadAdapterModeSection(load, entry);
            shared.ConfiguredModeCount += 1;
            return next;
        }
        case KW_CURRENTDESKTOPMODE:
            if (load.reread && !load.checkOnly) return NextToken();
            return ReadDesktopModeSection(load);
        default:
            return NextToken();
    }
}

// Reads the whole text section by section; a file that cannot be opened
// reads as empty. The "[Monitor]" nodes come from the configuration reserve,
// emptied for this read: they are copied into the record before it ends.
void ReadConfigText(ConfigLoad& load, const char* path) {
    ConfigReserveBegin();
    if (LoadText(path)) {
        ReadChar(Case::Upper);
        Token token = NextToken();
        while (token != TOK_END) token = Dispatch(load, token);
    }
    ReleaseText();
    ConfigReserveEnd();
}

// The first load that finds adapter modes creates ConfiguredModeTable, sized
// once and for all by the adapter's distinct modes.
void CreateConfiguredModeTable() {
    SharedData& shared = Shared();
    shared.ConfiguredModeCapacity = CountDistinctAdapterModes();
    if (shared.ConfiguredModeCapacity == 0) return;
    host::ShmOffset offset = 0;
    if (host::SharedAlloc(shared.ConfiguredModeCapacity * static_cast<uint32_t>(sizeof(AdapterModeInfo)),
                          host::Commit::Now, &offset) != host::NO_ERROR) {
        shared.ConfiguredModeCapacity = 0;
        return;
    }
    std::memset(host::SharedAddress(offset), 0, shared.ConfiguredModeCapacity * sizeof(AdapterModeInfo));
    shared.ConfiguredModeTable = ShmPtr<AdapterModeInfo>::FromOffset(offset);
    shared.ConfiguredModeCount = 0;
}

}  // namespace

uint32_t CountDistinctAdapterModes() {
    const AdapterModeInfo* table = AdapterModeEntries();
    const uint32_t count = PublishedAdapterModeCount();
    if (table == nullptr) return 0;
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) seen = SameMode(table[j], table[i]);
        if (!seen) ++distinct;
    }
    return distinct;
}

// Runs with ConfigMutex held by the caller (start-up, GetCurrentCfg): the
// reader state, the shared tables and the file are used by nobody else.
uint32_t LoadCurrentConfig(const char* path, CurrentConfigRecord* config) {
    SharedData& shared = Shared();
    std::memset(config, 0, sizeof *config);

    ConfigLoad load{};
    load.config = config;
    load.reread = !shared.ConfiguredModeTable.IsNull();
    if (!load.reread) CreateConfiguredModeTable();
    DeriveErrorLogPath(path, load.errorLogPath, sizeof load.errorLogPath);

    ReadConfigText(load, path);
    // Before the reconciliation, whose rewrite must not replace a "[Monitor]"
    // this read could not hold.
    shared.ConfigMonitorLost = ConfigReserveRanOut() ? 1 : 0;

    if (shared.ConfiguredModeTable.IsNull() || shared.ConfiguredModeCount == 0) {
        shared.ConfiguredModeCount = 0;
        shared.CurrentModeId = NO_MODE_ID;
    }

    ReconcileConfiguredModes(path, config, load.monitorRenamed);
    return 0;
}

uint32_t CheckConfigFile(const char* path, CurrentConfigRecord* config, ConfigFileScratch* scratch) {
    std::memset(config, 0, sizeof *config);
    if (scratch != nullptr) {
        scratch->count = 0;
        scratch->currentModeId = NO_MODE_ID;
    }
    ConfigLoad load{};
    load.config = config;
    load.checkOnly = true;
    load.scratch = scratch;
    DeriveErrorLogPath(path, load.errorLogPath, sizeof load.errorLogPath);
    ReadConfigText(load, path);
    return 0;
}

void SearchConfigFile() {
    SharedData& shared = Shared();
    char found[PATH_BUFFER_SIZE] = {};
    shared.CurrentConfig.Flags |= CFG_FILE_FOUND;
    if (host::SearchPath(host::SearchIn::EnvironmentVariable, "DPATH", "video.cfg", found, sizeof found) ==
        host::NO_ERROR) {
        std::memcpy(shared.ConfigFilePath, found, sizeof found);
        return;
    }
    shared.CurrentConfig.Flags &= ~CFG_FILE_FOUND;
    if (host::SearchPath(host::SearchIn::CurrentDirectory, "", "video.cfg", found, sizeof found) == host::NO_ERROR) {
        std::memcpy(shared.ConfigFilePath, found, sizeof found);
        shared.CurrentConfig.Flags |= CFG_FILE_FOUND;
    }
}
