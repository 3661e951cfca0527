// A plain, one-character-at-a-time DIF lexer over a byte string, written as
// directly from the token rules as possible. The fuzz target runs it beside
// the library's lexer, which scans runs of characters at once, and checks
// that both give the same tokens, texts, values, lines and columns.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "monitordb/lexer.h"

// Splits the text into tokens by one character of lookahead: Read moves the next byte into
// current, and Next decides from current what token begins there. When Next returns, current
// already holds the character after the token, so line and column describe that character and not
// the token's start. Words, numbers and strings leave their text in tokenText, and numbers also
// set numberValue; other tokens leave both as they were. The text is not copied, so it must
// outlive the lexer.
class ReferenceLexer {
public:
    ReferenceLexer(const uint8_t* text, uint32_t length) : text_(text), length_(length) {}

    // Past the end this keeps giving 255 and still advances column, so even there the number of
    // calls shows in the position.
    void Read(bool upper) {
        uint8_t c = 255;
        atEnd_ = position_ >= length_;
        if (!atEnd_) {
            c = text_[position_++];
            if (upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        }
        current = c;
        ++column;
        // With a line feed current, line already counts the next line, whose first character then
        // gets column 1.
        if (c == '\n') {
            ++line;
            column = 0;
        }
    }

    Token Next() {
        for (;;) {
            const uint8_t c = current;
            // Nothing is consumed here, so further calls return TOK_END again; a 255 byte outside
            // strings and comments ends the tokens too.
            if (c == 255) return TOK_END;
            if ((c >= 'A' && c <= 'Z') || c == '[' || c == '_') {
                const bool bracketed = c == '[';
                tokenText.clear();
                for (;;) {
                    Append(current);
                    Read(true);
                    const uint8_t n = current;
                    // A ']' does not end the word: "[MONITOR]X" is one word and matches no
                    // keyword.
                    if (!((n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == ']' || n == '_' || n == '.' ||
                          (bracketed && n == ' ')))
                        break;
                }
                for (uint32_t code = 0; code < TOK_KEYWORD_LIMIT; ++code)
                    if (tokenText == KEYWORDS[code]) return static_cast<Token>(code);
                return TOK_STRING;
            }
            if (c >= '0' && c <= '9') {
                tokenText.clear();
                uint32_t stored = 0;
                for (;;) {
                    Append(current);
                    ++stored;
                    Read(true);
                    const uint8_t n = current;
                    // A to F continue a number even without an X, which is taken only as the
                    // second character.
                    if (!((n >= '0' && n <= '9') || (n >= 'A' && n <= 'F') || (n == 'X' && stored == 1))) break;
                }
                uint32_t base = 10, start = 0, value = 0;
                // "0X1F" gives 1 * 16 + 15 = 31, while "1F" stays in base 10 and gives 1 * 10 + 15
                // = 25.
                if (tokenText.size() > 1 && tokenText[1] == 'X') base = 16, start = 2;
                for (size_t i = start; i < tokenText.size(); ++i) {
                    const char d = tokenText[i];
                    value = value * base + static_cast<uint32_t>(d >= '0' && d <= '9' ? d - '0' : d - 'A' + 10);
                }
                // The sum wraps modulo 2^32, so 4294967295 becomes -1.
                numberValue = static_cast<int32_t>(value);
                return TOK_NUMBER;
            }
            if (c == '"') {
                tokenText.clear();
                // Read without upper-casing, so the string keeps its case; the Read after the
                // closing quote folds again, as words and keywords need.
                Read(false);
                // Every byte up to the quote is the string's, 255 included;
                // only the real end of the text ends it early.
                while (current != '"' && !atEnd_) {
                    Append(current);
                    Read(false);
                }
                if (current == '"') Read(true);
                return TOK_STRING;
            }
            if (c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == ',') {
                Read(true);
                continue;
            }
            const char* punctuation = std::strchr("()=!;-+", c);
            // strchr also finds the terminating zero, so a zero byte has to be excluded first.
            if (c != 0 && punctuation) {
                Read(true);
                // Needs the punctuation tokens numbered in the order of this string: '=' is at
                // offset 2, giving TOK_LPAREN + 2.
                return static_cast<Token>(TOK_LPAREN + (punctuation - "()=!;-+"));
            }
            if (c == '/') {
                Read(true);
                if (current == '/') {
                    do Read(true);
                    while (current != '\n' && current != 255);
                    if (current == '\n') Read(true);
                    continue;
                }
                if (current == '*') {
                    Read(true);
                    for (;;) {
                        while (current != '*' && current != 255) Read(true);
                        Read(true);
                        if (current == '/' || current == 255) {
                            Read(true);
                            break;
                        }
                    }
                    continue;
                }
                return TOK_SLASH;
            }
            // Skips any other character, and also the initial 0 in current, which is how the first
            // call gets to the first byte.
            Read(true);
        }
    }

    uint8_t current = 0;
    int32_t line = 1;
    int32_t column = 0;
    std::string tokenText;  // cut at 255 as the library's is
    int32_t numberValue = 0;

private:
    void Append(uint8_t c) {
        if (tokenText.size() < 255) tokenText.push_back(static_cast<char>(c));
    }
    // The index is the token's code, so the order must be that of the keyword values in Token.
    static constexpr const char* KEYWORDS[TOK_KEYWORD_LIMIT] = {
        "[DIFVERSION]", "[ADAPTER]",    "[MONITOR]",         "[CURRENTDESKTOPMODE]", "OEMSTRING",
        "XSIZE",        "YSIZE",        "[COMMENT]",         "[MODEINFO]",           "[ADAPTERMODEINFO]",
        "MODEID",       "XRESOLUTION",  "YRESOLUTION",       "VERTICALREFRESH",      "HORIZONTALREFRESH",
        "COLORS",       "BITSPERPIXEL", "VPOLARITYPOSITIVE", "HPOLARITYPOSITIVE",    "SCREENTOP",
        "SCREENBOTTOM", "SCREENLEFT",   "SCREENRIGHT"};
    bool atEnd_ = false;  // the last Read found no byte left
    const uint8_t* text_;
    uint32_t length_;
    uint32_t position_ = 0;
};
