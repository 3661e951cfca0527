// The DIF text of one monitor as AddMonitorData appends it: a "[Monitor]"
// section with the quoted name, then a "[comment]" line and a "[ModeInfo]"
// section for every mode slot that is not empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "koralind.h"

// The largest text one monitor gives: a 127-character name and ten modes
// with the widest values take 2,998 bytes.
inline constexpr uint32_t MONITOR_TEXT_BUFFER_SIZE = 8192;

// The length of a caller's name: up to its terminator, at most 127
// characters even when no terminator comes within the 128 bytes.
size_t MonitorNameLength(const MonitorData& monitor);

// DIF has no escape: a double quote would end the name early and let the
// rest of it read as DIF text. Every other byte, byte 255 included (the
// reader's end marker only outside a string), reads back unchanged from
// between the quotes. True when the first nameLength bytes hold no double
// quote.
bool IsWritableMonitorName(const char* name, size_t nameLength);

// The one rule for the names the library writes between double quotes, in
// "private.dif" and "video.cfg" alike: only the bytes a file keeps are
// looked at, up to the field's terminator and at most fieldSize - 1 of them
// (the last byte of a full field is cut off). True when those hold no
// double quote.
bool IsWritableNameField(const char* field, size_t fieldSize);

// True when at least one of the ten slots has both resolutions non-zero.
// The reader drops a monitor without such a mode (and logs an error), so a
// named monitor without one never survives a restart.
bool HasMonitorMode(const MonitorData& monitor);

// Builds the text into buffer (at least MONITOR_TEXT_BUFFER_SIZE bytes) and
// returns its length; the name is the first nameLength bytes of OEMString.
uint32_t BuildMonitorText(const MonitorData& monitor, size_t nameLength, char* buffer);
