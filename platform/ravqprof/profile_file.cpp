// The profile file (profile_file.h): its text, and its reading and atomic
// replacement through the host's file role.
#include "platform/ravqprof/profile_file.h"

#include <cstring>
#include <sstream>

#include "core/host/decimal_text.h"
#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "core/host/machine_description.h"
#include "core/host/stop_points.h"
#include "platform/module_machine.h"
#include "platform/ravqprof/service_list.h"

namespace ravqprof {

namespace {

constexpr const char* FIRST_LINE = "RAVQPROF profile 1";
// A profile of the most displays 640-byte lists hold is a few kilobytes.
constexpr uint32_t PROFILE_FILE_LIMIT = 64u << 10;

// Decimal digits without sign or leading zeros, up to high.
bool ParseNumber(const std::string& text, uint64_t high, uint64_t* out) {
    if (text.size() > 1 && text[0] == '0') return false;
    return ParseDecimal(text, high, out);
}

// "key value" with exactly that key; the value may be empty.
bool TakeLine(const std::vector<std::string>& lines, size_t* at, const char* key, std::string* value) {
    if (*at >= lines.size()) return false;
    const std::string& line = lines[(*at)++];
    const size_t keySize = std::strlen(key);
    if (line.compare(0, keySize, key) != 0 || line.size() <= keySize || line[keySize] != ' ') return false;
    *value = line.substr(keySize + 1);
    return true;
}

bool IsItem(const std::string& text) { return text.size() <= ITEM_MAX && text.find('\0') == std::string::npos; }

host::Status WriteAll(host::File file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        uint32_t written = 0;
        const host::Status status =
            host::FileWrite(file, bytes.data() + done, static_cast<uint32_t>(bytes.size() - done), &written);
        if (status != host::NO_ERROR) return status;
        if (written == 0) return host::ERROR_WRITE_FAULT;
        done += written;
    }
    return host::NO_ERROR;
}

}  // namespace

std::string ProfilePath() {
    platform::FollowProcessMachine();
    const host::MachineDescription& machine = host::CurrentMachine();
    return machine.path.empty() ? std::string() : machine.path + ".ravqprof";
}

std::string FormatProfile(const Profile& profile) {
    std::ostringstream text;
    text << FIRST_LINE << "\n"
         << "revision " << profile.revision << "\n"
         << "selection " << profile.selection << "\n"
         << "displays " << profile.displays.size() << "\n";
    for (const ProfileDisplay& display : profile.displays) {
        text << "number " << display.number << "\n"
             << "monitor " << display.monitorId << "\n"
             << "name " << display.monitorName << "\n";
    }
    text << "end\n";
    return text.str();
}

bool ParseProfile(const std::string& text, Profile* out) {
    if (text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != FIRST_LINE) return false;
    size_t at = 1;
    Profile profile;
    std::string value;
    uint64_t number = 0;
    if (!TakeLine(lines, &at, "revision", &value) || !ParseNumber(value, UINT32_MAX, &number)) return false;
    profile.revision = static_cast<uint32_t>(number);
    if (!TakeLine(lines, &at, "selection", &value)) return false;
    const bool negative = !value.empty() && value[0] == '-';
    // "-0" is not how a number is written.
    if (!ParseNumber(negative ? value.substr(1) : value, negative ? uint64_t{1} << 31 : INT32_MAX, &number) ||
        (negative && number == 0)) {
        return false;
    }
    profile.selection = negative ? static_cast<int32_t>(-static_cast<int64_t>(number)) : static_cast<int32_t>(number);
    if (!TakeLine(lines, &at, "displays", &value) || !ParseNumber(value, 100000, &number)) return false;
    // Three lines a display and the end line must be all that is left.
    if (lines.size() - at != number * 3 + 1) return false;
    for (uint64_t i = 0; i < number; ++i) {
        ProfileDisplay display;
        if (!TakeLine(lines, &at, "number", &display.number) || !TakeLine(lines, &at, "monitor", &display.monitorId) ||
            !TakeLine(lines, &at, "name", &display.monitorName) || !IsItem(display.number) ||
            !IsItem(display.monitorId) || !IsItem(display.monitorName)) {
            return false;
        }
        profile.displays.push_back(std::move(display));
    }
    if (lines[at] != "end") return false;
    *out = std::move(profile);
    return true;
}

bool ReadProfile(Profile* out) {
    const std::string path = ProfilePath();
    if (path.empty()) return false;
    host::FileHandle file;
    if (host::FileOpen(path.c_str(), host::OpenMode::ExistingReadDenyWrite, file.Receive()) != host::NO_ERROR) {
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        uint32_t got = 0;
        if (host::FileRead(file.get(), buffer, sizeof buffer, &got) != host::NO_ERROR) return false;
        if (got == 0) break;
        text.append(buffer, got);
        if (text.size() > PROFILE_FILE_LIMIT) return false;
    }
    return ParseProfile(text, out);
}

host::Status WriteProfile(const Profile& profile) {
    const std::string path = ProfilePath();
    if (path.empty()) return host::ERROR_FILE_NOT_FOUND;
    // One temporary for every writer: its open locks it, so a second writer
    // fails meanwhile, and one left by a writer that died is replaced by the
    // next.
    const std::string temporary = path + ".tmp";
    host::FileHandle file;
    host::Status status =
        host::FileOpen(temporary.c_str(), host::OpenMode::CreateOrReplaceWriteDenyWrite, file.Receive());
    if (status != host::NO_ERROR) return status;
    status = WriteAll(file.get(), FormatProfile(profile));
    if (status == host::NO_ERROR) status = host::FileFlush(file.get());
    host::StopPoint("ravqprof.profile-written");
    // Renamed while still open and locked: a writer that opened the name
    // between a close and the rename would cut the file being renamed.
    if (status == host::NO_ERROR) status = host::FileRename(temporary.c_str(), path.c_str());
    if (status != host::NO_ERROR) (void)host::FileDelete(temporary.c_str());
    // On disk already; the close gives nothing more to report.
    (void)file.Close();
    return status;
}

}  // namespace ravqprof
