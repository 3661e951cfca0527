// libFuzzer target over NEVRALUX's reader of the adapter data file
// "kelfdata.nlx". Any bytes must parse or be refused with "line N: ..." (N a
// line of the text) or "no adapter line". What it accepts must hold only
// values the format allows, no more records than the text has refresh
// rates, the service fields computed from each record's mode, and must
// read back to the same adapter when written out again in the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/nevralux/adapter_data.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Rate(uint8_t value) { return value == 255 ? "-" : std::to_string(value); }

std::string Polarity(uint8_t value) { return value == 255 ? "?" : value != 0 ? "+" : "-"; }

// The adapter in the file's own format: records of one line share their
// ModeId (no two lines do), so each run of equal ModeIds is one mode line.
std::string Write(const nevralux::AdapterData& data) {
    std::string text = "adapter \"" + data.name + "\"\n";
    for (size_t i = 0; i < data.records.size();) {
        const AdapterModeInfo& mode = data.records[i];
        text += "mode " + std::to_string(mode.ModeId) + " " + std::to_string(mode.XResolution) + "x" +
                std::to_string(mode.YResolution) + " " + std::to_string(mode.BitsPerPixel) + " " +
                std::to_string(mode.Colors) + " " + Rate(mode.VerticalRefresh);
        size_t next = i + 1;
        for (; next < data.records.size() && data.records[next].ModeId == mode.ModeId; ++next)
            text += "," + Rate(data.records[next].VerticalRefresh);
        text += " " + Rate(mode.HorizontalRefresh) + " " + Polarity(mode.VPolarityPositive) + " " +
                Polarity(mode.HPolarityPositive) + "\n";
        i = next;
    }
    return text;
}

bool SameRecord(const AdapterModeInfo& a, const AdapterModeInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckRecords(const nevralux::AdapterData& data) {
    std::set<uint32_t> seenIds;
    uint32_t previousId = 0;
    for (size_t i = 0; i < data.records.size(); ++i) {
        const AdapterModeInfo& mode = data.records[i];
        Check(mode.XResolution != 0 && mode.YResolution != 0 && mode.BitsPerPixel != 0 && mode.Colors != 0);
        Check(mode.VerticalRefresh != 0 && mode.HorizontalRefresh != 0);
        Check(mode.VPolarityPositive <= 1 || mode.VPolarityPositive == 255);
        Check(mode.HPolarityPositive <= 1 || mode.HPolarityPositive == 255);
        // A ModeId given on two lines is refused, so the records of one id
        // stand together.
        if (i == 0 || mode.ModeId != previousId) Check(seenIds.insert(mode.ModeId).second);
        previousId = mode.ModeId;

        const nevralux::ModeServiceFields fields = nevralux::ReadServiceFields(mode);
        const uint64_t lineBytes = (uint64_t{mode.XResolution} * mode.BitsPerPixel + 7) / 8;
        Check(fields.recordNumber == i + 1);
        Check(fields.planes == 1);
        Check(fields.bytesPerLine == (lineBytes > 65535 ? 65535 : lineBytes));
        Check(fields.memoryKiB == (lineBytes * mode.YResolution + 1023) / 1024);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    nevralux::AdapterData data;
    data.name = "untouched";
    std::string error;
    if (!nevralux::ParseAdapterData(text, &data, &error)) {
        Check(data.name == "untouched" && data.records.empty());
        if (error != "no adapter line") {
            Check(error.rfind("line ", 0) == 0);
            const unsigned long line = std::strtoul(error.c_str() + 5, nullptr, 10);
            size_t lines = 1;
            for (char c : text) lines += c == '\n';
            Check(line >= 1 && line <= lines);
        }
        return 0;
    }
    Check(error.empty());
    Check(!data.name.empty() && data.name.size() <= 255);
    Check(data.name.find('"') == std::string::npos);
    // Each record is one refresh rate of a mode line: at most one per comma
    // plus one per line.
    size_t bound = 1;
    for (char c : text) bound += c == ',' || c == '\n';
    Check(data.records.size() <= bound);
    CheckRecords(data);

    nevralux::AdapterData back;
    std::string backError;
    Check(nevralux::ParseAdapterData(Write(data), &back, &backError));
    Check(back.name == data.name);
    Check(back.records.size() == data.records.size());
    for (size_t i = 0; i < data.records.size(); ++i) Check(SameRecord(back.records[i], data.records[i]));
    return 0;
}
