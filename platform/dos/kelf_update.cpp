// The update of the adapter data text: the file is read with the adapter
// service's own reader (one definition of the format), then changed line
// by line, so comments and layout stay as they were.
#include "platform/dos/kelf_update.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/host/decimal_text.h"
#include "platform/nevralux/adapter_data.h"

namespace dosprog {

namespace {

// Turns the tool's arguments into five rates, then works out which size and depth pairs lack them
// and edits the text to match. UpdateAdapterText first has the adapter service's reader accept the
// text, so the helpers here can locate fields by word position without checking them again. It
// decides from the parsed records but edits by offsets into the original text; ModeLines ties the
// two together through the ModeId. Edits are gathered first and applied at the end, so a failure
// leaves the caller's output text untouched.
constexpr uint8_t NOT_GIVEN = 255;
constexpr uint8_t LOWEST_DEPTH = 8;  // the library leaves the planar modes aside

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
        words.push_back(text.substr(start, at - start));
    }
    return words;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A mode line of the text: where its refresh list is, and what it is for.
struct ModeLine {
    // Start and length describe the original text and keep their values when refresh is extended,
    // because the replacement step still needs the extent of the old list.
    size_t refreshStart = 0;  // offset in the text
    size_t refreshLength = 0;
    std::string refresh;
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;
    uint32_t colors = 0;
    uint32_t modeId = 0;
};

// The words of one line up to its comment, with their offsets.
std::vector<std::pair<size_t, std::string>> LineWords(const std::string& text, size_t start, size_t end) {
    // Blanks and the comment mark are the same as in the reader's SplitWords, so both see the same
    // words on a mode line. Quotes get no special care: in an accepted text only the adapter line
    // holds a quoted name, and its first word is not "mode".
    std::vector<std::pair<size_t, std::string>> words;
    size_t at = start;
    while (at < end) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (c == '#') break;
        const size_t begin = at;
        while (at < end && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '#') ++at;
        words.emplace_back(begin, text.substr(begin, at - begin));
    }
    return words;
}

// The mode lines of a text the reader took, each with the values of its
// first record (the reader checked every field).
std::vector<ModeLine> ModeLines(const std::string& text, const nevralux::AdapterData& data) {
    std::vector<ModeLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto words = LineWords(text, start, end);
        // The reader has refused mode lines without exactly nine words, so this passes over
        // adapter, comment and blank lines and loses no mode line.
        if (words.size() == 9 && words[0].second == "mode") {
            ModeLine line;
            uint64_t id = 0;
            (void)ParseDecimal(words[1].second, UINT32_MAX, &id);
            line.modeId = static_cast<uint32_t>(id);
            // A ModeId cannot repeat across lines, so the first match belongs to this line. A line
            // listing 60,75 has two records, and either would give the same size and depth.
            for (const AdapterModeInfo& record : data.records) {
                if (record.ModeId != line.modeId) continue;
                line.width = record.XResolution;
                line.height = record.YResolution;
                line.bitsPerPixel = record.BitsPerPixel;
                line.colors = record.Colors;
                break;
            }
            // Word 5 counts "mode" itself as word 0: in "mode 3 800x600 8 256 60,75 - ? ?" it is
            // "60,75".
            line.refreshStart = words[5].first;
            line.refreshLength = words[5].second.size();
            line.refresh = words[5].second;
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool ParseRefreshArguments(const std::string& commandLine, std::array<int, 5>* rates, std::string* why) {
    const std::vector<std::string> words = Words(commandLine);
    if (words.size() != 7 || Upper(words[0]) != "ON" || Upper(words[1]) != "REFRESH") {
        *why = "the arguments are ON REFRESH r640 r800 r1024 r1280 r1600 (a rate in Hz, or -1 for none)";
        return false;
    }
    // Collected apart from the caller's array, so a bad word part-way leaves *rates as it was.
    std::array<int, 5> parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const std::string& word = words[2 + i];
        uint64_t value = 0;
        // "72" gives 72, "-1" and "255" both give NO_RATE, and "0" or "256" is refused.
        if (word == "-1") {
            parsed[i] = NO_RATE;
        } else if (ParseDecimal(word, NOT_GIVEN, &value) && value >= 1) {
            parsed[i] = value == NOT_GIVEN ? NO_RATE : static_cast<int>(value);
        } else {
            *why = "the rate for width " + std::to_string(STANDARD_SIZES[i].width) + " is \"" + word +
                   "\": a rate is 1 to 254 Hz, or -1 or 255 for none";
            return false;
        }
    }
    *rates = parsed;
    return true;
}

bool UpdateAdapterText(const std::string& text, const std::array<int, 5>& rates, std::string* updated,
                       std::vector<Addition>* additions, std::string* why) {
    additions->clear();
    nevralux::AdapterData data;
    if (!nevralux::ParseAdapterData(text, &data, why)) return false;
    // The list of extensions below points into this vector, so it must not grow or be reordered
    // once filled.
    std::vector<ModeLine> lines = ModeLines(text, data);

    // One entry per depth, however many modes share it, means a size and depth pair is handled
    // once and a mode line is extended at most once.
    std::set<std::pair<uint8_t, uint32_t>> depths;  // ascending bits per pixel, then colours
    uint64_t highestId = 0;
    bool anyId = false;
    for (const AdapterModeInfo& record : data.records) {
        if (record.BitsPerPixel >= LOWEST_DEPTH) depths.insert({record.BitsPerPixel, record.Colors});
        // Records below LOWEST_DEPTH count here too, since a new line must not repeat any ModeId
        // in the file.
        highestId = anyId ? std::max<uint64_t>(highestId, record.ModeId) : record.ModeId;
        anyId = true;
    }
    // Kept in 64 bits so that one past the largest 32-bit ModeId is caught below instead of
    // wrapping to 0. Without records depths is empty as well, and no id is handed out.
    uint64_t nextId = anyId ? highestId + 1 : 1;

    // Replacements of refresh lists (offset, length, new text), and new lines.
    std::vector<std::pair<ModeLine*, std::string>> extended;
    std::vector<std::string> newLines;
    for (size_t i = 0; i < STANDARD_SIZES.size(); ++i) {
        if (rates[i] == NO_RATE) continue;
        const uint8_t rate = static_cast<uint8_t>(rates[i]);
        const StandardSize size = STANDARD_SIZES[i];
        for (const auto& [bits, colors] : depths) {
            // A higher rate covers a lower one: with 60 and 75 present, a request for 72 adds
            // nothing and one for 85 adds 85. NOT_GIVEN would compare as higher than any requested
            // rate, hence its separate test.
            bool covered = false;
            for (const AdapterModeInfo& record : data.records) {
                if (record.XResolution == size.width && record.YResolution == size.height &&
                    record.BitsPerPixel == bits && record.Colors == colors && record.VerticalRefresh != NOT_GIVEN &&
                    record.VerticalRefresh >= rate)
                    covered = true;
            }
            if (covered) continue;
            Addition addition{size.width, size.height, bits, colors, rate, 0, false};
            // clang 14 cannot capture a structured binding: the lambda
            // takes copies of its own.
            auto line = std::find_if(lines.begin(), lines.end(),
                                     [&, depthBits = bits, depthColors = colors](const ModeLine& l) {
                                         return l.width == size.width && l.height == size.height &&
                                                l.bitsPerPixel == depthBits && l.colors == depthColors;
                                     });
            if (line != lines.end()) {
                // A list that gives no rate is replaced outright: "-" with 85 becomes "85",
                // whereas "60,75" becomes "60,75,85".
                const bool none = line->refresh == "-" || line->refresh == "255";
                line->refresh = none ? std::to_string(rate) : line->refresh + "," + std::to_string(rate);
                extended.emplace_back(&*line, line->refresh);
                addition.modeId = line->modeId;
            } else {
                if (nextId > UINT32_MAX) {
                    *why = "no ModeId is left for a new mode";
                    return false;
                }
                addition.modeId = static_cast<uint32_t>(nextId++);
                addition.newLine = true;
                // The sync rate and polarities are not known here, so they take the reader's forms
                // for not given; the line still has the nine words ReadMode demands.
                newLines.push_back("mode " + std::to_string(addition.modeId) + " " + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + " " + std::to_string(bits) + " " +
                                   std::to_string(colors) + " " + std::to_string(rate) + " - ? ?");
            }
            additions->push_back(addition);
        }
    }

    // The lists replaced from the last to the first, so offsets hold.
    std::string result = text;
    std::sort(extended.begin(), extended.end(),
              [](const auto& a, const auto& b) { return a.first->refreshStart > b.first->refreshStart; });
    for (const auto& [line, refresh] : extended) {
        // The longer list takes blanks after it where there are enough, so
        // the columns after it stay where they were.
        const size_t after = line->refreshStart + line->refreshLength;
        const size_t longer = refresh.size() - line->refreshLength;
        size_t blanks = 0;
        while (after + blanks < result.size() && result[after + blanks] == ' ') ++blanks;
        // At least one blank must remain to part the list from the next word, hence more than, not
        // equal. Growing "60" to "60,85" needs 3 characters: with 4 blanks after it, 3 are taken
        // and the next column stays; with 3 blanks, none are taken and the rest of the line moves
        // right by 3.
        const size_t taken = blanks > longer ? longer : 0;
        result.replace(line->refreshStart, line->refreshLength + taken, refresh);
    }
    if (!newLines.empty()) {
        // Added lines follow the ending of the original text's first line; a text without a line
        // break gets "\n".
        const size_t firstEnd = text.find('\n');
        const std::string end =
            firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
        // Otherwise a last line without its line break would run together with the added comment.
        if (!result.empty() && result.back() != '\n') result += end;
        std::string arguments = "ON REFRESH";
        for (int rate : rates) arguments += " " + std::to_string(rate);
        // The reader skips this line at its '#'. The rates stand as parsed, so an argument of 255
        // shows here as -1.
        result += "# added by KELF.EXE " + arguments + end;
        for (const std::string& line : newLines) result += line + end;
    }
    *updated = result;
    return true;
}

}  // namespace dosprog
