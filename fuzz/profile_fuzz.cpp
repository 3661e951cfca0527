// libFuzzer target over the user profile ("<description>.profile"), read
// and written by KWINSYS (loaded through the host loader and kept loaded).
// Any bytes as the profile must read as entries; after one entry is written
// (an entry of the file given new bytes, or a new entry whose names come
// from the input's last bytes) every other entry reads back unchanged and in
// its order, the written one byte for byte in the place of the first of its
// names (later ones of the same names dropped) or at the end, and writing it
// once more leaves the file as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/machine_description.h"
#include "fuzz/scratch_dir.h"
#include "koralind_winsys.h"

namespace {

ScratchDir* scratch = nullptr;
std::string profilePath;
const KrldWindowSystemApi* ws = nullptr;

// Each read of an entry reads the whole file again; a profile of more
// entries than this is only read.
constexpr uint32_t MOST_ENTRIES = 128;

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Entry {
    std::string application;
    std::string key;
    std::string data;
    bool operator==(const Entry& other) const {
        return application == other.application && key == other.key && data == other.data;
    }
};

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A name as copied out: the buffer is filled beforehand with a byte that is
// not 0, so the terminator is the last 0 in it, even after a 0 in the name.
std::string NameIn(const std::vector<char>& buffer) {
    const auto end = std::find(buffer.rbegin(), buffer.rend(), '\0');
    Check(end != buffer.rend());
    return std::string(buffer.data(), static_cast<size_t>(buffer.rend() - end - 1));
}

// Every entry of the profile in file order; false past MOST_ENTRIES.
bool ReadEntries(size_t room, std::vector<Entry>* entries) {
    entries->clear();
    std::vector<char> application(room + 1), key(room + 1), data(room + 1);
    for (uint32_t index = 0;; ++index) {
        std::fill(application.begin(), application.end(), '\xff');
        std::fill(key.begin(), key.end(), '\xff');
        uint32_t size = static_cast<uint32_t>(data.size());
        const int found = ws->QueryProfileEntry(index, application.data(), static_cast<uint32_t>(application.size()),
                                                key.data(), static_cast<uint32_t>(key.size()), data.data(), &size);
        if (found == 0) return true;
        Check(found == 1);
        if (index == MOST_ENTRIES) return false;
        Check(size <= data.size());
        entries->push_back(Entry{NameIn(application), NameIn(key), std::string(data.data(), size)});
    }
}

// What the write should leave: the first entry of the names takes the bytes
// in its place and any later one goes; without one, the entry is added.
std::vector<Entry> AfterWrite(const std::vector<Entry>& before, const Entry& written) {
    std::vector<Entry> after;
    bool placed = false;
    for (const Entry& entry : before) {
        if (entry.application != written.application || entry.key != written.key) {
            after.push_back(entry);
        } else if (!placed) {
            after.push_back(written);
            placed = true;
        }
    }
    if (!placed) after.push_back(written);
    return after;
}

// Up to 8 bytes of the input from at, without the 0 a C string cannot hold.
// The names of a new entry come from the input's end, not its first line,
// which in a profile the writer wrote is its comment.
std::string NameFrom(const uint8_t* data, size_t size, size_t at) {
    std::string name;
    for (size_t i = at; i < size && name.size() < 8; ++i) {
        if (data[i] != 0) name += static_cast<char>(data[i]);
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new ScratchDir();
    std::atexit([] { delete scratch; });
    const char description[] = "[host]\nmajor = 20\nminor = 40\n";
    if (!scratch->Write("host.toml", description, sizeof description - 1)) std::abort();
    setenv("KORALIND_HOST", scratch->Path("host.toml").c_str(), 1);
    host::ReloadMachine();
    profilePath = scratch->Path("host.toml.profile");
    // Loaded for the life of the process: libFuzzer counts the edges in it.
    host::ModuleHandle module = 0;
    char failName[100] = "";
    void* entry = nullptr;
    if (host::ModuleLoad(KRLD_WINSYS_MODULE, failName, sizeof failName, &module) != host::NO_ERROR ||
        host::ModuleEntryByName(module, KRLD_WINSYS_ENTRY, &entry) != host::NO_ERROR) {
        std::fprintf(stderr, "profile_fuzz: cannot load %s (%s)\n", KRLD_WINSYS_MODULE, failName);
        std::abort();
    }
    ws = reinterpret_cast<KrldWindowSystemEntry>(entry)(KRLD_WINSYS_VERSION);
    if (ws == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(scratch->Write("host.toml.profile", data, size));
    std::vector<Entry> before;
    if (!ReadEntries(size, &before)) return 0;
    Check(before.size() <= size / 3);  // "a\t\t" is the shortest entry

    // Which entry to write, from the input: a new one, or one of the file's
    // whose names a C string can carry, with new bytes.
    uint32_t choice = 0;
    for (size_t i = 0; i < size; ++i) choice = choice * 31 + data[i];
    Entry written;
    std::vector<size_t> writable;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].application.find('\0') == std::string::npos && before[i].key.find('\0') == std::string::npos) {
            writable.push_back(i);
        }
    }
    if (choice % 2 == 0 && !writable.empty()) {
        written = before[writable[(choice / 2) % writable.size()]];
    } else {
        written.application = NameFrom(data, size, size >= 16 ? size - 16 : 0);
        written.key = NameFrom(data, size, size >= 8 ? size - 8 : size);
        if (written.application.empty()) written.application = "FuzzApplication";
    }
    // New bytes: the old ones reversed and one more, 0 among them.
    std::string bytes(written.data.rbegin(), written.data.rend());
    bytes += static_cast<char>(choice & 0xFF);
    bytes += '\0';
    written.data = bytes;

    Check(ws->WriteProfileData(written.application.c_str(), written.key.c_str(), written.data.data(),
                               static_cast<uint32_t>(written.data.size())) == 1);
    const std::vector<Entry> expected = AfterWrite(before, written);
    std::vector<Entry> after;
    Check(ReadEntries(ReadWhole(profilePath).size(), &after));
    Check(after == expected);
    std::string got(written.data.size() + 1, '\x55');
    uint32_t gotSize = static_cast<uint32_t>(got.size());
    Check(ws->QueryProfileData(written.application.c_str(), written.key.c_str(), got.data(), &gotSize) == 1);
    Check(gotSize == written.data.size() && got.compare(0, gotSize, written.data) == 0);

    // The writer's text is its own fixed point.
    const std::string text = ReadWhole(profilePath);
    Check(ws->WriteProfileData(written.application.c_str(), written.key.c_str(), written.data.data(),
                               static_cast<uint32_t>(written.data.size())) == 1);
    Check(ReadWhole(profilePath) == text);
    return 0;
}
