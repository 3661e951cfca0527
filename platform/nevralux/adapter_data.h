// The adapter data file "kelfdata.nlx": the adapter's name and its video
// modes, one line per mode with one record per refresh rate. The format is
// described in docs/kelfdata.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koralind.h"

namespace nevralux {

struct AdapterData {
    std::string name;                      // the adapter's name, at most 255 bytes
    std::vector<AdapterModeInfo> records;  // in the file's order, one per refresh rate
};

// The service-owned bytes of each record (the library copies them whole).
struct ModeServiceFields {
    uint32_t recordNumber;  // bytes 4-7: 1-based position in the service's list
    uint16_t bytesPerLine;  // bytes 12-13: width x bits per pixel / 8, rounded up (65535 at most)
    uint16_t planes;        // bytes 14-15: always 1, the modes are packed-pixel
    uint32_t memoryKiB;     // bytes 16-19: video memory one screen needs, rounded up
};
ModeServiceFields ReadServiceFields(const AdapterModeInfo& record);

// Parses the text of a data file. True, or false with "line N: what" in
// *error; *out is only changed on success.
bool ParseAdapterData(const std::string& text, AdapterData* out, std::string* error);

}  // namespace nevralux
