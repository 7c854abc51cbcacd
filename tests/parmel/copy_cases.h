// SPDX-License-Identifier: BSD-2-Clause
// The copy's cases as one table (options, input, expected output bytes), run on streams by the
// unit tests and through the built PARMEL by the end-to-end tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace joiner_tests {

struct CopyCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string expected;
};

// The paragraph of the worked example: a heading, a blank line, four lines at columns 5, 1, 5, 1.
inline const std::string chapter =
    "Chapter One\r\n\r\n    It was late.  The\r\nrain  kept falling.\r\n    Nobody  came.\r\n"
    "The end.\r\n";

// Failing cases are shown by their name, not as bytes of the struct.
inline void PrintTo(const CopyCase& test, std::ostream* out) {
    *out << test.name;
}

inline std::string blanks(size_t count) {
    return std::string(count, ' ');
}

// The same text with LF line ends: every CR directly before an LF removed.
inline std::string line_feeds_only(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') result += text[i];
    }
    return result;
}

inline std::string repeated(const std::string& text, size_t count) {
    std::string result;
    for (size_t i = 0; i < count; ++i) result += text;
    return result;
}

inline const std::vector<CopyCase>& copy_cases() {
    static const std::vector<CopyCase> cases = {
        {"ChapterJoinAll",
         {},
         chapter,
         "Chapter One\r\n\r\nIt was late. The rain kept falling. Nobody came. The end.\r\n"},
        {"ChapterX5",
         {"/X5"},
         chapter,
         "Chapter One\r\n\r\nIt was late. The rain  kept falling.\r\nNobody came. The end.\r\n"},
        {"ChapterJ1",
         {"/J1"},
         chapter,
         "Chapter One\r\n\r\nIt was late. The rain kept falling.\r\nNobody  came. The end.\r\n"},
        {"ChapterB",
         {"/B"},
         chapter,
         "Chapter One\r\n\r\nIt was late.  The rain  kept falling. Nobody  came. The end.\r\n"},
        {"ChapterCAndL",
         {"/C", "/L"},
         chapter,
         "Chapter OneIt was late. The rain kept falling. Nobody came. The end."},
        {"Empty", {}, "", ""},
        {"LineFeedsOnly", {}, "ab\ncd\n", "ab cd\r\n"},
        {"LineFeedsOnlyNoFinal", {}, "ab\ncd", "ab cd"},
        {"LoneCarriageReturn", {}, "ab\rcd\r\nef\r\n", "abcd ef\r\n"},
        {"LoneCarriageReturnsOnly", {}, "ab\rcd\r", "abcd"},
        {"CarriageReturnTwiceThenLineFeed", {}, "ab\r\r\ncd\r\n", "ab cd\r\n"},
        // The CR after the line feed is dropped and does not count as a column.
        {"LineFeedThenCarriageReturnIsOneLineEnd", {}, "ab\n\rcd\r\n", "ab cd\r\n"},
        {"LineFeedThenCarriageReturnLineFeedIsTwoLineEnds",
         {},
         "ab\n\r\ncd\r\n",
         "ab\r\n\r\ncd\r\n"},
        {"LineFeedParagraphs", {}, "abc\ndef\n\nghi\n", "abc def\r\n\r\nghi\r\n"},
        {"LineFeedIndentationAndBlankRuns", {}, "  a  b\n    c   d\n", " a b c d\r\n"},
        {"LineFeedBlankLines", {}, "ab\n  \n\n \ncd\n", "ab\r\n\r\ncd\r\n"},
        {"LineFeedTrailingBlankLines", {}, "ab\ncd\n\n  \n\n", "ab cd\r\n"},
        {"LineFeedLeadingEmptyLine", {}, "\nab\n", " ab\r\n"},
        {"LineFeedTwoLeadingEmptyLinesJoinListed", {"/J1"}, "\n\nab\n", "\r\n\r\nab\r\n"},
        {"LineFeedEndOfFileByteAfterLastLineEnd", {}, "ab\n\x1a", "ab \x1a"},
        {"MixedLineEnds",
         {},
         "ab\r\ncd\nef\r\n\ngh\r\n\r\n\nij\n",
         "ab cd ef\r\n\r\ngh\r\n\r\nij\r\n"},
        {"MixedLineEndsJ1", {"/J1"}, "ab\r\n  cd\ne  f\r\n", "ab\r\ncd e f\r\n"},
        {"ChapterLineFeedsJoinAll",
         {},
         line_feeds_only(chapter),
         "Chapter One\r\n\r\nIt was late. The rain kept falling. Nobody came. The end.\r\n"},
        {"ChapterLineFeedsX5",
         {"/X5"},
         line_feeds_only(chapter),
         "Chapter One\r\n\r\nIt was late. The rain  kept falling.\r\nNobody came. The end.\r\n"},
        {"ChapterLineFeedsJ1",
         {"/J1"},
         line_feeds_only(chapter),
         "Chapter One\r\n\r\nIt was late. The rain kept falling.\r\nNobody  came. The end.\r\n"},
        {"ChapterLineFeedsB",
         {"/B"},
         line_feeds_only(chapter),
         "Chapter One\r\n\r\nIt was late.  The rain  kept falling. Nobody  came. The end.\r\n"},
        {"LineFeedsInLineFeedsOut", {"/L"}, "ab\ncd\n\nef\n", "ab cd\n\nef\n"},
        // Start columns count blanks only: a CR among the indentation is not a column.
        {"LineFeedColumnSkipsCarriageReturn", {"/J3"}, "ab\n \r c\n", "ab c\r\n"},
        {"LineFeedColumnNotListed", {"/J4"}, "ab\n \r c  d\n", "ab\r\nc  d\r\n"},
        {"TrailingBlankLines", {}, "ab\r\ncd\r\n\r\n  \r\n\r\n", "ab cd\r\n"},
        {"NoFinalLineEnd", {}, "ab\r\ncd", "ab cd"},
        {"FinalLineEndThenBlanks", {}, "ab\r\n   ", "ab"},
        {"OneLeadingEmptyLineJoinAll", {}, "\r\nab\r\n", " ab\r\n"},
        {"OneLeadingEmptyLineJoinListed", {"/J5"}, "\r\nab\r\n", "\r\nab\r\n"},
        {"TwoLeadingEmptyLinesJoinAll", {}, "\r\n\r\nab\r\n", "\r\n\r\nab\r\n"},
        {"TwoLeadingEmptyLinesJoinListed", {"/J1"}, "\r\n  \r\nab\r\n", "\r\n\r\nab\r\n"},
        {"FirstLineIndentationShortened", {}, "   ab\r\ncd\r\n", " ab cd\r\n"},
        {"FirstLineIndentationKeptByB", {"/B"}, "   ab\r\ncd\r\n", "   ab cd\r\n"},
        {"TabLineIsJoined", {}, "ab\r\n \t  cd\r\n", "ab \t cd\r\n"},
        {"TabStartsColumnTwo", {"/J2"}, "ab\r\n \tcd\r\nef\r\n", "ab \tcd\r\nef\r\n"},
        {"TabLineNotListed", {"/J1"}, "ab\r\n \tcd  e\r\n", "ab\r\n\tcd  e\r\n"},
        {"EndOfFileByteAfterLastLineEnd", {}, "ab\r\n\x1a", "ab \x1a"},
        {"EndOfFileByteInsideLine", {}, "a\x1a b\r\n", "a\x1a b\r\n"},
        {"CarriageReturnAlone", {"/C"}, "ab\r\ncd\r\n\r\nef\r\n", "ab cd\r\ref\r"},
        {"LineFeedAlone", {"/L"}, "ab\r\ncd\r\n\r\nef\r\n", "ab cd\n\nef\n"},
        {"NoLineEnds", {"/C", "/L"}, "ab\r\n\r\ncd\r\nef\r\n", "abcd ef"},
        {"NoLineEndsUnjoined", {"/l", "/c", "/J9"}, "ab\r\ncd\r\n", "abcd"},
        {"JoinListedNothingMatches",
         {"/J"},
         "a  b\r\nc  d\r\n\r\ne  f\r\n",
         "a b\r\nc  d\r\n\r\ne f\r\n"},
        {"JoinUnlistedNothingMatches",
         {"/X"},
         "a  b\r\nc  d\r\n\r\ne  f\r\n",
         "a b c  d\r\n\r\ne f\r\n"},
        {"ColumnBelowOneNeverMatches", {"/X0", "/X-3"}, "a\r\nb  c\r\n", "a b  c\r\n"},
        {"BlanksBeforeJoinedLine", {}, "ab   \r\ncd\r\n", "ab  cd\r\n"},
        {"BlanksBeforeJoinedLineUnreduced", {"/X7"}, "ab\r\nc   \r\nd\r\n", "ab c    d\r\n"},
        {"BlankAfterTabWritten", {}, "a\t  b\r\n", "a\t b\r\n"},
        {"RunOfBlanksShortenedToFirst", {}, "a     b\r\n", "a b\r\n"},
        // A 16-bit column counter would come back to 5 here and join the line.
        {"IndentationBeyondSixteenBits", {"/J5"}, "a\r\n" + blanks(65540) + "b\r\n", "a\r\nb\r\n"},
        // 65541 keeps the 16-bit wrap of its reading: it is column 5.
        {"ColumnValueWraps", {"/J65541"}, "a\r\n    b\r\n", "a b\r\n"},
        // A 16-bit count of line ends would come back to 1 here and join the paragraphs.
        {"BlankLinesBeyondSixteenBits",
         {},
         "a\r\n" + repeated("\r\n", 65536) + "b\r\n",
         "a\r\n\r\nb\r\n"},
        {"LongLine",
         {},
         "a" + repeated("xy  ", 100000) + "\r\nb\r\n",
         "a" + repeated("xy ", 100000) + " b\r\n"},
    };
    return cases;
}

}  // namespace joiner_tests
