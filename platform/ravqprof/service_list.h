// The service lists of RAVQPROF: text buffers whose size the caller never
// passes, so each list records its own capacity in a header written when the
// service formats the buffer. See docs/profile-service.md.
//
//   "RQ" capacity "\n"   then each item's text and "\n", then one zero byte
//
// The capacity is 640 (RAVQ_LIST_SIZE) or 6400 (RAVQ_MODEL_LIST_SIZE); the
// text with its zero fits it. A buffer that is not such a list reads as an
// empty list that cannot grow. The header is the service's own: it trusts the
// capacity a header records, so a list is used only in a buffer of that size
// (a copy of a list goes to a buffer of the same size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravqprof {

// The longest item, in bytes: it is read into 80-byte buffers.
inline constexpr size_t ITEM_MAX = 79;

// What an item of text becomes: the text up to its first line feed, cut to
// ITEM_MAX bytes without splitting a UTF-8 sequence.
std::string_view ItemText(const char* text);

// Writes an empty list of that capacity over the buffer (all of it: the
// bytes after the text are zero). False, and nothing written, for a
// capacity that is not one of the two.
bool FormatList(char* list, size_t capacity);

// A valid list: its capacity, and the offsets of its items' texts.
struct ListView {
    size_t capacity = 0;
    size_t used = 0;  // bytes of text, the zero not counted
    std::vector<std::string_view> items;
};
// False for a buffer that is not a valid list.
bool ReadList(const char* list, ListView* out);

// The list operations the entry points are; each returns whether it did
// anything. reserve: bytes that must stay free after the change.
bool InsertItem(char* list, size_t position, const char* text, size_t reserve = 0);
bool AppendItem(char* list, const char* text, size_t reserve = 0);
bool ReplaceItem(char* list, size_t position, const char* text);

}  // namespace ravqprof
