// The DIF parser: "[Monitor]" sections into the MonitorNode list in
// SharedHeap, and the error log of syntax errors beside the file.
#pragma once

#include <cstdint>

#include "core/shared_data.h"
#include "monitordb/lexer.h"

// Always 0: errors show only as missing monitors and lines in the error log.
uint32_t ParseDifFile(const char* path, uint32_t* count, ShmPtr<MonitorNode>* list);
// The body of ParseDifFile over text already loaded (LoadText or
// LoadTextFromMemory): primes the reader and parses every "[Monitor]"
// section up to the end, logging syntax errors to errorLogPath. It sets
// *count and *list from scratch and does not release the text.
void ParseDifText(const char* errorLogPath, uint32_t* count, ShmPtr<MonitorNode>* list);
// Called with "[MONITOR]" just read. Returns the token that ended the
// section, or TOK_SLASH after a syntax error that ended it early.
Token ParseMonitorSection(const char* errorLogPath, ShmPtr<MonitorNode>* list, uint32_t* count);
// Called with "[MODEINFO]" just read.
Token ParseModeSection(const char* errorLogPath, ShmPtr<ModeNode>* modes);
// Appends "Error at line: …, column: …" CR LF to the error log.
void LogSyntaxError(const char* errorLogPath);

// StartUp step 2, the monitor database. 0 or the host's error from allocating MonitorTable.
uint32_t LoadMonitorDatabase();

// Fills one MonitorData from a node: its name and at most ten modes in list
// order (the rest of the record is left as it is).
void CopyMonitorNode(const MonitorNode& node, MonitorData* record);
