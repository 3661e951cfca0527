// `krld caps`: the display driver's own settings, as the Screen page's
// capabilities window shows them (QueryCapabilities), and `krld caps set
// NAME VALUE`, which applies one through escape 40012 (ApplyCapability) and
// reads it back from the driver. Gathering (the library's buffer read into
// Capability values) is kept apart from the printing.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

namespace krld {

namespace {

// The longest labels have seven letters, so at least three spaces separate a label from its value.
constexpr int LABEL_WIDTH = 10;

// One capability as the driver gave it, its values as bytes.
struct Capability {
    uint32_t position = 0;  // from 1, in the driver's order
    DriverCapability record{};
    // False when the entry carries no values from the driver. The choices and the current value
    // are then not shown, and RunCapsSet can't confirm a change.
    bool filled = false;
    std::vector<std::vector<uint8_t>> choices;
    std::vector<uint8_t> current;
    std::vector<uint8_t> defaultValue;  // empty: none
    uint32_t type() const { return record.Type & CAP_TYPE_MASK; }
    std::string name() const { return NameOf(record.Name, sizeof record.Name); }
};

// An offset of 0 means the value is absent, and a range past the buffer's end gives the same empty
// result. The sum is made in 64 bits because in 32 bits an offset of 4294967290 plus a size of 16
// would wrap to 10 and pass the check.
std::vector<uint8_t> BytesAt(const std::vector<uint8_t>& buffer, uint32_t offset, uint32_t size) {
    if (offset == 0 || uint64_t{offset} + size > buffer.size()) return {};
    return std::vector<uint8_t>(buffer.begin() + offset, buffer.begin() + offset + size);
}

// The library's buffer read into capabilities. 0, or its result.
uint32_t GatherCapabilities(const Session& session, std::vector<Capability>* capabilities) {
    capabilities->clear();
    std::vector<uint8_t> buffer;
    uint32_t count = 0, needed = 0;
    // Called without a buffer, the query gives the size to allocate in needed, with result 111.
    // Any other result skips the loop.
    uint32_t result = session.api.QueryCapabilities(nullptr, 0, &count, &needed);
    // The driver's values may change between the two calls: ask again while
    // they grow.
    for (int attempt = 0; result == 111 && attempt < 8; ++attempt) {
        // The size goes in by value while the same call may write a larger one to needed, which
        // the next round then allocates. After eight rounds a remaining 111 goes to the caller as
        // a failure.
        buffer.assign(needed, 0);
        result = session.api.QueryCapabilities(buffer.data(), needed, &count, &needed);
    }
    if (result != 0) return result;
    for (uint32_t i = 0; i < count; ++i) {
        KrldCapabilityEntry entry;
        // The entries stand back to back at the start of the buffer, and the values they point to
        // are found by offsets from that same start.
        std::memcpy(&entry, buffer.data() + i * sizeof entry, sizeof entry);
        Capability capability;
        capability.position = i + 1;
        capability.record = entry.Record;
        capability.filled = entry.Filled != 0;
        const uint32_t size = entry.Record.ValueSize;
        // The choices are packed one value size apart: with an offset of 200 and a size of 4, they
        // are read at 200, 204 and 208. A choice outside the buffer stays in the list as an empty
        // value, so the list keeps ChoiceCount entries.
        if (entry.ChoicesOffset != 0) {
            for (uint32_t c = 0; c < entry.Record.ChoiceCount; ++c)
                capability.choices.push_back(BytesAt(buffer, entry.ChoicesOffset + c * size, size));
        }
        capability.current = BytesAt(buffer, entry.CurrentOffset, size);
        // A default the driver doesn't have comes with offset 0 and so ends up empty, which the
        // printers read as none.
        capability.defaultValue = BytesAt(buffer, entry.DefaultOffset, size);
        capabilities->push_back(std::move(capability));
    }
    return 0;
}

// This serves both the query and a failed ApplyCapability, where RunCapsSet adds that nothing was
// sent. A result without a sentence of its own is shown by name and number.
std::string DescribeQueryFailure(uint32_t result) {
    switch (result) {
        case 50:
            return "the machine has no display driver (its description has no [display] table), so there are no "
                   "capabilities to show";
        case 31:
            return "the display driver did not answer the request for its capabilities (escape 40010)";
        case 8:
            return "there was not enough memory for the buffers of the capabilities' values";
        default:
            return "asking the display driver for its capabilities failed: " + ResultName(result) + " (" +
                   std::to_string(result) + ")";
    }
}

// ---- Values ----

// The 32-bit word an on/off or number value holds first (zeros after it).
uint32_t Word(const std::vector<uint8_t>& value) {
    uint32_t word = 0;
    // A value shorter than four bytes fills only the first bytes of the word and the rest stay
    // zero; on a little-endian machine the single byte 5 reads as 5. An empty value reads as 0.
    std::memcpy(&word, value.data(), value.size() < sizeof word ? value.size() : sizeof word);
    return word;
}

// A text value: up to its terminator within the value size.
std::string Text(const std::vector<uint8_t>& value, bool* terminated = nullptr) {
    // Bytes after the first terminator are ignored. Without a terminator the whole value is the
    // text, and the caller can learn this through the flag.
    const void* end = std::memchr(value.data(), '\0', value.size());
    if (terminated) *terminated = end != nullptr;
    const size_t length = end ? static_cast<const uint8_t*>(end) - value.data() : value.size();
    return std::string(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
}

// A text between double quotes, a quote, a backslash or a control
// character written as an escape.
std::string Quoted(const std::string& text) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string quoted = "\"";
    // The character must be unsigned: as a negative char, a byte from 128 up would count as a
    // control character and index DIGITS below its start. Such bytes are copied unchanged, while a
    // line feed, 10, becomes \x0a.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            quoted += "\\x";
            quoted += DIGITS[c >> 4];
            quoted += DIGITS[c & 15];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// The result is never an empty string, since even an empty text comes back as two quotes. The
// loops that join choices rely on this when they use an empty list to recognise the first one.
std::string ValueText(const Capability& capability, const std::vector<uint8_t>& value) {
    switch (capability.type()) {
        case CAP_ONOFF: {
            const uint32_t word = Word(value);
            // A word other than 0 or 1 keeps its number, so 7 is shown as "7 (neither on nor
            // off)".
            return word == 1 ? "on" : word == 0 ? "off" : std::to_string(word) + " (neither on nor off)";
        }
        case CAP_NUMBER:
            return std::to_string(Word(value));
        default: {
            // Any other type is shown as a text, as the page shows it.
            bool terminated = false;
            const std::string text = Quoted(Text(value, &terminated));
            return terminated ? text : text + " (not terminated within the value size)";
        }
    }
}

nlohmann::ordered_json ValueJson(const Capability& capability, const std::vector<uint8_t>& value) {
    switch (capability.type()) {
        case CAP_ONOFF: {
            const uint32_t word = Word(value);
            // Both arms are wrapped on purpose. A bare bool and a bare uint32_t would be converted
            // to a common integer type, and "on" would come out as 1 instead of true.
            return word <= 1 ? nlohmann::ordered_json(word == 1) : nlohmann::ordered_json(word);
        }
        case CAP_NUMBER:
            return Word(value);
        default:
            // The text goes in without quotes or escapes because the JSON writer adds its own.
            return Text(value);
    }
}

std::string TypeText(const Capability& capability) {
    switch (capability.type()) {
        case CAP_ONOFF:
            return "on/off";
        case CAP_NUMBER:
            return "number";
        case CAP_TEXT:
            return "text";
        default:
            return "type " + std::to_string(capability.type()) + " (unknown; its values are shown as text)";
    }
}

nlohmann::ordered_json TypeJson(const Capability& capability) {
    switch (capability.type()) {
        case CAP_ONOFF:
            return "onoff";
        case CAP_NUMBER:
            return "number";
        case CAP_TEXT:
            return "text";
        default:
            // An unknown type is given as its number instead of a string, so a reader of the JSON
            // can tell it from the three known ones.
            return capability.type();
    }
}

std::string HelpText(const Capability& capability) {
    const std::string library = NameOf(capability.record.HelpLibrary, sizeof capability.record.HelpLibrary);
    // Only the low 16 bits name the panel, so 0x00010005 means panel 5. Zero stands for no panel,
    // here and in CapabilityJson.
    const uint32_t panel = capability.record.HelpPanel & 0xFFFF;
    if (library.empty() && panel == 0) return "none";
    if (library.empty()) return "panel " + std::to_string(panel) + " (no help library)";
    return library + (panel == 0 ? ", no panel" : ", panel " + std::to_string(panel));
}

// ---- Printing ----

void PrintRow(const std::string& label, const std::string& value) {
    // The width applies only to the next item written, so it pads the label and leaves the value
    // as it is.
    std::cout << "  " << std::left << std::setw(LABEL_WIDTH) << label << value << "\n";
}

void PrintCapabilityText(const Capability& capability, size_t count) {
    std::cout << capability.position << " of " << count << "  " << capability.name() << "\n";
    PrintRow("type", TypeText(capability) + ", " + std::to_string(capability.record.ValueSize) +
                         (capability.record.ValueSize == 1 ? " byte" : " bytes"));
    if (!capability.filled) {
        PrintRow("values", "none: the driver did not give them (escape 40011)");
    } else {
        // An on/off capability gets no choices row, as its type already says which two values it
        // takes.
        if (capability.type() != CAP_ONOFF) {
            std::string list;
            for (const std::vector<uint8_t>& choice : capability.choices)
                list += (list.empty() ? "" : ", ") + ValueText(capability, choice);
            PrintRow("choices", list.empty() ? "none" : list);
        }
        PrintRow("current", ValueText(capability, capability.current));
        // The default is judged by its bytes and not by the record's HasDefault, so a default that
        // couldn't be read also shows as none.
        PrintRow("default", capability.defaultValue.empty() ? "none" : ValueText(capability, capability.defaultValue));
    }
    PrintRow("notice", capability.record.ShowsNotice ? "yes: a change shows the page's notice" : "no");
    PrintRow("help", HelpText(capability));
}

nlohmann::ordered_json CapabilityJson(const Capability& capability) {
    nlohmann::ordered_json document;
    const std::string library = NameOf(capability.record.HelpLibrary, sizeof capability.record.HelpLibrary);
    const uint32_t panel = capability.record.HelpPanel & 0xFFFF;
    document["position"] = capability.position;
    document["name"] = capability.name();
    document["type"] = TypeJson(capability);
    document["valueSize"] = capability.record.ValueSize;
    document["filled"] = capability.filled;
    // Null means that choices don't apply or weren't given: the capability is on/off or not
    // filled. An empty array means that the driver gave its values but listed no choices.
    nlohmann::ordered_json choices = nullptr;
    if (capability.filled && capability.type() != CAP_ONOFF) {
        choices = nlohmann::ordered_json::array();
        for (const std::vector<uint8_t>& choice : capability.choices) choices.push_back(ValueJson(capability, choice));
    }
    document["choices"] = choices;
    document["current"] = capability.filled ? ValueJson(capability, capability.current) : nullptr;
    // This is the driver's own flag, while "default" depends on the bytes read. A default whose
    // bytes lie outside the buffer gives true here and null there.
    document["hasDefault"] = capability.record.HasDefault != 0;
    document["default"] = capability.defaultValue.empty() ? nlohmann::ordered_json(nullptr)
                                                          : ValueJson(capability, capability.defaultValue);
    document["notice"] = capability.record.ShowsNotice != 0;
    document["helpLibrary"] = library.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(library);
    document["helpPanel"] = panel == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(panel);
    return document;
}

// ---- Setting ----

// The value bytes for the capability's type, from the command line's text;
// false with the sentence in *error when the text is no value of that type.
bool ValueFromText(const Capability& capability, const std::string& text, std::vector<uint8_t>* value,
                   std::string* error) {
    const std::string name = "\"" + capability.name() + "\"";
    // A word is stored as four bytes in the machine's own order, whatever the value size is.
    // RunCapsSet fits a copy to the value size for its comparison.
    auto word = [value](uint32_t number) {
        value->resize(sizeof number);
        std::memcpy(value->data(), &number, sizeof number);
    };
    switch (capability.type()) {
        case CAP_ONOFF:
            // The words are matched exactly, so "ON" is refused.
            if (text == "on" || text == "1") {
                word(1);
            } else if (text == "off" || text == "0") {
                word(0);
            } else {
                *error = name + " is on/off: give on, off, 1 or 0, not \"" + text + "\"";
                return false;
            }
            return true;
        case CAP_NUMBER: {
            // Ten digits at most keep std::stoull within its range, and the digit test keeps out
            // the signs and leading spaces it would accept.
            const bool digits =
                !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
            // The digit test must come first, since std::stoull throws on text that is no number.
            // The limit is still needed after it: 4294967296 has ten digits but doesn't fit 32
            // bits.
            if (!digits || std::stoull(text) > UINT32_MAX) {
                *error = name + " takes a number from 0 to 4294967295 (one of its choices), not \"" + text + "\"";
                return false;
            }
            word(static_cast<uint32_t>(std::stoull(text)));
            return true;
        }
        default:
            // The text and its terminator must fit the value size.
            if (capability.record.ValueSize == 0) {
                *error = name + " takes no value: the driver gives it a value size of 0";
                return false;
            }
            // Equality is refused too, because the terminator needs a byte: a value size of 8
            // takes at most 7 bytes of text. The zero check above also keeps ValueSize - 1 from
            // wrapping round in this message.
            if (text.size() >= capability.record.ValueSize) {
                *error = name + " takes a text of at most " + std::to_string(capability.record.ValueSize - 1) +
                         " bytes (one of its choices); \"" + text + "\" has " + std::to_string(text.size());
                return false;
            }
            // The terminator is not stored, so the value is as long as the text and is sent that
            // way.
            value->assign(text.begin(), text.end());
            return true;
    }
}

// The result points into the caller's list and holds only while that list lives unchanged. When
// two capabilities share a name, the first is taken.
const Capability* FindCapability(const std::vector<Capability>& capabilities, const std::string& name) {
    for (const Capability& capability : capabilities) {
        if (capability.name() == name) return &capability;
    }
    return nullptr;
}

std::string NamesOf(const std::vector<Capability>& capabilities) {
    std::string names;
    // The names are quoted so that spaces and control characters in them can be seen, which
    // matters when they must be matched exactly.
    for (const Capability& capability : capabilities) names += (names.empty() ? "" : ", ") + Quoted(capability.name());
    return names;
}

std::string ChoicesOf(const Capability& capability) {
    if (capability.type() == CAP_ONOFF) return "on or off";
    std::string list;
    for (const std::vector<uint8_t>& choice : capability.choices)
        list += (list.empty() ? "" : ", ") + ValueText(capability, choice);
    // This covers both a capability whose values the driver didn't give and one for which it lists
    // no choices.
    return list.empty() ? "none of them are known" : list;
}

// Refusals and failures after the value was sent: the message on standard
// error, and with --json one document with what was asked and what the
// driver runs now.
int ReportNotApplied(const Session& session, const std::string& message, const nlohmann::ordered_json& requested,
                     const Capability* now) {
    std::cerr << "krld: " << message << "\n";
    if (session.json) {
        // The capability is null when nothing was read back. The document always says that the
        // change was not applied, even when the driver took the value but the reading back didn't
        // confirm it.
        PrintJson({{"capability", now ? CapabilityJson(*now) : nlohmann::ordered_json(nullptr)},
                   {"requested", requested},
                   {"applied", false},
                   {"error", {{"code", nullptr}, {"name", "krld"}, {"message", message}}}});
    }
    return EXIT_FAILED;
}

}  // namespace

// Everything is gathered before the first line is printed, so a failed query leaves no partial
// listing.
int RunCaps(const Session& session) {
    std::vector<Capability> capabilities;
    if (uint32_t result = GatherCapabilities(session, &capabilities)) {
        return ReportFailure(session, DescribeQueryFailure(result));
    }
    if (session.json) {
        // Made an array at once, so that a driver without capabilities gives [] and not null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Capability& capability : capabilities) list.push_back(CapabilityJson(capability));
        PrintJson({{"count", capabilities.size()}, {"capabilities", list}});
        return EXIT_OK;
    }
    if (capabilities.empty()) {
        std::cout << "The display driver has no capabilities.\n";
        return EXIT_OK;
    }
    for (size_t i = 0; i < capabilities.size(); ++i) {
        if (i > 0) std::cout << "\n";
        PrintCapabilityText(capabilities[i], capabilities.size());
    }
    return EXIT_OK;
}

// The name and the text are checked before anything is sent, then the value is sent, read back and
// compared. Whether the value is among the capability's choices is not checked here: the driver
// decides that, and its refusal is reported with the choices.
int RunCapsSet(const Session& session, const std::string& name, const std::string& text) {
    std::vector<Capability> capabilities;
    if (uint32_t result = GatherCapabilities(session, &capabilities)) {
        return ReportFailure(session, DescribeQueryFailure(result));
    }
    const Capability* capability = FindCapability(capabilities, name);
    if (capability == nullptr) {
        return ReportFailure(session, capabilities.empty()
                                          ? "the display driver has no capabilities, so none named " + Quoted(name)
                                          : "the display driver has no capability named " + Quoted(name) +
                                                " (its capabilities: " + NamesOf(capabilities) +
                                                "; names are matched exactly, see `krld caps`)");
    }
    std::vector<uint8_t> value;
    std::string error;
    // Text that is no value of the type is a usage error with its own exit code, unlike the
    // failures reported once the driver has been asked to apply a value.
    if (!ValueFromText(*capability, text, &value, &error)) {
        std::cerr << "krld: " << error << "\nRun `krld --help` (or `krld COMMAND --help`) for usage.\n";
        return EXIT_USAGE;
    }
    // The record from before the change. A refusal lists its choices even when the capability
    // can't be read back afterwards.
    const Capability asked = *capability;
    // As the driver reads it: zeros up to the value size.
    std::vector<uint8_t> padded = value;
    // With a value size of 8, the text "fast" becomes its four bytes and four zeros. Only this
    // copy is padded; value goes to the driver with its own length.
    padded.resize(asked.record.ValueSize, 0);
    const nlohmann::ordered_json requested = ValueJson(asked, padded);
    const std::string shown = ValueText(asked, padded);
    // Two answers come back from the call: its result says whether the request got through at all,
    // and escape holds what the driver replied, 1 for done and 0 for refused.
    int32_t escape = 0;
    if (uint32_t result =
            session.api.ApplyCapability(name.c_str(), value.data(), static_cast<uint32_t>(value.size()), &escape)) {
        // 123 means that the name went away between the listing and this call. Nothing has been
        // read back yet, so there is no current capability to report.
        return ReportNotApplied(session,
                                result == 123 ? "the display driver no longer lists a capability named " + Quoted(name)
                                              : DescribeQueryFailure(result) + "; nothing was sent",
                                requested, nullptr);
    }
    // What the driver runs now, read back with escape 40011, in a new list:
    // a refusal shows the value it kept, a success the value it took.
    std::vector<Capability> after;
    // The pointer leads into after, which must therefore live until the function returns. A failed
    // reading gives null here instead of an error of its own, and the branches below handle it.
    const Capability* now = GatherCapabilities(session, &after) == 0 ? FindCapability(after, name) : nullptr;
    // Left empty when the current value isn't known, so the messages can append it without a
    // check.
    const std::string still = now && now->filled ? "; it still runs " + ValueText(*now, now->current) : std::string();
    if (escape == 0) {
        return ReportNotApplied(session,
                                "the display driver refused " + shown + " for " + Quoted(name) +
                                    " (escape 40012 not done): it takes " + ChoicesOf(asked) + still +
                                    ". Nothing was changed.",
                                requested, now);
    }
    // Any answer but 0 and 1 is reported with its number, since it is neither a refusal nor a
    // success.
    if (escape != 1) {
        return ReportNotApplied(session,
                                "the display driver did not carry out escape 40012 for " + Quoted(name) + " (result " +
                                    std::to_string(escape) + ")" + still + ". Nothing was changed.",
                                requested, now);
    }
    // The driver's 1 is not enough for success: the command also needs a value to compare. The
    // later lines use now without a check because this branch has returned when it is null.
    if (now == nullptr || !now->filled) {
        return ReportNotApplied(session,
                                "the display driver took " + shown + " for " + Quoted(name) +
                                    ", but gives no value back to confirm it (escape 40011); see `krld caps`",
                                requested, now);
    }
    // All bytes of the value size are compared, including those after a text's terminator, and the
    // lengths must agree as well.
    if (padded != now->current) {
        return ReportNotApplied(session,
                                "the display driver took " + shown + " for " + Quoted(name) + ", but gives back " +
                                    ValueText(*now, now->current) + "; see `krld caps`",
                                requested, now);
    }
    if (session.json) {
        PrintJson({{"capability", CapabilityJson(*now)}, {"requested", requested}, {"applied", true}});
    } else {
        std::cout << Quoted(name) << " is now " << ValueText(*now, now->current)
                  << " (the display driver took it and gives it back).\n";
    }
    return EXIT_OK;
}

}  // namespace krld
