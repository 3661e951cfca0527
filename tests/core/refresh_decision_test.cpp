// The adapter-data refresh decision and the refresh tool's arguments: plain
// functions over the records, checked against tables of monitors and
// adapter modes built here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/displaytype/refresh_decision.h"

namespace {

using displaytype::DecideAdapterRefresh;
using displaytype::FormatToolRefresh;
using displaytype::IsStandardResolution;
using displaytype::RefreshDecision;
using displaytype::RefreshReason;

struct Size {
    uint16_t width;
    uint16_t height;
    uint8_t rate;
};

MonitorData Monitor(const std::vector<Size>& modes) {
    MonitorData monitor{};
    std::strcpy(monitor.OEMString, "Test monitor");
    for (size_t i = 0; i < modes.size(); ++i) {
        monitor.Modes[i].XResolution = modes[i].width;
        monitor.Modes[i].YResolution = modes[i].height;
        monitor.Modes[i].VerticalRefresh = modes[i].rate;
        monitor.Modes[i].HorizontalRefresh = 255;
        monitor.Modes[i].VPolarityPositive = 255;
        monitor.Modes[i].HPolarityPositive = 255;
    }
    return monitor;
}

std::vector<AdapterModeInfo> Adapter(const std::vector<Size>& modes) {
    std::vector<AdapterModeInfo> table;
    uint32_t id = 1;
    for (const Size& size : modes) {
        AdapterModeInfo mode{};
        mode.ModeId = id++;
        mode.XResolution = size.width;
        mode.YResolution = size.height;
        mode.VerticalRefresh = size.rate;
        mode.BitsPerPixel = 8;
        mode.Colors = 256;
        table.push_back(mode);
    }
    return table;
}

// The adapter of most cases: 640 x 480 and 800 x 600 up to 72 Hz, 1024 x 768
// up to 75 Hz (the highest not last), 1280 x 1024 at 60 Hz, no 1600 x 1200.
const std::vector<Size> ADAPTER = {{640, 480, 60},  {640, 480, 72},  {800, 600, 72},  {800, 600, 60},
                                   {1024, 768, 60}, {1024, 768, 75}, {1024, 768, 70}, {1280, 1024, 60}};

TEST(RefreshDecision, StandardResolutionsAreTheFivePairsOnly) {
    const struct {
        uint16_t width, height;
        bool standard;
    } cases[] = {
        {640, 480, true},   {800, 600, true},    {1024, 768, true}, {1280, 1024, true}, {1600, 1200, true},
        {1280, 960, false}, {1024, 600, false},  {640, 400, false}, {480, 640, false},  {1200, 1600, false},
        {0, 0, false},      {1600, 1024, false}, {320, 200, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStandardResolution(c.width, c.height), c.standard) << c.width << " x " << c.height;
    }
}

TEST(RefreshDecision, TableOfMonitorsAgainstTheAdapter) {
    struct Case {
        const char* name;
        std::vector<Size> monitor;
        std::vector<Size> adapter;
        RefreshReason reason;
        uint32_t modeIndex;
        uint8_t adapterBest;
    };
    const std::vector<Case> cases = {
        {"rates no higher than the adapter's",
         {{640, 480, 60}, {800, 600, 56}, {1024, 768, 70}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rates equal to the adapter's highest",
         {{640, 480, 72}, {800, 600, 72}, {1024, 768, 75}, {1280, 1024, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"1024 x 768 at 85 where the adapter reaches 75",
         {{640, 480, 60}, {800, 600, 60}, {1024, 768, 85}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         2,
         75},
        {"1600 x 1200 missing", {{640, 480, 60}, {1600, 1200, 60}}, ADAPTER, RefreshReason::StandardMissing, 1, 0},
        {"1280 x 960 missing and not standard",
         {{640, 480, 60}, {1280, 960, 70}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rate not given with the size present", {{800, 600, 255}}, ADAPTER, RefreshReason::RateTooHigh, 0, 72},
        {"rate not given with a standard size missing",
         {{1600, 1200, 255}},
         ADAPTER,
         RefreshReason::StandardMissing,
         0,
         0},
        {"an empty mode before a needing one",
         {{0, 0, 0}, {1024, 768, 85}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         1,
         75},
        {"a mode with a width but no height is empty",
         {{1600, 0, 60}, {640, 480, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"a half-empty mode asks for nothing, even over an adapter record of its size",
         {{1024, 0, 85}, {640, 480, 60}},
         {{1024, 0, 60}, {640, 480, 60}},
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"a mode with a height but no width is empty",
         {{0, 1200, 60}, {640, 480, 60}},
         ADAPTER,
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"the first needing mode wins: a rate before a missing size",
         {{640, 480, 60}, {800, 600, 75}, {1600, 1200, 60}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         1,
         72},
        {"the first needing mode wins: a missing size before a rate",
         {{1600, 1200, 60}, {800, 600, 75}},
         ADAPTER,
         RefreshReason::StandardMissing,
         0,
         0},
        {"rates compared unsigned: 200 over 100",
         {{1024, 768, 200}},
         {{1024, 768, 100}},
         RefreshReason::RateTooHigh,
         0,
         100},
        {"rates compared unsigned: the adapter's 200 is its highest",
         {{1024, 768, 120}},
         {{1024, 768, 100}, {1024, 768, 200}, {1024, 768, 90}},
         RefreshReason::None,
         KRLD_MONITOR_MODES,
         0},
        {"rates compared unsigned: 200 over the adapter's 100 after 90",
         {{1024, 768, 200}},
         {{1024, 768, 90}, {1024, 768, 100}},
         RefreshReason::RateTooHigh,
         0,
         100},
        {"the height matters: 1280 x 960 does not match 1280 x 1024",
         {{1280, 960, 60}, {1280, 1024, 60}},
         {{1280, 960, 60}},
         RefreshReason::StandardMissing,
         1,
         0},
        {"no adapter modes: the first standard size",
         {{1280, 960, 60}, {800, 600, 60}},
         {},
         RefreshReason::StandardMissing,
         1,
         0},
        {"every slot used, the last one needing",
         {{640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {640, 480, 60},
          {1024, 768, 76}},
         ADAPTER,
         RefreshReason::RateTooHigh,
         9,
         75},
        {"an empty monitor", {}, ADAPTER, RefreshReason::None, KRLD_MONITOR_MODES, 0},
    };
    for (const Case& c : cases) {
        const MonitorData monitor = Monitor(c.monitor);
        const std::vector<AdapterModeInfo> adapter = Adapter(c.adapter);
        const RefreshDecision decision =
            DecideAdapterRefresh(monitor, adapter.data(), static_cast<uint32_t>(adapter.size()));
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_EQ(decision.modeIndex, c.modeIndex) << c.name;
        EXPECT_EQ(decision.adapterBest, c.adapterBest) << c.name;
    }
}

// The five refresh arguments the tool gets, in the order of the widths.
std::string Arguments(const MonitorData& monitor) {
    std::string line;
    for (uint16_t width : {640, 800, 1024, 1280, 1600}) {
        char text[4];
        std::memset(text, 'x', sizeof text);
        FormatToolRefresh(monitor, width, text);
        line += (line.empty() ? "" : " ") + std::string(text, strnlen(text, sizeof text));
        EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr) << "width " << width;
    }
    return line;
}

TEST(RefreshDecision, ToolArgumentsByteForByte) {
    struct Case {
        const char* name;
        std::vector<Size> monitor;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {"the example: up to 1024, no wider mode", {{640, 480, 60}, {800, 600, 72}, {1024, 768, 75}}, "60 72 75 -1 -1"},
        {"two 1280-wide modes: the first one's rate",
         {{1280, 960, 70}, {1280, 1024, 60}, {1600, 1200, 60}},
         "-1 -1 -1 70 60"},
        {"two 1280-wide modes the other way round", {{1280, 1024, 60}, {1280, 960, 70}}, "-1 -1 -1 60 -1"},
        {"no 1600 mode", {{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 1024, 60}}, "60 60 60 60 -1"},
        {"a rate not given is 255", {{640, 480, 255}, {1600, 1200, 255}}, "255 -1 -1 -1 255"},
        {"heights are not compared", {{640, 400, 70}, {800, 480, 9}, {1024, 600, 100}}, "70 9 100 -1 -1"},
        {"an empty slot before a width counts for nothing", {{0, 0, 0}, {800, 600, 56}}, "-1 56 -1 -1 -1"},
        {"an empty monitor", {}, "-1 -1 -1 -1 -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Arguments(Monitor(c.monitor)), c.arguments) << c.name;
}

TEST(RefreshDecision, OneArgumentWrittenWithItsTerminatorOnly) {
    struct Case {
        uint8_t rate;
        const char bytes[4];  // the output buffer afterwards, its fourth byte untouched when short
    };
    const Case cases[] = {{255, {'2', '5', '5', '\0'}},
                          {70, {'7', '0', '\0', '#'}},
                          {0, {'0', '\0', '#', '#'}},
                          {9, {'9', '\0', '#', '#'}}};
    for (const Case& c : cases) {
        const MonitorData monitor = Monitor({{1280, 960, c.rate}, {1280, 1024, 60}});
        char text[4];
        std::memset(text, '#', sizeof text);
        FormatToolRefresh(monitor, 1280, text);
        EXPECT_EQ(std::memcmp(text, c.bytes, sizeof text), 0) << "rate " << unsigned{c.rate};
    }
    char text[4];
    std::memset(text, '#', sizeof text);
    FormatToolRefresh(Monitor({{640, 480, 60}}), 1600, text);
    const char none[4] = {'-', '1', '\0', '#'};
    EXPECT_EQ(std::memcmp(text, none, sizeof text), 0);
}

}  // namespace
