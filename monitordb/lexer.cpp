// The DIF lexer: loading the text, reading it one character at a time with
// line and column counting, and cutting it into tokens. The state is the
// machine-wide ReaderState; only the text itself is process memory. Runs of
// blanks, word characters, string bytes and comment bytes are taken sixteen
// at a time where the target has SSE2, and one at a time elsewhere and for
// the last bytes of a text; both give the same tokens and counts.
// KORALIND_SCALAR_LEXER (a CMake option) builds the byte-at-a-time path
// everywhere, so CI tests it on a target with SSE2.
#include "monitordb/lexer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(KORALIND_SCALAR_LEXER)
#include <emmintrin.h>
#define KORALIND_LEXER_SSE2 1
#else
#define KORALIND_LEXER_SSE2 0
#endif

#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/shared_data.h"

namespace {

// The keyword table, searched in order; a keyword's code is its position.
struct Keyword {
    char text[32];  // zero-padded, so that it can be compared in whole blocks
    uint32_t length;
};
constexpr Keyword KEYWORDS[TOK_KEYWORD_LIMIT] = {
    {"[DIFVERSION]", 12},
    {"[ADAPTER]", 9},
    {"[MONITOR]", 9},
    {"[CURRENTDESKTOPMODE]", 20},
    {"OEMSTRING", 9},
    {"XSIZE", 5},
    {"YSIZE", 5},
    {"[COMMENT]", 9},
    {"[MODEINFO]", 10},
    {"[ADAPTERMODEINFO]", 17},
    {"MODEID", 6},
    {"XRESOLUTION", 11},
    {"YRESOLUTION", 11},
    {"VERTICALREFRESH", 15},
    {"HORIZONTALREFRESH", 17},
    {"COLORS", 6},
    {"BITSPERPIXEL", 12},
    {"VPOLARITYPOSITIVE", 17},
    {"HPOLARITYPOSITIVE", 17},
    {"SCREENTOP", 9},
    {"SCREENBOTTOM", 12},
    {"SCREENLEFT", 10},
    {"SCREENRIGHT", 11},
};

// TokenText holds 255 characters and a terminator. A longer identifier,
// number or string is cut at 255 characters; the rest of it is still read,
// so that the text after the token is lexed as it would be otherwise.
constexpr uint32_t TOKEN_TEXT_SIZE = sizeof(ReaderState::TokenText);
constexpr uint32_t TOKEN_TEXT_MAX = TOKEN_TEXT_SIZE - 1;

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
// Characters that continue a word.
enum ContinueFlag : uint8_t { F_WORD = 1, F_BRACKETED_WORD = 2 };

struct CharTables {
    uint8_t upper[256];
    uint8_t charClass[256];
    uint8_t continues[256];   // of a raw byte, as it is once upper-cased
    uint8_t digitValue[256];  // 0 to 15 for "0" to "9" and "A" to "F" in either case
};
constexpr uint8_t NOT_A_DIGIT = 0xFF;

constexpr CharTables MakeTables() {
    CharTables t{};
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
        uint8_t cls = C_OTHER;
        uint8_t flags = 0;
        const bool upperLetter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (c == END_MARKER)
            cls = C_END;
        else if (upperLetter || c == '[' || c == '_')
            cls = C_WORD_START;
        else if (digit)
            cls = C_DIGIT;
        else if (c == '"')
            cls = C_QUOTE;
        else if (c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == ',')
            cls = C_SPACE;
        else if (c == '(' || c == ')' || c == '=' || c == '!' || c == ';' || c == '-' || c == '+')
            cls = C_PUNCTUATION;
        else if (c == '/')
            cls = C_SLASH;
        const int u = t.upper[c];
        const bool letter = u >= 'A' && u <= 'Z';
        if (letter || digit || c == ']' || c == '_' || c == '.') flags |= F_WORD | F_BRACKETED_WORD;
        if (c == ' ') flags |= F_BRACKETED_WORD;
        t.charClass[c] = cls;
        t.continues[c] = flags;
        t.digitValue[c] = digit                    ? static_cast<uint8_t>(c - '0')
                          : (u >= 'A' && u <= 'F') ? static_cast<uint8_t>(u - 'A' + 10)
                                                   : NOT_A_DIGIT;
    }
    return t;
}
constexpr CharTables TABLES = MakeTables();

#if KORALIND_LEXER_SSE2
// The number of bits set. A block holds one or two line feeds at most in
// practice; clearing the lowest bit until none is left beats std::popcount,
// which without a POPCNT target becomes a call into the compiler's runtime.
int32_t CountBits(uint32_t bits) {
    int32_t count = 0;
    for (; bits; bits &= bits - 1) ++count;
    return count;
}

// Sixteen bytes of text side by side, one per lane. Lane i is the byte at
// offset i, and bit i of a movemask result stands for it.
using Block = __m128i;

Block LoadBlock(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Block*>(at)); }
Block Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
// Bit i set when lane i of a comparison result is all ones.
uint32_t LaneBits(Block lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }
Block Equal(Block block, uint8_t c) { return _mm_cmpeq_epi8(block, Splat(c)); }
// Lanes from low to high, both included. SSE2 has only a signed byte
// compare, so the range is moved to start at -128 and one "less than" its
// shifted end tests both bounds at once.
Block InRange(Block block, uint8_t low, uint8_t high) {
    const Block shifted = _mm_add_epi8(block, Splat(static_cast<uint8_t>(0x80 - low)));
    return _mm_cmplt_epi8(shifted, Splat(static_cast<uint8_t>(0x80 + (high - low + 1))));
}
Block Either(Block a, Block b) { return _mm_or_si128(a, b); }
// "a" to "z" lose 32; every other byte stays as it is, as TABLES.upper has it.
Block UpperCased(Block block) { return _mm_sub_epi8(block, _mm_and_si128(InRange(block, 'a', 'z'), Splat(0x20))); }
#endif

// The sets of bytes that a run takes, each as a test of one raw byte and,
// with SSE2, of sixteen at once (bit i set when the byte in lane i is taken).
// Both tests describe the same set.
struct BlankBytes {
    static bool Takes(uint8_t c) { return TABLES.charClass[c] == C_SPACE; }
#if KORALIND_LEXER_SSE2
    static uint32_t Takes16(Block b) {
        // Tab (9) and carriage return (13) differ only in bit 2, and no
        // other byte clears to 9 without it: one compare takes both.
        const Block tabOrReturn = Equal(_mm_and_si128(b, Splat(0xFB)), '\t');
        return LaneBits(Either(Either(Equal(b, ' '), Equal(b, '\n')), Either(tabOrReturn, Equal(b, ','))));
    }
#endif
};

// A letter in either case, since the bytes are upper-cased as they are
// taken; a blank only in a bracketed word.
template <uint8_t flag>
struct WordBytes {
    static bool Takes(uint8_t c) { return (TABLES.continues[c] & flag) != 0; }
#if KORALIND_LEXER_SSE2
    static uint32_t Takes16(Block b) {
        // Setting bit 5 makes "A" to "Z" into "a" to "z" and moves no other
        // byte into that range.
        Block taken = Either(InRange(Either(b, Splat(0x20)), 'a', 'z'), InRange(b, '0', '9'));
        taken = Either(taken, Either(Either(Equal(b, ']'), Equal(b, '_')), Equal(b, '.')));
        if constexpr (flag == F_BRACKETED_WORD) taken = Either(taken, Equal(b, ' '));
        return LaneBits(taken);
    }
#endif
};
using PlainWordBytes = WordBytes<F_WORD>;
using BracketedWordBytes = WordBytes<F_BRACKETED_WORD>;

// Every byte but stop and the end marker's 255.
template <uint8_t stop>
struct BytesUpTo {
    static bool Takes(uint8_t c) { return c != stop && c != END_MARKER; }
#if KORALIND_LEXER_SSE2
    static uint32_t Takes16(Block b) { return ~LaneBits(Either(Equal(b, stop), Equal(b, END_MARKER))) & 0xFFFFu; }
#endif
};
// A string takes every byte up to its closing quote, 255 included: only
// outside a string is a byte 255 the end of the text.
struct StringBytes {
    static bool Takes(uint8_t c) { return c != '"'; }
#if KORALIND_LEXER_SSE2
    static uint32_t Takes16(Block b) { return ~LaneBits(Equal(b, '"')) & 0xFFFFu; }
#endif
};
using LineCommentBytes = BytesUpTo<'\n'>;
using BlockCommentBytes = BytesUpTo<'*'>;

// The text of the token being read, as it goes into TokenText: cut at 255
// characters, terminated by Finish.
struct TokenTextWriter {
    char* text;
    uint32_t length = 0;

    void Append(uint8_t c) {
        if (length < TOKEN_TEXT_MAX) text[length++] = static_cast<char>(c);
    }
#if KORALIND_LEXER_SSE2
    // Keeps the first count lanes of a block. While all sixteen fit, the
    // whole block is stored: the lanes past count are overwritten by the
    // next store or lie after the terminator, where nothing reads.
    void Append16(Block block, uint32_t count) {
        if (length + 16 <= TOKEN_TEXT_SIZE) {
            _mm_storeu_si128(reinterpret_cast<Block*>(text + length), block);
            length = std::min(length + count, TOKEN_TEXT_MAX);
            return;
        }
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<Block*>(lanes), block);
        for (uint32_t i = 0; i < count; ++i) Append(lanes[i]);
    }
#endif
    void Finish() { text[length] = '\0'; }
};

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
        Count(c);
    }
    uint8_t Class() const { return TABLES.charClass[current]; }
    // The byte after the lookahead, or the end marker.
    uint8_t Peek() const { return position < length ? text[position] : END_MARKER; }

    // Counts one character taken from the text without making it the
    // lookahead, exactly as Read would have counted it.
    void Count(uint8_t c) {
        const bool lineFeed = c == '\n';
        column = lineFeed ? 0 : column + 1;
        line += lineFeed;
    }

    // How a run's bytes reach TokenText: not at all, upper-cased, or as
    // they stand.
    enum class Copy : uint8_t { None, Upper, Raw };
    // Whether a run can hold line feeds. When it cannot, its columns are
    // counted all at once.
    enum class LineFeeds : uint8_t { Never, Possible };

    // Takes the bytes after the lookahead for as long as Bytes takes them,
    // counting them as Read would and copying them to out; the byte that
    // stops the run is not read. The caller then reads it as the new
    // lookahead. The same as reading the bytes one by one, without the
    // round trip through the lookahead for each.
    template <typename Bytes, LineFeeds lineFeeds, Copy copy = Copy::None>
    void TakeRun(TokenTextWriter* out = nullptr) {
#if KORALIND_LEXER_SSE2
        // Sixteen bytes at a time while sixteen are left: the run's length in
        // a block is the number of taken lanes before the first one that is
        // not, found with one count of trailing zeros instead of a branch
        // per byte.
        while (length - position >= 16) {
            const Block block = LoadBlock(text + position);
            const uint32_t taken = Bytes::Takes16(block);
            const auto count = static_cast<uint32_t>(std::countr_zero(~taken));  // 16 when all are taken
            if constexpr (copy == Copy::Upper) out->Append16(UpperCased(block), count);
            if constexpr (copy == Copy::Raw) out->Append16(block, count);
            if constexpr (lineFeeds == LineFeeds::Possible)
                CountBlock(block, count);
            else
                column += static_cast<int32_t>(count);
            position += count;
            if (count < 16) return;
        }
#endif
        while (position < length && Bytes::Takes(text[position])) {
            const uint8_t c = text[position++];
            if constexpr (copy == Copy::Upper) out->Append(TABLES.upper[c]);
            if constexpr (copy == Copy::Raw) out->Append(c);
            if constexpr (lineFeeds == LineFeeds::Possible)
                Count(c);
            else
                ++column;
        }
    }

#if KORALIND_LEXER_SSE2
    // Counts the first count bytes of a block as Read would: a line for
    // each line feed among them, and the column as the number of bytes
    // after the last line feed (or added on when there is none).
    void CountBlock(Block block, uint32_t count) {
        const uint32_t lineFeeds = LaneBits(Equal(block, '\n')) & ((1u << count) - 1);
        if (lineFeeds == 0) {
            column += static_cast<int32_t>(count);
            return;
        }
        line += CountBits(lineFeeds);
        // The last line feed is bit bit_width - 1; the bytes after it count.
        column = static_cast<int32_t>(count - std::bit_width(lineFeeds));
    }
#endif
};

void FreeOwnedText() {
    ProcessState& process = Process();
    if (process.TextBuffer && !textIsBorrowed) (void)host::PrivateFree(process.TextBuffer);
    process.TextBuffer = nullptr;
    textIsBorrowed = false;
}

// The keywords by a perfect hash of their length and first two characters
// (every keyword has at least five), so that a word is compared with one
// keyword at most. The constants were chosen so that no two keywords share
// a slot; MakeKeywordSlots refuses to compile if they ever do.
constexpr uint32_t KEYWORD_MIN_LENGTH = 5;
constexpr uint32_t KEYWORD_MAX_LENGTH = 20;  // and so within SameWord's 32
constexpr uint32_t KEYWORD_SLOTS = 64;
constexpr uint8_t NO_KEYWORD = 0xFF;

constexpr uint32_t KeywordSlot(const char* text, uint32_t length) {
    return (length * 5 + static_cast<uint8_t>(text[0]) + static_cast<uint8_t>(text[1])) % KEYWORD_SLOTS;
}

struct KeywordSlots {
    uint8_t code[KEYWORD_SLOTS];
};
constexpr KeywordSlots MakeKeywordSlots() {
    KeywordSlots slots{};
    for (uint8_t& code : slots.code) code = NO_KEYWORD;
    for (uint8_t code = 0; code < TOK_KEYWORD_LIMIT; ++code) {
        const uint32_t slot = KeywordSlot(KEYWORDS[code].text, KEYWORDS[code].length);
        if (slots.code[slot] != NO_KEYWORD) throw "two keywords share a slot";  // not a constant: a compile error
        slots.code[slot] = code;
    }
    return slots;
}
constexpr KeywordSlots KEYWORD_SLOTS_TABLE = MakeKeywordSlots();

#if !KORALIND_LEXER_SSE2
static_assert(std::endian::native == std::endian::little, "SameWord masks the low bytes as the first ones");

uint64_t LoadWord(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
#endif

// Compares the first length bytes (at most 32) of a keyword with a word.
// Both arrays are long enough for every load: a keyword is padded to 32
// bytes, and TokenText has 256.
bool SameWord(const char* keyword, const char* text, uint32_t length) {
#if KORALIND_LEXER_SSE2
    // Sixteen bytes per compare; the bytes past length, which in TokenText
    // may be left from an earlier token, are masked off.
    const auto block = [](const char* at) { return LoadBlock(reinterpret_cast<const uint8_t*>(at)); };
    uint32_t differ = ~LaneBits(_mm_cmpeq_epi8(block(keyword), block(text))) & 0xFFFFu;
    if (length > 16) differ |= (~LaneBits(_mm_cmpeq_epi8(block(keyword + 16), block(text + 16))) & 0xFFFFu) << 16;
    const uint32_t wanted = length < 32 ? (1u << length) - 1 : ~0u;
    return (differ & wanted) == 0;
#else
    for (uint32_t i = 0; i < length; i += 8) {
        uint64_t difference = LoadWord(keyword + i) ^ LoadWord(text + i);
        const uint32_t left = length - i;
        if (left < 8) difference &= (uint64_t{1} << (8 * left)) - 1;  // little-endian: the low bytes come first
        if (difference) return false;
    }
    return true;
#endif
}

// Keywords are distinct, so the one in the word's slot is the only one it
// can be.
inline Token MatchKeyword(const char* text, uint32_t length) {
    if (length < KEYWORD_MIN_LENGTH || length > KEYWORD_MAX_LENGTH) return TOK_STRING;
    const uint8_t code = KEYWORD_SLOTS_TABLE.code[KeywordSlot(text, length)];
    if (code == NO_KEYWORD || KEYWORDS[code].length != length) return TOK_STRING;
    return SameWord(KEYWORDS[code].text, text, length) ? static_cast<Token>(code) : TOK_STRING;
}

// The characters that continue a word are never line feeds, and are
// upper-cased as they are read.
[[gnu::always_inline]] inline Token LexIdentifier(Cursor& in) {
    TokenTextWriter out{in.reader.TokenText};
    out.Append(in.current);
    if (in.current == '[')
        in.TakeRun<BracketedWordBytes, Cursor::LineFeeds::Never, Cursor::Copy::Upper>(&out);
    else
        in.TakeRun<PlainWordBytes, Cursor::LineFeeds::Never, Cursor::Copy::Upper>(&out);
    in.Read(Case::Upper);
    out.Finish();
    return MatchKeyword(out.text, out.length);
}

// An "X" continues a number only as its second character; from the third
// on, only digits and "A" to "F" do, whatever the second was. Base 16 when
// the second character is "X" (the first is then not looked at), else base
// 10; "A" to "F" count 10 to 15 in both; 32-bit, wrapping. Numbers are a few
// digits long, so they are read a byte at a time, and the value is worked
// out as the digits are stored instead of in a second pass over the text.
[[gnu::always_inline]] inline Token LexNumber(Cursor& in) {
    TokenTextWriter out{in.reader.TokenText};
    out.Append(in.current);
    uint32_t base = 10;
    uint32_t value = in.current - uint32_t{'0'};
    if ((in.Peek() | 0x20) == 'x') {
        in.Read(Case::Upper);
        out.Append(in.current);
        base = 16;
        value = 0;
    }
    for (; in.position < in.length; ++in.position) {
        const uint8_t c = in.text[in.position];
        const uint8_t digit = TABLES.digitValue[c];
        if (digit == NOT_A_DIGIT) break;
        ++in.column;
        // The value is that of the stored text: digits past the 255 that
        // TokenText keeps are read but not counted.
        if (out.length < TOKEN_TEXT_MAX) value = value * base + digit;
        out.Append(TABLES.upper[c]);
    }
    in.Read(Case::Upper);
    out.Finish();
    in.reader.NumberValue = static_cast<int32_t>(value);
    return TOK_NUMBER;
}

// A string has no escape: every byte up to the next double quote belongs to
// it, line breaks and byte 255 included, read as it stands. One still open at
// the end of the text ends there and is delivered with what it holds; the
// end marker is then the lookahead.
[[gnu::always_inline]] inline Token LexString(Cursor& in) {
    TokenTextWriter out{in.reader.TokenText};
    in.TakeRun<StringBytes, Cursor::LineFeeds::Possible, Cursor::Copy::Raw>(&out);
    in.Read(Case::Keep);
    out.Finish();
    if (in.current == '"') in.Read(Case::Upper);
    return TOK_STRING;
}

// Called with the second "/" as the lookahead: up to the line feed or the
// end marker, and the line feed too.
[[gnu::always_inline]] inline void SkipLineComment(Cursor& in) {
    in.TakeRun<LineCommentBytes, Cursor::LineFeeds::Never>();
    in.Read(Case::Upper);
    if (in.current == '\n') in.Read(Case::Upper);
}

// Called with the opening "*" as the lookahead. The character after it is
// read before the search for the closing pair starts, so the opening "*"
// can never be the closing one.
[[gnu::always_inline]] inline void SkipBlockComment(Cursor& in) {
    in.Read(Case::Upper);
    for (;;) {
        if (in.current != '*' && in.current != END_MARKER) {
            in.TakeRun<BlockCommentBytes, Cursor::LineFeeds::Possible>();
            in.Read(Case::Upper);
        }
        in.Read(Case::Upper);
        if (in.current == '/' || in.current == END_MARKER) {
            in.Read(Case::Upper);
            return;
        }
    }
}

Token PunctuationToken(uint8_t c) {
    switch (c) {
        case '(':
            return TOK_LPAREN;
        case ')':
            return TOK_RPAREN;
        case '=':
            return TOK_EQUALS;
        case '!':
            return TOK_BANG;
        case ';':
            return TOK_SEMICOLON;
        case '-':
            return TOK_MINUS;
        default:
            return TOK_PLUS;
    }
}

// One token from the cursor: the body of NextToken, shared with
// SkipToKeyword so that a run of skipped tokens is read with one cursor.
// It and the lexers of the common tokens are inlined into both, so that the
// cursor's fields stay in registers; through a reference to a cursor in
// memory, every character would load and store them.
[[gnu::always_inline]] inline Token LexToken(Cursor& in) {
    for (;;) {
        // Blanks and line breaks come before almost every token; words and
        // numbers are most of the rest. Tested in that order, with plain
        // branches, before the rarer classes.
        uint8_t charClass = in.Class();
        if (charClass == C_SPACE) {
            // Many blank runs are one blank, before "=" or a value: a table
            // look-up of the next byte settles those without a vector scan.
            if (BlankBytes::Takes(in.Peek())) in.TakeRun<BlankBytes, Cursor::LineFeeds::Possible>();
            in.Read(Case::Upper);
            charClass = in.Class();
        }
        if (charClass == C_WORD_START) return LexIdentifier(in);
        if (charClass == C_DIGIT) return LexNumber(in);
        switch (charClass) {
            case C_END:
                return TOK_END;  // without reading further
            case C_QUOTE:
                return LexString(in);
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
            case C_SPACE:
                break;  // only after a comment
            default:
                in.Read(Case::Upper);  // a character no rule takes is skipped without a word
                break;
        }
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
    host::FileHandle file;
    // A writer of this file killed under ConfigMutex (an append to
    // "private.dif", say) may still hold its lock for a moment: wait for it
    // rather than take a file that exists for an empty one.
    if (host::FileOpenWhenFree(path, host::OpenMode::ExistingReadDenyWrite, host::LOCK_WAIT_MS, file.Receive()) ==
        host::NO_ERROR) {
        uint32_t size = 0;
        if (host::FileSeek(file.get(), host::SeekTo::End, &size) != host::NO_ERROR || size == 0) return false;
        host::PrivateBuffer buffer;
        uint32_t position = 0;
        uint32_t got = 0;
        if (buffer.Allocate(size) != host::NO_ERROR) {
            ready = false;
        } else if (host::FileSeek(file.get(), host::SeekTo::Start, &position) != host::NO_ERROR ||
                   host::FileRead(file.get(), buffer.get(), size, &got) != host::NO_ERROR || got != size) {
            // A failed or short read: the text is not what the file holds.
            ready = false;
        } else {
            Process().TextBuffer = static_cast<uint8_t*>(buffer.release());
            reader.TextLength = size;
        }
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

ReaderState& LexerState() { return CurrentReader(); }

Token NextToken() {
    Cursor in(CurrentReader());
    return LexToken(in);
}

// The tokens in between are lexed exactly as NextToken would, TokenText and
// NumberValue included, but the counters stay in registers from one to the
// next instead of going through the shared state.
Token SkipToKeyword() {
    Cursor in(CurrentReader());
    for (;;) {
        const Token token = LexToken(in);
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
