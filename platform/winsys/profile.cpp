// The user profile: bytes under an application name and a key, in a file
// beside the machine description ("<description>.profile"), so every
// process of the machine reads what one of them wrote. One entry per line:
// application, key and the bytes in hex, separated by tabs (tabs, newlines
// and backslashes in names escaped). A writer holds the profile's lock file
// while it reads, changes and replaces the whole file through a renamed
// temporary, so a reader sees the old profile or the new one, never a part.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "core/host/stop_points.h"
#include "platform/module_machine.h"
#include "platform/winsys/state.h"

namespace winsys {

namespace {

// One line of the file in memory, names unescaped. The data may hold zero bytes, so its length is
// the string's size, not a terminator.
struct ProfileEntry {
    std::string application;
    std::string key;
    std::string data;
};

// The profile's file; empty without a machine description.
std::string ProfilePath() {
    // The path is worked out again on each call, after following the process's machine, and is not
    // cached here.
    platform::FollowProcessMachine();
    const host::MachineDescription& machine = host::CurrentMachine();
    return machine.path.empty() ? std::string() : machine.path + ".profile";
}

// Undoes EscapeRecordText and the "\#" that FormatProfile adds. A backslash at the end or before
// an unknown letter fails the whole text, and out then holds only the part read so far.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then moves past
        // it.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 't':
                *out += '\t';
                break;
            case 'n':
                *out += '\n';
                break;
            case '\\':
                *out += '\\';
                break;
            case '#':
                *out += '#';
                break;
            default:
                return false;
        }
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts exactly two tabs: names have theirs escaped, so a raw tab can only be a separator. An
// empty key and empty data are allowed, an empty application is not. On failure out may be partly
// filled, so the caller drops it.
bool ParseLine(const std::string& line, ProfileEntry* out) {
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? std::string::npos : line.find('\t', first + 1);
    if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return false;
    if (!Unescape(line.substr(0, first), &out->application) ||
        !Unescape(line.substr(first + 1, second - first - 1), &out->key) || out->application.empty()) {
        return false;
    }
    const std::string hex = line.substr(second + 1);
    if (hex.size() % 2 != 0) return false;
    out->data.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        // For "a7" high is 10 and low is 7, and 10 << 4 | 7 gives 167, the byte 0xA7.
        out->data += static_cast<char>(high << 4 | low);
    }
    return true;
}

// A missing file is an empty profile; a line that is not an entry (edited
// by hand) is passed over.
host::Status ReadProfile(const std::string& path, std::vector<ProfileEntry>* entries) {
    entries->clear();
    host::FileHandle file(host::File{::open(path.c_str(), O_RDONLY | O_CLOEXEC)});
    // Only ENOENT counts as an empty profile. Any other failure is reported, so that a writer does
    // not take an unreadable profile for an empty one and replace it.
    if (!file.IsOpen()) return errno == ENOENT ? host::NO_ERROR : host::StatusFromErrno(errno);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get().descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return host::StatusFromErrno(errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a newline still counts; start then becomes one past the size and
        // ends the loop.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ProfileEntry entry;
        // The "#" test looks at the raw line, before unescaping, so an application stored as
        // "\#tool" is read as an entry and comes back as "#tool".
        if (line.empty() || line[0] == '#' || !ParseLine(line, &entry)) continue;
        entries->push_back(std::move(entry));
    }
    return host::NO_ERROR;
}

std::string FormatProfile(const std::vector<ProfileEntry>& entries) {
    static const char HEX[] = "0123456789abcdef";
    std::string text =
        "# The user profile of this machine: application, key and bytes in hex, one entry a line.\n"
        "# Rewritten whole by the window system; see docs/window-system.md.\n";
    for (const ProfileEntry& entry : entries) {
        // A line that begins with "#" is a comment to every reader, so an
        // application named so has its first "#" written escaped.
        std::string application = EscapeRecordText(entry.application);
        if (!application.empty() && application[0] == '#') application.insert(0, 1, '\\');
        text += application + "\t" + EscapeRecordText(entry.key) + "\t";
        // The byte must be unsigned: as a plain char, 0xA7 could be negative and index outside
        // HEX. Here it gives 10 and 7, written "a7".
        for (unsigned char byte : entry.data) {
            text += HEX[byte >> 4];
            text += HEX[byte & 15];
        }
        text += "\n";
    }
    return text;
}

// A write may take fewer bytes than asked, so the loop goes on from done until all are out; an
// interrupted call is simply repeated.
host::Status WriteWhole(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return host::StatusFromErrno(errno);
        }
        done += static_cast<size_t>(written);
    }
    return host::NO_ERROR;
}

// One temporary name for every writer: only the lock's holder writes it.
host::Status ReplaceProfile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    host::FileHandle file(host::File{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)});
    if (!file.IsOpen()) return host::StatusFromErrno(errno);
    host::Status status = WriteWhole(file.get().descriptor, text);
    // The bytes are forced to disk before the rename, so that after a crash the new name does not
    // stand for contents that were not yet stored.
    if (status == host::NO_ERROR && ::fsync(file.get().descriptor) != 0) status = host::StatusFromErrno(errno);
    // Closed even after a failed write, but the earlier error is the one kept. A failed close also
    // stops the rename.
    const host::Status closed = file.Close();
    if (status == host::NO_ERROR) status = closed;
    host::StopPoint("profile.written");
    if (status == host::NO_ERROR && ::rename(temporary.c_str(), path.c_str()) != 0) {
        status = host::StatusFromErrno(errno);
    }
    // After any failure the old profile is still in place and only the temporary is removed.
    if (status != host::NO_ERROR) ::unlink(temporary.c_str());
    return status;
}

// On entry *size is the room in data, on return the full length of the entry. With room for 4 and
// an entry of 10 bytes, 4 are copied and *size becomes 10, which tells the caller that the data
// was cut. Null data just asks for the length.
uint32_t CopyData(const std::string& bytes, void* data, uint32_t* size) {
    // Must be read before the next line overwrites it.
    const uint32_t room = *size;
    *size = static_cast<uint32_t>(bytes.size());
    if (data == nullptr) return 0;
    const uint32_t copied = std::min<uint32_t>(room, static_cast<uint32_t>(bytes.size()));
    if (copied != 0) std::memcpy(data, bytes.data(), copied);
    return copied;
}

}  // namespace

// Null data removes the key; a null key removes the application.
namespace {

// A write done: kept in the process's records and, with a record file, a
// line `profile<TAB>application<TAB>key<TAB>bytes` (bytes in hex, `-` for a
// removal).
void RecordWrite(const char* application, const char* key, const void* data, uint32_t size) {
    const bool removed = key == nullptr || data == nullptr;
    // Zeroed first, so a removal or a short write leaves no stray bytes in the record.
    KrldProfileWriteRecord record{};
    (void)CopyText(application, record.application, sizeof record.application);
    (void)CopyText(key == nullptr ? "" : key, record.key, sizeof record.key);
    record.removed = removed ? 1 : 0;
    record.size = removed ? 0 : size;
    // The record holds only the bytes that fit, while record.size keeps the full size; the line
    // built below carries all of them.
    if (!removed) std::memcpy(record.data, data, std::min<size_t>(size, sizeof record.data));
    {
        // The braces end the mutex before the line is built and appended, so other threads do not
        // wait on file output.
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        state.profileWrites.push_back(record);
    }
    static const char DIGITS[] = "0123456789abcdef";
    // Data of size 0 leaves this text empty, which keeps an empty write apart from a removal's
    // "-".
    std::string bytes = removed ? "-" : "";
    for (uint32_t i = 0; !removed && i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        bytes += DIGITS[byte >> 4];
        bytes += DIGITS[byte & 0xF];
    }
    AppendRecordLine("profile\t" + EscapeRecordText(application) + "\t" + EscapeRecordText(key == nullptr ? "" : key) +
                     "\t" + bytes);
}

}  // namespace

// Returns 1 once the new file is in place, and 0 with the old profile kept on failure. Removing
// something that is not there still rewrites the file, is recorded and returns 1.
int WriteProfileData(const char* application, const char* key, const void* data, uint32_t size) {
    if (application == nullptr || *application == '\0') return 0;
    const std::string path = ProfilePath();
    if (path.empty()) return 0;
    // The lock is on a file of its own because the profile is replaced by rename: a lock on the
    // profile would stay with the old file while the next writer opened the new one. Each call
    // opens it anew, so flock also keeps threads of one process apart.
    host::FileHandle lock(host::File{::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)});
    if (!lock.IsOpen()) return 0;
    while (::flock(lock.get().descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) return 0;
    }
    std::vector<ProfileEntry> entries;
    // Read only once the lock is held; a read before it could miss another writer's change and
    // then undo it.
    if (ReadProfile(path, &entries) != host::NO_ERROR) return 0;
    std::vector<ProfileEntry> kept;
    bool replaced = false;
    for (ProfileEntry& entry : entries) {
        // A null key matches each entry of the application. The first match takes the new data and
        // keeps its place; further matches, such as duplicates added by hand, are dropped, and so
        // is every match of a removal.
        if (entry.application == application && (key == nullptr || entry.key == key)) {
            if (key != nullptr && data != nullptr && !replaced) {
                entry.data.assign(static_cast<const char*>(data), size);
                kept.push_back(std::move(entry));
                replaced = true;
            }
            continue;
        }
        // Only parsed entries get here, so comments and malformed lines in the old file do not
        // survive the rewrite.
        kept.push_back(std::move(entry));
    }
    // No entry had this key, so the new one goes at the end. A removal has nothing to add.
    if (key != nullptr && data != nullptr && !replaced) {
        kept.push_back(ProfileEntry{application, key, std::string(static_cast<const char*>(data), size)});
    }
    if (ReplaceProfile(path, FormatProfile(kept)) != host::NO_ERROR) return 0;
    // Done only after the replacement succeeded and with the lock file still held, so the records
    // of this process stand in the order its writes reached the profile.
    RecordWrite(application, key, data, size);
    return 1;
}

uint32_t QueryProfileWriteCount() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<uint32_t>(state.profileWrites.size());
}

// Copies the record out under the mutex, since another thread's write may move the vector's
// storage.
int QueryProfileWriteRecord(uint32_t index, KrldProfileWriteRecord* record) {
    if (record == nullptr) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (index >= state.profileWrites.size()) return 0;
    *record = state.profileWrites[index];
    return 1;
}

// Takes no lock file: the rename gives it a whole profile, old or new. When nothing is found *size
// becomes 0, while an entry that exists but is empty also gives 0 and returns 1, so the result is
// what tells them apart.
int QueryProfileData(const char* application, const char* key, void* data, uint32_t* size) {
    if (application == nullptr || key == nullptr || size == nullptr) return 0;
    const std::string path = ProfilePath();
    std::vector<ProfileEntry> entries;
    if (path.empty() || ReadProfile(path, &entries) != host::NO_ERROR) {
        *size = 0;
        return 0;
    }
    for (const ProfileEntry& entry : entries) {
        if (entry.application == application && entry.key == key) {
            (void)CopyData(entry.data, data, size);
            return 1;
        }
    }
    *size = 0;
    return 0;
}

// Lists the profile by position: call with 0, 1, 2 and so on until it returns 0. The file is read
// again on each call, so a removal between calls shifts later entries down by one. On failure the
// buffers and *size are left untouched, unlike in QueryProfileData.
int QueryProfileEntry(uint32_t index, char* application, uint32_t applicationSize, char* key, uint32_t keySize,
                      void* data, uint32_t* size) {
    const std::string path = ProfilePath();
    std::vector<ProfileEntry> entries;
    if (path.empty() || ReadProfile(path, &entries) != host::NO_ERROR || index >= entries.size()) return 0;
    const ProfileEntry& entry = entries[index];
    (void)CopyText(entry.application, application, applicationSize);
    (void)CopyText(entry.key, key, keySize);
    // A null size means that no data is wanted; data is then ignored, as its room is unknown.
    if (size != nullptr) (void)CopyData(entry.data, data, size);
    return 1;
}

}  // namespace winsys
