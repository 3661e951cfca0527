// The DIF lexer: one table of texts with the tokens they give and where the
// reader stands afterwards, then loading from files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_mutex.h"
#include "core/host/faults.h"
#include "core/shared_data.h"
#include "monitordb/lexer.h"
#include "tests/support/test_support.h"

namespace {

// One token a case expects. The test compares the kind for every entry, the text only for strings
// and numbers, and the value only for numbers, so the other fields may hold placeholders.
struct Expected {
    Token token;
    std::string text;   // TokenText, for identifiers, numbers and strings
    int32_t value = 0;  // NumberValue, for numbers
};

// For keywords, punctuation and TOK_END. The empty text and the 0 are never compared, because the
// test moves on once the kind matches.
Expected Word(Token token) { return {token, "", 0}; }
// An unquoted word that is no keyword also arrives as TOK_STRING, in upper case; a quoted one
// keeps its case.
Expected Str(const std::string& text) { return {TOK_STRING, text, 0}; }
// Text and value are given separately because the text keeps the characters as read: "2B" stays
// "2B" while its value is 2 * 10 + 11 = 31.
Expected Num(const std::string& text, int32_t value) { return {TOK_NUMBER, text, value}; }

struct LexCase {
    const char* why;
    std::string text;
    std::vector<Expected> tokens;  // in order; a trailing TOK_END is listed when it is reached
    int32_t line;                  // LineNumber after the last listed token
    int32_t column;                // ColumnNumber after it
};

std::vector<LexCase> Cases() {
    const std::string longRun(300, 'A');
    // The 7 stands beyond the cut at 255, so the expected value is 0: the number is worked out
    // from the digits that are kept, while all 300 are read.
    const std::string longDigits = std::string(299, '0') + "7";
    // Decimal digits go through the same step as hex letters, so "1A" is 1 * 10 + 10 = 20. An x as
    // the second character switches to base 16 and the character before it is ignored, so "5X10"
    // is 16. Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    std::vector<LexCase> cases = {
        {"a section name and its line feed", "[Monitor]\n", {Word(KW_MONITOR), Word(TOK_END)}, 2, 1},
        {"a blank after the bracket belongs to the name", "[Monitor] \n", {Str("[MONITOR] "), Word(TOK_END)}, 2, 1},
        {"a bracketed name runs on over blanks",
         "[Monitor] OEMString",
         {Str("[MONITOR] OEMSTRING"), Word(TOK_END)},
         1,
         20},
        {"blanks inside the brackets", "[ Monitor ]", {Str("[ MONITOR ]")}, 1, 12},
        {"a dot continues a word", "Monitor.dif", {Str("MONITOR.DIF")}, 1, 12},
        {"keywords in any case",
         "oemstring XSize ysize [comment]\n[modeinfo]\n[ADAPTERmodeinfo]",
         {Word(KW_OEMSTRING), Word(KW_XSIZE), Word(KW_YSIZE), Word(KW_COMMENT), Word(KW_MODEINFO),
          Word(KW_ADAPTERMODEINFO), Word(TOK_END)},
         3,
         18},
        {"every other keyword",
         "[difversion]\n[adapter]\n[currentdesktopmode]\nmodeid xresolution YResolution VerticalRefresh "
         "horizontalrefresh colors bitsperpixel vpolaritypositive hpolaritypositive screentop "
         "screenbottom screenleft screenright",
         {Word(KW_DIFVERSION), Word(KW_ADAPTER), Word(KW_CURRENTDESKTOPMODE), Word(KW_MODEID), Word(KW_XRESOLUTION),
          Word(KW_YRESOLUTION), Word(KW_VERTICALREFRESH), Word(KW_HORIZONTALREFRESH), Word(KW_COLORS),
          Word(KW_BITSPERPIXEL), Word(KW_VPOLARITYPOSITIVE), Word(KW_HPOLARITYPOSITIVE), Word(KW_SCREENTOP),
          Word(KW_SCREENBOTTOM), Word(KW_SCREENLEFT), Word(KW_SCREENRIGHT)},
         4,
         167},
        {"a name keeps its case in quotes",
         "OEMString = \"Sample 15\"",
         {Word(KW_OEMSTRING), Word(TOK_EQUALS), Str("Sample 15"), Word(TOK_END)},
         1,
         24},
        {"an underscore starts a word, digits continue it", "_plain_Word9", {Str("_PLAIN_WORD9")}, 1, 13},
        {"a comma separates like a blank", "640,480", {Num("640", 640), Num("480", 480)}, 1, 8},
        {"a decimal number with a hex letter", "2B", {Num("2B", 31)}, 1, 3},
        {"a lower-case x makes it hex", "0x48", {Num("0X48", 72)}, 1, 5},
        {"hex letters", "0X1F", {Num("0X1F", 31)}, 1, 5},
        {"no hex digits", "0X", {Num("0X", 0)}, 1, 3},
        {"the first character is not looked at in hex", "5X10", {Num("5X10", 16)}, 1, 5},
        {"A counts 10 in decimal too", "1A", {Num("1A", 20)}, 1, 3},
        {"32-bit arithmetic wraps", "4294967297 0xFFFFFFFF", {Num("4294967297", 1), Num("0XFFFFFFFF", -1)}, 1, 22},
        {"an X after the second character ends the number", "12X3", {Num("12", 12), Str("X3")}, 1, 5},
        {"a unit after a number is a word", "60Hz", {Num("60", 60), Str("HZ")}, 1, 5},
        {"a string holds line breaks", "\"a\r\nb\"x", {Str("a\r\nb"), Str("X"), Word(TOK_END)}, 2, 4},
        {"an empty string", "\"\"", {Str(""), Word(TOK_END)}, 1, 3},
        {"a string open at the end ends there", "\"abc", {Str("abc"), Word(TOK_END)}, 1, 5},
        {"byte 255 inside a string is one of its bytes",
         "\"ab\xff"
         "cd\" 5",
         {Str("ab\xff"
              "cd"),
          Num("5", 5), Word(TOK_END)},
         1,
         10},
        {"a string open at the end holds a last byte 255", "\"a\xff", {Str("a\xff"), Word(TOK_END)}, 1, 4},
        {"byte 255 ends the text", "1\xff 2", {Num("1", 1), Word(TOK_END), Word(TOK_END)}, 1, 2},
        {"a line comment", "a // note\nb", {Str("A"), Str("B"), Word(TOK_END)}, 2, 2},
        {"a line comment at the end", "7//", {Num("7", 7), Word(TOK_END)}, 1, 4},
        {"a lone star in a block comment", "/* * */7", {Num("7", 7), Word(TOK_END)}, 1, 9},
        {"the opening star never closes", "/*/ 1 */2", {Num("2", 2)}, 1, 10},
        {"an empty block comment", "/**/3", {Num("3", 3)}, 1, 6},
        {"stars before the closing slash", "/* x **/4", {Num("4", 4)}, 1, 10},
        {"a block comment open at the end reads the end marker three times", "/* abc", {Word(TOK_END)}, 1, 9},
        {"only comments", "// one\n/* two */", {Word(TOK_END)}, 2, 10},
        {"a lone slash keeps the next character",
         "/x / 5",
         {Word(TOK_SLASH), Str("X"), Word(TOK_SLASH), Num("5", 5)},
         1,
         7},
        {"a slash at the end", "/", {Word(TOK_SLASH), Word(TOK_END)}, 1, 2},
        {"punctuation",
         "()=!;-+",
         {Word(TOK_LPAREN), Word(TOK_RPAREN), Word(TOK_EQUALS), Word(TOK_BANG), Word(TOK_SEMICOLON), Word(TOK_MINUS),
          Word(TOK_PLUS), Word(TOK_END)},
         1,
         8},
        {"characters no rule takes are skipped",
         "#$%&'*:<>?@\\^`{|}~\x1a\x80\xfe"
         "9",
         {Num("9", 9), Word(TOK_END)},
         1,
         23},
        {"an empty text", "", {Word(TOK_END), Word(TOK_END)}, 1, 1},
        {"a number ending a line leaves the reader on the next line", "x\n5\nz", {Str("X"), Num("5", 5)}, 3, 0},
        {"the blank after a number has been read", "1 2", {Num("1", 1)}, 1, 2},
        {"a word of 300 letters is cut at 255 and wholly read",
         longRun + " 1",
         {Str(std::string(255, 'A')), Num("1", 1)},
         1,
         303},
        {"a number of 300 digits is cut at 255", longDigits, {Num(std::string(255, '0'), 0), Word(TOK_END)}, 1, 301},
        {"a string of 300 characters is cut at 255",
         "\"" + longRun + "\"x",
         {Str(std::string(255, 'A')), Str("X")},
         1,
         304},
    };
    return cases;
}

// gtest builds a new fixture for each test, so every test gets its own machine. The mutex is held
// from SetUp to TearDown, around all use of the reader.
class LexerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(machine.Attach(), 0u);
        ASSERT_EQ(TakeConfigMutex(), 0u);  // the reader is machine-wide
    }
    // Undoes SetUp in reverse: the text goes while the mutex is still held. ReleaseText also runs
    // here after a test that has released the text itself or whose load failed, so it has to
    // accept that there is no buffer.
    void TearDown() override {
        ReleaseText();
        ReleaseConfigMutex();
    }
    krldtest::TestMachine machine;
};

TEST_F(LexerTest, TokensOfEveryRule) {
    // A reference, not a copy: it shows the text, value and position that the latest NextToken
    // call left.
    const ReaderState& reader = Shared().Reader;
    for (const LexCase& c : Cases()) {
        SCOPED_TRACE(c.why);
        // The length is passed along because the end of the text comes from it and not from a
        // terminator; an empty case passes 0.
        LoadTextFromMemory(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint32_t>(c.text.size()));
        // NextToken works on a character that has already been read, so the first one is fetched
        // here. Every test that loads a text does this before asking for a token.
        ReadChar(Case::Upper);
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            const Expected& want = c.tokens[i];
            const Token got = NextToken();
            // A wrong kind stops the test, since the tokens after it would no longer line up with
            // the list.
            ASSERT_EQ(int{got}, int{want.token}) << "token " << i;
            if (got != TOK_STRING && got != TOK_NUMBER) continue;
            EXPECT_EQ(std::string(reader.TokenText), want.text) << "token " << i;
            if (got == TOK_NUMBER) {
                EXPECT_EQ(reader.NumberValue, want.value) << "token " << i;
            }
        }
        EXPECT_EQ(reader.LineNumber, c.line);
        EXPECT_EQ(reader.ColumnNumber, c.column);
    }
}

// The words, the numbers, the quoted "[ModeInfo]", the slash and the equals sign are all passed
// over before the bare [ModeInfo] is returned. The second call passes over the 5 and returns
// TOK_END instead of searching on, and the end stays the end for NextToken.
TEST_F(LexerTest, SkipToKeywordDiscardsEverythingBeforeAKeyword) {
    const std::string text = "Graphics Mode: 640 x 480 \"[ModeInfo]\" / = [ModeInfo]\n5";
    LoadTextFromMemory(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    ReadChar(Case::Upper);
    EXPECT_EQ(int{SkipToKeyword()}, int{KW_MODEINFO}) << "a keyword inside quotes is a string";
    EXPECT_EQ(int{SkipToKeyword()}, int{TOK_END});
    EXPECT_EQ(int{NextToken()}, int{TOK_END});
}

TEST_F(LexerTest, LoadsAFileExactly) {
    const std::string path = machine.root() + "/text.dif";
    // The explicit 17 is needed because the literal holds a NUL: 9 bytes for [Monitor], 2 for the
    // line break and 6 for the quoted string. Without it the std::string would stop before the z.
    const std::string bytes("[Monitor]\r\n\"a\x1a\0z\"", 17);
    krldtest::WriteFile(path, bytes);
    ASSERT_TRUE(LoadText(path.c_str()));
    // Equal sizes show that the line break is not translated and that neither 0x1A nor the NUL
    // ends the file early.
    EXPECT_EQ(Shared().Reader.TextLength, bytes.size());
    ReadChar(Case::Upper);
    EXPECT_EQ(NextToken(), KW_MONITOR);
    EXPECT_EQ(NextToken(), TOK_STRING);
    EXPECT_EQ(std::string(Shared().Reader.TokenText), "a\x1a") << "the NUL is in the text; TokenText ends at it";
    // Reaching the end here shows that the string ran on past the NUL to its closing quote.
    EXPECT_EQ(NextToken(), TOK_END);
    ReleaseText();
    EXPECT_EQ(Process().TextBuffer, nullptr);
}

// A missing file counts as a successful load of nothing, whereas an empty file, a failed
// allocation and a failed read all return false.
TEST_F(LexerTest, MissingEmptyAndUnreadableFiles) {
    const std::string missing = machine.root() + "/missing.dif";
    ASSERT_TRUE(LoadText(missing.c_str())) << "a file that cannot be opened reads as empty text";
    EXPECT_EQ(Process().TextBuffer, nullptr);
    // Reading must work without a buffer too: the null TextBuffer gives TOK_END at once.
    ReadChar(Case::Upper);
    EXPECT_EQ(NextToken(), TOK_END);

    const std::string empty = machine.root() + "/empty.dif";
    krldtest::WriteFile(empty, "");
    EXPECT_FALSE(LoadText(empty.c_str()));

    const std::string full = machine.root() + "/full.dif";
    // The file needs content, because an empty one makes LoadText return false by itself and would
    // hide whether the fault was the cause.
    krldtest::WriteFile(full, "[Monitor]");
    // Open, seek to the end, then the allocation fails.
    host::FaultSet({host::Role::PrivateMemory, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_FALSE(LoadText(full.c_str()));
    // Shows that the false came from the injected fault and not from some other failure on the
    // way.
    EXPECT_TRUE(host::FaultStruck());
    // Open, seek to the end, seek to the start, then the read fails.
    host::FaultSet({host::Role::Files, 4, host::FaultMode::Once, host::ERROR_READ_FAULT});
    EXPECT_FALSE(LoadText(full.c_str()));
    EXPECT_TRUE(host::FaultStruck());
    EXPECT_EQ(Process().TextBuffer, nullptr) << "a failed read keeps no buffer";
    // The fault setting lives outside the fixture, so it is cleared here and cannot reach a later
    // test.
    host::FaultClear();
}

}  // namespace
