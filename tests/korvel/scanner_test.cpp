// SPDX-License-Identifier: BSD-2-Clause
// The identifier scanner on small texts, each with the records it must give.
#include "scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "options.h"

namespace {

using checker_testing::name_record;
using testing_support::FakeMachine;

// One record the scan should give, with the spelling as it stands in the record, so after the cut
// to 31 characters, and its line counted from 1.
struct Occurrence {
    std::string written;
    long line;
};

// One text with its expected result. The records are compared in order and repeats count, so a
// name met three times needs three entries.
struct ScanCase {
    const char* title;
    std::string text;
    // Passed to read_options as typed on a command line. With no options one-letter names are
    // dropped and two-letter names are kept, so a case that needs names such as "i" gives /M1.
    std::vector<std::string> options;
    std::vector<Occurrence> records;
    long lines;
    // The default has to be negative because 0 is a size that one case really reports.
    long size = -1;  // the size the search reported; -1: the text's own
};

struct Scanned {
    std::string records;
    korvel::ScanResult result;
};

Scanned scan(const std::string& text, const std::vector<std::string>& options, uint64_t size,
             const std::string& found_name = "T.C") {
    FakeMachine machine;
    // Files are stored under their full path, while the opens below use the bare name, which
    // stands for the same file in C:\WORK.
    machine.files["C:\\WORK\\T.C"].data = text;
    korvel::RunSettings settings;
    korvel::read_options(options, settings);
    auto source = machine.open("T.C", "rb");
    auto work = machine.open("WORK.TXT", "wb");
    korvel::ScanResult result = korvel::scan_text(*source, size, found_name, settings, *work);
    // The stream buffers its output, so the work file's data is complete only after the close and
    // must not be read before it.
    work->close();
    return {machine.files["C:\\WORK\\WORK.TXT"].data, result};
}

// Longer than the 31 characters a record keeps, so the case that uses it expects only the first
// 31.
const std::string long_name = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 40 letters

const ScanCase scan_cases[] = {
    {"three spellings",
     "Count = count + COUNT;",
     {},
     {{"Count", 1}, {"count", 1}, {"COUNT", 1}},
     1},
    {"short names skipped", "int i, x;\n", {}, {{"int", 1}}, 1},
    {"/M1 keeps them", "int i, x;\n", {"/M1"}, {{"int", 1}, {"i", 1}, {"x", 1}}, 1},
    {"/M32 keeps nothing", "int main;\n", {"/M32"}, {}, 1},
    {"31-character cut", long_name + ";", {}, {{long_name.substr(0, 31), 1}}, 1},
    {"block comment", "aa /* bb\ncc */ dd", {}, {{"aa", 1}, {"dd", 2}}, 2},
    {"block comment with /C", "aa /* bb */ cc", {"/C"}, {{"aa", 1}, {"bb", 1}, {"cc", 1}}, 1},
    {"line comment", "aa // bb\ncc", {}, {{"aa", 1}, {"cc", 2}}, 2},
    {"line comment with /C", "aa // bb\ncc", {"/C"}, {{"aa", 1}, {"bb", 1}, {"cc", 2}}, 2},
    {"string", "aa \"bb\" cc", {}, {{"aa", 1}, {"cc", 1}}, 1},
    {"string with /Q", "aa \"bb\" cc", {"/Q"}, {{"aa", 1}, {"bb", 1}, {"cc", 1}}, 1},
    {"character constant", "aa 'bb' cc", {}, {{"aa", 1}, {"cc", 1}}, 1},
    {"character constant with /Q", "aa 'bb' cc", {"/Q"}, {{"aa", 1}, {"bb", 1}, {"cc", 1}}, 1},
    {"apostrophe in a comment with /C", "/* don't */ aa 'x' bb", {"/C"}, {{"don", 1}}, 1},
    {"apostrophe with /C /Q",
     "/* don't */ aa 'x' bb",
     {"/C", "/Q"},
     {{"don", 1}, {"aa", 1}, {"bb", 1}},
     1},
    {"/*/ is a whole comment", "/*/ aa */ bb", {}, {{"aa", 1}, {"bb", 1}}, 1},
    {"comment close then line comment", "/**//aa\nbb", {}, {{"bb", 2}}, 2},
    {"comment close then comment", "/**/*aa*/bb", {}, {{"bb", 1}}, 1},
    {"escape inside quotes with /Q", "\"\\nValue\"", {"/Q"}, {{"Value", 1}}, 1},
    {"escaped quote keeps the string", "\"aa\\\"bb\" cc", {}, {{"cc", 1}}, 1},
    {"escaped apostrophe keeps the constant", "'\\'' aa", {}, {{"aa", 1}}, 1},
    {"double backslash escapes nothing more", "\"\\\\\" aa", {}, {{"aa", 1}}, 1},
    {"numbers", "0x1F 1e10 123 12ab", {}, {{"x1F", 1}, {"e10", 1}, {"ab", 1}}, 1},
    {"digits and underscores", "_a1 b_2 __", {}, {{"_a1", 1}, {"b_2", 1}, {"__", 1}}, 1},
    {"identifier at the very end", "aa bb", {}, {{"aa", 1}, {"bb", 1}}, 1},
    {"LF after a backslash still ends a line",
     "aa\\\nbb\ncc",
     {},
     {{"aa", 1}, {"bb", 2}, {"cc", 3}},
     3},
    {"continued #define",
     "#define A \\\n  1\nint x;\nint FooBar;\n",
     {},
     {{"define", 1}, {"int", 3}, {"int", 4}, {"FooBar", 4}},
     4},
    {"line comment continued over a backslash-newline", "// aa \\\n bb\ncc", {}, {{"cc", 3}}, 3},
    {"CR LF with a backslash at a line end",
     "aa\\\r\nbb\r\ncc\r\n",
     {},
     {{"aa", 1}, {"bb", 2}, {"cc", 3}},
     3},
    {"final line feed adds no line", "aa\nbb\n", {}, {{"aa", 1}, {"bb", 2}}, 2},
    {"empty file", "", {}, {}, 1},
    {"blank lines", "\n\n\naa", {}, {{"aa", 4}}, 4},
    {"read stops after size + 1 bytes", "aa bb cc", {"/M1"}, {{"aa", 1}, {"b", 1}}, 1, 3},
    {"size 0 reads one byte", "ab", {"/M1"}, {{"a", 1}}, 1, 0},
    {"a line feed at the limit counts no line", "aa\n\nbb", {}, {{"aa", 1}}, 2, 3},
    {"binary bytes and 1Ah",
     std::string("aa\x1a"
                 "bb\x80"
                 "cc\xff"
                 "dd\0ee\x1a",
                 15),
     {},
     {{"aa", 1}, {"bb", 1}, {"cc", 1}, {"dd", 1}, {"ee", 1}},
     1},
    {"comment runs to the end", "aa /* bb", {}, {{"aa", 1}}, 1},
    {"string runs to the end", "aa \"bb\ncc", {}, {{"aa", 1}}, 2},
};

TEST(Scanner, GivesTheRecordsOfEachText) {
    for (const ScanCase& test : scan_cases) {
        // A negative size stands for the text's own length; 0 and above go to the scan unchanged.
        uint64_t size = test.size < 0 ? test.text.size() : static_cast<uint64_t>(test.size);
        Scanned scanned = scan(test.text, test.options, size);
        std::string expected;
        for (const Occurrence& record : test.records) {
            // The records are joined into one string, so the comparison also catches a wrong
            // order, a missing record or an extra one.
            expected += name_record(record.written, "T.C", record.line);
        }
        EXPECT_BYTES(scanned.records, expected) << test.title;
        EXPECT_EQ(scanned.result.lines, test.lines) << test.title;
        EXPECT_TRUE(scanned.result.written) << test.title;
    }
}

// Today's lexical rules (/L) beside the classic scan of the same text: what each records.
struct LexicalCase {
    const char* title;
    std::string text;
    std::vector<Occurrence> current;  // with /L
    std::vector<Occurrence> classic;  // without it, as ever
    // Used for both runs of the case; the test itself adds /L for the current one, so it is not
    // listed here.
    std::vector<std::string> options = {};
};

const LexicalCase lexical_cases[] = {
    {"hex and suffixes",
     "0x7f 0x7F 10UL 10ul 10ULL 0b1010 aa",
     {{"aa", 1}},
     {{"x7f", 1}, {"x7F", 1}, {"UL", 1}, {"ul", 1}, {"ULL", 1}, {"b1010", 1}, {"aa", 1}}},
    {"exponents and signs",
     "1e5F 1E+10 0x1.8p-3 .5e-3f aa",
     {{"aa", 1}},
     {{"e5F", 1}, {"E", 1}, {"x1", 1}, {"p", 1}, {"e", 1}, {"f", 1}, {"aa", 1}},
     {"/M1"}},
    {"a member after a number",
     "a.b1 + 1.x",
     {{"a", 1}, {"b1", 1}},
     {{"a", 1}, {"b1", 1}, {"x", 1}},
     {"/M1"}},
    {"digit separators",
     "int x = 1'000'000; int FooBar;\nint Foobar;",
     {{"int", 1}, {"int", 1}, {"FooBar", 1}, {"int", 2}, {"Foobar", 2}},
     {{"int", 1}, {"int", 1}, {"FooBar", 1}, {"int", 2}, {"Foobar", 2}}},
    {"one separator hides the rest without /L",
     "x = 1'000; int FooBar;\nint Foobar;",
     {{"int", 1}, {"FooBar", 1}, {"int", 2}, {"Foobar", 2}},
     {}},
    {"an apostrophe after a number that is no separator", "f(1'+'); aa", {{"aa", 1}}, {{"aa", 1}}},
    {"raw string with quotes inside",
     "R\"(\")\" aa R\"x(a)\" )x\" bb",
     {{"aa", 1}, {"bb", 1}},
     {{"R", 1}, {"x", 1}, {"a", 1}, {"bb", 1}},
     {"/M1"}},
    {"raw string over lines with a delimiter",
     "auto s = R\"sql(\nSELECT \"Name\" FROM t -- don't\n)\"\n)sql\"; int after;\nint Last;",
     {{"auto", 1}, {"s", 1}, {"int", 4}, {"after", 4}, {"int", 5}, {"Last", 5}},
     {{"auto", 1}, {"s", 1}, {"R", 1}, {"Name", 2}, {"sql", 4}},
     {"/M1"}},
    {"a backslash in a raw string escapes nothing",
     "R\"(\\)\" aa",
     {{"aa", 1}},
     {{"R", 1}, {"aa", 1}},
     {"/M1"}},
    {"raw string prefixes",
     "u8R\"(x)\" LR\"(y)\" uR\"(z)\" UR\"(w)\" aa",
     {{"aa", 1}},
     {{"u8R", 1}, {"LR", 1}, {"uR", 1}, {"UR", 1}, {"aa", 1}}},
    {"raw string contents scanned with /Q",
     "R\"(Inner)\" aa",
     {{"Inner", 1}, {"aa", 1}},
     {{"R", 1}, {"Inner", 1}, {"aa", 1}},
     {"/Q", "/M1"}},
    {"not a raw string: a blank before the parenthesis",
     "R\"a b(\" cc",
     {{"cc", 1}},
     {{"R", 1}, {"cc", 1}},
     {"/M1"}},
    {"literal prefixes",
     "u8\"a\" u'b' U\"c\" L'd' L Lx\"e\" aa",
     {{"L", 1}, {"Lx", 1}, {"aa", 1}},
     {{"u8", 1}, {"u", 1}, {"U", 1}, {"L", 1}, {"L", 1}, {"Lx", 1}, {"aa", 1}},
     {"/M1"}},
    {"a string ends with its line",
     "#error don't\nint aa;",
     {{"error", 1}, {"don", 1}, {"int", 2}, {"aa", 2}},
     {{"error", 1}, {"don", 1}}},
    {"an apostrophe in a comment with /C",
     "// it's\nint aa;",
     {{"it", 1}, {"int", 2}, {"aa", 2}},
     {{"it", 1}},
     {"/C"}},
    {"an unclosed string ends at the line, an escaped line end continues it",
     "\"ab\\\ncd\nee \"ff\nGg",
     {{"ee", 3}, {"Gg", 4}},
     {{"ff", 3}, {"Gg", 4}}},
    {"include forms",
     "#include <sys/types.h>\n  #  include \"lib/Foo.h\"\n#import <Sys/x.h>\n"
     "#include_next <next/y.h>\n#include MACRO\n",
     {{"include", 1},
      {"include", 2},
      {"import", 3},
      {"include_next", 4},
      {"include", 5},
      {"MACRO", 5}},
     {{"include", 1},
      {"sys", 1},
      {"types", 1},
      {"h", 1},
      {"include", 2},
      {"import", 3},
      {"Sys", 3},
      {"x", 3},
      {"h", 3},
      {"include_next", 4},
      {"next", 4},
      {"y", 4},
      {"h", 4},
      {"include", 5},
      {"MACRO", 5}},
     {"/M1"}},
    {"header names give no names with /Q",
     "#include \"lib/x.h\"\nif (a < b && c > d) {}",
     {{"include", 1}, {"if", 2}, {"a", 2}, {"b", 2}, {"c", 2}, {"d", 2}},
     {{"include", 1},
      {"lib", 1},
      {"x", 1},
      {"h", 1},
      {"if", 2},
      {"a", 2},
      {"b", 2},
      {"c", 2},
      {"d", 2}},
     {"/Q", "/M1"}},
    {"__has_include",
     "#if __has_include(<Abc/d.h>) && __has_include_next ( \"e.h\" )\n",
     {{"if", 1}, {"__has_include", 1}, {"__has_include_next", 1}},
     {{"if", 1}, {"__has_include", 1}, {"Abc", 1}, {"__has_include_next", 1}}},
    {"a less-than in code is no header",
     "x = a <b> c;\n",
     {{"x", 1}, {"a", 1}, {"b", 1}, {"c", 1}},
     {{"x", 1}, {"a", 1}, {"b", 1}, {"c", 1}},
     {"/M1"}},
};

TEST(Scanner, TodaysLexicalRulesBesideTheClassicScan) {
    for (const LexicalCase& test : lexical_cases) {
        for (bool current : {true, false}) {
            // A copy, since /L is added for one of the two runs and the case's own list must stay
            // as it is.
            std::vector<std::string> options = test.options;
            if (current) options.push_back("/L");
            korvel::RunSettings settings;
            korvel::read_options(options, settings);
            // A new machine for each run, so the work file of one run can't be taken for that of
            // the other.
            FakeMachine machine;
            machine.files["C:\\WORK\\T.C"].data = test.text;
            auto source = machine.open("T.C", "rb");
            auto work = machine.open("WORK.TXT", "wb");
            // The test picks the function itself rather than rely on the option to choose it. Both
            // have the same signature, so one call serves for either. The name hides the helper
            // scan above, which only runs the classic scan.
            auto scan = current ? korvel::scan_text_current : korvel::scan_text;
            korvel::ScanResult result = scan(*source, test.text.size(), "T.C", settings, *work);
            work->close();
            std::string expected;
            for (const Occurrence& record : current ? test.current : test.classic) {
                expected += name_record(record.written, "T.C", record.line);
            }
            EXPECT_BYTES(machine.files["C:\\WORK\\WORK.TXT"].data, expected)
                << test.title << (current ? " with /L" : " without /L");
            // The line count must not depend on the lexical rules, so both runs are held to one
            // figure taken from the text: one more than its line feeds, less one if it ends in a
            // line feed. The include forms have five line feeds, the last at the very end, which
            // gives 1 + 5 - 1 = 5.
            long lines =
                1 + static_cast<long>(std::count(test.text.begin(), test.text.end(), '\n'));
            if (!test.text.empty() && test.text.back() == '\n') --lines;
            EXPECT_EQ(result.lines, lines) << test.title;
        }
    }
}

TEST(Scanner, RecordColumns) {
    Scanned scanned = scan("\n\n\n\n\n\n\n\n\n\n\nCount", {}, 100);
    // The columns are the name in capitals, padded to 31, a blank, the name as written, padded to
    // 31, " -", the file name set right in 12 and the line number set right in 6.
    const std::string expected = "COUNT" + std::string(26, ' ') + " Count" + std::string(26, ' ') +
                                 " -" + std::string(9, ' ') + "T.C    12\n";
    EXPECT_BYTES(scanned.records, expected);
    // 31 + 1 + 31 + 2 + 12 + 6 and the line feed make 84 bytes, as long as the file name and the
    // line number fit their fields.
    EXPECT_EQ(expected.size(), 84u);
}

TEST(Scanner, LongFileNameWidensItsField) {
    Scanned scanned = scan("aa", {}, 2, "A_LONG_SOURCE_NAME.CPP");
    EXPECT_EQ(scanned.records, name_record("aa", "A_LONG_SOURCE_NAME.CPP", 1));
    // The two name columns and the blank between them take 31 + 1 + 31 = 63 bytes, so the rest
    // starts at 63. The 22-character file name is written whole, without padding or a cut, and the
    // line number keeps its width of 6 after it.
    EXPECT_EQ(scanned.records.substr(63), " -A_LONG_SOURCE_NAME.CPP     1\n");
}

TEST(Scanner, MillionthLineWidensTheLineField) {
    std::string text(999999, '\n');
    text += "aa\nbb";
    Scanned scanned = scan(text, {}, text.size());
    EXPECT_EQ(scanned.records,
              name_record("aa", "T.C", 1000000) + name_record("bb", "T.C", 1000001));
    EXPECT_EQ(scanned.result.lines, 1000001);
}

TEST(Scanner, FailedWriteStopsTheScan) {
    FakeMachine machine;
    std::string text;
    // More records than the stream's buffer holds, so that a write reaches the full disk.
    for (int i = 0; i < 5000; ++i) text += "name ";
    machine.files["C:\\WORK\\T.C"].data = text;
    // Set after the source text has been stored, so that only what the scan writes meets the full
    // disk. The 5000 names make 5000 records of 84 bytes, 420000 bytes in all.
    machine.disk_space = 0;
    auto source = machine.open("T.C", "rb");
    auto work = machine.open("WORK.TXT", "w");
    korvel::ScanResult result = korvel::scan_text(*source, text.size(), "T.C", {}, *work);
    EXPECT_FALSE(result.written);
}

// The block scan against the byte-at-a-time scan on random texts full of delimiters, escapes,
// line ends and the bytes next to the letters' and digits' ranges, with random options and
// sizes, some texts longer than a stream block so that stretches and identifiers run over block
// ends.
TEST(Scanner, BlockScanAgreesWithTheByteScan) {
    // The fixed seed gives the same texts in every run, so a failing round can be repeated by its
    // number. Adding, removing or reordering calls of random() changes all texts after that point.
    std::mt19937 random(13);
    // The characters @ [ ` { / and : stand directly beside the ranges of letters and digits, where
    // a wrong bound would show. A hexadecimal escape takes in every hex digit that follows it, so
    // a letter from a to f must not be put right after one.
    const std::string alphabet = "/*\"'\\\n\r \taZz_09.\x80\xff\x1a@[`{:^";
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"/C"}, {"/Q"}, {"/C", "/Q"}, {"/M1"}, {"/M0"}, {"/M5"}};
    for (int round = 0; round < 400; ++round) {
        // Every fortieth round, ten in all, has a text of 300000 to 399999 bytes, the others 0 to
        // 199. The long rounds are even, so the pieces below go only into short texts.
        size_t length = round % 40 == 0 ? 300000 + random() % 100000 : random() % 200;
        std::string text(length, ' ');
        // One character in four comes from the whole alphabet. The others come from a literal of
        // seven characters, whose index 7 is its closing zero byte, so zero bytes get into the
        // texts too.
        for (char& c : text) {
            // Runs of one kind, as source text has them.
            c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : "ab_ /\n*"[random() % 8];
        }
        // Every other text in long pieces, as code has them: comments, quoted texts and names
        // longer than their columns, each a word or more, a delimiter at any place of a word.
        for (size_t at = 0; round % 2 == 1 && at < length; at += 1 + random() % 90) {
            // Pieces are laid at steps of 1 to 90 bytes, so a later one may overwrite the end of
            // an earlier one and leave a comment or a quoted text unclosed.
            static const std::vector<std::string> pieces = {
                "/* a quiet comment of some length */",
                "// the rest of the line\n",
                "\"a string's text, quite long\"",
                "'a character's run'",
                "an_identifier_longer_than_its_columns_",
                "  \t  \t ",
                "Q\\\nZ"};
            const std::string& piece = pieces[random() % pieces.size()];
            // Both the stretch replaced and the piece are cut at the end of the text, so its
            // length stays the same. With length 100 and at 90, the first 10 of a comment's 36
            // characters replace the last 10 bytes.
            text.replace(at, std::min(piece.size(), length - at), piece, 0, length - at);
        }
        const std::vector<std::string>& options = option_sets[random() % option_sets.size()];
        // One round in three reports a random size from 0 to length + 1, so that the scan stops
        // inside the text or is promised more than there is. The + 2 also keeps the divisor above
        // zero for an empty text.
        uint64_t size = random() % 3 == 0 ? random() % (length + 2) : length;
        korvel::RunSettings settings;
        korvel::read_options(options, settings);
        FakeMachine machine;
        machine.files["C:\\WORK\\T.C"].data = text;
        // Two streams on the same file, each with its own read position, so that both scans start
        // at the first byte.
        auto by_blocks = machine.open("T.C", "rb");
        auto by_bytes = machine.open("T.C", "rb");
        auto blocks_out = machine.open("BLOCKS.TXT", "wb");
        auto bytes_out = machine.open("BYTES.TXT", "wb");
        korvel::ScanResult blocks =
            korvel::scan_text(*by_blocks, size, "T.C", settings, *blocks_out);
        korvel::ScanResult bytes =
            korvel::scan_text_by_bytes(*by_bytes, size, "T.C", settings, *bytes_out);
        blocks_out->close();
        bytes_out->close();
        // ASSERT ends the test at the first round that differs, as the later ones would only bury
        // its message.
        ASSERT_EQ(blocks.lines, bytes.lines)
            << "round " << round << " " << testing_support::visible(text);
        ASSERT_EQ(blocks.written, bytes.written);
        ASSERT_EQ(machine.files["C:\\WORK\\BLOCKS.TXT"].data,
                  machine.files["C:\\WORK\\BYTES.TXT"].data)
            << "round " << round << " size " << size << " "
            << testing_support::visible(text.substr(0, 300));
    }
}

}  // namespace
