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
// rest of it read as DIF text. Byte 255 is the text's end marker; the reader
// keeps one inside quotes, but the library writes none into any text, and
// the configuration functions refuse it in names, so a monitor of the
// database can always be configured. True when the first nameLength bytes
// hold neither.
bool IsWritableMonitorName(const char* name, size_t nameLength);

// Builds the text into buffer (at least MONITOR_TEXT_BUFFER_SIZE bytes) and
// returns its length; the name is the first nameLength bytes of OEMString.
uint32_t BuildMonitorText(const MonitorData& monitor, size_t nameLength, char* buffer);
