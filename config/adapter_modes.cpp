// What the display hardware can do: QueryAdapterModes asks the adapter-mode
// service NEVRALUX for the adapter and its usable modes and keeps them in
// shared blocks; IsBasicDisplay asks the display driver for its resolutions.
#include "config/adapter_modes.h"

#include <cstring>

#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind_services.h"

// The adapter-mode service gives no adapter name longer than the DIF reader's
// token keeps, so the name "video.cfg" carries reads back whole.
static_assert(sizeof(ReaderState::TokenText) - 1 == NEVRALUX_ADAPTER_NAME_LIMIT,
              "an adapter's name is one whole token");

namespace {

constexpr uint32_t DATA_FILE_PATH_SIZE = 128;
constexpr uint32_t FAIL_NAME_SIZE = 256;
constexpr uint32_t MODE_RECORD_SIZE = sizeof(AdapterModeInfo);

// Modes without a known refresh rate, or of fewer than 8 bits per pixel,
// cannot be configured: the library leaves them out of AdapterModeTable.
bool IsUsableMode(const AdapterModeInfo& mode) {
    return mode.VerticalRefresh != KRLD_NOT_GIVEN && mode.BitsPerPixel >= 8;
}

// The service module for the length of one query.
class ServiceModule {
public:
    ~ServiceModule() {
        if (handle != 0) (void)host::ModuleRelease(handle);
    }
    host::ModuleHandle handle = 0;
};

// Under ConfigMutex: copies the usable records into a new AdapterModeTable,
// the adapter description into a new SharedAdapterInfo, and publishes the
// count. Never leaves one block without the other.
uint32_t CreateAdapterTables(const AdapterModeInfo* records, uint32_t count, const AdapterInfo& adapter) {
    uint32_t usable = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (IsUsableMode(records[i])) ++usable;
    }
    if (usable == 0) return ERR_NO_ADAPTER_MODES;

    host::ShmOffset tableOffset = 0;
    host::Status status = host::SharedAlloc(usable * MODE_RECORD_SIZE, host::Commit::Now, &tableOffset);
    if (status != host::NO_ERROR) return status;
    auto* table = static_cast<AdapterModeInfo*>(host::SharedAddress(tableOffset));
    uint32_t filled = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (IsUsableMode(records[i])) table[filled++] = records[i];
    }

    host::ShmOffset adapterOffset = 0;
    status = host::SharedAlloc(sizeof(AdapterInfo), host::Commit::Now, &adapterOffset);
    if (status != host::NO_ERROR) {
        (void)host::SharedFree(tableOffset);
        return status;
    }
    std::memcpy(host::SharedAddress(adapterOffset), &adapter, sizeof(AdapterInfo));

    SharedData& shared = Shared();
    shared.AdapterModeTable = ShmPtr<AdapterModeInfo>::FromOffset(tableOffset);
    shared.SharedAdapterInfo = ShmPtr<AdapterInfo>::FromOffset(adapterOffset);
    PublishAdapterModeCount(usable);
    return 0;
}

}  // namespace

uint32_t QueryAdapterModes() {
    if (PublishedAdapterModeCount() != 0) return 0;

    // The service is used only when the system has loaded it already (the
    // display driver does); the library never brings it in on its own.
    host::ModuleHandle loaded = 0;
    host::Status status = host::ModuleQueryLoaded("NEVRALUX.DLL", &loaded);
    if (status != host::NO_ERROR) return status;

    char dataFilePath[DATA_FILE_PATH_SIZE] = {};
    if (host::SearchPath(host::SearchIn::EnvironmentVariable, "DPATH", "kelfdata.nlx", dataFilePath,
                         sizeof dataFilePath) != host::NO_ERROR) {
        dataFilePath[0] = '\0';
    }

    ServiceModule module;
    char failName[FAIL_NAME_SIZE] = {};
    status = host::ModuleLoad(NEVRALUX_MODULE_NAME, failName, sizeof failName, &module.handle);
    if (status != host::NO_ERROR) {
        module.handle = 0;
        return status;
    }
    void* entryAddress = nullptr;
    status = host::ModuleEntryByName(module.handle, NEVRALUX_ENTRY_NAME, &entryAddress);
    if (status != host::NO_ERROR) return status;
    auto request = reinterpret_cast<NevraluxRequestFn>(entryAddress);

    NevraluxRequestBlock block{};
    status = request(&block, NEVRALUX_REQUEST_DESCRIBE, dataFilePath, nullptr);
    if (status != 0) return status;
    uint32_t count = 0;
    status = request(&block, NEVRALUX_REQUEST_COUNT, nullptr, &count);
    if (status != 0) return status;
    // A service that describes an adapter without modes gives nothing to
    // configure: the same answer as modes that all fail the filter.
    if (count == 0) return ERR_NO_ADAPTER_MODES;
    if (count > UINT32_MAX / MODE_RECORD_SIZE) return host::ERROR_NOT_ENOUGH_MEMORY;

    // The private mode buffer, for the length of the query.
    host::PrivateBuffer buffer;
    status = buffer.Allocate(count * MODE_RECORD_SIZE);
    if (status != host::NO_ERROR) return status;
    auto* records = buffer.as<AdapterModeInfo>();
    status = request(&block, NEVRALUX_REQUEST_MODES, nullptr, records);
    if (status != 0) return status;

    MutexGuard guard;
    if (!guard.held()) return guard.status();
    // Another thread or process may have published the tables while this
    // query talked to the service; the tables are made only once.
    if (PublishedAdapterModeCount() != 0) return 0;
    return CreateAdapterTables(records, count, block.Adapter);
}

bool ProbeBasicDisplay(char* name, uint32_t nameSize, DriverResolutionHeader* header) {
    if (!host::DriverQueryName(name, nameSize)) return true;

    *header = DriverResolutionHeader{};
    uint32_t size = sizeof(DriverResolutionHeader);
    if (!host::DriverQueryResolutions(name, header, &size)) return true;
    if (header->Count != 1) return false;

    // Exactly one resolution: the driver is the basic one only when that
    // resolution is 640 x 480 in 16 colours.
    struct OneResolution {
        DriverResolutionHeader header;
        DriverResolution resolution;
    };
    static_assert(sizeof(OneResolution) == 32, "header plus one record is 32 bytes");
    host::PrivateBuffer block;
    if (block.Allocate(sizeof(OneResolution)) != host::NO_ERROR) return true;
    auto* list = block.as<OneResolution>();
    std::memset(list, 0, sizeof *list);
    size = sizeof(OneResolution);
    if (!host::DriverQueryResolutions(name, list, &size)) return true;
    const DriverResolution& only = list->resolution;
    return only.Width == 640 && only.Height == 480 && only.Colors == 16;
}

bool IsBasicDisplay() {
    SharedData& shared = Shared();
    return ProbeBasicDisplay(shared.DisplayDriverName, sizeof shared.DisplayDriverName, &shared.DriverResolutionList);
}
