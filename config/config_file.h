// "video.cfg": the reader (LoadCurrentConfig, which ends with the
// reconciliation) and the writer (WriteConfigFile).
#pragma once

#include <cstdint>
#include <string>

#include "core/shared_data.h"

uint32_t LoadCurrentConfig(const char* path, CurrentConfigRecord* config);
// 0, or the host's error number of the step that failed; the old file is
// then as it was.
uint32_t WriteConfigFile(const char* path, const CurrentConfigRecord* config);
uint32_t CountDistinctAdapterModes();
// The configured modes and the current mode id of a file read by
// CheckConfigFile: the first capacity "[AdapterModeInfo]" sections go into
// modes, count is every one the file has, currentModeId the last
// "[CurrentDesktopMode]" id (NO_MODE_ID without one).
struct ConfigFileScratch {
    AdapterModeInfo* modes = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint16_t currentModeId = 0;
};
// Reads the file as LoadCurrentConfig does, every section included, into
// config (and scratch, when given) only: the shared tables, CurrentModeId,
// the monitor database and the file stay as they are, and nothing is
// reconciled (the file checker, ReadConfigFile).
uint32_t CheckConfigFile(const char* path, CurrentConfigRecord* config, ConfigFileScratch* scratch = nullptr);
// The text WriteConfigFile writes, composed in full (tests, krld).
std::string ComposeConfigText(const CurrentConfigRecord* config);

// Looks for "video.cfg" along "DPATH", then in the current directory. Sets
// CFG_FILE_FOUND and ConfigFilePath when found; clears the flag and keeps
// ConfigFilePath as it was when not. Called with ConfigMutex held.
void SearchConfigFile();
