// The monitor names of the DIF files (model_names.h). The reader knows of
// DIF only what it takes to find the names: strings, comments, words, the
// "=" and the end marker, as docs/dif-format.md gives them.
#include "platform/ravqprof/model_names.h"

#include <cctype>
#include <cstdint>
#include <set>

#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"

namespace ravqprof {

namespace {

// A database file far larger than this is not one; it gives no models.
constexpr uint32_t DIF_FILE_LIMIT = 4u << 20;

enum class Kind { Word, String, Equals, Other, End };

struct Token {
    Kind kind = Kind::End;
    std::string text;  // a word upper-cased, a string as written
};

bool StartsWord(unsigned char c) { return std::isalpha(c) || c == '[' || c == '_'; }
bool InWord(unsigned char c) { return std::isalnum(c) || c == ']' || c == '_' || c == '.'; }

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    Token Next() {
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            // Byte 255 outside a string ends the text.
            if (c == 0xFF) break;
            if (c == '"') return String();
            if (c == '/' && Peek(1) == '/') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
                continue;
            }
            if (c == '/' && Peek(1) == '*') {
                // The opening star never closes the comment.
                const size_t close = text_.find("*/", at_ + 2);
                at_ = close == std::string_view::npos ? text_.size() : close + 2;
                continue;
            }
            if (StartsWord(c)) return Word(c == '[');
            ++at_;
            if (c == '=') return {Kind::Equals, {}};
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') continue;
            return {Kind::Other, {}};
        }
        at_ = text_.size();
        return {};
    }

private:
    char Peek(size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    Token String() {
        const size_t close = text_.find('"', at_ + 1);
        const size_t end = close == std::string_view::npos ? text_.size() : close;
        Token token{Kind::String, std::string(text_.substr(at_ + 1, end - at_ - 1))};
        at_ = close == std::string_view::npos ? text_.size() : close + 1;
        return token;
    }

    // A word begun with "[" may hold blanks: "[Monitor] x" on one line is
    // one word, and no section header.
    Token Word(bool bracketed) {
        Token token{Kind::Word, {}};
        token.text += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_++])));
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (!InWord(c) && !(bracketed && c == ' ')) break;
            token.text += static_cast<char>(std::toupper(c));
            ++at_;
        }
        return token;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// The whole file, or false when it cannot be found or read.
bool ReadDatabaseFile(const char* fileName, std::string* text) {
    char path[host::HOST_PATH_SIZE];
    if (host::SearchPath(host::SearchIn::EnvironmentVariable, "DPATH", fileName, path, sizeof path) != host::NO_ERROR &&
        host::SearchPath(host::SearchIn::CurrentDirectory, nullptr, fileName, path, sizeof path) != host::NO_ERROR) {
        return false;
    }
    host::FileHandle file;
    if (host::FileOpenWhenFree(path, host::OpenMode::ExistingReadDenyWrite, host::LOCK_WAIT_MS, file.Receive()) !=
        host::NO_ERROR) {
        return false;
    }
    text->clear();
    char buffer[8192];
    for (;;) {
        uint32_t got = 0;
        if (host::FileRead(file.get(), buffer, sizeof buffer, &got) != host::NO_ERROR) return false;
        if (got == 0) return true;
        text->append(buffer, got);
        if (text->size() > DIF_FILE_LIMIT) return false;
    }
}

}  // namespace

std::vector<std::string> MonitorNamesOfText(std::string_view text) {
    std::vector<std::string> names;
    Tokens tokens(text);
    bool inMonitor = false, named = false, hasMode = false;
    std::string name;
    auto finish = [&] {
        if (inMonitor && named && hasMode) names.push_back(name);
        inMonitor = named = hasMode = false;
    };
    for (Token token = tokens.Next(); token.kind != Kind::End; token = tokens.Next()) {
        if (token.kind != Kind::Word) continue;
        if (token.text == "[MONITOR]") {
            finish();
            inMonitor = true;
        } else if (!inMonitor) {
            continue;
        } else if (token.text == "OEMSTRING") {
            Token equals = tokens.Next();
            Token value = equals.kind == Kind::Equals ? tokens.Next() : Token{};
            if (value.kind == Kind::String) {
                // A name starts the monitor afresh: modes before it, or
                // before an earlier name, do not count.
                name = value.text;
                named = true;
                hasMode = false;
            }
        } else if (token.text == "[MODEINFO]") {
            hasMode = true;
        } else if (token.text.front() == '[' && token.text != "[COMMENT]") {
            finish();
        }
    }
    finish();
    return names;
}

std::string ModelId(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char HEX[] = "0123456789abcdef";
    std::string id = "M";
    for (int shift = 60; shift >= 0; shift -= 4) id += HEX[(hash >> shift) & 15];
    return id;
}

std::vector<MonitorModel> ReadMonitorModels() {
    std::vector<MonitorModel> models;
    std::set<std::string> seen;
    for (const char* fileName : {"monitor.dif", "private.dif"}) {
        std::string text;
        if (!ReadDatabaseFile(fileName, &text)) continue;
        for (std::string& name : MonitorNamesOfText(text)) {
            if (name.empty() || name.find_first_of("\r\n") != std::string::npos || name.find('\0') != std::string::npos)
                continue;
            if (!seen.insert(name).second) continue;
            models.push_back({ModelId(name), std::move(name)});
        }
    }
    return models;
}

}  // namespace ravqprof
