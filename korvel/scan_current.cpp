// SPDX-License-Identifier: BSD-2-Clause
// The scan of /L: today's C and C++ lexical rules over the same records and line counts as the
// classic scan. A preprocessing number is passed over whole (0x7fUL, 1'000, 0x1.8p-3), a raw
// string ends only at its own closing sequence, a string or character constant ends at the end
// of its line, a literal's prefix is no name, and neither is an #include's header name.
#include <algorithm>
#include <array>
#include <string_view>

#include "scan_machine.h"
#include "scanner.h"

namespace korvel {

namespace {

enum class Lexeme {
    code,
    identifier,
    number,
    number_apostrophe,  // an apostrophe after a digit or letter of a number: a digit separator
                        // when a digit or letter follows, else a character constant begins
    dot,                // a "." in code: a digit after it begins a number
    block_comment,
    line_comment,
    string,
    character,
    raw_delimiter,  // after R": the delimiter up to its "("
    raw_body,
    header_name,  // <...> or "..." of #include and __has_include
};

// Where a line stands on the way to a header name.
enum class Directive {
    none,
    line_start,      // only blanks so far
    hash,            // "#" first on the line
    header_next,     // after #include, #import or #include_next
    has_include,     // after __has_include or __has_include_next
    header_in_call,  // after its "("
};

// The longest delimiter of a raw string.
constexpr size_t raw_delimiter_room = 16;

struct CurrentScan {
    Scan scan;
    Lexeme lexeme = Lexeme::code;
    Directive directive = Directive::line_start;
    std::array<char, raw_delimiter_room> delimiter{};
    size_t delimiter_length = 0;
    size_t closing_matched = 0;  // of ")" delimiter, while a raw string may be closing
    char header_end = '>';
};

constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// A character a raw string's delimiter may hold. A double quote would be allowed too, but one in
// its place ends the literal here, so that a raw string that is none reads as an ordinary string.
constexpr bool delimiter_character(int c) {
    return c > ' ' && c < 0x7F && c != '(' && c != ')' && c != '\\' && c != '"';
}

std::string_view name_so_far(Scan& scan) {
    return {scan.record.written(), scan.length};
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The identifier in progress ends at current. A literal's prefix gives no record; a directive's
// name or __has_include makes ready for a header name.
bool end_current_identifier(CurrentScan& lexer, int current, dos::Stream& work_file) {
    Scan& scan = lexer.scan;
    std::string_view name = name_so_far(scan);
    bool raw_prefix = current == '"' && one_of(name, {"R", "u8R", "uR", "UR", "LR"});
    bool prefix = (current == '"' || current == '\'') && one_of(name, {"u8", "u", "U", "L"});
    if (lexer.directive == Directive::hash) {
        bool include = one_of(name, {"include", "import", "include_next"});
        lexer.directive = include ? Directive::header_next : Directive::none;
    } else if (one_of(name, {"__has_include", "__has_include_next"})) {
        lexer.directive = Directive::has_include;
    } else {
        lexer.directive = Directive::none;
    }
    if (raw_prefix || prefix) {
        scan.length = 0;
        scan.state = ScanState::code;
        lexer.lexeme = Lexeme::code;
        if (raw_prefix && scan.quote_delimiters) {
            lexer.lexeme = Lexeme::raw_delimiter;
            lexer.delimiter_length = 0;
        }
        return true;
    }
    lexer.lexeme = Lexeme::code;
    return end_identifier(scan, work_file);
}

// The lexeme that the classic machine's state stands for, after it acted in code.
Lexeme lexeme_of(ScanState state) {
    switch (state) {
        case ScanState::code:
            return Lexeme::code;
        case ScanState::identifier:
            return Lexeme::identifier;
        case ScanState::block_comment:
            return Lexeme::block_comment;
        case ScanState::line_comment:
            return Lexeme::line_comment;
        case ScanState::string:
            return Lexeme::string;
        case ScanState::character:
            return Lexeme::character;
    }
    return Lexeme::code;
}

// Code: what a character opens or begins, and how far the line has come towards a header name.
// Delimiters and identifiers are the classic machine's; numbers and header names are added.
void examine_in_code(CurrentScan& lexer, int current, int folded) {
    Scan& scan = lexer.scan;
    Directive directive = lexer.directive;
    if (is_blank(current)) return;
    lexer.directive = Directive::none;
    if ((directive == Directive::header_next || directive == Directive::header_in_call) &&
        (current == '<' || current == '"')) {
        lexer.lexeme = Lexeme::header_name;
        lexer.header_end = current == '<' ? '>' : '"';
    } else if (current == '#' && directive == Directive::line_start) {
        lexer.directive = Directive::hash;
    } else if (current == '(' && directive == Directive::has_include) {
        lexer.directive = Directive::header_in_call;
    } else if (is_digit(current)) {
        lexer.lexeme = Lexeme::number;
    } else if (current == '.') {
        lexer.lexeme = Lexeme::dot;
    } else {
        act_in_code(scan, current, folded);
        lexer.lexeme = lexeme_of(scan.state);
        scan.state = ScanState::code;
        // A directive's name is looked at when it ends.
        if (lexer.lexeme == Lexeme::identifier && directive == Directive::hash) {
            lexer.directive = Directive::hash;
        }
    }
}

// The apostrophe after a number's digit or letter was no digit separator: it opens a character
// constant, unless quotes are not recognised, and current is the first character after it.
void apostrophe_opens_constant(CurrentScan& lexer, int current, int folded) {
    if (lexer.scan.quote_delimiters) {
        lexer.lexeme = Lexeme::character;
        if (current == '\'' || current == '\n') lexer.lexeme = Lexeme::code;
    } else {
        lexer.lexeme = Lexeme::code;
        examine_in_code(lexer, current, folded);
    }
}

// A raw string's body: raw bytes, no escapes; it ends at ")", its delimiter and a double quote.
void examine_raw_body(CurrentScan& lexer, int byte) {
    if (lexer.closing_matched == lexer.delimiter_length + 1 && byte == '"') {
        lexer.lexeme = Lexeme::code;
        lexer.closing_matched = 0;
        return;
    }
    if (lexer.closing_matched > 0 && lexer.closing_matched <= lexer.delimiter_length &&
        byte == lexer.delimiter[lexer.closing_matched - 1]) {
        ++lexer.closing_matched;
        return;
    }
    lexer.closing_matched = byte == ')' ? 1 : 0;
}

// One examined byte; false when a record could not be written.
bool examine(CurrentScan& lexer, int byte, dos::Stream& work_file) {
    Scan& scan = lexer.scan;
    int current = next_character(scan, byte);
    int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
    switch (lexer.lexeme) {
        case Lexeme::identifier:
            if (continues_name(folded)) {
                scan.state = ScanState::identifier;
                if (!scan_character(scan, current, folded, work_file)) return false;
                break;
            }
            if (!end_current_identifier(lexer, current, work_file)) return false;
            if (lexer.lexeme == Lexeme::code) examine_in_code(lexer, current, folded);
            break;
        case Lexeme::number:
            if (continues_name(folded) || current == '.') break;
            if ((current == '+' || current == '-') &&
                (scan.previous == 'e' || scan.previous == 'E' || scan.previous == 'p' ||
                 scan.previous == 'P')) {
                break;
            }
            if (current == '\'' && (is_digit(scan.previous) || is_letter(scan.previous))) {
                lexer.lexeme = Lexeme::number_apostrophe;
                break;
            }
            lexer.lexeme = Lexeme::code;
            examine_in_code(lexer, current, folded);
            break;
        case Lexeme::number_apostrophe:
            if (continues_name(folded)) {
                lexer.lexeme = Lexeme::number;
            } else {
                apostrophe_opens_constant(lexer, current, folded);
            }
            break;
        case Lexeme::dot:
            lexer.lexeme = Lexeme::code;
            if (is_digit(current)) {
                lexer.lexeme = Lexeme::number;
            } else {
                examine_in_code(lexer, current, folded);
            }
            break;
        case Lexeme::code:
            examine_in_code(lexer, current, folded);
            break;
        case Lexeme::block_comment:
            if (current == '/' && scan.previous == '*') lexer.lexeme = Lexeme::code;
            break;
        case Lexeme::line_comment:
            if (current == '\n') lexer.lexeme = Lexeme::code;
            break;
        case Lexeme::string:
            if (current == '"' || current == '\n') lexer.lexeme = Lexeme::code;
            break;
        case Lexeme::character:
            if (current == '\'' || current == '\n') lexer.lexeme = Lexeme::code;
            break;
        case Lexeme::raw_delimiter:
            if (byte == '(') {
                lexer.lexeme = Lexeme::raw_body;
                lexer.closing_matched = 0;
            } else if (delimiter_character(byte) && lexer.delimiter_length < raw_delimiter_room) {
                lexer.delimiter[lexer.delimiter_length++] = static_cast<char>(byte);
            } else {
                // No raw string after all: what follows is taken as an ordinary string's.
                lexer.lexeme = Lexeme::string;
                if (current == '"' || current == '\n') lexer.lexeme = Lexeme::code;
            }
            break;
        case Lexeme::raw_body:
            examine_raw_body(lexer, byte);
            // A backslash escapes nothing inside, so it must not escape the byte after it.
            scan.previous = byte == '\\' ? 0 : byte;
            if (byte == '\n') lexer.directive = Directive::line_start;
            return true;
        case Lexeme::header_name:
            if (current == lexer.header_end || current == '\n') lexer.lexeme = Lexeme::code;
            break;
    }
    if (current == '\n') lexer.directive = Directive::line_start;
    scan.previous = current;
    return true;
}

}  // namespace

ScanResult scan_text_current(dos::Stream& source, uint64_t size, std::string_view file_field,
                             const RunSettings& settings, dos::Stream& work_file) {
    CurrentScan lexer{Scan{RecordBuilder(file_field), settings.minimum_name_length,
                           !settings.comments, !settings.quotes}};
    ScanResult result;
    result.written = scan_examined_blocks(source, size, [&](const uint8_t* at, const uint8_t* end) {
        for (; at < end; ++at) {
            if (!examine(lexer, *at, work_file)) return false;
        }
        return true;
    });
    result.lines = lexer.scan.lines;
    if (!result.written) return result;
    if (lexer.lexeme == Lexeme::identifier) {
        lexer.scan.state = ScanState::identifier;
        if (!end_identifier(lexer.scan, work_file)) result.written = false;
    }
    return result;
}

}  // namespace korvel
