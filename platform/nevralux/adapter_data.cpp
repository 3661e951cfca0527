// The reader of the adapter data file: a line-oriented text with comments,
// one "adapter" line naming the adapter and one "mode" line per video mode,
// each line's refresh rates giving one record apiece.
#include "platform/nevralux/adapter_data.h"

#include <cstring>
#include <set>

#include "core/host/decimal_text.h"
#include "koralind_services.h"

namespace nevralux {

namespace {

// Turns the adapter text into one name and a list of mode records, stopping at the first line that
// breaks the format. ParseAdapterData cuts the text into lines, SplitWords cuts a line into words,
// and the first word picks the LineReader method that checks the rest through the small field
// readers. LineReader carries what must be known across lines: the records so far, the ModeIds
// used and whether a name was seen. The caller's data is written only when the whole text is
// accepted. ReadServiceFields takes back out of a record what ReadMode packed into its service
// bytes.
constexpr uint32_t NOT_GIVEN = KRLD_NOT_GIVEN;  // a rate or polarity the file leaves open
// A longer name would come back from "video.cfg" cut, and every start would
// take the configuration for another adapter's.
constexpr size_t NAME_LIMIT = NEVRALUX_ADAPTER_NAME_LIMIT;

// Splits a line into its words; a '#' outside the quoted name starts a
// comment. The quoted name stays one word, quotes included.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* why) {
    words->clear();
    size_t at = 0;
    while (at < line.size()) {
        char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (c == '#') break;
        size_t start = at;
        if (c == '"') {
            size_t close = line.find('"', at + 1);
            if (close == std::string::npos) {
                *why = "the quoted name has no closing quote";
                return false;
            }
            // Reading resumes right after the closing quote, so text stuck to it becomes a word of
            // its own, and ReadAdapter then refuses the line for its word count.
            at = close + 1;
        } else {
            // A '#' also ends a bare word, so "85#fast" leaves "85".
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r' && line[at] != '#') {
                ++at;
            }
        }
        words->push_back(line.substr(start, at - start));
    }
    return true;
}

// Decimal digits only, no sign; false when empty, not digits or above high.
bool ReadNumber(const std::string& text, uint64_t high, uint64_t* out) { return ParseDecimal(text, high, out); }

// A byte-sized value that may be not given: "-" or 255.
bool ReadOptionalByte(const std::string& text, uint64_t low, uint8_t* out) {
    if (text == "-") {
        *out = NOT_GIVEN;
        return true;
    }
    uint64_t value = 0;
    // With low at 1, as both callers pass it, 0 is refused, 1 to 254 are taken as they are and 255
    // means the same as "-".
    if (!ReadNumber(text, NOT_GIVEN, &value) || (value < low && value != NOT_GIVEN)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// Sync polarity: "+" positive, "-" negative, "?" (or 255) not given.
bool ReadPolarity(const std::string& text, uint8_t* out) {
    // Here "-" is a real value, unlike in ReadOptionalByte, where it means not given.
    if (text == "+")
        *out = 1;
    else if (text == "-")
        *out = 0;
    else if (text == "?" || text == "255")
        *out = NOT_GIVEN;
    else
        return false;
    return true;
}

bool ReadSize(const std::string& text, uint16_t* width, uint16_t* height) {
    // The split is at the first 'x': "640x480x8" leaves "480x8" as the height, which is not a
    // number, and "640x" leaves nothing, so both are refused.
    size_t times = text.find('x');
    if (times == std::string::npos) return false;
    uint64_t x = 0, y = 0;
    if (!ReadNumber(text.substr(0, times), 65535, &x) || !ReadNumber(text.substr(times + 1), 65535, &y)) {
        return false;
    }
    if (x == 0 || y == 0) return false;
    *width = static_cast<uint16_t>(x);
    *height = static_cast<uint16_t>(y);
    return true;
}

// "60,72,75" or "-" (one record without a known rate).
bool ReadRefreshList(const std::string& text, std::vector<uint8_t>* rates) {
    rates->clear();
    size_t start = 0;
    // Only a piece without a comma after it ends the loop with success, so an accepted list has at
    // least one rate and its mode line at least one record. A trailing comma leaves an empty
    // piece, which is refused.
    while (true) {
        size_t comma = text.find(',', start);
        uint8_t rate = 0;
        if (!ReadOptionalByte(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 1,
                              &rate)) {
            return false;
        }
        rates->push_back(rate);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Within ServiceBytes12, bytes 0 to 1 hold the line length, 2 to 3 the planes and 4 to 7 the
// memory. ReadServiceFields reads the same places, so the two must change together.
void WriteServiceFields(const ModeServiceFields& fields, AdapterModeInfo* record) {
    std::memcpy(record->ServiceBytes4, &fields.recordNumber, 4);
    std::memcpy(record->ServiceBytes12, &fields.bytesPerLine, 2);
    std::memcpy(record->ServiceBytes12 + 2, &fields.planes, 2);
    std::memcpy(record->ServiceBytes12 + 4, &fields.memoryKiB, 4);
}

// After a method returns false the state may be half changed, for instance a ModeId noted without
// a record, so the reader is to be dropped then, as ParseAdapterData does.
struct LineReader {
    AdapterData data;
    std::set<uint32_t> modeIds;
    bool named = false;

    bool ReadAdapter(const std::vector<std::string>& words, std::string* why) {
        if (named) {
            *why = "a second adapter line";
            return false;
        }
        // SplitWords refuses an open quote, so a word that starts with a quote also ends with one;
        // testing the front is enough, and cutting one character off each end leaves the bare
        // name.
        if (words.size() != 2 || words[1].size() < 2 || words[1].front() != '"') {
            *why = "adapter needs one quoted name: adapter \"Name\"";
            return false;
        }
        std::string name = words[1].substr(1, words[1].size() - 2);
        if (name.empty() || name.size() > NAME_LIMIT) {
            *why = "the adapter's name must have 1 to " + std::to_string(NAME_LIMIT) + " characters";
            return false;
        }
        data.name = name;
        named = true;
        return true;
    }

    // mode <ModeId> <W>x<H> <bpp> <colours> <refresh,...> <hsync> <vpol> <hpol>
    bool ReadMode(const std::vector<std::string>& words, std::string* why) {
        if (words.size() != 9) {
            *why = "mode needs 8 fields: ModeId WxH bpp colours refresh hsync vpol hpol";
            return false;
        }
        // Holds what the line's records share; the refresh rate and service fields are filled in
        // for each record further down.
        AdapterModeInfo mode{};
        uint64_t number = 0;
        if (!ReadNumber(words[1], UINT32_MAX, &number)) {
            *why = "ModeId '" + words[1] + "' is not a number";
            return false;
        }
        mode.ModeId = static_cast<uint32_t>(number);
        // insert tells whether the id was new. The update in kelf_update.cpp relies on this
        // uniqueness to match a mode line with its records.
        if (!modeIds.insert(mode.ModeId).second) {
            *why = "ModeId " + words[1] + " is given twice";
            return false;
        }
        if (!ReadSize(words[2], &mode.XResolution, &mode.YResolution)) {
            *why = "size '" + words[2] + "' is not WIDTHxHEIGHT (1 to 65535 each)";
            return false;
        }
        if (!ReadNumber(words[3], 255, &number) || number == 0) {
            *why = "bits per pixel '" + words[3] + "' must be from 1 to 255";
            return false;
        }
        mode.BitsPerPixel = static_cast<uint8_t>(number);
        if (!ReadNumber(words[4], UINT32_MAX, &number) || number == 0) {
            *why = "colours '" + words[4] + "' must be a number above 0";
            return false;
        }
        mode.Colors = static_cast<uint32_t>(number);
        std::vector<uint8_t> rates;
        if (!ReadRefreshList(words[5], &rates)) {
            *why = "refresh '" + words[5] + "' must be Hz values 1 to 254, comma-separated, or -";
            return false;
        }
        if (!ReadOptionalByte(words[6], 1, &mode.HorizontalRefresh)) {
            *why = "hsync '" + words[6] + "' must be kHz 1 to 254, or -";
            return false;
        }
        if (!ReadPolarity(words[7], &mode.VPolarityPositive) || !ReadPolarity(words[8], &mode.HPolarityPositive)) {
            *why = "polarities must be + (positive), - (negative) or ? (not given)";
            return false;
        }

        ModeServiceFields fields{};
        // Bits round up to whole bytes, then bytes to whole KiB: 800x600 at 8 bits gives 800 bytes
        // a line and 480000 in all, 468.75 KiB, stored as 469. The sums are in 64 bits because the
        // largest size and depth accepted would overflow 32.
        uint64_t lineBytes = (uint64_t{mode.XResolution} * mode.BitsPerPixel + 7) / 8;
        // Only this 16-bit field is capped; the memory size below uses the full line length.
        fields.bytesPerLine = static_cast<uint16_t>(lineBytes > 65535 ? 65535 : lineBytes);
        fields.planes = 1;
        fields.memoryKiB = static_cast<uint32_t>((lineBytes * mode.YResolution + 1023) / 1024);
        for (uint8_t rate : rates) {
            AdapterModeInfo record = mode;
            record.VerticalRefresh = rate;
            // Numbers start at 1 and run on across mode lines: if the first line lists 60,75 its
            // records are 1 and 2, and the next line starts at 3.
            fields.recordNumber = static_cast<uint32_t>(data.records.size() + 1);
            WriteServiceFields(fields, &record);
            data.records.push_back(record);
        }
        return true;
    }
};

}  // namespace

ModeServiceFields ReadServiceFields(const AdapterModeInfo& record) {
    ModeServiceFields fields{};
    std::memcpy(&fields.recordNumber, record.ServiceBytes4, 4);
    std::memcpy(&fields.bytesPerLine, record.ServiceBytes12, 2);
    std::memcpy(&fields.planes, record.ServiceBytes12 + 2, 2);
    std::memcpy(&fields.memoryKiB, record.ServiceBytes12 + 4, 4);
    return fields;
}

bool ParseAdapterData(const std::string& text, AdapterData* out, std::string* error) {
    LineReader reader;
    size_t start = 0;
    uint32_t lineNumber = 0;
    std::vector<std::string> words;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a line break this goes one past the text's size and ends the
        // loop. A final line break gives no extra empty line.
        start = end + 1;
        // Blank and comment lines count too, so the number in a message matches the line in the
        // file.
        ++lineNumber;
        std::string why;
        bool ok = SplitWords(line, &words, &why);
        if (ok && !words.empty()) {
            if (words[0] == "adapter")
                ok = reader.ReadAdapter(words, &why);
            else if (words[0] == "mode")
                ok = reader.ReadMode(words, &why);
            else {
                why = "unknown line '" + words[0] + "' (expected adapter or mode)";
                ok = false;
            }
        }
        if (!ok) {
            if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
    }
    // The adapter line may stand before, between or after the mode lines, so its absence is known
    // only here. Mode lines are not required: a text with just a name is accepted with no records.
    if (!reader.named) {
        if (error != nullptr) *error = "no adapter line";
        return false;
    }
    *out = std::move(reader.data);
    return true;
}

}  // namespace nevralux
