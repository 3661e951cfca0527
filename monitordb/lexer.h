// The DIF lexer: loads a whole file and turns it into tokens, counting lines
// and columns. Its state is the machine-wide ReaderState of the data area, so
// only one file can be lexed at a time; callers hold ConfigMutex from
// LoadText until they release the text.
#pragma once

#include <cstdint>

struct ReaderState;

// Token codes. 0 to 22 are the keywords, in keyword-table order.
enum Token : uint8_t {
    KW_DIFVERSION = 0,
    KW_ADAPTER = 1,
    KW_MONITOR = 2,
    KW_CURRENTDESKTOPMODE = 3,
    KW_OEMSTRING = 4,
    KW_XSIZE = 5,
    KW_YSIZE = 6,
    KW_COMMENT = 7,
    KW_MODEINFO = 8,
    KW_ADAPTERMODEINFO = 9,
    KW_MODEID = 10,
    KW_XRESOLUTION = 11,
    KW_YRESOLUTION = 12,
    KW_VERTICALREFRESH = 13,
    KW_HORIZONTALREFRESH = 14,
    KW_COLORS = 15,
    KW_BITSPERPIXEL = 16,
    KW_VPOLARITYPOSITIVE = 17,
    KW_HPOLARITYPOSITIVE = 18,
    KW_SCREENTOP = 19,
    KW_SCREENBOTTOM = 20,
    KW_SCREENLEFT = 21,
    KW_SCREENRIGHT = 22,
    TOK_KEYWORD_LIMIT = 23,  // never produced; SkipToKeyword's boundary
    TOK_NUMBER = 24,
    TOK_STRING = 25,
    TOK_LPAREN = 26,
    TOK_RPAREN = 27,
    TOK_EQUALS = 28,
    TOK_BANG = 29,
    TOK_SEMICOLON = 30,
    TOK_MINUS = 31,
    TOK_PLUS = 32,
    TOK_SLASH = 33,
    TOK_END = 35,
};

inline constexpr uint8_t END_MARKER = 255;

enum class Case : uint8_t { Keep, Upper };

// True when the reader is ready (text loaded, or the file cannot be opened
// and the text is empty); false when the file is empty or cannot be read.
bool LoadText(const char* path);
// Loads text from memory instead of a file (the fuzz target and checks);
// the text is not copied and must outlive the reading.
void LoadTextFromMemory(const uint8_t* text, uint32_t length);
void ReadChar(Case letterCase);
Token NextToken();
Token SkipToKeyword();
// Releases the text this process loaded, if any.
void ReleaseText();
// The reader state (the data area's ReaderState) of the reading in
// progress, for TokenText, NumberValue and the line and column; looked up
// once per load instead of once per call.
ReaderState& LexerState();
