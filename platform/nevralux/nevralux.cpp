// NEVRALUX, the adapter-mode service: its one named entry NEVRALUX32Request
// and the three requests the library issues on a request block, as
// koralind_services.h gives them: 21 describes the adapter from its data
// file, 15 counts the mode records and 17 copies them out.
//
// The modes of a described adapter stay with the service between requests,
// in a session whose number the service writes into the request block's
// first word (the caller's copy of the block is the caller's, so the service
// keeps no pointer into it).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "core/host/machine_description.h"
#include "core/host/module_exports.h"
#include "koralind_services.h"
#include "platform/module_machine.h"
#include "platform/nevralux/adapter_data.h"

namespace {

// A data file far larger than any adapter's list is not adapter data.
constexpr off_t DATA_FILE_LIMIT = 1 << 20;
// Sessions of blocks that were described and never asked again are dropped
// oldest first; a caller asks within one query.
constexpr size_t SESSION_LIMIT = 16;

platform::ReleaseMachineAtUnload releaseMachineAtUnload;

// The block's ServiceWord is the number of its session; 0 = nothing
// described on this block.
using RequestBlock = NevraluxRequestBlock;

struct Session {
    uint32_t number;
    std::vector<AdapterModeInfo> records;
};

struct Sessions {
    std::mutex lock;
    std::deque<Session> live;
    uint32_t lastNumber = 0;
};

Sessions& TheSessions() {
    static Sessions sessions;
    return sessions;
}

const Session* FindSessionLocked(const Sessions& sessions, uint32_t number) {
    if (number == 0) return nullptr;
    for (const Session& session : sessions.live) {
        if (session.number == number) return &session;
    }
    return nullptr;
}

void DropSessionLocked(Sessions& sessions, uint32_t number) {
    for (auto at = sessions.live.begin(); at != sessions.live.end(); ++at) {
        if (at->number == number) {
            sessions.live.erase(at);
            return;
        }
    }
}

// The module opens and reads its data itself (it carries no file role of
// the host layer, only the close); a Linux failure maps through the host's
// one errno table.
host::Status ReadDataFile(const std::string& path, std::string* text) {
    host::FileHandle file(host::File{::open(path.c_str(), O_RDONLY | O_CLOEXEC)});
    if (!file.IsOpen()) return host::StatusFromErrno(errno);
    char chunk[4096];
    while (true) {
        ssize_t got = ::read(file.get().descriptor, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return host::StatusFromErrno(errno);
        }
        if (got == 0) return host::NO_ERROR;
        text->append(chunk, static_cast<size_t>(got));
        if (static_cast<off_t>(text->size()) > DATA_FILE_LIMIT) return host::ERROR_INVALID_DATA;
    }
}

// Request 21. The service cannot describe an adapter without its data, so an
// empty path (the caller found no "kelfdata.nlx") is "file not found"; a file
// with any line that does not parse describes nothing (invalid data).
uint32_t Describe(RequestBlock* block, const char* path) {
    if (path == nullptr) return host::ERROR_INVALID_PARAMETER;
    Sessions& sessions = TheSessions();
    {
        // Whatever this block described before is gone from here on.
        std::lock_guard<std::mutex> guard(sessions.lock);
        DropSessionLocked(sessions, block->ServiceWord);
        block->ServiceWord = 0;
    }
    if (*path == '\0') return host::ERROR_FILE_NOT_FOUND;
    platform::FollowProcessMachine();
    std::string text;
    if (host::Status status = ReadDataFile(host::ResolveHostPath(path), &text)) return status;
    nevralux::AdapterData data;
    if (!nevralux::ParseAdapterData(text, &data, nullptr)) return host::ERROR_INVALID_DATA;

    std::memset(&block->Adapter, 0, sizeof block->Adapter);
    // The service's word of the description: how many mode records it has.
    block->Adapter.ServiceWord = static_cast<uint32_t>(data.records.size());
    std::memcpy(block->Adapter.OEMString, data.name.c_str(), data.name.size() + 1);

    std::lock_guard<std::mutex> guard(sessions.lock);
    if (++sessions.lastNumber == 0) sessions.lastNumber = 1;
    sessions.live.push_back(Session{sessions.lastNumber, std::move(data.records)});
    while (sessions.live.size() > SESSION_LIMIT) sessions.live.pop_front();
    block->ServiceWord = sessions.lastNumber;
    return host::NO_ERROR;
}

uint32_t CountModes(const RequestBlock* block, uint32_t* count) {
    if (count == nullptr) return host::ERROR_INVALID_PARAMETER;
    Sessions& sessions = TheSessions();
    std::lock_guard<std::mutex> guard(sessions.lock);
    const Session* session = FindSessionLocked(sessions, block->ServiceWord);
    if (session == nullptr) return host::ERROR_INVALID_HANDLE;
    *count = static_cast<uint32_t>(session->records.size());
    return host::NO_ERROR;
}

uint32_t CopyModes(const RequestBlock* block, AdapterModeInfo* records) {
    if (records == nullptr) return host::ERROR_INVALID_PARAMETER;
    Sessions& sessions = TheSessions();
    std::lock_guard<std::mutex> guard(sessions.lock);
    const Session* session = FindSessionLocked(sessions, block->ServiceWord);
    if (session == nullptr) return host::ERROR_INVALID_HANDLE;
    if (!session->records.empty()) {
        std::memcpy(records, session->records.data(), session->records.size() * sizeof(AdapterModeInfo));
    }
    return host::NO_ERROR;
}

// 0 for done; a request on a block that no successful request 21 described
// fails with ERROR_INVALID_HANDLE.
uint32_t NEVRALUX32Request(void* requestBlock, uint32_t request, void* input, void* output) {
    if (requestBlock == nullptr) return host::ERROR_INVALID_PARAMETER;
    auto* block = static_cast<RequestBlock*>(requestBlock);
    switch (request) {
        case NEVRALUX_REQUEST_DESCRIBE:
            return Describe(block, static_cast<const char*>(input));
        case NEVRALUX_REQUEST_COUNT:
            return CountModes(block, static_cast<uint32_t*>(output));
        case NEVRALUX_REQUEST_MODES:
            return CopyModes(block, static_cast<AdapterModeInfo*>(output));
        default:
            return host::ERROR_NOT_SUPPORTED;
    }
}

}  // namespace

extern "C" {

KORALIND_MODULE_VISIBLE extern const ModuleExport KoralindModuleExports[];
KORALIND_MODULE_VISIBLE extern const uint32_t KoralindModuleExportCount;

const ModuleExport KoralindModuleExports[] = {
    {1, NEVRALUX_ENTRY_NAME, reinterpret_cast<void*>(&NEVRALUX32Request)},
};
const uint32_t KoralindModuleExportCount = sizeof KoralindModuleExports / sizeof KoralindModuleExports[0];

}  // extern "C"
