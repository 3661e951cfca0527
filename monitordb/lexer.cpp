// The DIF lexer: loading the text, reading it one character at a time with
// line and column counting, and cutting it into tokens. The state is the
// machine-wide ReaderState; only the text itself is process memory.
#include "monitordb/lexer.h"

#include <bit>
#include <cstring>

#include "core/host/host.h"
#include "core/shared_data.h"

namespace {

// The keyword table, searched in order; a keyword's code is its position.
struct Keyword {
    char text[24];  // zero-padded, so that it can be compared eight bytes at a time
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

// The reader state in this process's mapping of the data area, looked up
// once when a text is loaded rather than on every token: the mapping stays
// in place for as long as the process is attached, and a reading runs from
// its load to its release. Null when no text is loaded.
ReaderState* activeReader = nullptr;
// The loaded text, as Process().TextBuffer holds it, for the same reason.
const uint8_t* activeText = nullptr;

ReaderState& CurrentReader() { return activeReader ? *activeReader : Shared().Reader; }
const uint8_t* CurrentText() { return activeReader ? activeText : Process().TextBuffer; }

// Character classes of the lookahead, which outside strings is always read
// upper-cased. One table look-up replaces a chain of comparisons on every
// character.
enum CharClass : uint8_t { C_OTHER, C_END, C_WORD_START, C_DIGIT, C_QUOTE, C_SPACE, C_PUNCTUATION, C_SLASH };
// Characters that continue a word or a number.
enum ContinueFlag : uint8_t { F_WORD = 1, F_BRACKETED_WORD = 2, F_NUMBER = 4 };

struct CharTables {
    uint8_t upper[256];
    uint8_t charClass[256];
    uint8_t continues[256];  // of a raw byte, as it is once upper-cased
};

constexpr CharTables MakeTables() {
    CharTables t{};
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
        uint8_t cls = C_OTHER;
        uint8_t flags = 0;
        const bool upperLetter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (c == END_MARKER) cls = C_END;
        else if (upperLetter || c == '[' || c == '_') cls = C_WORD_START;
        else if (digit) cls = C_DIGIT;
        else if (c == '"') cls = C_QUOTE;
        else if (c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == ',') cls = C_SPACE;
        else if (c == '(' || c == ')' || c == '=' || c == '!' || c == ';' || c == '-' || c == '+') cls = C_PUNCTUATION;
        else if (c == '/') cls = C_SLASH;
        const int u = t.upper[c];
        const bool letter = u >= 'A' && u <= 'Z';
        if (letter || digit || c == ']' || c == '_' || c == '.') flags |= F_WORD | F_BRACKETED_WORD;
        if (c == ' ') flags |= F_BRACKETED_WORD;
        if (digit || (u >= 'A' && u <= 'F')) flags |= F_NUMBER;
        t.charClass[c] = cls;
        t.continues[c] = flags;
    }
    return t;
}
constexpr CharTables TABLES = MakeTables();

// One lexing run's view of the reader. The counters and the lookahead are
// worked on in locals, which stay in registers, and written back to the
// shared state once the run ends: nothing else reads them in between.
struct Cursor {
    ReaderState& reader;
    const uint8_t* text;
    uint32_t length;
    uint32_t position;
    int32_t line;
    int32_t column;
    uint8_t current;

    explicit Cursor(ReaderState& state)
        : reader(state),
          text(CurrentText()),
          // Without text in this process there is nothing to read, whatever
          // the shared length says (another process's text is not reachable).
          length(text ? state.TextLength : 0),
          position(state.TextPosition),
          line(state.LineNumber),
          column(state.ColumnNumber),
          current(state.CurrentChar) {}
    ~Cursor() {
        reader.TextPosition = position;
        reader.LineNumber = line;
        reader.ColumnNumber = column;
        reader.CurrentChar = current;
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Every call counts a column, also the repeated reads of the end marker;
    // a line feed starts the next line at column 0.
    void Read(Case letterCase) {
        uint8_t c = END_MARKER;
        if (position < length) {
            c = text[position++];
            if (letterCase == Case::Upper) c = TABLES.upper[c];
        }
        current = c;
        const bool lineFeed = c == '\n';
        column = lineFeed ? 0 : column + 1;
        line += lineFeed;
    }
    uint8_t Class() const { return TABLES.charClass[current]; }

    // Counts one character taken from the text without making it the
    // lookahead, exactly as Read would have counted it.
    void Count(uint8_t c) {
        const bool lineFeed = c == '\n';
        column = lineFeed ? 0 : column + 1;
        line += lineFeed;
    }
    // Takes the characters after the lookahead for as long as keep(c)
    // holds for the raw byte c, handing each to take(c), and then reads the
    // one that stopped it as the new lookahead. The same as reading them one
    // by one, without the round trip through the lookahead for each. When
    // keep never holds for a line feed, the columns are counted at once.
    enum class LineFeeds : uint8_t { Never, Possible };
    template <LineFeeds lineFeeds, typename Keep, typename Take>
    void ReadWhile(Keep keep, Take take, Case letterCase) {
        const uint32_t start = position;
        uint32_t at = position;
        while (at < length && keep(text[at])) {
            if constexpr (lineFeeds == LineFeeds::Possible) Count(text[at]);
            take(text[at]);
            ++at;
        }
        if constexpr (lineFeeds == LineFeeds::Never) column += static_cast<int32_t>(at - start);
        position = at;
        Read(letterCase);
    }
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

void FreeOwnedText() {
    ProcessState& process = Process();
    if (process.TextBuffer && !textIsBorrowed) (void)host::PrivateFree(process.TextBuffer);
    process.TextBuffer = nullptr;
    textIsBorrowed = false;
}

// The keywords grouped by length, so that a word is compared only with the
// few keywords as long as it; the words are short and compared in place.
constexpr uint32_t KEYWORD_MAX_LENGTH = 20;
struct LengthBucket {
    uint8_t count;
    uint8_t codes[TOK_KEYWORD_LIMIT];
};
struct KeywordIndex {
    LengthBucket byLength[KEYWORD_MAX_LENGTH + 1];
};
constexpr KeywordIndex MakeKeywordIndex() {
    KeywordIndex index{};
    for (uint8_t code = 0; code < TOK_KEYWORD_LIMIT; ++code) {
        LengthBucket& bucket = index.byLength[KEYWORDS[code].length];
        bucket.codes[bucket.count++] = code;
    }
    return index;
}
constexpr KeywordIndex KEYWORD_INDEX = MakeKeywordIndex();

static_assert(std::endian::native == std::endian::little, "SameWord masks the low bytes as the first ones");

uint64_t LoadWord(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Compares the first length bytes of a keyword with a word, eight bytes at a
// time. Both arrays are long enough for every load: a keyword is padded to
// 24 bytes, and TokenText has 256.
bool SameWord(const char* keyword, const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
        uint64_t difference = LoadWord(keyword + i) ^ LoadWord(text + i);
        const uint32_t left = length - i;
        if (left < 8) difference &= (uint64_t{1} << (8 * left)) - 1;  // little-endian: the low bytes come first
        if (difference) return false;
    }
    return true;
}

// Keywords are distinct, so the first match is the only one.
Token MatchKeyword(const char* text, uint32_t length) {
    if (length > KEYWORD_MAX_LENGTH) return TOK_STRING;
    const LengthBucket& bucket = KEYWORD_INDEX.byLength[length];
    for (uint32_t i = 0; i < bucket.count; ++i) {
        const uint8_t code = bucket.codes[i];
        if (SameWord(KEYWORDS[code].text, text, length)) return static_cast<Token>(code);
    }
    return TOK_STRING;
}

// The characters that continue a word are never line feeds, and are
// upper-cased as they are read.
Token LexIdentifier(Cursor& in) {
    char* out = in.reader.TokenText;
    const uint8_t continues = in.current == '[' ? F_BRACKETED_WORD : F_WORD;
    out[0] = static_cast<char>(in.current);
    uint32_t length = 1;
    in.ReadWhile<Cursor::LineFeeds::Never>([continues](uint8_t c) { return (TABLES.continues[c] & continues) != 0; },
                 [&](uint8_t c) {
                     if (length < TOKEN_TEXT_MAX) out[length++] = static_cast<char>(TABLES.upper[c]);
                 },
                 Case::Upper);
    out[length] = '\0';
    return MatchKeyword(out, length);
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

// An "X" continues a number only as its second character.
Token LexNumber(Cursor& in) {
    char* out = in.reader.TokenText;
    out[0] = static_cast<char>(in.current);
    uint32_t length = 1;
    uint32_t taken = 1;  // as length, but not capped
    in.ReadWhile<Cursor::LineFeeds::Never>(
        [&taken](uint8_t c) { return (TABLES.continues[c] & F_NUMBER) != 0 || ((c | 0x20) == 'x' && taken == 1); },
        [&](uint8_t c) {
            ++taken;
            if (length < TOKEN_TEXT_MAX) out[length++] = static_cast<char>(TABLES.upper[c]);
        },
        Case::Upper);
    out[length] = '\0';
    in.reader.NumberValue = NumberFromText(out, length);
    return TOK_NUMBER;
}

// A string has no escape: every byte up to the next double quote belongs to
// it, line breaks included, read as it stands. One still open at the end of
// the text ends there and is delivered with what it holds; the end marker
// stays the lookahead, so a byte 255 inside the quotes ends the text as it
// does outside them.
Token LexString(Cursor& in) {
    char* out = in.reader.TokenText;
    uint32_t length = 0;
    in.ReadWhile<Cursor::LineFeeds::Possible>([](uint8_t c) { return c != '"' && c != END_MARKER; },
                 [&](uint8_t c) {
                     if (length < TOKEN_TEXT_MAX) out[length++] = static_cast<char>(c);
                 },
                 Case::Keep);
    out[length] = '\0';
    if (in.current == '"') in.Read(Case::Upper);
    return TOK_STRING;
}

void Ignore(uint8_t) {}

// Called with the second "/" as the lookahead: up to the line feed or the
// end marker, and the line feed too.
void SkipLineComment(Cursor& in) {
    in.ReadWhile<Cursor::LineFeeds::Never>([](uint8_t c) { return c != '\n' && c != END_MARKER; }, Ignore,
                                           Case::Upper);
    if (in.current == '\n') in.Read(Case::Upper);
}

// Called with the opening "*" as the lookahead. The character after it is
// read before the search for the closing pair starts, so the opening "*"
// can never be the closing one.
void SkipBlockComment(Cursor& in) {
    in.Read(Case::Upper);
    for (;;) {
        if (in.current != '*' && in.current != END_MARKER)
            in.ReadWhile<Cursor::LineFeeds::Possible>([](uint8_t c) { return c != '*' && c != END_MARKER; },
                                                      Ignore, Case::Upper);
        in.Read(Case::Upper);
        if (in.current == '/' || in.current == END_MARKER) {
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
        default: return TOK_PLUS;
    }
}

}  // namespace

bool LoadText(const char* path) {
    ReaderState& reader = Shared().Reader;
    FreeOwnedText();  // a text left loaded by an earlier reading
    reader.TextLength = 0;
    activeReader = nullptr;
    activeText = nullptr;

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
    if (ready) {
        activeReader = &reader;
        activeText = Process().TextBuffer;
    }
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
    activeReader = &reader;
    activeText = text;
}

void ReadChar(Case letterCase) {
    Cursor in(CurrentReader());
    in.Read(letterCase);
}

Token NextToken() {
    Cursor in(CurrentReader());
    for (;;) {
        // Blanks and line breaks come before almost every token; words and
        // numbers are most of the rest. Tested in that order, with plain
        // branches, before the rarer classes.
        uint8_t charClass = in.Class();
        if (charClass == C_SPACE) {
            in.ReadWhile<Cursor::LineFeeds::Possible>([](uint8_t c) { return TABLES.charClass[c] == C_SPACE; },
                                                      Ignore, Case::Upper);
            charClass = in.Class();
        }
        if (charClass == C_WORD_START) return LexIdentifier(in);
        if (charClass == C_DIGIT) return LexNumber(in);
        switch (charClass) {
            case C_END: return TOK_END;  // without reading further
            case C_QUOTE: return LexString(in);
            case C_PUNCTUATION: {
                const Token punctuation = PunctuationToken(in.current);
                in.Read(Case::Upper);
                return punctuation;
            }
            case C_SLASH:
                in.Read(Case::Upper);
                if (in.current == '/') {
                    SkipLineComment(in);
                } else if (in.current == '*') {
                    SkipBlockComment(in);
                } else {
                    return TOK_SLASH;  // the character after it stays the lookahead
                }
                break;
            case C_SPACE: break;  // only after a comment
            default:
                in.Read(Case::Upper);  // a character no rule takes is skipped without a word
                break;
        }
    }
}

ReaderState& LexerState() { return CurrentReader(); }

Token SkipToKeyword() {
    for (;;) {
        const Token token = NextToken();
        if (token <= TOK_KEYWORD_LIMIT || token == TOK_END) return token;
    }
}

void ReleaseText() {
    ReaderState& reader = Shared().Reader;
    FreeOwnedText();
    activeReader = nullptr;
    activeText = nullptr;
    // Nothing is left to read: a stray ReadChar sees the end marker instead
    // of freed memory.
    reader.TextLength = 0;
    reader.TextPosition = 0;
}
