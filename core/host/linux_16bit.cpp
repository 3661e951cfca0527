// The selector table for 16-bit callers: a buffer a 16-bit caller passes is
// registered under a selector, and its 16:16 address (selector in the high
// word, offset in the low word) maps back to the flat address.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/linux_internal.h"

namespace host {

namespace {

// Selectors look like the host's: a table index above the null selector,
// shifted by three, with the local-table and ring-3 bits set.
constexpr uint32_t SELECTOR_LOW_BITS = 7;
constexpr uint32_t FIRST_INDEX = 1;
constexpr uint32_t LAST_INDEX = 8191;
constexpr uint32_t LARGEST_SEGMENT = 65536;

struct Segment {
    char* flat;
    uint32_t size;
};

struct SelectorTable {
    std::mutex lock;
    std::map<uint32_t, Segment> segments;  // by selector
    uint32_t nextIndex = FIRST_INDEX;
};

SelectorTable& TheTable() {
    // Never destroyed: it may be used while the process exits.
    static SelectorTable& table = *new SelectorTable;
    return table;
}

uint32_t SelectorOf(uint32_t index) { return (index << 3) | SELECTOR_LOW_BITS; }

}  // namespace

// New selectors are taken round the table rather than reusing the one just
// freed, so a stale 16:16 address is refused rather than reaching another
// caller's buffer.
Status Register16BitBuffer(void* flat, uint32_t size, uint32_t* address16) {
    if (address16 == nullptr) return ERROR_INVALID_PARAMETER;
    *address16 = 0;
    if (flat == nullptr || size == 0 || size > LARGEST_SEGMENT) return ERROR_INVALID_PARAMETER;
    SelectorTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (uint32_t tried = FIRST_INDEX; tried <= LAST_INDEX; ++tried) {
        uint32_t index = table.nextIndex;
        table.nextIndex = index == LAST_INDEX ? FIRST_INDEX : index + 1;
        uint32_t selector = SelectorOf(index);
        if (table.segments.count(selector) != 0) continue;
        table.segments[selector] = Segment{static_cast<char*>(flat), size};
        *address16 = selector << 16;
        return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;  // every selector is in use
}

Status Unregister16BitBuffer(uint32_t address16) {
    if ((address16 & 0xFFFF) != 0) return ERROR_INVALID_PARAMETER;  // not a segment's base
    SelectorTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.segments.erase(address16 >> 16) == 0) return ERROR_INVALID_SEGMENT;
    return NO_ERROR;
}

// An unknown selector is ERROR_INVALID_SEGMENT. An access that does not end
// inside the registered buffer (an offset at or past its size, or size bytes
// from the offset running past it) is ERROR_INVALID_PARAMETER, as the
// segment's limit would refuse it: the caller writes size bytes there.
Status FlatFrom16Bit(uint32_t address16, uint32_t size, void** flat) {
    if (flat == nullptr) return ERROR_INVALID_PARAMETER;
    *flat = nullptr;
    if (Status fault = FaultCheck(Role::SixteenBit)) return fault;
    if (address16 == 0) return NO_ERROR;
    uint32_t selector = address16 >> 16;
    uint32_t offset = address16 & 0xFFFF;
    SelectorTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.segments.find(selector);
    if (found == table.segments.end()) return ERROR_INVALID_SEGMENT;
    const uint32_t limit = found->second.size;
    if (offset >= limit || size > limit - offset) return ERROR_INVALID_PARAMETER;
    *flat = found->second.flat + offset;
    return NO_ERROR;
}

Status internal::TextFrom16Bit(uint32_t address16, std::string* text) {
    text->clear();
    if (address16 == 0) return NO_ERROR;
    const uint32_t offset = address16 & 0xFFFF;
    SelectorTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.segments.find(address16 >> 16);
    if (found == table.segments.end()) return ERROR_INVALID_SEGMENT;
    const Segment& segment = found->second;
    if (offset >= segment.size) return ERROR_INVALID_PARAMETER;
    const char* start = segment.flat + offset;
    const void* end = std::memchr(start, '\0', segment.size - offset);
    if (end == nullptr) return ERROR_INVALID_PARAMETER;
    text->assign(start, static_cast<const char*>(end));
    return NO_ERROR;
}

}  // namespace host
