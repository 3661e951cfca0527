// A profile service RAVQPROF for the profile page's tests: it answers from a
// knob file and records every call with its arguments, so a test can check
// the page's call sequence and what it wrote.
//
// Both files lie beside the machine description that KORALIND_HOST names:
//   ravqprof_knobs.txt, read at every call (and at load), one knob a line:
//     install 0|1                 RAVQ_GetInstallData's result (default 1)
//     profile 0|1 NUMBER WORD     RAVQ_GetProfileData's result and selection (default 0)
//     system 0|1                  RAVQ_GetCurrentSystemData's result (default 1)
//     display NUMBER|ID|NAME      a display as the system has it, in order
//     profiled NUMBER|ID|NAME     a display as the profile has it (used when asked to)
//     count N                     the display count reported (default: the displays given)
//     dif 0|1                     RAVQ_GetDIFData's result (default 1)
//     model ID|NAME               a monitor model, in order
//     missing NAME                the entry point left out of the export table (read at load)
//     throw NAME                  the entry point throws std::bad_alloc after recording its call
//     hold NAME                   the entry point, after recording its call, waits until the file
//                                 ravqprof_go lies beside the description (at most ten seconds)
//   ravqprof_calls.txt, appended: "load", "unload", and one line per call,
//     the entry point's name and its arguments, buffers as @address.
// A list is items each ended by a line feed; no list grows past
// RAVQ_MODEL_LIST_SIZE bytes (the tests keep the display lists small).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/module_exports.h"
#include "koralind_ravqprof.h"

#define VISIBLE __attribute__((visibility("default")))

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Empty when no machine description is named (a process that outlives its
// test machine): nothing is then read or recorded.
std::string Beside(const char* name) {
    const char* host = std::getenv("KORALIND_HOST");
    if (host == nullptr) return std::string();
    std::string path(host);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash) + "/" + name;
}

void Record(const std::string& line) {
    std::lock_guard<std::mutex> guard(Lock());
    const std::string path = Beside("ravqprof_calls.txt");
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

std::string At(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "@%p", address);
    return text;
}

struct Display {
    std::string number, id, name;
};
struct Knobs {
    uint32_t install = 1, profile = 0, system = 1, dif = 1;
    int32_t selection = -1, word = 0;
    bool countGiven = false;
    int32_t count = 0;
    std::vector<Display> displays, profiled;
    std::vector<std::pair<std::string, std::string>> models;
    std::vector<std::string> missing;
    std::vector<std::string> throwing;
    std::vector<std::string> holding;
};

std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t bar = text.find('|', from);
        parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) return parts;
        from = bar + 1;
    }
}

Knobs ReadKnobs() {
    Knobs knobs;
    const std::string path = Beside("ravqprof_knobs.txt");
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (file == nullptr) return knobs;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "install") knobs.install = static_cast<uint32_t>(std::atoi(value.c_str()));
        if (key == "system") knobs.system = static_cast<uint32_t>(std::atoi(value.c_str()));
        if (key == "dif") knobs.dif = static_cast<uint32_t>(std::atoi(value.c_str()));
        if (key == "count") {
            knobs.countGiven = true;
            knobs.count = std::atoi(value.c_str());
        }
        if (key == "profile") {
            std::istringstream in(value);
            in >> knobs.profile >> knobs.selection >> knobs.word;
        }
        if (key == "display" || key == "profiled") {
            std::vector<std::string> parts = SplitBars(value);
            parts.resize(3);
            (key == "display" ? knobs.displays : knobs.profiled).push_back({parts[0], parts[1], parts[2]});
        }
        if (key == "model") {
            std::vector<std::string> parts = SplitBars(value);
            parts.resize(2);
            knobs.models.emplace_back(parts[0], parts[1]);
        }
        if (key == "missing") knobs.missing.push_back(value);
        if (key == "throw") knobs.throwing.push_back(value);
        if (key == "hold") knobs.holding.push_back(value);
    }
    std::fclose(file);
    return knobs;
}

// Throws, or waits for ravqprof_go, when the knobs say the entry point does.
void MaybeThrow(const char* name) {
    const Knobs knobs = ReadKnobs();
    for (const std::string& entry : knobs.throwing) {
        if (entry == name) throw std::bad_alloc();
    }
    for (const std::string& entry : knobs.holding) {
        if (entry != name) continue;
        const std::string go = Beside("ravqprof_go");
        for (int waited = 0; waited < 10000; ++waited) {
            if (FILE* file = std::fopen(go.c_str(), "r")) {
                std::fclose(file);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// ---- The list format: items ended by '\n' ----

std::vector<std::string> Items(const char* list) {
    std::vector<std::string> items;
    const char* at = list;
    while (*at != '\0') {
        const char* end = std::strchr(at, '\n');
        if (end == nullptr) {
            items.emplace_back(at);
            break;
        }
        items.emplace_back(at, static_cast<size_t>(end - at));
        at = end + 1;
    }
    return items;
}

void Store(char* list, const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (text.size() + item.size() + 1 >= RAVQ_MODEL_LIST_SIZE) break;
        text += item.substr(0, RAVQ_ITEM_SIZE - 1) + "\n";
    }
    std::memcpy(list, text.c_str(), text.size() + 1);
}

std::string Joined(const char* list) {
    std::string text;
    const std::vector<std::string> items = Items(list);
    for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : "|") + items[i];
    return "[" + text + "]";
}

// ---- The entry points ----

uint32_t GetInstallData(void* a, void* b, void* context) {
    Record("RAVQ_GetInstallData " + At(a) + " " + At(b) + " " + At(context));
    MaybeThrow("RAVQ_GetInstallData");
    return ReadKnobs().install;
}

uint32_t GetProfileData(void* context, void* a, void* b, int32_t* selection) {
    Record("RAVQ_GetProfileData " + At(context) + " " + At(a) + " " + At(b) + " " + At(selection));
    MaybeThrow("RAVQ_GetProfileData");
    const Knobs knobs = ReadKnobs();
    if (knobs.profile != 0) {
        selection[0] = knobs.selection;
        selection[1] = knobs.word;
    }
    return knobs.profile;
}

uint32_t GetCurrentSystemData(void* context, int32_t* count, char* numbers, char* ids, char* names, void* a, void* b,
                              uint32_t useProfile) {
    Record("RAVQ_GetCurrentSystemData " + At(context) + " " + At(count) + " " + At(numbers) + " " + At(ids) + " " +
           At(names) + " " + At(a) + " " + At(b) + " use=" + std::to_string(useProfile));
    MaybeThrow("RAVQ_GetCurrentSystemData");
    const Knobs knobs = ReadKnobs();
    if (knobs.system == 0) return 0;
    const std::vector<Display>& displays = useProfile != 0 && !knobs.profiled.empty() ? knobs.profiled : knobs.displays;
    std::vector<std::string> n, i, m;
    for (const Display& display : displays) {
        n.push_back(display.number);
        i.push_back(display.id);
        m.push_back(display.name);
    }
    Store(numbers, n);
    Store(ids, i);
    Store(names, m);
    *count = knobs.countGiven ? knobs.count : static_cast<int32_t>(displays.size());
    return 1;
}

uint32_t GetDIFData(void* context, char* ids, char* names) {
    Record("RAVQ_GetDIFData " + At(context) + " " + At(ids) + " " + At(names));
    MaybeThrow("RAVQ_GetDIFData");
    const Knobs knobs = ReadKnobs();
    if (knobs.dif == 0) return 0;
    std::vector<std::string> i, n;
    for (const auto& [id, name] : knobs.models) {
        i.push_back(id);
        n.push_back(name);
    }
    Store(ids, i);
    Store(names, n);
    return 1;
}

uint32_t WriteProfile(void* context, int32_t count, const char* numbers, const char* ids, const char* names,
                      const int32_t* selection) {
    Record("RAVQ_WriteProfile " + At(context) + " count=" + std::to_string(count) + " numbers=" + Joined(numbers) +
           " ids=" + Joined(ids) + " names=" + Joined(names) + " selection=" + std::to_string(selection[0]) + "," +
           std::to_string(selection[1]));
    MaybeThrow("RAVQ_WriteProfile");
    return 1;
}

uint32_t AddListItem(char* list, const char* text) {
    Record("RQAddListItem " + At(list) + " " + text);
    MaybeThrow("RQAddListItem");
    std::vector<std::string> items = Items(list);
    items.emplace_back(text);
    Store(list, items);
    return 1;
}

uint32_t GetListCount(const char* list) {
    Record("RQGetListCount " + At(list));
    MaybeThrow("RQGetListCount");
    return static_cast<uint32_t>(Items(list).size());
}

uint32_t GetListItem(const char* list, int32_t position, char* item) {
    Record("RQGetListItem " + At(list) + " " + std::to_string(position));
    MaybeThrow("RQGetListItem");
    const std::vector<std::string> items = Items(list);
    item[0] = '\0';
    if (position < 0 || static_cast<size_t>(position) >= items.size()) return 0;
    const std::string text = items[static_cast<size_t>(position)].substr(0, RAVQ_ITEM_SIZE - 1);
    std::memcpy(item, text.c_str(), text.size() + 1);
    return 1;
}

int32_t GetListItemIndex(const char* list, const char* text) {
    Record(std::string("RQGetListItemIndex ") + At(list) + " " + text);
    MaybeThrow("RQGetListItemIndex");
    const std::vector<std::string> items = Items(list);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t GetMaxListItemLength(const char* list) {
    Record("RQGetMaxListItemLength " + At(list));
    MaybeThrow("RQGetMaxListItemLength");
    return RAVQ_ITEM_SIZE - 1;
}

uint32_t InsertListItem(char* list, int32_t position, const char* text) {
    Record("RQInsertListItem " + At(list) + " " + std::to_string(position) + " " + text);
    MaybeThrow("RQInsertListItem");
    return 0;
}

uint32_t InsertSortItem(char* list, const char* text) {
    Record("RQInsertSortItem " + At(list) + " " + text);
    MaybeThrow("RQInsertSortItem");
    return 0;
}

uint32_t UpdateListItem(char* list, int32_t position, const char* text) {
    Record("RQUpdateListItem " + At(list) + " " + std::to_string(position) + " " + text);
    MaybeThrow("RQUpdateListItem");
    std::vector<std::string> items = Items(list);
    if (position < 0 || static_cast<size_t>(position) >= items.size()) return 0;
    items[static_cast<size_t>(position)] = text;
    Store(list, items);
    return 1;
}

const ModuleExport ALL_ENTRIES[RAVQ_ENTRY_COUNT] = {
    {1, "RAVQ_GetInstallData", reinterpret_cast<void*>(&GetInstallData)},
    {2, "RAVQ_GetProfileData", reinterpret_cast<void*>(&GetProfileData)},
    {3, "RAVQ_GetCurrentSystemData", reinterpret_cast<void*>(&GetCurrentSystemData)},
    {4, "RAVQ_GetDIFData", reinterpret_cast<void*>(&GetDIFData)},
    {5, "RAVQ_WriteProfile", reinterpret_cast<void*>(&WriteProfile)},
    {6, "RQAddListItem", reinterpret_cast<void*>(&AddListItem)},
    {7, "RQGetListCount", reinterpret_cast<void*>(&GetListCount)},
    {8, "RQGetListItem", reinterpret_cast<void*>(&GetListItem)},
    {9, "RQGetListItemIndex", reinterpret_cast<void*>(&GetListItemIndex)},
    {10, "RQGetMaxListItemLength", reinterpret_cast<void*>(&GetMaxListItemLength)},
    {11, "RQInsertListItem", reinterpret_cast<void*>(&InsertListItem)},
    {12, "RQInsertSortItem", reinterpret_cast<void*>(&InsertSortItem)},
    {13, "RQUpdateListItem", reinterpret_cast<void*>(&UpdateListItem)},
};

}  // namespace

extern "C" {
VISIBLE extern ModuleExport KoralindModuleExports[RAVQ_ENTRY_COUNT];
VISIBLE extern uint32_t KoralindModuleExportCount;
ModuleExport KoralindModuleExports[RAVQ_ENTRY_COUNT] = {};
uint32_t KoralindModuleExportCount = 0;
}

namespace {

// The table is made when the module is loaded, before the loader reads it,
// without the entries the knobs leave out.
struct AtLoad {
    AtLoad() {
        const Knobs knobs = ReadKnobs();
        for (const ModuleExport& entry : ALL_ENTRIES) {
            bool left = false;
            for (const std::string& name : knobs.missing) left = left || name == entry.name;
            if (!left) KoralindModuleExports[KoralindModuleExportCount++] = entry;
        }
        Record("load");
    }
    ~AtLoad() { Record("unload"); }
};
AtLoad atLoad;

}  // namespace
