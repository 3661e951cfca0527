// RAVQPROF, the monitor-profile service: the machine's displays from the
// machine description, the monitor models of the database files, the
// profile beside the description, and the service lists' entry points; the
// thirteen entry points of koralind_ravqprof.h, exported by name. See
// docs/profile-service.md.
//
// The caller's buffers are its own (they live in the library's shared data
// area): the service reads and writes them during a call and keeps nothing
// of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/host/errors.h"
#include "core/host/faults.h"
#include "core/host/machine_description.h"
#include "core/host/module_exports.h"
#include "koralind_ravqprof.h"
#include "platform/module_machine.h"
#include "platform/ravqprof/model_names.h"
#include "platform/ravqprof/profile_file.h"
#include "platform/ravqprof/service_list.h"

namespace {

platform::ReleaseMachineAtUnload releaseMachineAtUnload;

// The module carries its own copy of the host's file, path and environment
// roles, and of the fault injector they check; the copy goes with the module.
struct ReleaseFaultsAtUnload {
    ~ReleaseFaultsAtUnload() { host::ReleaseFaultInjector(); }
} releaseFaultsAtUnload;

constexpr uint32_t INTERFACE_VERSION = 1;
constexpr size_t INSTALL_BLOCK_A_SIZE = 8;
constexpr size_t INSTALL_BLOCK_B_SIZE = 128;
constexpr size_t CONTEXT_SIZE = 128;
constexpr size_t PROFILE_BLOCK_SIZE = RAVQ_LIST_SIZE;
constexpr char CONTEXT_MAGIC[8] = {'R', 'A', 'V', 'Q', 'P', 'R', 'O', 'F'};

// The context RAVQ_GetInstallData fills; every later call checks it.
struct Context {
    char magic[8];
    uint32_t version;
    uint32_t itemSize;
    uint32_t displayListSize;
    uint32_t modelListSize;
};
static_assert(sizeof(Context) <= CONTEXT_SIZE);

bool ContextValid(const void* context) {
    if (context == nullptr) return false;
    Context held;
    std::memcpy(&held, context, sizeof held);
    return std::memcmp(held.magic, CONTEXT_MAGIC, sizeof CONTEXT_MAGIC) == 0 && held.version == INTERFACE_VERSION;
}

void PutWord(void* block, size_t offset, uint32_t value) {
    std::memcpy(static_cast<char*>(block) + offset, &value, sizeof value);
}

const ravqprof::MonitorModel* FindModel(const std::vector<ravqprof::MonitorModel>& models, const std::string& what,
                                        bool byId) {
    for (const ravqprof::MonitorModel& model : models) {
        if ((byId ? model.id : model.name) == what) return &model;
    }
    return nullptr;
}

// The items of a list as texts; none for a buffer that is not a list.
std::vector<std::string> ItemsOf(const void* list) {
    ravqprof::ListView view;
    std::vector<std::string> items;
    if (ravqprof::ReadList(static_cast<const char*>(list), &view)) {
        for (std::string_view item : view.items) items.emplace_back(item);
    }
    return items;
}

// ---- The entry points ----

// A: the interface version and the number of entry points, two words. B:
// the profile file's name, zero-padded. The context: "RAVQPROF", the
// interface version, the item size and the two list sizes, zeros after.
uint32_t RAVQ_GetInstallData(void* installBlockA, void* installBlockB, void* context) {
    if (installBlockA == nullptr || installBlockB == nullptr || context == nullptr) return 0;
    const std::string path = ravqprof::ProfilePath();
    // Without a machine description there is no machine to keep a profile of.
    if (path.empty()) return 0;
    std::memset(installBlockA, 0, INSTALL_BLOCK_A_SIZE);
    PutWord(installBlockA, 0, INTERFACE_VERSION);
    PutWord(installBlockA, 4, RAVQ_ENTRY_COUNT);
    std::memset(installBlockB, 0, INSTALL_BLOCK_B_SIZE);
    const std::string leaf = path.substr(path.find_last_of('/') + 1);
    std::memcpy(installBlockB, leaf.data(), std::min(leaf.size(), INSTALL_BLOCK_B_SIZE - 1));
    Context filled{};
    std::memcpy(filled.magic, CONTEXT_MAGIC, sizeof CONTEXT_MAGIC);
    filled.version = INTERFACE_VERSION;
    filled.itemSize = RAVQ_ITEM_SIZE;
    filled.displayListSize = RAVQ_LIST_SIZE;
    filled.modelListSize = RAVQ_MODEL_LIST_SIZE;
    std::memset(context, 0, CONTEXT_SIZE);
    std::memcpy(context, &filled, sizeof filled);
    return 1;
}

// Blocks A and B: 640-byte lists of the profile's display numbers and, in
// parallel, their monitor identifiers (as many displays as both hold);
// empty lists without a profile. The selection: the selected display's
// number and the profile's revision; -1 and 0 without a profile.
uint32_t RAVQ_GetProfileData(void* context, void* profileBlockA, void* profileBlockB, int32_t* selection) {
    if (!ContextValid(context) || profileBlockA == nullptr || profileBlockB == nullptr || selection == nullptr) {
        return 0;
    }
    auto* numbers = static_cast<char*>(profileBlockA);
    auto* ids = static_cast<char*>(profileBlockB);
    (void)ravqprof::FormatList(numbers, PROFILE_BLOCK_SIZE);
    (void)ravqprof::FormatList(ids, PROFILE_BLOCK_SIZE);
    ravqprof::Profile profile;
    if (!ravqprof::ReadProfile(&profile)) {
        selection[0] = -1;
        selection[1] = 0;
        return 0;
    }
    for (const ravqprof::ProfileDisplay& display : profile.displays) {
        // The pair stays whole: a number whose identifier does not fit goes
        // again.
        const std::string savedNumbers(numbers, std::strlen(numbers));
        if (!ravqprof::AppendItem(numbers, display.number.c_str())) break;
        if (!ravqprof::AppendItem(ids, display.monitorId.c_str())) {
            std::memcpy(numbers, savedNumbers.c_str(), savedNumbers.size() + 1);
            break;
        }
    }
    selection[0] = profile.selection;
    selection[1] = static_cast<int32_t>(profile.revision);
    return 1;
}

// Formats the three display lists and describes the machine's displays in
// them, as many as all three hold.
uint32_t RAVQ_GetCurrentSystemData(void* context, int32_t* displayCount, char* displayNumbers, char* displayMonitorIds,
                                   char* displayMonitorNames, void* profileBlockA, void* profileBlockB,
                                   uint32_t useProfile) {
    if (!ContextValid(context) || displayCount == nullptr || displayNumbers == nullptr ||
        displayMonitorIds == nullptr || displayMonitorNames == nullptr) {
        return 0;
    }
    platform::FollowProcessMachine();
    const std::vector<ravqprof::MonitorModel> models = ravqprof::ReadMonitorModels();
    std::vector<std::string> profileNumbers, profileIds;
    if (useProfile != 0) {
        profileNumbers = ItemsOf(profileBlockA);
        profileIds = ItemsOf(profileBlockB);
    }
    char* lists[] = {displayNumbers, displayMonitorIds, displayMonitorNames};
    for (char* list : lists) (void)ravqprof::FormatList(list, RAVQ_LIST_SIZE);
    int32_t count = 0;
    for (const host::DisplayDescription& display : host::CurrentMachine().displays) {
        const std::string number = std::to_string(display.number);
        std::string id = RAVQ_UNKNOWN_MONITOR_ID, name;
        if (const ravqprof::MonitorModel* model = FindModel(models, display.monitor, false)) {
            id = model->id;
            name = model->name;
        }
        // The profile's monitor for the display, where it names one that is
        // still a model, or no known monitor.
        for (size_t p = 0; p < profileNumbers.size() && p < profileIds.size(); ++p) {
            if (profileNumbers[p] != number) continue;
            if (profileIds[p].compare(0, 4, RAVQ_UNKNOWN_MONITOR_ID) == 0) {
                id = RAVQ_UNKNOWN_MONITOR_ID;
                name.clear();
            } else if (const ravqprof::MonitorModel* model = FindModel(models, profileIds[p], true)) {
                id = model->id;
                name = model->name;
            }
            break;
        }
        // Item k of every list describes display k: a display that does
        // not fit all three ends the lists.
        std::string saved[3];
        for (int i = 0; i < 3; ++i) saved[i] = std::string(lists[i], std::strlen(lists[i]));
        if (!ravqprof::AppendItem(displayNumbers, number.c_str()) ||
            !ravqprof::AppendItem(displayMonitorIds, id.c_str()) ||
            !ravqprof::AppendItem(displayMonitorNames, name.c_str())) {
            for (int i = 0; i < 3; ++i) std::memcpy(lists[i], saved[i].c_str(), saved[i].size() + 1);
            break;
        }
        ++count;
    }
    *displayCount = count;
    return 1;
}

// The two model lists in parallel, in the files' order. Room stays for the
// pair the caller appends (the unknown monitor's "FFFF" and a name of up to
// 79 characters), so the lists stay parallel after it.
uint32_t RAVQ_GetDIFData(void* context, char* monitorIds, char* monitorNames) {
    if (!ContextValid(context) || monitorIds == nullptr || monitorNames == nullptr) return 0;
    platform::FollowProcessMachine();
    (void)ravqprof::FormatList(monitorIds, RAVQ_MODEL_LIST_SIZE);
    (void)ravqprof::FormatList(monitorNames, RAVQ_MODEL_LIST_SIZE);
    const size_t idReserve = std::strlen(RAVQ_UNKNOWN_MONITOR_ID) + 1;
    const size_t nameReserve = ravqprof::ITEM_MAX + 1;
    for (const ravqprof::MonitorModel& model : ravqprof::ReadMonitorModels()) {
        const std::string savedIds(monitorIds, std::strlen(monitorIds));
        if (!ravqprof::AppendItem(monitorIds, model.id.c_str(), idReserve)) break;
        if (!ravqprof::AppendItem(monitorNames, model.name.c_str(), nameReserve)) {
            std::memcpy(monitorIds, savedIds.c_str(), savedIds.size() + 1);
            break;
        }
    }
    return 1;
}

// Stores the first displayCount displays of the lists (those all three
// hold) and the selected display's number; the revision counts the writes.
uint32_t RAVQ_WriteProfile(void* context, int32_t displayCount, const char* displayNumbers,
                           const char* displayMonitorIds, const char* displayMonitorNames, const int32_t* selection) {
    if (!ContextValid(context) || displayCount < 0 || selection == nullptr) return 0;
    const std::vector<std::string> numbers = ItemsOf(displayNumbers);
    const std::vector<std::string> ids = ItemsOf(displayMonitorIds);
    const std::vector<std::string> names = ItemsOf(displayMonitorNames);
    ravqprof::Profile stored;
    ravqprof::Profile profile;
    profile.revision = ravqprof::ReadProfile(&stored) ? stored.revision + 1 : 1;
    profile.selection = selection[0];
    for (size_t k = 0;
         k < static_cast<size_t>(displayCount) && k < numbers.size() && k < ids.size() && k < names.size(); ++k) {
        profile.displays.push_back({numbers[k], ids[k], names[k]});
    }
    return ravqprof::WriteProfile(profile) == host::NO_ERROR ? 1 : 0;
}

uint32_t RQAddListItem(char* list, const char* text) { return ravqprof::AppendItem(list, text) ? 1 : 0; }

uint32_t RQGetListCount(const char* list) { return static_cast<uint32_t>(ItemsOf(list).size()); }

// The item and its zero into item (at most 80 bytes); an empty text and 0
// for a position the list does not have.
uint32_t RQGetListItem(const char* list, int32_t position, char* item) {
    if (item == nullptr) return 0;
    item[0] = '\0';
    ravqprof::ListView view;
    if (!ravqprof::ReadList(list, &view) || position < 0 || static_cast<size_t>(position) >= view.items.size()) {
        return 0;
    }
    const std::string_view text = view.items[static_cast<size_t>(position)];
    std::memcpy(item, text.data(), text.size());
    item[text.size()] = '\0';
    return 1;
}

int32_t RQGetListItemIndex(const char* list, const char* text) {
    if (text == nullptr) return -1;
    ravqprof::ListView view;
    if (!ravqprof::ReadList(list, &view)) return -1;
    for (size_t p = 0; p < view.items.size(); ++p) {
        if (view.items[p] == text) return static_cast<int32_t>(p);
    }
    return -1;
}

// The length of the longest item; 0 for an empty list.
uint32_t RQGetMaxListItemLength(const char* list) {
    ravqprof::ListView view;
    (void)ravqprof::ReadList(list, &view);
    size_t longest = 0;
    for (std::string_view item : view.items) longest = std::max(longest, item.size());
    return static_cast<uint32_t>(longest);
}

// Before the item at position; position = the count appends.
uint32_t RQInsertListItem(char* list, int32_t position, const char* text) {
    if (position < 0) return 0;
    return ravqprof::InsertItem(list, static_cast<size_t>(position), text) ? 1 : 0;
}

// Before the first item that is greater, byte by byte: a list kept sorted
// so stays sorted, and an equal item goes after those there.
uint32_t RQInsertSortItem(char* list, const char* text) {
    ravqprof::ListView view;
    if (text == nullptr || !ravqprof::ReadList(list, &view)) return 0;
    const std::string_view item = ravqprof::ItemText(text);
    size_t position = 0;
    while (position < view.items.size() && view.items[position] <= item) ++position;
    return ravqprof::InsertItem(list, position, text) ? 1 : 0;
}

uint32_t RQUpdateListItem(char* list, int32_t position, const char* text) {
    if (position < 0) return 0;
    return ravqprof::ReplaceItem(list, static_cast<size_t>(position), text) ? 1 : 0;
}

// The module boundary: nothing thrown (a want of memory in a list's text, a
// profile's strings) crosses it. A call that throws gives the service's
// failure value, 0, or -1 for an index; a list it was rewriting is as it
// was or a valid list, since a list's text is stored only once built.
template <auto Entry>
struct Guarded;
template <typename Result, typename... Arguments, Result (*Entry)(Arguments...)>
struct Guarded<Entry> {
    static Result Call(Arguments... arguments) {
        try {
            return Entry(arguments...);
        } catch (...) {
            if constexpr (std::is_signed_v<Result>) {
                return -1;
            } else {
                return 0;
            }
        }
    }
};

// The entry points keep the signatures the caller looks them up with.
static_assert(std::is_same_v<decltype(&Guarded<&RAVQ_GetInstallData>::Call), RavqGetInstallDataFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RAVQ_GetProfileData>::Call), RavqGetProfileDataFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RAVQ_GetCurrentSystemData>::Call), RavqGetCurrentSystemDataFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RAVQ_GetDIFData>::Call), RavqGetDIFDataFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RAVQ_WriteProfile>::Call), RavqWriteProfileFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQAddListItem>::Call), RqAddListItemFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQGetListCount>::Call), RqGetListCountFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQGetListItem>::Call), RqGetListItemFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQGetListItemIndex>::Call), RqGetListItemIndexFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQGetMaxListItemLength>::Call), RqGetMaxListItemLengthFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQInsertListItem>::Call), RqInsertListItemFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQInsertSortItem>::Call), RqInsertSortItemFn>);
static_assert(std::is_same_v<decltype(&Guarded<&RQUpdateListItem>::Call), RqUpdateListItemFn>);

}  // namespace

extern "C" {

KORALIND_MODULE_VISIBLE extern const ModuleExport KoralindModuleExports[];
KORALIND_MODULE_VISIBLE extern const uint32_t KoralindModuleExportCount;

// Ordinals in the order of RAVQ_ENTRY_NAMES; the caller finds them by name.
const ModuleExport KoralindModuleExports[] = {
    {1, "RAVQ_GetInstallData", reinterpret_cast<void*>(&Guarded<&RAVQ_GetInstallData>::Call)},
    {2, "RAVQ_GetProfileData", reinterpret_cast<void*>(&Guarded<&RAVQ_GetProfileData>::Call)},
    {3, "RAVQ_GetCurrentSystemData", reinterpret_cast<void*>(&Guarded<&RAVQ_GetCurrentSystemData>::Call)},
    {4, "RAVQ_GetDIFData", reinterpret_cast<void*>(&Guarded<&RAVQ_GetDIFData>::Call)},
    {5, "RAVQ_WriteProfile", reinterpret_cast<void*>(&Guarded<&RAVQ_WriteProfile>::Call)},
    {6, "RQAddListItem", reinterpret_cast<void*>(&Guarded<&RQAddListItem>::Call)},
    {7, "RQGetListCount", reinterpret_cast<void*>(&Guarded<&RQGetListCount>::Call)},
    {8, "RQGetListItem", reinterpret_cast<void*>(&Guarded<&RQGetListItem>::Call)},
    {9, "RQGetListItemIndex", reinterpret_cast<void*>(&Guarded<&RQGetListItemIndex>::Call)},
    {10, "RQGetMaxListItemLength", reinterpret_cast<void*>(&Guarded<&RQGetMaxListItemLength>::Call)},
    {11, "RQInsertListItem", reinterpret_cast<void*>(&Guarded<&RQInsertListItem>::Call)},
    {12, "RQInsertSortItem", reinterpret_cast<void*>(&Guarded<&RQInsertSortItem>::Call)},
    {13, "RQUpdateListItem", reinterpret_cast<void*>(&Guarded<&RQUpdateListItem>::Call)},
};
const uint32_t KoralindModuleExportCount = sizeof KoralindModuleExports / sizeof KoralindModuleExports[0];

}  // extern "C"
