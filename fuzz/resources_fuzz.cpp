// libFuzzer target over the strings of a resource module file
// ("<NAME>.res", a TOML file whose [strings] maps decimal ids to texts).
// Any bytes as such a file must be refused as a whole or read as strings no
// more numerous than the text could hold; the strings written out again as
// a module file must read back the same; and the module loader must load
// the file exactly when the reader takes it, LoadString giving each string
// cut to the caller's buffer and always terminated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/host/host.h"
#include "core/host/linux_internal.h"
#include "core/host/machine_description.h"
#include "fuzz/scratch_dir.h"

namespace {

ScratchDir* scratch = nullptr;
std::string modulePath;
std::string rewrittenPath;

void Check(bool condition) {
    if (!condition) std::abort();
}

// A TOML basic string of the text, which the reader has already found to
// be UTF-8: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string ModuleText(const std::map<uint32_t, std::string>& strings) {
    std::string text = "[strings]\n";
    for (const auto& [id, value] : strings) text += std::to_string(id) + " = " + Quoted(value) + "\n";
    return text;
}

void CheckLoadString(host::ModuleHandle module, uint32_t id, const std::string& expected) {
    const uint32_t sizes[] = {1, 4, 64, static_cast<uint32_t>(expected.size() + 1)};
    for (uint32_t size : sizes) {
        std::string buffer(size + 1, '\x7f');
        const uint32_t length = host::LoadString(module, id, buffer.data(), size);
        Check(length == (expected.size() < size - 1 ? expected.size() : size - 1));
        Check(std::memcmp(buffer.data(), expected.data(), length) == 0);
        Check(buffer[length] == '\0');
        Check(buffer[size] == '\x7f');  // nothing beyond the buffer
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new ScratchDir();
    std::atexit([] { delete scratch; });
    // The modules are looked for in the scratch directory only.
    const std::string description = "[modules]\npath = [\"" + scratch->path().string() + "\"]\n";
    if (!scratch->Write("host.toml", description.data(), description.size())) std::abort();
    setenv("KORALIND_HOST", scratch->Path("host.toml").c_str(), 1);
    host::ReloadMachine();
    modulePath = scratch->Path("FUZZRES.res");
    rewrittenPath = scratch->Path("rewritten.res");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(scratch->Write("FUZZRES.res", data, size));
    std::map<uint32_t, std::string> strings;
    const host::Status status = host::internal::ParseResourceStrings(modulePath, &strings);

    host::ModuleHandle module = 0;
    const host::Status loaded = host::ModuleLoad("FUZZRES", nullptr, 0, &module);
    Check(loaded == status);
    if (status != host::NO_ERROR) {
        Check(strings.empty() && module == 0);
        return 0;
    }
    // 0="" is the shortest entry.
    Check(strings.size() <= size / 4);

    size_t tried = 0;
    for (const auto& [id, text] : strings) {
        if (++tried > 16) break;
        CheckLoadString(module, id, text);
    }
    // An id the module does not have gives an empty, terminated text.
    uint32_t missing = 0;
    while (strings.count(missing) != 0) ++missing;
    char buffer[8] = "full";
    Check(host::LoadString(module, missing, buffer, sizeof buffer) == 0 && buffer[0] == '\0');
    Check(host::ModuleRelease(module) == host::NO_ERROR);

    const std::string rewritten = ModuleText(strings);
    Check(scratch->Write("rewritten.res", rewritten.data(), rewritten.size()));
    std::map<uint32_t, std::string> back;
    Check(host::internal::ParseResourceStrings(rewrittenPath, &back) == host::NO_ERROR);
    Check(back == strings);
    return 0;
}
