// Path derivations and the "DPATH"-then-current-directory search.
#include "core/paths.h"

#include <cstring>

#include "core/host/host.h"

// The target is emptied before source is searched, so the two must not share a buffer. Both a
// missing pattern and a result that doesn't fit leave target as an empty string.
bool DeriveSiblingPath(const char* source, const char* pattern, const char* replacement, char* target,
                       uint32_t targetSize) {
    if (targetSize == 0) return false;
    target[0] = '\0';
    const char* found = std::strstr(source, pattern);
    if (!found) return false;
    const size_t prefix = static_cast<size_t>(found - source);
    const size_t tail = std::strlen(replacement);
    // The 1 is for the terminator: a prefix of 3 with a replacement of 7 needs 11 bytes.
    if (prefix + tail + 1 > targetSize) return false;
    std::memcpy(target, source, prefix);
    std::memcpy(target + prefix, replacement, tail + 1);
    return true;
}

void DeriveErrorLogPath(const char* path, char* target, uint32_t targetSize) {
    static const char SUFFIX[] = ".err";
    // SUFFIX counts 5 bytes with its terminator. Returning here for smaller buffers also keeps the
    // unsigned subtraction below from wrapping.
    if (targetSize < sizeof SUFFIX) {
        if (targetSize) target[0] = '\0';
        return;
    }
    const char* dot = std::strchr(path, '.');
    size_t keep = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    // A path too long for the buffer is cut so that ".err" always ends it.
    if (keep > targetSize - sizeof SUFFIX) keep = targetSize - sizeof SUFFIX;
    std::memcpy(target, path, keep);
    std::memcpy(target + keep, SUFFIX, sizeof SUFFIX);
}

uint32_t SearchDataPathThenCurrent(const char* fileName, char* result, uint32_t resultSize) {
    uint32_t status = host::SearchPath(host::SearchIn::EnvironmentVariable, "DPATH", fileName, result, resultSize);
    // Any error, not just a missing file, leads to the second search, and this status is dropped.
    if (status == 0) return 0;
    return host::SearchPath(host::SearchIn::CurrentDirectory, nullptr, fileName, result, resultSize);
}
