// Reading "video.cfg" back through the library's own reader, and telling
// whether a write replaced the file.
#include "config_readback.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace krld {

// Each check returns at once with its own wording in *problem. *contents is emptied first, so a
// failed read leaves no names or modes from an earlier call.
bool ReadBackConfigFile(const KoralindApi& api, const std::string& path, ConfigFileContents* contents,
                        std::string* problem) {
    namespace fs = std::filesystem;
    *contents = ConfigFileContents{};
    // What stands at the path says more to people than the open's number.
    std::error_code failure;
    // status follows symbolic links, so a link to a regular file passes and a dangling one counts
    // as missing. The error_code form keeps a failed look-up from throwing.
    const fs::file_status status = fs::status(path, failure);
    if (!fs::exists(status)) {
        *problem = "does not exist";
        return false;
    }
    if (fs::is_directory(status)) {
        *problem = "is a directory, not a file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        *problem = "is not a regular file";
        return false;
    }
    AdapterInfo adapter{};
    MonitorData monitor{};
    std::vector<AdapterModeInfo> modes(64);
    uint32_t count = 0;
    uint16_t current = KRLD_NO_MODE_ID;
    uint32_t result = api.ReadConfigFile(path.c_str(), &adapter, &monitor, modes.data(),
                                         static_cast<uint32_t>(modes.size()), &count, &current);
    // The first call offers room for 64 modes. If the reader reports 100, the buffer grows to 100
    // and the file is read again.
    if (result == 0 && count > modes.size()) {
        modes.resize(count);
        result = api.ReadConfigFile(path.c_str(), &adapter, &monitor, modes.data(), count, &count, &current);
    }
    if (result != 0) {
        *problem = "cannot be read";
        return false;
    }
    // Drops the unused blank entries: with 3 modes reported, 64 entries become 3. The minimum
    // keeps a larger count from adding blank ones.
    modes.resize(std::min<size_t>(count, modes.size()));
    // strnlen stops at the array's end, so a name filling the whole field needs no terminator.
    contents->adapterName.assign(adapter.OEMString, strnlen(adapter.OEMString, sizeof adapter.OEMString));
    contents->monitorName.assign(monitor.OEMString, strnlen(monitor.OEMString, sizeof monitor.OEMString));
    contents->hasMonitor = !contents->monitorName.empty();
    contents->configuredModes = std::move(modes);
    // The sentinel is still stored in currentModeId when no mode is named, so test hasCurrentMode
    // first.
    contents->hasCurrentMode = current != KRLD_NO_MODE_ID;
    contents->currentModeId = current;
    return true;
}

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity identity;
    struct stat info {};
    // A path that cannot be examined keeps the default identity, so two such results compare as
    // the same.
    if (stat(path.c_str(), &info) != 0) return identity;
    identity.exists = true;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.modifiedNs == b.modifiedNs;
}

const AdapterModeInfo* CurrentModeOf(const ConfigFileContents& contents) {
    if (!contents.hasCurrentMode) return nullptr;
    for (const AdapterModeInfo& mode : contents.configuredModes) {
        // Only the low 16 bits are compared, so ModeId 0x30012 matches a stored 0x0012. The first
        // match wins, and the pointer is into contents, valid only while its vector is unchanged.
        if ((mode.ModeId & 0xFFFFu) == contents.currentModeId) return &mode;
    }
    return nullptr;
}

}  // namespace krld
