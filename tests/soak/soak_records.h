// What the soak's workers and its checker agree on: the monitors the workers
// configure, the names of their appended monitors, a checksum of a monitor's
// modes, and the files of the soak's directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "koralind.h"

namespace soak {

// The monitors SetCurrentCfg is given: a small pool, so that every
// "video.cfg" names one the checker knows, mode for mode.
inline constexpr int POOL_SIZE = 8;

inline std::string PoolName(int index) { return "Soak Cfg " + std::to_string(index); }
// The monitor of a quiet point's save: a name no other save writes, so a
// skipped save cannot pass for a done one.
inline std::string QuietName(int quietPoint) { return "Soak Quiet " + std::to_string(quietPoint); }

// One to three of the adapter's resolutions, each at a rate of its own.
inline MonitorData PoolMonitor(int index, const std::string& name) {
    static const MonitorMode choices[][3] = {
        {{640, 480, 60, 31, 0, 0}, {800, 600, 60, 37, 1, 1}, {1024, 768, 60, 48, 0, 0}},
        {{640, 480, 72, 37, 0, 0}, {800, 600, 72, 48, 1, 1}, {1024, 768, 70, 56, 0, 0}},
        {{640, 480, 72, 37, 1, 0}, {800, 600, 60, 37, 0, 1}, {1024, 768, 75, 60, 1, 1}},
    };
    MonitorData monitor{};
    std::snprintf(monitor.OEMString, sizeof monitor.OEMString, "%s", name.c_str());
    const int modes = 1 + index % 3;
    for (int i = 0; i < modes; ++i) monitor.Modes[i] = choices[(index / 3 + i) % 3][i];
    return monitor;
}

// The pool index a configured name stands for: a pool name, or a quiet
// point's; -1 for any other name.
inline int PoolIndexOf(const std::string& name) {
    for (int i = 0; i < POOL_SIZE; ++i) {
        if (name == PoolName(i)) return i;
    }
    const std::string quiet = "Soak Quiet ";
    if (name.rfind(quiet, 0) == 0 && name.size() > quiet.size()) {
        const std::string digits = name.substr(quiet.size());
        if (digits.find_first_not_of("0123456789") == std::string::npos) return std::stoi(digits) % POOL_SIZE;
    }
    return -1;
}

// The non-empty modes of a monitor in a fixed order: the reader gives an
// appended monitor's modes back in another order than they were written.
inline std::vector<std::tuple<int, int, int, int, int, int>> SortedModes(const MonitorData& monitor) {
    std::vector<std::tuple<int, int, int, int, int, int>> modes;
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        modes.emplace_back(mode.XResolution, mode.YResolution, mode.VerticalRefresh, mode.HorizontalRefresh,
                           mode.VPolarityPositive != 0, mode.HPolarityPositive != 0);
    }
    std::sort(modes.begin(), modes.end());
    return modes;
}

// FNV-1a over the sorted modes.
inline uint32_t ModesChecksum(const MonitorData& monitor) {
    uint32_t hash = 2166136261u;
    for (const auto& [x, y, vertical, horizontal, vPositive, hPositive] : SortedModes(monitor)) {
        for (int value : {x, y, vertical, horizontal, vPositive, hPositive}) {
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= static_cast<uint32_t>(value >> shift) & 0xffu;
                hash *= 16777619u;
            }
        }
    }
    return hash;
}

// Files of the soak's directory. The quiet file pauses every worker between
// two calls; the stop file ends them; a save request asks one paused worker
// for the save of a quiet point; each worker process logs its successful
// appends to a log of its own.
inline std::string QuietFile(const std::string& dir) { return dir + "/quiet"; }
inline std::string StopFile(const std::string& dir) { return dir + "/stop"; }
inline std::string SaveRequest(const std::string& dir, int worker) { return dir + "/save-" + std::to_string(worker); }
inline std::string ExpectedText(const std::string& dir, int quietPoint) {
    return dir + "/expected-" + std::to_string(quietPoint);
}
inline std::string AppendLog(const std::string& dir, int worker, int generation) {
    return dir + "/appends-" + std::to_string(worker) + "-" + std::to_string(generation);
}
// Appends stop once "private.dif" is this long: every monitor in it takes
// shared heap at the next start-up, and the heap is small.
inline constexpr long APPEND_FILE_LIMIT = 150000;

}  // namespace soak
