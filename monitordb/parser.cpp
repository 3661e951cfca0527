// The grammar of DIF files: the file loop that looks for "[Monitor]"
// sections, the monitor section with its items, and the mode section. Nodes
// come from SharedHeap and are put in front of their lists, so each list
// holds its entries newest first.
#include "monitordb/parser.h"

#include <cstring>

#include "core/paths.h"
#include "core/shared_heap.h"

namespace {

// OEMString holds 127 characters and a terminator; longer names are cut.
constexpr uint32_t NAME_MAX = sizeof(MonitorNode::OEMString) - 1;

// "=" and then a token of the given kind; both are consumed.
bool ExpectAssignment(Token valueKind) {
    if (NextToken() != TOK_EQUALS) return false;
    return NextToken() == valueKind;
}

bool IsModeKeyword(Token token) {
    switch (token) {
        case KW_XRESOLUTION:
        case KW_YRESOLUTION:
        case KW_VERTICALREFRESH:
        case KW_HORIZONTALREFRESH:
        case KW_VPOLARITYPOSITIVE:
        case KW_HPOLARITYPOSITIVE:
            return true;
        default:
            return false;
    }
}

// A number keeps the low bits that fit its field.
void StoreModeValue(Token key, uint32_t value, ModeNode* mode) {
    switch (key) {
        case KW_XRESOLUTION:
            mode->XResolution = static_cast<uint16_t>(value);
            break;
        case KW_YRESOLUTION:
            mode->YResolution = static_cast<uint16_t>(value);
            break;
        case KW_VERTICALREFRESH:
            mode->VerticalRefresh = static_cast<uint8_t>(value);
            break;
        case KW_HORIZONTALREFRESH:
            mode->HorizontalRefresh = static_cast<uint8_t>(value);
            break;
        case KW_VPOLARITYPOSITIVE:
            mode->VPolarityPositive = static_cast<uint8_t>(value);
            break;
        case KW_HPOLARITYPOSITIVE:
            mode->HPolarityPositive = static_cast<uint8_t>(value);
            break;
        default:
            break;
    }
}

// A monitor named by the last string token, not yet in any list. Its next
// link already points at the list head it will be put in front of.
MonitorNode* StartMonitor(const ShmPtr<MonitorNode>& listHead) {
    auto* node = static_cast<MonitorNode*>(SharedHeapAlloc(sizeof(MonitorNode)));
    if (!node) return nullptr;
    *node = MonitorNode{};
    const char* name = LexerState().TokenText;
    std::memcpy(node->OEMString, name, strnlen(name, NAME_MAX));
    node->Next = listHead;
    return node;
}

}  // namespace

Token ParseModeSection(const char* errorLogPath, ShmPtr<ModeNode>* modes) {
    Token token = NextToken();
    auto* mode = static_cast<ModeNode*>(SharedHeapAlloc(sizeof(ModeNode)));
    if (!mode) return NextToken();  // the heap is full: the section is lost without a word
    *mode = ModeNode{0, 0, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN, {}};
    // The reader stays where it is for the whole reading: looked up once
    // for all the values of the section.
    const ReaderState& reader = LexerState();
    while (IsModeKeyword(token)) {
        if (!ExpectAssignment(TOK_NUMBER)) {
            LogSyntaxError(errorLogPath);
            return TOK_SLASH;  // the mode is dropped
        }
        StoreModeValue(token, static_cast<uint32_t>(reader.NumberValue), mode);
        token = NextToken();
    }
    mode->Next = *modes;
    modes->Set(mode);
    return token;
}

Token ParseMonitorSection(const char* errorLogPath, ShmPtr<MonitorNode>* list, uint32_t* count) {
    MonitorNode* monitor = nullptr;
    Token token = NextToken();
    for (;;) {
        switch (token) {
            case KW_XSIZE:
            case KW_YSIZE:
                // Checked and discarded.
                if (!ExpectAssignment(TOK_NUMBER)) {
                    LogSyntaxError(errorLogPath);
                    return TOK_SLASH;
                }
                token = NextToken();
                break;
            case KW_COMMENT:
                token = SkipToKeyword();
                break;
            case KW_OEMSTRING:
                if (!ExpectAssignment(TOK_STRING)) {
                    LogSyntaxError(errorLogPath);
                    return TOK_SLASH;
                }
                // A second name starts the monitor afresh: the first one and
                // the modes read so far are dropped.
                monitor = StartMonitor(*list);
                if (!monitor) return TOK_SLASH;  // the heap is full: lost without a log line
                token = NextToken();
                break;
            case KW_MODEINFO:
                // A mode before any name has no monitor to belong to: the
                // section is a syntax error that drops the monitor.
                if (!monitor) {
                    LogSyntaxError(errorLogPath);
                    return TOK_SLASH;
                }
                token = ParseModeSection(errorLogPath, &monitor->Modes);
                break;
            default:
                if (monitor && monitor->Modes) {
                    list->Set(monitor);
                    ++*count;
                } else {
                    LogSyntaxError(errorLogPath);  // no name or no mode: dropped
                }
                return token;
        }
    }
}

void ParseDifText(const char* errorLogPath, uint32_t* count, ShmPtr<MonitorNode>* list) {
    *count = 0;
    list->Clear();
    ReadChar(Case::Upper);
    Token token = NextToken();
    // Everything outside a "[Monitor]" section is skipped; a section that
    // ends in "[MONITOR]" starts the next monitor at once.
    while (token != TOK_END) {
        token = token == KW_MONITOR ? ParseMonitorSection(errorLogPath, list, count) : NextToken();
    }
}

uint32_t ParseDifFile(const char* path, uint32_t* count, ShmPtr<MonitorNode>* list) {
    char errorLogPath[ERROR_LOG_PATH_SIZE];
    DeriveErrorLogPath(path, errorLogPath, sizeof errorLogPath);
    *count = 0;
    list->Clear();
    if (!LoadText(path)) return 0;
    ParseDifText(errorLogPath, count, list);
    ReleaseText();
    return 0;
}
