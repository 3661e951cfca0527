// Resource strings: the reader of a resource module file, a TOML file whose
// table [strings] maps decimal ids to texts, and LoadString, which copies one
// of a loaded module's strings into a caller's buffer.
#include <toml++/toml.h>

#include <string>

#include "core/host/decimal_text.h"
#include "core/host/faults.h"
#include "core/host/host.h"
#include "core/host/linux_internal.h"

namespace host {

namespace {

// Ids are plain decimal numbers ("0", "17"); a key that is anything else is a
// mistake in the module, which is refused whole rather than loaded with a
// string silently missing.
bool ParseId(const std::string& key, uint32_t* id) {
    uint64_t value = 0;
    if (!ParseDecimal(key, UINT32_MAX, &value)) return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

namespace internal {

// Other tables of the file (the dialogs the window system reads) are not
// looked at here. A file without [strings] is a module without strings.
Status ParseResourceStrings(const std::string& path, std::map<uint32_t, std::string>* strings) {
    strings->clear();
    toml::table document;
    try {
        document = toml::parse_file(path);
    } catch (const toml::parse_error&) {
        return ERROR_BAD_FORMAT;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const toml::node* section = document.get("strings");
    if (section == nullptr) return NO_ERROR;
    const toml::table* table = section->as_table();
    if (table == nullptr) return ERROR_BAD_FORMAT;
    std::map<uint32_t, std::string> parsed;
    for (const auto& [key, value] : *table) {
        uint32_t id = 0;
        if (!ParseId(std::string(key.str()), &id)) return ERROR_BAD_FORMAT;
        const toml::value<std::string>* text = value.as_string();
        if (text == nullptr) return ERROR_BAD_FORMAT;
        parsed[id] = text->get();
    }
    *strings = std::move(parsed);
    return NO_ERROR;
}

}  // namespace internal

// The buffer is left holding an empty string whenever nothing is loaded,
// so a caller that ignores the length still reads a terminated text.
uint32_t LoadString(ModuleHandle module, uint32_t id, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (FaultCheck(Role::Strings) != NO_ERROR) return 0;
    uint32_t length = 0;
    if (!internal::CopyModuleString(module, id, buffer, size, &length)) return 0;
    return length;
}

}  // namespace host
