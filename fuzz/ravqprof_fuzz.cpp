// libFuzzer target over the text formats of the monitor-profile service
// RAVQPROF, its sources compiled in. The input is read three ways:
// - as DIF text: the name reader takes any bytes, and every name it gives
//   has an identifier of 17 characters that does not begin with "FFFF";
// - as a profile file: text the reader takes is written back byte for byte;
// - as a script of list operations on lists in buffers of exactly their
//   size (ASan sees a read or write past one), and on a buffer holding the
//   input's own bytes: after every operation a list is still a list, within
//   its capacity, with the item where the operation put it, and a buffer
//   that was not a list, or an operation that was refused, changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "koralind_ravqprof.h"
#include "platform/ravqprof/model_names.h"
#include "platform/ravqprof/profile_file.h"
#include "platform/ravqprof/service_list.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Takes the next byte of the script, 0 at its end.
struct Script {
    std::string_view rest;
    uint8_t Byte() {
        if (rest.empty()) return 0;
        const auto byte = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        return byte;
    }
    // A text of up to 100 bytes, which may hold line feeds.
    std::string Text() {
        const size_t length = std::min<size_t>(Byte() % 101, rest.size());
        std::string text(rest.substr(0, length));
        rest.remove_prefix(length);
        return text;
    }
};

// One operation on the list; the list must stay one, of the same capacity.
void Operate(char* list, size_t size, Script& script) {
    ravqprof::ListView before;
    const bool valid = ravqprof::ReadList(list, &before);
    const std::string bytes(list, size);
    const uint8_t op = script.Byte();
    const std::string text = script.Text();
    const size_t position = script.Byte() % 12;
    bool done = false;
    switch (op % 4) {
        case 0:
            done = ravqprof::AppendItem(list, text.c_str());
            break;
        case 1:
            done = ravqprof::InsertItem(list, position, text.c_str());
            break;
        case 2:
            done = ravqprof::ReplaceItem(list, position, text.c_str());
            break;
        default:
            done = ravqprof::AppendItem(list, text.c_str(), script.Byte());
            break;
    }
    ravqprof::ListView after;
    if (!valid) {
        Check(!done && std::string(list, size) == bytes);
        return;
    }
    Check(ravqprof::ReadList(list, &after));
    Check(after.capacity == before.capacity && after.used < after.capacity);
    if (!done) {
        Check(std::string(list, size) == bytes);
        return;
    }
    const std::string_view item = ravqprof::ItemText(text.c_str());
    Check(item.size() <= ravqprof::ITEM_MAX && item.find('\n') == std::string_view::npos);
    const size_t count = before.items.size();
    Check(after.items.size() == (op % 4 == 2 ? count : count + 1));
    const size_t at = op % 4 == 1 || op % 4 == 2 ? position : count;
    Check(after.items[at] == item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (const std::string& name : ravqprof::MonitorNamesOfText(input)) {
        const std::string id = ravqprof::ModelId(name);
        Check(id.size() == 17 && id.compare(0, 4, RAVQ_UNKNOWN_MONITOR_ID) != 0);
    }

    ravqprof::Profile profile;
    if (ravqprof::ParseProfile(input, &profile)) Check(ravqprof::FormatProfile(profile) == input);

    // Buffers of exactly the lists' sizes, so a write past one is a heap
    // overflow; the last holds the input's first bytes, in a buffer as large
    // as the largest capacity a header can claim (the service trusts a
    // header, which only it writes, so a list lives in a buffer of its size).
    const size_t sizes[] = {RAVQ_LIST_SIZE, RAVQ_MODEL_LIST_SIZE, RAVQ_MODEL_LIST_SIZE};
    std::unique_ptr<char[]> lists[3];
    for (int i = 0; i < 3; ++i) lists[i] = std::make_unique<char[]>(sizes[i]);
    Check(ravqprof::FormatList(lists[0].get(), sizes[0]));
    Check(ravqprof::FormatList(lists[1].get(), sizes[1]));
    std::memset(lists[2].get(), 0, sizes[2]);
    std::memcpy(lists[2].get(), input.data(), std::min(input.size(), sizes[2]));
    Script script{input};
    for (int step = 0; step < 64 && !script.rest.empty(); ++step) {
        const int which = script.Byte() % 3;
        Operate(lists[which].get(), sizes[which], script);
    }
    return 0;
}
