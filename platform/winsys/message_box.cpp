// Message boxes: a screen shows them and the person answers; without one the
// answer provider answers, else the machine's answers (KORALIND_ANSWERS, a
// comma list taken in order), else the cautious default. Every box is kept
// in the process's records and, when KORALIND_WINSYS_RECORD names a file,
// appended to it as one line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/host/file_handle.h"
#include "platform/winsys/state.h"

namespace winsys {

namespace {

// The n-th answer of KORALIND_ANSWERS; false when there is none or it is not a number.
bool MachineAnswer(const std::string& text, uint32_t index, uint32_t* answer) {
    if (text.empty()) return false;
    size_t start = 0;
    for (uint32_t at = 0; at < index; ++at) {
        start = text.find(',', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const std::string item = text.substr(start, text.find(',', start) - start);
    if (item.empty() || item.size() > 9) return false;
    uint32_t value = 0;
    for (char c : item) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    *answer = value;
    return true;
}

uint32_t CautiousAnswer(uint32_t style) { return (style & KRLD_MB_YES_NO) != 0 ? KRLD_ANSWER_NO : KRLD_ANSWER_OK; }

}  // namespace

std::string EscapeRecordText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\\') {
            escaped += "\\\\";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// One write of the whole line to a file opened for appending, so lines of
// several threads or processes never mix.
void AppendRecordLine(const std::string& line) {
    const char* path = std::getenv("KORALIND_WINSYS_RECORD");
    if (path == nullptr || *path == '\0') return;
    host::FileHandle file(host::File{::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)});
    if (!file.IsOpen()) return;
    const std::string bytes = line + "\n";
    while (::write(file.get().descriptor, bytes.data(), bytes.size()) < 0 && errno == EINTR) {
    }
}

namespace {
constexpr const char* DEFAULT_TITLE = "Message";
}  // namespace

uint32_t MessageBox(KrldWindow parent, KrldWindow owner, const char* text, const char* title, uint16_t id,
                    uint32_t style) {
    (void)parent;
    (void)owner;
    (void)id;
    // A box without a title of its own shows the window system's.
    if (title == nullptr) title = DEFAULT_TITLE;
    KrldMessageBoxRecord box{};
    (void)CopyText(text == nullptr ? "" : text, box.text, sizeof box.text);
    (void)CopyText(title, box.title, sizeof box.title);
    box.style = style;
    State& state = Global();
    bool hasScreen = false;
    KrldScreen screen{};
    KrldAnswerProvider provider = nullptr;
    void* context = nullptr;
    uint32_t answerIndex = 0;
    std::string answers;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        hasScreen = state.hasScreen && state.screen.ShowMessageBox != nullptr;
        screen = state.screen;
        provider = state.answerProvider;
        context = state.answerContext;
        if (!hasScreen && provider == nullptr) {
            // A machine given new answers starts at their first.
            const char* list = std::getenv("KORALIND_ANSWERS");
            answers = list == nullptr ? "" : list;
            if (answers != state.answersSeen) {
                state.answersSeen = answers;
                state.answersTaken = 0;
            }
            answerIndex = state.answersTaken++;
        }
    }
    uint32_t answer = 0;
    if (hasScreen) {
        answer = screen.ShowMessageBox(screen.context, &box);
    } else if (provider != nullptr) {
        answer = provider(context, &box);
    } else if (!MachineAnswer(answers, answerIndex, &answer)) {
        answer = CautiousAnswer(style);
    }
    box.answer = answer;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.messageBoxes.push_back(box);
    }
    AppendRecordLine("message-box\t" + std::to_string(style) + "\t" + std::to_string(answer) + "\t" +
                     EscapeRecordText(title) + "\t" + EscapeRecordText(text == nullptr ? "" : text));
    return answer;
}

void SetScreen(const KrldScreen* screen) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    state.hasScreen = screen != nullptr;
    state.screen = screen != nullptr ? *screen : KrldScreen{};
}

void SetAnswerProvider(KrldAnswerProvider provider, void* context) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    state.answerProvider = provider;
    state.answerContext = context;
}

uint32_t QueryMessageBoxCount() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<uint32_t>(state.messageBoxes.size());
}

int QueryMessageBoxRecord(uint32_t index, KrldMessageBoxRecord* record) {
    if (record == nullptr) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (index >= state.messageBoxes.size()) return 0;
    *record = state.messageBoxes[index];
    return 1;
}

}  // namespace winsys
