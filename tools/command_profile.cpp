// `krld profile`: the user profile's entries, as the window system keeps
// them for the machine: application, key and the bytes, read through the
// table the library's QueryWindowSystem gives.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "koralind_winsys.h"

namespace krld {

namespace {

constexpr uint32_t NAME_SIZE = 4096;

struct ProfileEntry {
    std::string application;
    std::string key;
    std::vector<uint8_t> data;
};

// The entry at index; false past the end. Its size is asked first, then its
// bytes; a writer that changes it in between is followed.
bool ReadEntry(const KrldWindowSystemApi& table, uint32_t index, ProfileEntry* entry) {
    std::vector<char> application(NAME_SIZE), key(NAME_SIZE);
    uint32_t size = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        entry->data.resize(size);
        uint32_t got = size;
        if (!table.QueryProfileEntry(index, application.data(), NAME_SIZE, key.data(), NAME_SIZE,
                                     size == 0 ? nullptr : entry->data.data(), &got))
            return false;
        if (got == size) break;
        size = got;
    }
    entry->data.resize(size);
    entry->application = NameOf(application.data(), NAME_SIZE);
    entry->key = NameOf(key.data(), NAME_SIZE);
    return true;
}

// Names may hold any byte but the terminator; on a line of the listing a
// control character or a backslash is written as an escape.
std::string Printable(const std::string& name) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : name) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c < 32 || c == 127) {
            text += "\\x";
            text += DIGITS[c >> 4];
            text += DIGITS[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string Hex(const std::vector<uint8_t>& data, const char* separator) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += separator;
        text += DIGITS[data[i] >> 4];
        text += DIGITS[data[i] & 15];
    }
    return text;
}

// Four bytes are also read as the 32-bit number they hold in memory order.
bool AsNumber(const std::vector<uint8_t>& data, uint32_t* value) {
    if (data.size() != sizeof *value) return false;
    std::memcpy(value, data.data(), sizeof *value);
    return true;
}

}  // namespace

int RunProfile(const Session& session) {
    const KrldWindowSystemApi* table = session.api.QueryWindowSystem();
    if (table == nullptr) {
        return ReportFailure(session,
                             "the window system (module KWINSYS) cannot be loaded from the machine's module path, "
                             "so its user profile cannot be read");
    }
    std::vector<ProfileEntry> entries;
    for (uint32_t index = 0;; ++index) {
        ProfileEntry entry;
        if (!ReadEntry(*table, index, &entry)) break;
        entries.push_back(std::move(entry));
    }
    if (session.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ProfileEntry& entry : entries) {
            uint32_t value = 0;
            list.push_back({{"application", entry.application},
                            {"key", entry.key},
                            {"size", entry.data.size()},
                            {"hex", Hex(entry.data, "")},
                            {"value32", AsNumber(entry.data, &value) ? nlohmann::ordered_json(value)
                                                                     : nlohmann::ordered_json(nullptr)}});
        }
        PrintJson({{"entries", list}});
        return EXIT_OK;
    }
    if (entries.empty()) {
        std::cout << "The user profile has no entries.\n";
        return EXIT_OK;
    }
    for (const ProfileEntry& entry : entries) {
        std::cout << Printable(entry.application) << "  " << Printable(entry.key) << "  " << entry.data.size()
                  << (entry.data.size() == 1 ? " byte" : " bytes");
        if (!entry.data.empty()) std::cout << "  " << Hex(entry.data, " ");
        uint32_t value = 0;
        if (AsNumber(entry.data, &value)) std::cout << "  = " << value;
        std::cout << "\n";
    }
    return EXIT_OK;
}

}  // namespace krld
