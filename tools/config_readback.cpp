// A small reader for the text the library writes into "video.cfg": sections
// in square brackets and "key = value" lines. It is lenient (any case, any
// blanks) because it only looks for what a write just put there.
#include "config_readback.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace krld {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The files' decimal text: one leading "+" skipped, digits up to the first
// non-digit.
uint32_t Number(const std::string& value) {
    size_t at = value.size() > 0 && value[0] == '+' ? 1 : 0;
    uint64_t number = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        number = (number * 10 + static_cast<uint64_t>(value[at] - '0')) & 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(number);
}

std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"') {
        const size_t end = value.find('"', 1);
        return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return value;
}

}  // namespace

bool ReadBackConfigFile(const std::string& path, ConfigFileContents* contents, std::string* problem) {
    namespace fs = std::filesystem;
    *contents = ConfigFileContents{};
    std::error_code failure;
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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *problem = "cannot be read";
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::istringstream text(bytes);
    if (file.bad()) {
        *problem = "cannot be read";
        return false;
    }

    std::string section;
    AdapterModeInfo* entry = nullptr;
    std::string line;
    while (std::getline(text, line)) {
        line = Trim(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = Lower(line.substr(1, line.size() - 2));
            entry = nullptr;
            if (section == "adaptermodeinfo") {
                AdapterModeInfo fresh{};
                fresh.VerticalRefresh = fresh.HorizontalRefresh = KRLD_NOT_GIVEN;
                fresh.VPolarityPositive = fresh.HPolarityPositive = KRLD_NOT_GIVEN;
                contents->configuredModes.push_back(fresh);
                entry = &contents->configuredModes.back();
            }
            if (section == "monitor") contents->hasMonitor = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        if (section == "adapter" && key == "oemstring") {
            contents->adapterName = Unquoted(value);
        } else if (section == "monitor" && key == "oemstring") {
            contents->monitorName = Unquoted(value);
        } else if (section == "currentdesktopmode" && key == "modeid") {
            contents->hasCurrentMode = true;
            contents->currentModeId = Number(value) & 0xFFFFu;
        } else if (entry != nullptr) {
            const uint32_t number = Number(value);
            if (key == "modeid") entry->ModeId = number;
            if (key == "xresolution") entry->XResolution = static_cast<uint16_t>(number);
            if (key == "yresolution") entry->YResolution = static_cast<uint16_t>(number);
            if (key == "colors") entry->Colors = number;
            if (key == "bitsperpixel") entry->BitsPerPixel = static_cast<uint8_t>(number);
            if (key == "verticalrefresh") entry->VerticalRefresh = static_cast<uint8_t>(number);
            if (key == "horizontalrefresh") entry->HorizontalRefresh = static_cast<uint8_t>(number);
        }
    }
    return true;
}

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity identity;
    struct stat info {};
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
        if ((mode.ModeId & 0xFFFFu) == contents.currentModeId) return &mode;
    }
    return nullptr;
}

}  // namespace krld
