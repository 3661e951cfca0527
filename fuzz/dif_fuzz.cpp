// libFuzzer target over the DIF lexer and the monitor-section parser: any
// bytes as a DIF text must lex exactly as a plain one-character-at-a-time
// lexer does, parse without reading or writing out of bounds, give
// well-formed nodes, and every monitor the parser keeps must survive being
// written back as AddMonitorData writes it and parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/config_mutex.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "devtools/scratch_machine.h"
#include "fuzz/read_back.h"
#include "fuzz/reference_lexer.h"
#include "monitordb/monitor_text.h"
#include "monitordb/parser.h"

namespace {

ScratchMachine* machine = nullptr;
std::string errorLog;
uint32_t runs = 0;

// Every run starts from an empty heap, so the nodes of earlier runs do not
// exhaust it.
void ResetSharedHeap() { SharedHeapReset(); }

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<MonitorData> Collect(uint32_t count, ShmPtr<MonitorNode> list) {
    std::vector<MonitorData> monitors;
    for (const MonitorNode* node = list.get(); node; node = node->Next.get()) {
        Check(std::memchr(node->OEMString, 0, sizeof node->OEMString) != nullptr);
        Check(!node->Modes.IsNull());  // a kept monitor has a mode
        MonitorData record{};
        CopyMonitorNode(*node, &record);
        monitors.push_back(record);
        Check(monitors.size() <= count);
    }
    Check(monitors.size() == count);
    return monitors;
}

void CheckRoundTrip(const MonitorData& monitor) {
    const size_t nameLength = MonitorNameLength(monitor);
    if (!IsWritableMonitorName(monitor.OEMString, nameLength)) return;  // AddMonitorData refuses it
    static char text[MONITOR_TEXT_BUFFER_SIZE];
    const uint32_t length = BuildMonitorText(monitor, nameLength, text);
    Check(length < MONITOR_TEXT_BUFFER_SIZE);
    LoadTextFromMemory(reinterpret_cast<const uint8_t*>(text), length);
    uint32_t count = 0;
    ShmPtr<MonitorNode> list;
    ParseDifText(errorLog.c_str(), &count, &list);
    ReleaseText();
    const MonitorData expected = AsReadBack(monitor);
    bool anyMode = expected.Modes[0].XResolution != 0;
    if (!anyMode) {
        Check(count == 0);  // the header alone is a monitor without modes
        return;
    }
    Check(count == 1);
    MonitorData back{};
    CopyMonitorNode(*list.get(), &back);
    Check(std::memcmp(&back, &expected, sizeof back) == 0);
}

// Token by token against the reference, up to the end and once past it.
void CheckTokensAgainstReference(const uint8_t* data, uint32_t size) {
    LoadTextFromMemory(data, size);
    ReferenceLexer reference(data, size);
    const ReaderState& reader = Shared().Reader;
    ReadChar(Case::Upper);
    reference.Read(true);
    for (int afterEnd = 0; afterEnd < 2;) {
        const Token token = NextToken();
        Check(token == reference.Next());
        Check(reader.LineNumber == reference.line && reader.ColumnNumber == reference.column);
        Check(reader.CurrentChar == reference.current);
        // TokenText is read up to its terminator; a string may hold a NUL
        // before the end.
        if (token == TOK_STRING || token == TOK_NUMBER || token < TOK_KEYWORD_LIMIT)
            Check(reference.tokenText.substr(0, reference.tokenText.find('\0')) == reader.TokenText);
        if (token == TOK_NUMBER) Check(reader.NumberValue == reference.numberValue);
        if (token == TOK_END) ++afterEnd;
    }
    ReleaseText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    machine = new ScratchMachine();
    if (!machine->attached()) std::abort();
    errorLog = machine->Path("fuzz.err");
    std::atexit([] { delete machine; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    MutexGuard lock;  // the reader and the heap are machine-wide
    if (!lock.held()) std::abort();
    ResetSharedHeap();
    CheckTokensAgainstReference(data, static_cast<uint32_t>(size));

    LoadTextFromMemory(data, static_cast<uint32_t>(size));
    uint32_t count = 0;
    ShmPtr<MonitorNode> list;
    ParseDifText(errorLog.c_str(), &count, &list);
    ReleaseText();
    const ReaderState& reader = Shared().Reader;
    Check(std::memchr(reader.TokenText, 0, sizeof reader.TokenText) != nullptr);
    Check(reader.CurrentChar == END_MARKER);

    const std::vector<MonitorData> monitors = Collect(count, list);
    for (size_t i = 0; i < monitors.size() && i < 8; ++i) CheckRoundTrip(monitors[i]);

    // The error log only grows; start it afresh now and then.
    if (++runs % 512 == 0) (void)host::FileDelete(errorLog.c_str());
    return 0;
}
