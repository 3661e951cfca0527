// The DIF lexer: loading the text, reading it one character at a time with
// line and column counting, and cutting it into tokens. The state is the
// machine-wide ReaderState; only the text itself is process memory.
#include "monitordb/lexer.h"

#include <cstring>

#include "core/host/host.h"
#include "core/shared_data.h"

namespace {

// The keyword table, searched in order; a keyword's code is its position.
struct Keyword {
    const char* text;
    uint32_t length;
};
constexpr Keyword KEYWORDS[TOK_KEYWORD_LIMIT] = {
    {"[DIFVERSION]", 12},        {"[ADAPTER]", 9},        {"[MONITOR]", 9},
    {"[CURRENTDESKTOPMODE]", 20}, {"OEMSTRING", 9},        {"XSIZE", 5},
    {"YSIZE", 5},                {"[COMMENT]", 9},        {"[MODEINFO]", 10},
    {"[ADAPTERMODEINFO]", 17},   {"MODEID", 6},           {"XRESOLUTION", 11},
    {"YRESOLUTION", 11},         {"VERTICALREFRESH", 15}, {"HORIZONTALREFRESH", 17},
    {"COLORS", 6},               {"BITSPERPIXEL", 12},    {"VPOLARITYPOSITIVE", 17},
    {"HPOLARITYPOSITIVE", 17},   {"SCREENTOP", 9},        {"SCREENBOTTOM", 12},
    {"SCREENLEFT", 10},          {"SCREENRIGHT", 11},
};

// TokenText holds 255 characters and a terminator. A longer identifier,
// number or string is cut at 255 characters; the rest of it is still read,
// so that the text after the token is lexed as it would be otherwise.
constexpr uint32_t TOKEN_TEXT_MAX = sizeof(ReaderState::TokenText) - 1;

// Text handed in by LoadTextFromMemory belongs to the caller: ReleaseText
// must not free it.
bool textIsBorrowed = false;

// One lexing run's view of the reader: the shared state and this process's
// text, looked up once per token instead of once per character.
struct Cursor {
    ReaderState& reader;
    const uint8_t* text;
    uint32_t length;

    // Every call counts a column, also the repeated reads of the end marker;
    // a line feed starts the next line at column 0.
    void Read(Case letterCase) {
        uint8_t c;
        if (reader.TextPosition >= length) {
            c = END_MARKER;
        } else {
            c = text[reader.TextPosition++];
            if (letterCase == Case::Upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        }
        reader.CurrentChar = c;
        ++reader.ColumnNumber;
        if (c == '\n') {
            ++reader.LineNumber;
            reader.ColumnNumber = 0;
        }
    }
};

Cursor OpenCursor() {
    ReaderState& reader = Shared().Reader;
    const uint8_t* text = Process().TextBuffer;
    // Without text in this process there is nothing to read, whatever the
    // shared length says (another process's text is not reachable here).
    return Cursor{reader, text, text ? reader.TextLength : 0};
}

bool IsUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHexLetter(uint8_t c) { return c >= 'A' && c <= 'F'; }

void FreeOwnedText() {
    ProcessState& process = Process();
    if (process.TextBuffer && !textIsBorrowed) (void)host::PrivateFree(process.TextBuffer);
    process.TextBuffer = nullptr;
    textIsBorrowed = false;
}

Token MatchKeyword(const char* text, uint32_t length) {
    for (uint32_t code = 0; code < TOK_KEYWORD_LIMIT; ++code) {
        if (KEYWORDS[code].length == length && std::memcmp(KEYWORDS[code].text, text, length) == 0)
            return static_cast<Token>(code);
    }
    return TOK_STRING;
}

Token LexIdentifier(Cursor& in) {
    ReaderState& r = in.reader;
    const bool bracketed = r.CurrentChar == '[';
    uint32_t length = 0;
    for (;;) {
        if (length < TOKEN_TEXT_MAX) r.TokenText[length++] = static_cast<char>(r.CurrentChar);
        in.Read(Case::Upper);
        const uint8_t c = r.CurrentChar;
        if (!(IsUpperLetter(c) || IsDigit(c) || c == ']' || c == '_' || c == '.' || (bracketed && c == ' '))) break;
    }
    r.TokenText[length] = '\0';
    return MatchKeyword(r.TokenText, length);
}

// Base 16 when the second character is "X" (the first is then not looked
// at), else base 10; "A" to "F" count 10 to 15 in both. 32-bit, wrapping.
int32_t NumberFromText(const char* text, uint32_t length) {
    uint32_t base = 10;
    uint32_t start = 0;
    if (length > 1 && text[1] == 'X') {
        base = 16;
        start = 2;
    }
    uint32_t value = 0;
    for (uint32_t i = start; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const uint32_t digit = IsDigit(c) ? c - '0' : c - 'A' + 10u;
        value = value * base + digit;
    }
    return static_cast<int32_t>(value);
}

Token LexNumber(Cursor& in) {
    ReaderState& r = in.reader;
    uint32_t length = 0;
    for (;;) {
        if (length < TOKEN_TEXT_MAX) r.TokenText[length++] = static_cast<char>(r.CurrentChar);
        in.Read(Case::Upper);
        const uint8_t c = r.CurrentChar;
        if (!(IsDigit(c) || IsHexLetter(c) || (c == 'X' && length == 1))) break;
    }
    r.TokenText[length] = '\0';
    r.NumberValue = NumberFromText(r.TokenText, length);
    return TOK_NUMBER;
}

// A string has no escape: every byte up to the next double quote belongs to
// it, line breaks included. One still open at the end of the text ends
// there and is delivered with what it holds; the end marker stays the
// lookahead, so a byte 255 inside the quotes ends the text as it does
// outside them.
Token LexString(Cursor& in) {
    ReaderState& r = in.reader;
    uint32_t length = 0;
    in.Read(Case::Keep);
    while (r.CurrentChar != '"' && r.CurrentChar != END_MARKER) {
        if (length < TOKEN_TEXT_MAX) r.TokenText[length++] = static_cast<char>(r.CurrentChar);
        in.Read(Case::Keep);
    }
    r.TokenText[length] = '\0';
    if (r.CurrentChar == '"') in.Read(Case::Upper);
    return TOK_STRING;
}

void SkipLineComment(Cursor& in) {
    ReaderState& r = in.reader;
    do in.Read(Case::Upper);
    while (r.CurrentChar != '\n' && r.CurrentChar != END_MARKER);
    if (r.CurrentChar == '\n') in.Read(Case::Upper);
}

// Called with the opening "*" as the lookahead. The character after it is
// read before the search for the closing pair starts, so the opening "*"
// can never be the closing one.
void SkipBlockComment(Cursor& in) {
    ReaderState& r = in.reader;
    in.Read(Case::Upper);
    for (;;) {
        while (r.CurrentChar != '*' && r.CurrentChar != END_MARKER) in.Read(Case::Upper);
        in.Read(Case::Upper);
        if (r.CurrentChar == '/' || r.CurrentChar == END_MARKER) {
            in.Read(Case::Upper);
            return;
        }
    }
}

Token PunctuationToken(uint8_t c) {
    switch (c) {
        case '(': return TOK_LPAREN;
        case ')': return TOK_RPAREN;
        case '=': return TOK_EQUALS;
        case '!': return TOK_BANG;
        case ';': return TOK_SEMICOLON;
        case '-': return TOK_MINUS;
        case '+': return TOK_PLUS;
        default: return TOK_KEYWORD_LIMIT;  // not punctuation
    }
}

}  // namespace

bool LoadText(const char* path) {
    ReaderState& reader = Shared().Reader;
    FreeOwnedText();  // a text left loaded by an earlier reading
    reader.TextLength = 0;

    bool ready = true;
    host::File file;
    if (host::FileOpen(path, host::OpenMode::ExistingReadDenyWrite, &file) == host::NO_ERROR) {
        uint32_t size = 0;
        if (host::FileSeek(file, host::SeekTo::End, &size) != host::NO_ERROR || size == 0) {
            (void)host::FileClose(&file);
            return false;
        }
        void* buffer = nullptr;
        uint32_t position = 0;
        uint32_t got = 0;
        if (host::PrivateAlloc(size, &buffer) != host::NO_ERROR) {
            ready = false;
        } else if (host::FileSeek(file, host::SeekTo::Start, &position) != host::NO_ERROR ||
                   host::FileRead(file, buffer, size, &got) != host::NO_ERROR || got != size) {
            // A failed or short read: the text is not what the file holds.
            (void)host::PrivateFree(buffer);
            ready = false;
        } else {
            Process().TextBuffer = static_cast<uint8_t*>(buffer);
            reader.TextLength = size;
        }
        (void)host::FileClose(&file);
    }
    reader.TextPosition = 0;
    reader.LineNumber = 1;
    reader.ColumnNumber = 0;
    return ready;
}

void LoadTextFromMemory(const uint8_t* text, uint32_t length) {
    ReaderState& reader = Shared().Reader;
    FreeOwnedText();
    Process().TextBuffer = const_cast<uint8_t*>(text);  // only ever read
    textIsBorrowed = true;
    reader.TextLength = text ? length : 0;
    reader.TextPosition = 0;
    reader.LineNumber = 1;
    reader.ColumnNumber = 0;
}

void ReadChar(Case letterCase) {
    Cursor in = OpenCursor();
    in.Read(letterCase);
}

Token NextToken() {
    Cursor in = OpenCursor();
    ReaderState& r = in.reader;
    for (;;) {
        const uint8_t c = r.CurrentChar;
        if (c == END_MARKER) return TOK_END;
        if (IsUpperLetter(c) || c == '[' || c == '_') return LexIdentifier(in);
        if (IsDigit(c)) return LexNumber(in);
        if (c == '"') return LexString(in);
        if (c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == ',') {
            in.Read(Case::Upper);
            continue;
        }
        if (const Token punctuation = PunctuationToken(c); punctuation != TOK_KEYWORD_LIMIT) {
            in.Read(Case::Upper);
            return punctuation;
        }
        if (c == '/') {
            in.Read(Case::Upper);
            if (r.CurrentChar == '/') {
                SkipLineComment(in);
                continue;
            }
            if (r.CurrentChar == '*') {
                SkipBlockComment(in);
                continue;
            }
            return TOK_SLASH;
        }
        // Any other character is skipped without a word.
        in.Read(Case::Upper);
    }
}

Token SkipToKeyword() {
    for (;;) {
        const Token token = NextToken();
        if (token <= TOK_KEYWORD_LIMIT || token == TOK_END) return token;
    }
}

void ReleaseText() {
    ReaderState& reader = Shared().Reader;
    FreeOwnedText();
    // Nothing is left to read: a stray ReadChar sees the end marker instead
    // of freed memory.
    reader.TextLength = 0;
    reader.TextPosition = 0;
}
