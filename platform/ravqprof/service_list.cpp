// The service lists' text format (service_list.h): a header recording the
// capacity, one line per item, a zero byte.
#include "platform/ravqprof/service_list.h"

#include <cstring>

#include "koralind_ravqprof.h"

namespace ravqprof {

namespace {

std::string Header(size_t capacity) { return "RQ" + std::to_string(capacity) + "\n"; }

// The capacity a list's first bytes name; 0 when they name none of the two.
// Only as many bytes as the shorter header are compared before the length of
// the longer is known, so a short buffer is never read past its header.
size_t HeaderCapacity(const char* list) {
    for (size_t capacity : {size_t{RAVQ_LIST_SIZE}, size_t{RAVQ_MODEL_LIST_SIZE}}) {
        const std::string header = Header(capacity);
        if (std::strncmp(list, header.c_str(), header.size()) == 0) return capacity;
    }
    return 0;
}

// Rewrites the list's text after its header, keeping its zero byte last.
void StoreText(char* list, size_t headerSize, const std::string& body) {
    std::memcpy(list + headerSize, body.data(), body.size());
    list[headerSize + body.size()] = '\0';
}

std::string BodyOf(const ListView& view, size_t skip, const std::string* insert, size_t at) {
    std::string body;
    for (size_t i = 0; i <= view.items.size(); ++i) {
        if (insert != nullptr && i == at) {
            body += *insert;
            body += '\n';
        }
        if (i == view.items.size()) break;
        if (i == skip) continue;
        body += view.items[i];
        body += '\n';
    }
    return body;
}

}  // namespace

std::string_view ItemText(const char* text) {
    size_t length = 0;
    while (length <= ITEM_MAX && text[length] != '\0' && text[length] != '\n') ++length;
    if (length <= ITEM_MAX) return {text, length};
    length = ITEM_MAX;
    // text[ITEM_MAX] begins the part cut off; when it continues a sequence,
    // the sequence's first bytes go too.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return {text, length};
}

bool FormatList(char* list, size_t capacity) {
    if (list == nullptr || (capacity != RAVQ_LIST_SIZE && capacity != RAVQ_MODEL_LIST_SIZE)) return false;
    std::memset(list, 0, capacity);
    const std::string header = Header(capacity);
    std::memcpy(list, header.data(), header.size());
    return true;
}

bool ReadList(const char* list, ListView* out) {
    *out = ListView{};
    if (list == nullptr) return false;
    const size_t capacity = HeaderCapacity(list);
    if (capacity == 0) return false;
    // Up to the zero byte and no further: what follows it is not the list's.
    size_t used = 0;
    while (used < capacity && list[used] != '\0') ++used;
    if (used == capacity) return false;
    size_t at = Header(capacity).size();
    while (at < used) {
        const char* line = list + at;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', used - at));
        // Every item ends in its line feed, and none is longer than an item
        // buffer takes.
        if (end == nullptr || static_cast<size_t>(end - line) > ITEM_MAX) return false;
        out->items.emplace_back(line, static_cast<size_t>(end - line));
        at += static_cast<size_t>(end - line) + 1;
    }
    out->capacity = capacity;
    out->used = used;
    return true;
}

bool InsertItem(char* list, size_t position, const char* text, size_t reserve) {
    ListView view;
    if (text == nullptr || !ReadList(list, &view) || position > view.items.size()) return false;
    const std::string item(ItemText(text));
    // The text, its line feed and the list's zero byte must fit.
    if (view.used + item.size() + 1 + 1 + reserve > view.capacity) return false;
    const size_t headerSize = Header(view.capacity).size();
    StoreText(list, headerSize, BodyOf(view, SIZE_MAX, &item, position));
    return true;
}

bool AppendItem(char* list, const char* text, size_t reserve) {
    ListView view;
    if (!ReadList(list, &view)) return false;
    return InsertItem(list, view.items.size(), text, reserve);
}

bool ReplaceItem(char* list, size_t position, const char* text) {
    ListView view;
    if (text == nullptr || !ReadList(list, &view) || position >= view.items.size()) return false;
    const std::string item(ItemText(text));
    if (view.used - view.items[position].size() + item.size() + 1 > view.capacity) return false;
    const size_t headerSize = Header(view.capacity).size();
    StoreText(list, headerSize, BodyOf(view, position, &item, position));
    return true;
}

}  // namespace ravqprof
