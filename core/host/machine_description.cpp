// The machine description: the reader of the TOML file KORALIND_HOST names,
// the description this process runs on (read once, kept for the process's
// life), the drive map for DOS-style paths, and the driver state file beside
// the description that keeps what the display driver and ZYNDORA are told
// (default resolution, capability values, palette awareness).
#include "core/host/machine_description.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "core/host/machine_store.h"
#include "core/host/stop_points.h"

namespace host {

namespace {

// ---- Reading the description ----

// Collects the first fault of a description with the file and line it is on,
// so a person can find it: "/x/host.toml:12: [display] width must be ...".
class DescriptionReader {
public:
    // Keeps a copy of file but only borrows error, which may be null when the caller wants no
    // message; the string must outlive the reader.
    DescriptionReader(const std::string& file, std::string* error) : file_(file), error_(error) {}

    bool Fail(const toml::source_region& where, const std::string& what) {
        if (error_ != nullptr) {
            std::ostringstream text;
            text << file_;
            if (where.begin.line != 0) text << ":" << where.begin.line;
            text << ": " << what;
            *error_ = text.str();
        }
        return false;
    }

    // Takes only a TOML integer, so 3.0 and "3" are refused. The result is narrowed to 32 bits, so
    // high must not exceed UINT32_MAX. On failure *out keeps what it held.
    bool ReadUnsigned(const toml::node& node, const std::string& what, uint64_t low, uint64_t high, uint32_t* out) {
        const toml::value<int64_t>* number = node.as_integer();
        if (number == nullptr) return Fail(node.source(), what + " must be a whole number");
        int64_t value = number->get();
        // The sign is tested before the casts, so the unsigned comparisons and the narrowing see
        // the number as written. With bounds 1 and 26, both -3 and 27 end in "must be from 1 to
        // 26".
        if (value < 0 || static_cast<uint64_t>(value) < low || static_cast<uint64_t>(value) > high) {
            return Fail(node.source(), what + " must be from " + std::to_string(low) + " to " + std::to_string(high));
        }
        *out = static_cast<uint32_t>(value);
        return true;
    }

    // An empty string passes; callers that need some text test for it themselves.
    bool ReadString(const toml::node& node, const std::string& what, std::string* out) {
        const toml::value<std::string>* text = node.as_string();
        if (text == nullptr) return Fail(node.source(), what + " must be a string");
        *out = text->get();
        return true;
    }

    // Replaces what *out held. A wrong entry leaves the earlier ones in *out, which does no harm
    // because LoadMachineDescription drops the whole description when a reader fails.
    bool ReadStringList(const toml::node& node, const std::string& what, std::vector<std::string>* out) {
        const toml::array* list = node.as_array();
        if (list == nullptr) return Fail(node.source(), what + " must be a list of strings");
        out->clear();
        for (const toml::node& item : *list) {
            std::string text;
            if (!ReadString(item, what + " entries", &text)) return false;
            out->push_back(std::move(text));
        }
        return true;
    }

    // Has three outcomes: the table, null with *ok untouched when the name is absent, and null
    // with *ok false when it is something other than a table. The caller must set *ok to true
    // beforehand to tell the last two apart. The pointer leads into document and is good only as
    // long as that is.
    const toml::table* Table(const toml::table& document, const char* name, bool* ok) {
        const toml::node* node = document.get(name);
        if (node == nullptr) return nullptr;
        const toml::table* table = node->as_table();
        if (table == nullptr) *ok = Fail(node->source(), std::string("[") + name + "] must be a table");
        return table;
    }

private:
    std::string file_;
    std::string* error_;
};

// The size test keeps the root: "/data//" becomes "/data", while "//" becomes "/" and not an empty
// string.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A relative path in the description is taken from the description's own
// directory, so a machine can be moved or checked out anywhere.
std::string FromDescriptionDirectory(const std::string& directory, const std::string& path) {
    // An empty path stays empty instead of turning into the directory itself, and an absolute one
    // keeps its spelling, trailing slashes included.
    if (path.empty() || path.front() == '/') return path;
    // With directory "/x/m", the path "../c/" joins to "/x/m/../c/", normalises to "/x/c/" and
    // ends as "/x/c". The ".." is resolved on the text alone, without following symbolic links.
    return WithoutTrailingSlashes((std::filesystem::path(directory) / path).lexically_normal().string());
}

// Names such as ".cfg" or "sub/dir" do not count: the entry must be "." or ".." itself or start
// with "./" or "../".
bool IsExplicitlyRelative(const std::string& entry) {
    return entry == "." || entry == ".." || entry.rfind("./", 0) == 0 || entry.rfind("../", 0) == 0;
}

// Environment values are free text ("DPATH" lists directories, other
// variables may hold anything), so only the ':'-separated entries that say
// they are relative ("./cfg", "../data", ".") are taken from the
// description's directory; every other entry stays as written.
std::string ResolveEnvironmentValue(const std::string& directory, const std::string& value) {
    // The value is rebuilt entry by entry with its colons put back, so empty entries and their
    // positions survive: with directory "/x", "a::./b" becomes "a::/x/b". A value without a colon
    // is handled as a single entry, and an empty value stays empty.
    std::string result;
    size_t start = 0;
    while (true) {
        size_t colon = value.find(':', start);
        std::string entry = value.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (IsExplicitlyRelative(entry)) entry = FromDescriptionDirectory(directory, entry);
        result += entry;
        // The last entry has no colon behind it, so the loop ends before one is appended.
        if (colon == std::string::npos) break;
        result += ':';
        start = colon + 1;
    }
    return result;
}

// Gives '\0' for anything but a single letter and folds case, so "c" and "C" name the same drive.
// The casts to unsigned char are needed because isalpha and toupper are undefined for negative
// char values, which UTF-8 bytes can be.
char DriveLetter(const std::string& text) {
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return '\0';
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// The keys here are optional; an absent one leaves the value MachineDescription started with.
bool ReadHost(DescriptionReader& reader, const toml::table& host, MachineDescription* out) {
    if (const toml::node* node = host.get("major")) {
        if (!reader.ReadUnsigned(*node, "[host] major", 0, UINT32_MAX, &out->versionMajor)) return false;
    }
    if (const toml::node* node = host.get("minor")) {
        if (!reader.ReadUnsigned(*node, "[host] minor", 0, UINT32_MAX, &out->versionMinor)) return false;
    }
    if (const toml::node* node = host.get("boot_drive")) {
        // The boot drive is given as its letter ("C") or its number (3).
        if (const toml::value<std::string>* letter = node->as_string()) {
            char drive = DriveLetter(letter->get());
            if (drive == '\0') return reader.Fail(node->source(), "[host] boot_drive must be a drive letter");
            // 'A' gives 1 and 'Z' gives 26, the same range the number form below is held to.
            out->bootDrive = static_cast<uint32_t>(drive - 'A' + 1);
        } else if (!reader.ReadUnsigned(*node, "[host] boot_drive", 1, 26, &out->bootDrive)) {
            return false;
        }
    }
    return true;
}

// The map is keyed by the folded letter, so if a description has both "c" and "C", the one met
// later in the loop replaces the other.
bool ReadDrives(DescriptionReader& reader, const toml::table& drives, MachineDescription* out) {
    for (const auto& [key, value] : drives) {
        char drive = DriveLetter(std::string(key.str()));
        if (drive == '\0') {
            return reader.Fail(key.source(), "[drives] key '" + std::string(key.str()) + "' is not a drive letter");
        }
        std::string directory;
        if (!reader.ReadString(value, std::string("[drives] ") + drive, &directory)) return false;
        // FromDescriptionDirectory would pass an empty directory through unchanged, and
        // ResolveHostPath would then turn "C:\FILE" into "/FILE" on the real root. Refusing it
        // here prevents that.
        if (directory.empty()) return reader.Fail(value.source(), std::string("[drives] ") + drive + " is empty");
        out->drives[drive] = FromDescriptionDirectory(out->directory, directory);
    }
    return true;
}

// Directories keep the order they are listed in. Both keys may be missing, which leaves their
// lists as they were.
bool ReadModules(DescriptionReader& reader, const toml::table& modules, MachineDescription* out) {
    if (const toml::node* node = modules.get("path")) {
        if (!reader.ReadStringList(*node, "[modules] path", &out->modulePath)) return false;
        for (std::string& directory : out->modulePath) {
            directory = FromDescriptionDirectory(out->directory, directory);
        }
    }
    if (const toml::node* node = modules.get("loaded")) {
        if (!reader.ReadStringList(*node, "[modules] loaded", &out->loadedModules)) return false;
        // Module names are folded to upper case byte by byte, so the case used in the file makes
        // no difference to what is stored.
        for (std::string& name : out->loadedModules) {
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return true;
}

// Variable names are stored as written, with no case folding; only the values are resolved against
// the description's directory. Values must be strings, so a bare number has to be quoted in the
// file.
bool ReadEnvironment(DescriptionReader& reader, const toml::table& environment, MachineDescription* out) {
    for (const auto& [key, value] : environment) {
        std::string name(key.str());
        std::string text;
        if (!reader.ReadString(value, "[environment] " + name, &text)) return false;
        out->environment[name] = ResolveEnvironmentValue(out->directory, text);
    }
    return true;
}

// width, height and colours of a resolution table; flags only where allowed.
bool ReadResolution(DescriptionReader& reader, const toml::node& node, const std::string& what, bool withFlags,
                    DriverResolution* out) {
    // On success the record has been rebuilt from a blank one, so nothing of an earlier content
    // remains. Without withFlags its Flags stay as the blank record has them, and the caller sets
    // them or ignores them.
    const toml::table* table = node.as_table();
    if (table == nullptr) return reader.Fail(node.source(), what + " must be a table");
    *out = DriverResolution{};
    struct Field {
        const char* key;
        uint32_t* target;
    };
    // Pairs each key with the member it fills, so the three share one loop. They are required, and
    // zero is refused by the lower bound of 1.
    const Field fields[] = {{"width", &out->Width}, {"height", &out->Height}, {"colors", &out->Colors}};
    for (const Field& field : fields) {
        const toml::node* value = table->get(field.key);
        if (value == nullptr) return reader.Fail(node.source(), what + " needs " + field.key);
        if (!reader.ReadUnsigned(*value, what + " " + field.key, 1, UINT32_MAX, field.target)) return false;
    }
    if (withFlags) {
        // A listed resolution is offered unless its flags say otherwise.
        uint32_t flags = RES_OFFERED;
        // The bound of 255 matches the uint8_t the flags are narrowed to below; a larger number
        // would lose its high bits there.
        if (const toml::node* value = table->get("flags")) {
            if (!reader.ReadUnsigned(*value, what + " flags", 0, 255, &flags)) return false;
        }
        // Which record is the default is the driver's to say, from its
        // default resolution, never a flag copied from the list.
        out->Flags = static_cast<uint8_t>(flags & ~RES_DEFAULT);
    }
    return true;
}

// ---- [[display.capabilities]] ----

// Every key an entry may have: a misspelt one ("defualt") would otherwise
// change the capability's meaning silently.
const char* const CAPABILITY_KEYS[] = {"name",    "help_library", "help_panel", "type",  "size",
                                       "choices", "current",      "default",    "notice"};

// For fault messages only: a number comes out bare and a text in quotes, so 1 and "1" look
// different to the reader.
std::string CapabilityValueText(const CapabilityValue& value) {
    if (const uint32_t* word = std::get_if<uint32_t>(&value)) return std::to_string(*word);
    return "\"" + std::get<std::string>(value) + "\"";
}

// A text that goes into a zero-terminated field of limit + 1 bytes.
bool ReadFieldText(DescriptionReader& reader, const toml::node& node, const std::string& what, size_t limit,
                   std::string* out) {
    // The limit counts bytes and not characters, so a name with multi-byte UTF-8 letters reaches
    // it sooner than its length on screen suggests.
    if (!reader.ReadString(node, what, out)) return false;
    // A TOML string can hold a zero through an escape; in a terminated field it would cut the text
    // short for whoever reads it.
    if (out->find('\0') != std::string::npos)
        return reader.Fail(node.source(), what + " must not hold a zero character");
    if (out->size() > limit) {
        return reader.Fail(node.source(), what + " must be at most " + std::to_string(limit) + " bytes");
    }
    return true;
}

// One value of the capability's type: true/false or 0/1 for CAP_ONOFF, a
// 32-bit number for CAP_NUMBER, a text that leaves room for its terminator
// in the value size for CAP_TEXT.
bool ReadCapabilityValue(DescriptionReader& reader, const toml::node& node, const std::string& what,
                         const CapabilityDescription& capability, CapabilityValue* out) {
    // Relies on capability.type being set and, for a text, on capability.valueSize too, so
    // ReadCapability reads both before the first value. The value is stored as a word or a string
    // according to that type, which lets later comparisons work on the variant directly.
    uint32_t word = 0;
    switch (capability.type) {
        case CAP_ONOFF:
            if (const toml::value<bool>* flag = node.as_boolean()) {
                *out = uint32_t{flag->get() ? 1u : 0u};
                return true;
            }
            // A boolean and a number end up as the same stored word, so true and 1 are one value
            // from here on.
            if (const toml::value<int64_t>* number = node.as_integer();
                number != nullptr && number->get() >= 0 && number->get() <= 1) {
                *out = static_cast<uint32_t>(number->get());
                return true;
            }
            return reader.Fail(node.source(), what + " must be true, false, 1 or 0");
        case CAP_NUMBER:
            if (!reader.ReadUnsigned(node, what, 0, UINT32_MAX, &word)) return false;
            *out = word;
            return true;
        default: {
            std::string text;
            // One byte is kept for the terminator: a size of 8 admits 7 bytes. ReadCapability
            // demands a size of at least 2 for a text, so the subtraction cannot wrap and there is
            // room for at least one byte.
            if (!ReadFieldText(reader, node, what, capability.valueSize - 1, &text)) return false;
            *out = std::move(text);
            return true;
        }
    }
}

// Appends to capability->choices in file order. Type and size must already be known, because each
// entry goes through ReadCapabilityValue.
bool ReadCapabilityChoices(DescriptionReader& reader, const toml::node& node, const std::string& what,
                           CapabilityDescription* capability) {
    const toml::array* list = node.as_array();
    if (list == nullptr) return reader.Fail(node.source(), what + " must be a list");
    if (list->empty()) return reader.Fail(node.source(), what + " is empty");
    if (list->size() > CAPABILITY_CHOICES_MAX) {
        return reader.Fail(node.source(),
                           what + " has more than " + std::to_string(CAPABILITY_CHOICES_MAX) + " entries");
    }
    for (const toml::node& item : *list) {
        CapabilityValue choice;
        if (!ReadCapabilityValue(reader, item, what + " entry", *capability, &choice)) return false;
        // The page finds a value by its text in the list, so two equal
        // choices could not be told apart.
        for (const CapabilityValue& earlier : capability->choices) {
            // Both sides were read with the same type, so this compares number with number or text
            // with text. The quadratic search stays small because the list length was capped
            // above.
            if (earlier == choice) {
                return reader.Fail(item.source(), what + " lists " + CapabilityValueText(choice) + " twice");
            }
        }
        capability->choices.push_back(std::move(choice));
    }
    return true;
}

// The comparison is exact, so "Number" or "ON/OFF" is refused.
bool ReadCapabilityType(DescriptionReader& reader, const toml::node& node, const std::string& what, uint32_t* out) {
    std::string type;
    if (!reader.ReadString(node, what, &type)) return false;
    if (type == "onoff") {
        *out = CAP_ONOFF;
    } else if (type == "number") {
        *out = CAP_NUMBER;
    } else if (type == "text") {
        *out = CAP_TEXT;
    } else {
        return reader.Fail(node.source(), what + " must be \"onoff\", \"number\" or \"text\"");
    }
    return true;
}

// Reads one entry in an order that matters: the type decides the rules for size, type and size
// decide what a value may be, and the choices must be there before current and default can be
// checked against them. The new capability joins out->capabilities only at the end, when
// everything about it has passed.
bool ReadCapability(DescriptionReader& reader, const toml::node& node, size_t position, MachineDescription* out) {
    // Until the name is known, messages identify the entry by its place, counted from 1; once it
    // is read, what is rebuilt around the name.
    std::string what = "[display] capabilities entry " + std::to_string(position + 1);
    const toml::table* table = node.as_table();
    if (table == nullptr) return reader.Fail(node.source(), what + " must be a table");
    // Runs before any key is read, so an unknown key is reported even when a required one is
    // missing too.
    for (const auto& [key, value] : *table) {
        bool known = false;
        for (const char* name : CAPABILITY_KEYS) known = known || key.str() == name;
        if (!known) return reader.Fail(key.source(), what + " has no key '" + std::string(key.str()) + "'");
    }
    CapabilityDescription capability;
    const toml::node* name = table->get("name");
    if (name == nullptr) return reader.Fail(node.source(), what + " needs name");
    if (!ReadFieldText(reader, *name, what + " name", CAPABILITY_TEXT_MAX, &capability.name)) return false;
    if (capability.name.empty()) return reader.Fail(name->source(), what + " name is empty");
    // Escapes 40011 and 40012 name the capability; one name, one capability.
    for (const CapabilityDescription& earlier : out->capabilities) {
        // The comparison is exact and takes in only entries read before this one, so the later of
        // two equal names is the one reported.
        if (earlier.name == capability.name) {
            return reader.Fail(name->source(), what + " name \"" + capability.name + "\" is taken by an earlier entry");
        }
    }
    what = "[display] capability \"" + capability.name + "\"";

    // Has to be read before help_panel, whose check depends on whether a library was named.
    if (const toml::node* value = table->get("help_library")) {
        if (!ReadFieldText(reader, *value, what + " help_library", CAPABILITY_TEXT_MAX, &capability.helpLibrary)) {
            return false;
        }
    }
    if (const toml::node* value = table->get("help_panel")) {
        // The page uses the low 16 bits of the panel id.
        if (!reader.ReadUnsigned(*value, what + " help_panel", 0, 65535, &capability.helpPanel)) return false;
        // Panel 0 is accepted without a library, while any other number is not. A library without
        // a panel is accepted as well.
        if (capability.helpPanel != 0 && capability.helpLibrary.empty()) {
            return reader.Fail(value->source(), what + " help_panel needs help_library, the file the panel is in");
        }
    }
    const toml::node* type = table->get("type");
    if (type == nullptr) return reader.Fail(node.source(), what + " needs type");
    if (!ReadCapabilityType(reader, *type, what + " type", &capability.type)) return false;

    // A text's size is its longest choice and the terminator, which only the
    // describer knows; a word is 4 bytes unless said otherwise.
    const toml::node* size = table->get("size");
    // A text must state its size, from 2 bytes up. For the other two types size is optional, but
    // when given it must be at least 4, enough for the 32-bit word.
    if (capability.type == CAP_TEXT) {
        if (size == nullptr) return reader.Fail(node.source(), what + " needs size (bytes of a text value)");
        if (!reader.ReadUnsigned(*size, what + " size", 2, CAPABILITY_VALUE_SIZE_MAX, &capability.valueSize)) {
            return false;
        }
    } else if (size != nullptr &&
               !reader.ReadUnsigned(*size, what + " size", 4, CAPABILITY_VALUE_SIZE_MAX, &capability.valueSize)) {
        return false;
    }

    const toml::node* choices = table->get("choices");
    if (capability.type == CAP_ONOFF) {
        // The two values of an on/off capability are fixed, so CapabilityAllows tests them
        // directly and a list would have no effect.
        if (choices != nullptr) return reader.Fail(choices->source(), what + " is on/off and has no choices");
    } else {
        if (choices == nullptr) return reader.Fail(node.source(), what + " needs choices");
        if (!ReadCapabilityChoices(reader, *choices, what + " choices", &capability)) return false;
    }

    const toml::node* current = table->get("current");
    if (current == nullptr) return reader.Fail(node.source(), what + " needs current");
    if (!ReadCapabilityValue(reader, *current, what + " current", capability, &capability.current)) return false;
    // For numbers and texts this means membership in choices, compared exactly. With choices 10
    // and 20, a current of 15 is refused, even though it lies between them.
    if (!CapabilityAllows(capability, capability.current)) {
        return reader.Fail(current->source(),
                           what + " current " + CapabilityValueText(capability.current) + " is not one of its choices");
    }
    // The flag hasDefault is set only once the value has passed; without it, defaultValue must not
    // be taken for a value from the file.
    if (const toml::node* value = table->get("default")) {
        if (!ReadCapabilityValue(reader, *value, what + " default", capability, &capability.defaultValue)) return false;
        if (!CapabilityAllows(capability, capability.defaultValue)) {
            return reader.Fail(value->source(), what + " default " + CapabilityValueText(capability.defaultValue) +
                                                    " is not one of its choices");
        }
        capability.hasDefault = true;
    }
    if (const toml::node* value = table->get("notice")) {
        // Unlike an on/off value, notice takes only true or false; 1 and 0 are refused.
        const toml::value<bool>* flag = value->as_boolean();
        if (flag == nullptr) return reader.Fail(value->source(), what + " notice must be true or false");
        capability.notice = flag->get();
    }
    // The local is moved from here, so nothing may use it after this line.
    out->capabilities.push_back(std::move(capability));
    return true;
}

// An empty list is accepted and means no capabilities. Entries are read in file order, on which
// the check for repeated names depends.
bool ReadCapabilities(DescriptionReader& reader, const toml::node& node, MachineDescription* out) {
    const toml::array* list = node.as_array();
    if (list == nullptr) return reader.Fail(node.source(), "[display] capabilities must be a list of tables");
    if (list->size() > CAPABILITY_COUNT_MAX) {
        return reader.Fail(node.source(),
                           "[display] capabilities has more than " + std::to_string(CAPABILITY_COUNT_MAX) + " entries");
    }
    for (size_t i = 0; i < list->size(); ++i) {
        if (!ReadCapability(reader, (*list)[i], i, out)) return false;
    }
    return true;
}

// Once a [display] table exists, its driver name is required; the other keys may be left out. The
// default must be read after the resolutions, because it is looked up among them.
bool ReadDisplay(DescriptionReader& reader, const toml::table& display, MachineDescription* out) {
    const toml::node* name = display.get("driver");
    if (name == nullptr) return reader.Fail(display.source(), "[display] needs driver (the driver's name)");
    if (!reader.ReadString(*name, "[display] driver", &out->driverName)) return false;
    if (out->driverName.empty()) return reader.Fail(name->source(), "[display] driver is empty");
    out->hasDisplayDriver = true;

    if (const toml::node* node = display.get("resolutions")) {
        const toml::array* list = node->as_array();
        if (list == nullptr) return reader.Fail(node->source(), "[display] resolutions must be a list of tables");
        // Records are appended in file order. A list without entries is accepted and then counts
        // as no list in the check of the default below.
        for (const toml::node& item : *list) {
            DriverResolution resolution{};
            if (!ReadResolution(reader, item, "[display] resolutions entry", true, &resolution)) return false;
            out->resolutions.push_back(resolution);
        }
    }
    if (const toml::node* node = display.get("default")) {
        if (!ReadResolution(reader, *node, "[display] default", false, &out->defaultResolution)) return false;
        // A driver's default is one of its own modes; a list that lacks it is
        // a mistake in the description.
        const DriverResolution* listed = nullptr;
        // The pointer leads into out->resolutions, so nothing may be appended to that vector until
        // listed has been used for the last time below.
        for (const DriverResolution& resolution : out->resolutions) {
            if (SameResolution(resolution, out->defaultResolution)) {
                listed = &resolution;
                break;
            }
        }
        // Without listed resolutions there is nothing to compare with, and whatever default the
        // file gives is taken.
        if (!out->resolutions.empty() && listed == nullptr) {
            return reader.Fail(node->source(), "[display] default is not one of [display] resolutions");
        }
        // The default takes over the flags of its listed record, or RES_OFFERED when there is no
        // list, and gains RES_DEFAULT. A record listed with flags = 0 therefore gives a default
        // with RES_DEFAULT alone. The listed record itself is left unchanged and does not carry
        // that bit.
        out->defaultResolution.Flags =
            static_cast<uint8_t>((listed != nullptr ? listed->Flags : RES_OFFERED) | RES_DEFAULT);
        out->hasDefaultResolution = true;
    }
    if (const toml::node* node = display.get("device")) {
        // The table has the same three keys as a resolution, so the same reader serves; only the
        // numbers are kept and the temporary record is dropped.
        DriverResolution device{};
        if (!ReadResolution(reader, *node, "[display] device", false, &device)) return false;
        out->deviceWidth = device.Width;
        out->deviceHeight = device.Height;
        out->deviceColors = device.Colors;
    }
    if (const toml::node* node = display.get("capabilities")) {
        if (!ReadCapabilities(reader, *node, out)) return false;
    }
    return true;
}

// Accepts a boolean or a number: true is stored as 1, and a number is stored as it is, so 2 stays
// 2. A missing key leaves the initial value.
bool ReadPalette(DescriptionReader& reader, const toml::table& palette, MachineDescription* out) {
    const toml::node* node = palette.get("aware");
    if (node == nullptr) return true;
    if (const toml::value<bool>* flag = node->as_boolean()) {
        out->paletteAware = flag->get() ? 1 : 0;
        return true;
    }
    return reader.ReadUnsigned(*node, "[palette] aware", 0, UINT32_MAX, &out->paletteAware);
}

// ---- [[displays]] ----

const char* const DISPLAY_KEYS[] = {"number", "monitor"};

// Follows the pattern of ReadCapability: unknown keys first, then the required number, then the
// optional monitor, and the entry is added only when it has passed as a whole.
bool ReadDisplayEntry(DescriptionReader& reader, const toml::node& node, size_t position, MachineDescription* out) {
    const std::string what = "[[displays]] entry " + std::to_string(position + 1);
    const toml::table* table = node.as_table();
    if (table == nullptr) return reader.Fail(node.source(), what + " must be a table");
    for (const auto& [key, value] : *table) {
        bool known = false;
        for (const char* name : DISPLAY_KEYS) known = known || key.str() == name;
        if (!known) return reader.Fail(key.source(), what + " has no key '" + std::string(key.str()) + "'");
    }
    DisplayDescription display;
    const toml::node* number = table->get("number");
    if (number == nullptr) return reader.Fail(node.source(), what + " needs number");
    // The profile page keeps the selected display's number in a signed word.
    if (!reader.ReadUnsigned(*number, what + " number", 1, INT32_MAX, &display.number)) return false;
    // Numbers need not be consecutive or in order, but each may occur once; the later of two equal
    // ones is reported.
    for (const DisplayDescription& earlier : out->displays) {
        if (earlier.number == display.number) {
            return reader.Fail(number->source(),
                               what + " number " + std::to_string(display.number) + " is taken by an earlier entry");
        }
    }
    if (const toml::node* monitor = table->get("monitor")) {
        if (!ReadFieldText(reader, *monitor, what + " monitor", DISPLAY_MONITOR_MAX, &display.monitor)) return false;
        // Leaving the key out is the way to say that no monitor is known, so an empty text is
        // refused instead of being a second way to say it.
        if (display.monitor.empty()) {
            return reader.Fail(monitor->source(), what + " monitor is empty (leave it out for no known monitor)");
        }
        // A name is one line of the service's lists.
        if (display.monitor.find_first_of("\n\r") != std::string::npos) {
            return reader.Fail(monitor->source(), what + " monitor must not hold a line break");
        }
    }
    out->displays.push_back(std::move(display));
    return true;
}

// Numbering gaps are fine, and an empty list gives no displays. The index is passed along so that
// messages can name the entry by its place.
bool ReadDisplays(DescriptionReader& reader, const toml::node& node, MachineDescription* out) {
    const toml::array* list = node.as_array();
    if (list == nullptr) return reader.Fail(node.source(), "displays must be a list of tables ([[displays]])");
    for (size_t i = 0; i < list->size(); ++i) {
        if (!ReadDisplayEntry(reader, (*list)[i], i, out)) return false;
    }
    return true;
}

// Walks a fixed list of sections, so the order of tables in the file has no influence on the order
// of reading. The section readers do not use each other's results; what they share is
// out->directory, which the caller must have set already.
bool ReadDocument(DescriptionReader& reader, const toml::table& document, MachineDescription* out) {
    using Section = bool (*)(DescriptionReader&, const toml::table&, MachineDescription*);
    struct Named {
        const char* name;
        Section read;
    };
    // Tables not named here are left to other platform components.
    const Named sections[] = {{"host", ReadHost},       {"drives", ReadDrives},
                              {"modules", ReadModules}, {"environment", ReadEnvironment},
                              {"display", ReadDisplay}, {"palette", ReadPalette}};
    for (const Named& section : sections) {
        // Table returns null both for an absent section, which is fine, and for one of the wrong
        // kind, which is not; this flag separates the two.
        bool ok = true;
        const toml::table* table = reader.Table(document, section.name, &ok);
        if (!ok) return false;
        if (table != nullptr && !section.read(reader, *table, out)) return false;
    }
    // Handled apart from the sections above because it is an array of tables, which Table would
    // refuse as not being a table.
    if (const toml::node* displays = document.get("displays")) {
        if (!ReadDisplays(reader, *displays, out)) return false;
    }
    return true;
}

// ---- The description of this process ----

// Every description read stays alive for the life of the process: callers
// keep references to it and to its strings (environment values handed out
// by the host layer), and a process switches machines rarely (tests do).
// The store itself is never destroyed, so a detach at exit can still ask.
struct MachineStore {
    // Guards kept, localState and changes to current. Reading current needs no lock, because it is
    // atomic and the description it points to is not altered after it has been published.
    std::mutex lock;
    std::vector<std::unique_ptr<MachineDescription>> kept;
    // Points at the newest description, which kept owns; null until the first one has been read.
    std::atomic<const MachineDescription*> current{nullptr};
    DriverState localState;  // the driver state of a process without a description
};

// Null before the first use and again after ReleaseMachineStore.
std::atomic<MachineStore*> storeInstance{nullptr};
std::mutex storeCreation;

// Creates the store on first use. The first load takes no mutex once the store exists; its acquire
// pairs with the release store below, so a thread that sees the pointer also sees the finished
// object.
MachineStore& Store() {
    if (MachineStore* store = storeInstance.load(std::memory_order_acquire)) return *store;
    std::lock_guard<std::mutex> guard(storeCreation);
    // Checked again under the mutex, since another thread may have created the store between the
    // first test and the lock; without this, two stores could come into being. Relaxed order is
    // enough here because the mutex already orders the accesses.
    if (storeInstance.load(std::memory_order_relaxed) == nullptr) {
        storeInstance.store(new MachineStore, std::memory_order_release);
    }
    return *storeInstance.load(std::memory_order_relaxed);
}

// A file that cannot be read or is faulty counts as no description at all;
// LoadMachineDescription is where its fault is told.
void ReadFromEnvironmentLocked(MachineStore& store) {
    // The caller holds store.lock. With no usable file this stays a blank description with an
    // empty path, and that empty path is how ReadDriverState and WriteDriverState recognise a
    // process without a description.
    auto description = std::make_unique<MachineDescription>();
    const char* path = std::getenv("KORALIND_HOST");
    if (path != nullptr && *path != '\0') {
        MachineDescription loaded;
        if (LoadMachineDescription(path, &loaded, nullptr) == NO_ERROR) *description = std::move(loaded);
    }
    // The pointer stays good when the unique_ptr is moved into kept on the next line, as the move
    // changes the owner and not the address of the object.
    store.current.store(description.get(), std::memory_order_release);
    store.kept.push_back(std::move(description));
}

// ---- The driver state file ----

std::string StatePath(const MachineDescription& machine) { return machine.path + ".state"; }

// Answers false alike for a missing key, a wrong type and a number out of range, and leaves *out
// alone then. No message is produced, because the state file's reader reports only a status.
bool ReadStateNumber(const toml::table& table, const char* key, uint32_t high, uint32_t* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return false;
    const toml::value<int64_t>* number = node->as_integer();
    if (number == nullptr || number->get() < 0 || static_cast<uint64_t>(number->get()) > high) return false;
    *out = static_cast<uint32_t>(number->get());
    return true;
}

// A missing state file is a driver that has been told nothing yet. A faulty
// one (edited by hand) reads as nothing stored and ERROR_INVALID_DATA.
Status ParseStateFile(const std::string& path, DriverState* out) {
    *out = DriverState{};
    std::error_code missing;
    // Tested before parsing because parse_file reports a file it cannot open as a parse_error,
    // which would turn a state not yet written into ERROR_INVALID_DATA.
    if (!std::filesystem::exists(path, missing)) return NO_ERROR;
    toml::table document;
    try {
        document = toml::parse_file(path);
    } catch (const toml::parse_error&) {
        return ERROR_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Filled on the side and copied to *out only at the end, so a fault halfway through leaves the
    // caller the blank state set above and not a mixture.
    DriverState state;
    if (const toml::node* node = document.get("default_resolution")) {
        const toml::table* table = node->as_table();
        if (table == nullptr) return ERROR_INVALID_DATA;
        DriverResolution& resolution = state.defaultResolution;
        uint32_t flags = 0;
        // Once the table is there, its keys are all required. Zero is allowed here, unlike in the
        // description's own resolutions.
        if (!ReadStateNumber(*table, "width", UINT32_MAX, &resolution.Width) ||
            !ReadStateNumber(*table, "height", UINT32_MAX, &resolution.Height) ||
            !ReadStateNumber(*table, "colors", UINT32_MAX, &resolution.Colors) ||
            !ReadStateNumber(*table, "driver_word", UINT32_MAX, &resolution.DriverWord) ||
            !ReadStateNumber(*table, "flags", 255, &flags)) {
            return ERROR_INVALID_DATA;
        }
        resolution.Flags = static_cast<uint8_t>(flags);
        const toml::array* bytes = table->get("driver_bytes") ? table->get("driver_bytes")->as_array() : nullptr;
        // The count must match the record's array exactly; a shorter or longer list makes the
        // whole file faulty, and the check keeps the loop below within DriverBytes.
        if (bytes == nullptr || bytes->size() != sizeof resolution.DriverBytes) return ERROR_INVALID_DATA;
        for (size_t i = 0; i < bytes->size(); ++i) {
            const toml::value<int64_t>* byte = (*bytes)[i].as_integer();
            if (byte == nullptr || byte->get() < 0 || byte->get() > 255) return ERROR_INVALID_DATA;
            resolution.DriverBytes[i] = static_cast<uint8_t>(byte->get());
        }
        state.hasDefaultResolution = true;
    }
    // The table may be absent, but when it is present it must hold aware as a number; true or
    // false is not accepted, and FormatState writes the number.
    if (const toml::node* node = document.get("palette")) {
        const toml::table* table = node->as_table();
        if (table == nullptr || !ReadStateNumber(*table, "aware", UINT32_MAX, &state.paletteAware)) {
            return ERROR_INVALID_DATA;
        }
        state.hasPaletteAware = true;
    }
    if (const toml::node* node = document.get("capabilities")) {
        const toml::table* table = node->as_table();
        if (table == nullptr) return ERROR_INVALID_DATA;
        for (const auto& [key, value] : *table) {
            // The TOML type alone decides how the value is stored: a string as text, an integer as
            // a word. Names and values are not compared with the capabilities of the description
            // here.
            if (const toml::value<std::string>* text = value.as_string()) {
                state.capabilities[std::string(key.str())] = text->get();
                continue;
            }
            // Reached for anything that is not a string. On/off values are stored as 0 or 1, so a
            // boolean in the file counts as faulty.
            const toml::value<int64_t>* number = value.as_integer();
            if (number == nullptr || number->get() < 0 || number->get() > int64_t{UINT32_MAX})
                return ERROR_INVALID_DATA;
            state.capabilities[std::string(key.str())] = static_cast<uint32_t>(number->get());
        }
    }
    *out = state;
    return NO_ERROR;
}

// A TOML basic string: names and texts come from TOML files, so they are
// UTF-8 already; only quotes, backslashes and control characters need
// escaping.
std::string QuotedText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of a multi-byte UTF-8 letter are negative and would pass
        // the test for control characters below; as unsigned values they are 0x80 and up and go
        // through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char HEX[] = "0123456789ABCDEF";
            quoted += "\\u00";
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Writes what ParseStateFile reads back. A table is left out when its value has not been set, so
// "not told yet" survives a round trip; whatever is written here must keep to the keys and ranges
// that reader demands.
std::string FormatState(const MachineDescription& machine, const DriverState& state) {
    std::ostringstream text;
    text << "# What the display driver of " << machine.path << " has been told.\n"
         << "# Rewritten whole by the driver; see docs/machine-description.md.\n";
    if (state.hasDefaultResolution) {
        const DriverResolution& resolution = state.defaultResolution;
        // Flags and driver bytes are cast because a stream prints a uint8_t as a character, not as
        // a number.
        text << "\n[default_resolution]\n"
             << "width = " << resolution.Width << "\n"
             << "height = " << resolution.Height << "\n"
             << "colors = " << resolution.Colors << "\n"
             << "driver_word = " << resolution.DriverWord << "\n"
             << "flags = " << static_cast<unsigned>(resolution.Flags) << "\n"
             << "driver_bytes = [" << static_cast<unsigned>(resolution.DriverBytes[0]) << ", "
             << static_cast<unsigned>(resolution.DriverBytes[1]) << ", "
             << static_cast<unsigned>(resolution.DriverBytes[2]) << "]\n";
    }
    if (state.hasPaletteAware) text << "\n[palette]\naware = " << state.paletteAware << "\n";
    if (!state.capabilities.empty()) {
        text << "\n[capabilities]\n";
        for (const auto& [name, value] : state.capabilities) {
            // The key is quoted even when it would not need it: a bare name with a dot would be
            // read as a nested table, and one with a space would not parse.
            text << QuotedText(name) << " = ";
            if (const uint32_t* word = std::get_if<uint32_t>(&value)) {
                text << *word << "\n";
            } else {
                text << QuotedText(std::get<std::string>(value)) << "\n";
            }
        }
    }
    return text.str();
}

// Overlays the values a writer has on what is stored, so a writer of one
// value never undoes another process's change of the other.
void MergeState(const DriverState& update, DriverState* stored) {
    // A flag that is not set in update means "no change", not "remove", so a stored value can be
    // replaced but not taken away. Capabilities merge by name: stored a=1, b=2 with an update of
    // b=3 gives a=1, b=3.
    if (update.hasDefaultResolution) {
        stored->hasDefaultResolution = true;
        stored->defaultResolution = update.defaultResolution;
    }
    if (update.hasPaletteAware) {
        stored->hasPaletteAware = true;
        stored->paletteAware = update.paletteAware;
    }
    for (const auto& [name, value] : update.capabilities) stored->capabilities[name] = value;
}

// One write may take only part of the bytes, so the loop continues from where the last one
// stopped, and a call interrupted by a signal is repeated. Empty text succeeds without a write.
Status WriteWhole(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return StatusFromErrno(errno);
        }
        done += static_cast<size_t>(written);
    }
    return NO_ERROR;
}

// The new text goes to a temporary file in the same directory and is renamed
// over the state file, so a reader sees the old state or the new one, never a
// part. The temporary has one name for every writer: only the holder of the
// state lock writes it, and one left by a writer that died is truncated and
// reused by the next, so a kill leaves at most one stray file, never a pile.
Status ReplaceStateFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    // O_TRUNC empties a leftover temporary, so a shorter new text cannot end in the tail of an
    // older, longer one.
    FileHandle file(File{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)});
    if (!file.IsOpen()) return StatusFromErrno(errno);
    Status status = WriteWhole(file.get().descriptor, text);
    // The data is forced out before the rename, so that after a system crash the state file's name
    // does not lead to contents that were never written.
    if (status == NO_ERROR && ::fsync(file.get().descriptor) != 0) status = StatusFromErrno(errno);
    // Closed now, the last write-back with it, before the rename.
    const Status closed = file.Close();
    // A failed write or sync is the status reported; the result of closing counts only if
    // everything before it went well.
    if (status == NO_ERROR) status = closed;
    // Here the new text is complete in the temporary while the state file still holds the old one.
    StopPoint("driver-state.written");
    if (status == NO_ERROR && ::rename(temporary.c_str(), path.c_str()) != 0) status = StatusFromErrno(errno);
    // After a failure the temporary is removed and the state file is still the old one, because
    // the rename is the only step that touches it.
    if (status != NO_ERROR) ::unlink(temporary.c_str());
    return status;
}

}  // namespace

// An on/off capability is checked by its range, as it has no choices. The others use the variant's
// equality, which compares the type as well as the content: the text "1" does not match the number
// 1.
bool CapabilityAllows(const CapabilityDescription& capability, const CapabilityValue& value) {
    if (capability.type == CAP_ONOFF) {
        const uint32_t* word = std::get_if<uint32_t>(&value);
        return word != nullptr && *word <= 1;
    }
    return std::find(capability.choices.begin(), capability.choices.end(), value) != capability.choices.end();
}

// On failure *out is left untouched, because the description is built in a local and moved over
// only at the end. error may be null; otherwise it is cleared first, so after a success it is
// empty.
uint32_t LoadMachineDescription(const std::string& path, MachineDescription* out, std::string* error) {
    if (error != nullptr) error->clear();
    if (out == nullptr || path.empty()) {
        if (error != nullptr) *error = "no machine description named";
        return ERROR_INVALID_PARAMETER;
    }
    std::error_code failure;
    // Making the path absolute now keeps path and directory valid if the process later changes its
    // working directory. If that fails, the path is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, failure).lexically_normal();
    if (failure) absolute = path;
    DescriptionReader reader(absolute.string(), error);
    const std::filesystem::file_status kind = std::filesystem::status(absolute, failure);
    // The status call follows symbolic links, so a link to a regular file is accepted. With the
    // error_code overload a missing file comes back as a kind and not as an exception.
    if (!std::filesystem::is_regular_file(kind)) {
        // Something else of the name is not a missing file: say what it is.
        reader.Fail({}, std::filesystem::is_directory(kind) ? "machine description is a directory, not a file"
                        : std::filesystem::exists(kind)     ? "machine description is not a regular file"
                                                            : "machine description not found");
        return ERROR_FILE_NOT_FOUND;
    }
    toml::table document;
    try {
        document = toml::parse_file(absolute.string());
    } catch (const toml::parse_error& fault) {
        reader.Fail(fault.source(), std::string(fault.description()));
        return ERROR_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        reader.Fail({}, "not enough memory to read the machine description");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    MachineDescription description;
    // Path and directory must be in place before ReadDocument runs, since the section readers
    // resolve relative entries against out->directory.
    description.path = absolute.string();
    description.directory = absolute.parent_path().string();
    if (!ReadDocument(reader, document, &description)) return ERROR_INVALID_DATA;
    *out = std::move(description);
    return NO_ERROR;
}

// The first call reads the file; later ones return the published description without taking the
// lock. The reference stays valid across ReloadMachine, because older descriptions are kept, and
// ends with ReleaseMachineStore.
const MachineDescription& CurrentMachine() {
    MachineStore& store = Store();
    if (const MachineDescription* current = store.current.load(std::memory_order_acquire)) return *current;
    std::lock_guard<std::mutex> guard(store.lock);
    // Another thread may have read the description while this one waited for the lock.
    if (store.current.load(std::memory_order_relaxed) == nullptr) ReadFromEnvironmentLocked(store);
    return *store.current.load(std::memory_order_relaxed);
}

// Reads KORALIND_HOST again and publishes the result for later CurrentMachine calls. References
// handed out before still show the old description, and each call adds one more to kept.
void ReloadMachine() {
    MachineStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    ReadFromEnvironmentLocked(store);
}

// Takes no file lock: ReplaceStateFile swaps the file by a rename, so a reader gets one whole
// version. Without a description the state lives in memory and is copied under the store's lock.
uint32_t ReadDriverState(DriverState* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    const MachineDescription& machine = CurrentMachine();
    if (machine.path.empty()) {
        MachineStore& store = Store();
        std::lock_guard<std::mutex> guard(store.lock);
        *out = store.localState;
        return NO_ERROR;
    }
    return ParseStateFile(StatePath(machine), out);
}

uint32_t WriteDriverState(const DriverState& state) {
    // Fetched before store.lock is taken below, because CurrentMachine may lock that same mutex,
    // which is not recursive.
    const MachineDescription& machine = CurrentMachine();
    if (machine.path.empty()) {
        MachineStore& store = Store();
        std::lock_guard<std::mutex> guard(store.lock);
        MergeState(state, &store.localState);
        return NO_ERROR;
    }
    // The lock file serialises the read-merge-replace of every process; the
    // kernel drops the lock when a holder dies.
    const std::string path = StatePath(machine);
    // The lock is on a separate file because the rename replaces the state file with a new one: a
    // lock held on the old file would not hold back a writer that opens the new one.
    FileHandle lock(File{::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)});
    if (!lock.IsOpen()) return StatusFromErrno(errno);
    // Waits until the lock is free; a wait broken by a signal is simply resumed.
    while (::flock(lock.get().descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) return StatusFromErrno(errno);
    }
    // Read only after the lock is held, otherwise a change another process makes in between would
    // be overwritten by the merge.
    DriverState stored;
    if (ParseStateFile(path, &stored) != NO_ERROR) stored = DriverState{};  // a faulty file is replaced
    MergeState(state, &stored);
    // The handle lock is still in scope here, so the replacement is finished before the next
    // writer can read.
    return ReplaceStateFile(path, FormatState(machine, stored));
}

// Only a module that is being unloaded calls this: nothing of the module
// runs afterwards, so no reference to a description can be used again.
void ReleaseMachineStore() {
    std::lock_guard<std::mutex> guard(storeCreation);
    // The exchange leaves null behind, so a second call deletes nothing. The deletion takes the
    // kept descriptions and localState with it.
    delete storeInstance.exchange(nullptr);
}

// With C mapped to "/x/c", "c:\DATA\A.TXT" becomes "/x/c/DATA/A.TXT". A path without a drive
// prefix, or with a drive the description does not map, comes back exactly as given, backslashes
// included.
std::string ResolveHostPath(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return path;
    char drive = DriveLetter(path.substr(0, 1));
    if (drive == '\0') return path;
    const MachineDescription& machine = CurrentMachine();
    auto mapped = machine.drives.find(drive);
    if (mapped == machine.drives.end()) return path;
    // Everything after the colon; for a bare "C:" it is empty and the drive's directory alone is
    // returned.
    std::string rest = path.substr(2);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    // A drive's current directory is its root here, so "C:FILE" is "C:\FILE".
    std::string base = WithoutTrailingSlashes(mapped->second);
    if (rest.empty()) return base;
    if (rest.front() != '/') rest.insert(rest.begin(), '/');
    // rest already starts with a slash, so joining it to a drive mapped to the root would give
    // "//FILE" instead of "/FILE".
    if (base == "/") return rest;
    return base + rest;
}

}  // namespace host
