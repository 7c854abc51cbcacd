// SPDX-License-Identifier: BSD-2-Clause
// The identifier scanner, the block scan KORVEL runs and the byte scan, against a reference that
// follows the scan rules step by step; and the scan of /L against a reference that reads the
// text a token at a time, looking ahead where the rules do: the same records in the same order
// and the same line count, for any bytes, any size and any stream blocks.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "scanner.h"

namespace {

// Lies outside the range of a byte, so an escaped character equals no quote, letter or line feed.
// It is not a backslash either, so the second of two backslashes in a row escapes nothing.
constexpr int reference_escape = 999;
constexpr size_t stored_characters = 31;

enum State { code, identifier, block_comment, line_comment, string_literal, character_constant };

struct Reference {
    std::string records;
    int64_t lines = 1;
};

int folded(int character) {
    return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

bool starts_name(int f) {
    return (f >= 'A' && f <= 'Z') || f == '_';
}

bool continues_name(int f) {
    return starts_name(f) || (f >= '0' && f <= '9');
}

// Needs a text of at most 31 characters, which both references ensure by cutting names; a longer
// one would make the unsigned subtraction wrap.
std::string padded(const std::string& text) {
    return text + std::string(stored_characters - text.size(), ' ');
}

// The record line as the work file holds it: written in text mode, so its line end is CR LF.
void add_record(Reference& reference, const std::string& written, const std::string& upper,
                const std::string& found_name, int64_t line) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%6" PRId64, line);
    // Right-aligned in 12 columns: "A.C" gets 9 blanks before it, while "LONGERNAME.CXX" with its
    // 14 characters stays whole and widens the record.
    std::string field =
        found_name.size() < 12 ? std::string(12 - found_name.size(), ' ') + found_name : found_name;
    reference.records += padded(upper) + " " + padded(written) + " -" + field + tail + "\r\n";
}

// Takes one step for each byte and remembers only the state and the previous value, so it knows
// neither numbers nor directives: in code, "0x1F" gives the name "x1F". With comments or quotes
// set, the text of comments or of literals is scanned as code.
Reference reference_scan(const std::string& text, uint64_t size, const std::string& found_name,
                         int minimum, bool comments, bool quotes) {
    Reference result;
    State state = code;
    int previous = reference_escape;
    uint64_t bytes_read = 0;
    std::string written, upper;
    int previous_byte = -1;
    auto end_name = [&] {
        // Compared as signed, so a minimum of zero or less lets every name through. The length is
        // that of the cut name, so a minimum above 31 lets none through.
        if (static_cast<int>(written.size()) >= minimum) {
            add_record(result, written, upper, found_name, result.lines);
        }
        written.clear();
        upper.clear();
    };
    for (unsigned char byte : text) {
        // Tested before the count goes up, so size + 1 bytes are examined if the text has them:
        // size 4 examines 5 bytes.
        if (bytes_read > size) break;
        ++bytes_read;
        // A line feed counts only once another byte follows it: "a\n" is one line, "a\nb" two. A
        // name ended by a line feed therefore still gets its own line. The raw byte is tested
        // because an escaped line feed counts as well.
        if (previous_byte == '\n') ++result.lines;
        previous_byte = byte;
        int current = previous == '\\' ? reference_escape : byte;
        int f = folded(current);
        if (state == identifier) {
            if (continues_name(f)) {
                if (written.size() < stored_characters) {
                    written += static_cast<char>(current);
                    upper += static_cast<char>(f);
                }
            } else {
                end_name();
                state = code;
            }
        }
        // Not an else of the branch above: the byte that ended a name is examined again as code,
        // so the quote in ab" still opens a string.
        if (state == code) {
            if (f == '"' && !quotes) {
                state = string_literal;
            } else if (f == '\'' && !quotes) {
                state = character_constant;
            } else if (f == '*' && !comments && previous == '/') {
                // The "/" that closes a block comment remains in previous, so a "*" or "/"
                // directly after it opens another comment.
                state = block_comment;
            } else if (f == '/' && !comments && previous == '/') {
                state = line_comment;
            } else if (starts_name(f)) {
                written = std::string(1, static_cast<char>(current));
                upper = std::string(1, static_cast<char>(f));
                state = identifier;
            }
        } else if (state == block_comment) {
            if (current == '/' && previous == '*') state = code;
        } else if (state == line_comment) {
            if (current == '\n') state = code;
        } else if (state == string_literal) {
            // Only an unescaped quote ends the literal here; it runs on over line ends, unlike in
            // the scan of /L.
            if (current == '"') state = code;
        } else if (state == character_constant) {
            if (current == '\'') state = code;
        }
        previous = current;
    }
    // A name that reaches the end of the examined bytes has met no byte to end it.
    if (state == identifier) end_name();
    return result;
}

// The scan of /L, a token at a time over the examined bytes.
class CurrentReference {
public:
    CurrentReference(std::string_view text, std::string found_name, int minimum, bool comments,
                     bool quotes)
        : text_(text),
          found_name_(std::move(found_name)),
          minimum_(minimum),
          comments_(comments),
          quotes_(quotes) {}

    Reference scan() {
        while (position_ < text_.size()) token();
        result_.lines = 1;
        // The last byte is left out, so a line feed at the very end opens no further line, just as
        // in reference_scan().
        for (size_t at = 0; at + 1 < text_.size(); ++at) result_.lines += text_[at] == '\n';
        return result_;
    }

private:
    // The value the next take() gives: the byte, or the escape marker after a backslash.
    int peek() const {
        return escape_next_ ? reference_escape : static_cast<unsigned char>(text_[position_]);
    }
    // Looks at the raw byte, without regard to escapes, and gives -1 past the end, which matches
    // no character.
    int byte_at(size_t at) const {
        return at < text_.size() ? static_cast<unsigned char>(text_[at]) : -1;
    }
    int take() {
        int value = peek();
        escape_next_ = value == '\\';
        // An escaped line feed arrives as the marker and does not get here, so a "#" after a
        // continued line starts no directive.
        if (value == '\n') line_start_ = true;
        previous_ = value;
        ++position_;
        return value;
    }
    int64_t line() const {
        int64_t count = 1;
        for (size_t at = 0; at < position_; ++at) count += text_[at] == '\n';
        return count;
    }
    static bool alnum(int c) {
        return c >= 0 && c != reference_escape && continues_name(folded(c));
    }
    static bool blank(int c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    }

    // Takes values up to and with the first that is end or a line feed.
    void take_through(int end) {
        while (position_ < text_.size()) {
            int value = take();
            if (value == end || value == '\n') return;
        }
    }

    // Takes one token and carries context to the next in three fields. For "# include <a.h>", "#"
    // sets hash_, the name then sets header_ready_, and "<" takes everything through ">", so
    // neither "a" nor "h" is recorded, though "include" can be.
    void token() {
        int c = peek();
        bool header = header_ready_;
        bool at_line_start = line_start_;
        // Returns before the context is cleared, so blanks may stand between "#", the directive
        // name and the header.
        if (blank(c)) {
            take();
            return;
        }
        header_ready_ = false;
        line_start_ = false;
        if (c == '\n') {
            take();
            hash_ = false;
            has_include_ = 0;
            return;
        }
        bool hash = hash_;
        hash_ = false;
        int has_include = has_include_;
        has_include_ = 0;
        // Comes before the test of quotes_, so a header name in quotes is passed over even when
        // the text of literals is scanned.
        if (header && (c == '<' || c == '"')) {
            take();
            take_through(c == '<' ? '>' : '"');
        } else if (c == '#' && at_line_start) {
            take();
            hash_ = true;
        } else if (c == '(' && has_include == 1) {
            take();
            has_include_ = 2;
            header_ready_ = true;
        } else if ((c >= '0' && c <= '9') ||
                   (c == '.' && !escape_next_ && byte_at(position_ + 1) >= '0' &&
                    byte_at(position_ + 1) <= '9')) {
            number();
        } else if (starts_name(folded(c))) {
            name(hash);
        } else if (c == '"' && !quotes_) {
            take();
            take_through('"');
        } else if (c == '\'' && !quotes_) {
            take();
            take_through('\'');
        } else if ((c == '*' || c == '/') && !comments_ && previous_ == '/') {
            take();
            if (c == '/') {
                // No value is ever -2, so only an unescaped line feed ends the comment; a
                // backslash at the line's end carries it on.
                take_through(-2);
            } else {
                int before = '*';
                while (position_ < text_.size()) {
                    int value = take();
                    if (value == '/' && before == '*') break;
                    before = value;
                }
            }
        } else {
            take();
        }
    }

    // Takes a whole number with its letters, so "0x1F" and "1e+5" leave no name behind. A sign
    // belongs to it only directly after e or p in either case.
    void number() {
        int last = take();
        while (position_ < text_.size()) {
            int c = peek();
            if (alnum(c) || c == '.' ||
                ((c == '+' || c == '-') &&
                 (last == 'e' || last == 'E' || last == 'p' || last == 'P'))) {
                last = take();
            } else if (c == '\'' && alnum(last) && alnum(byte_at(position_ + 1))) {
                // A quote between two alphanumerics separates digits, as in 1'000, and must not
                // open a character constant.
                take();
                last = take();
            } else {
                return;
            }
        }
    }

    // Takes the whole name but stores 31 characters of it, then decides from the name and the
    // value after it what the next token means and whether to record it.
    void name(bool hash) {
        int64_t at_line = line();
        std::string written, upper;
        while (position_ < text_.size() && alnum(peek())) {
            int c = take();
            if (written.size() < stored_characters) {
                written += static_cast<char>(c);
                upper += static_cast<char>(folded(c));
            }
        }
        if (hash) {
            header_ready_ =
                written == "include" || written == "import" || written == "include_next";
        } else if (written == "__has_include" || written == "__has_include_next") {
            has_include_ = 1;
        }
        int next = position_ < text_.size() ? peek() : -1;
        bool raw = next == '"' && (written == "R" || written == "u8R" || written == "uR" ||
                                   written == "UR" || written == "LR");
        // A literal's prefix is not a name and gives no record, even with quotes_ set; the literal
        // itself is left to the next token().
        bool prefix = (next == '"' || next == '\'') &&
                      (written == "u8" || written == "u" || written == "U" || written == "L");
        if (raw && !quotes_) {
            take();
            raw_string();
        } else if (!raw && !prefix && static_cast<int>(written.size()) >= minimum_) {
            add_record(result_, written, upper, found_name_, at_line);
        }
    }

    // After R": a delimiter of up to 16 characters and "(", else an ordinary string.
    void raw_string() {
        size_t open = position_;
        while (open < text_.size() && open - position_ <= 16) {
            char c = text_[open];
            if (c == '(') break;
            // Bytes from 0x80 up are refused whether char is signed or not: as negative values by
            // the first test, otherwise by the second.
            if (c <= ' ' || c >= 0x7F || c == ')' || c == '\\' || c == '"') {
                open = text_.size();
                break;
            }
            ++open;
        }
        if (open >= text_.size() || text_[open] != '(' || open - position_ > 16) {
            take_through('"');
            return;
        }
        // For R"ab(x)ab" the closing text is )ab" and the search starts behind the "(". Without a
        // match the string takes the rest of the text.
        std::string closing = ")" + std::string(text_.substr(position_, open - position_)) + "\"";
        size_t end = text_.find(closing, open + 1);
        size_t stop = end == std::string_view::npos ? text_.size() : end + closing.size();
        // Moves on without take(), because a backslash in a raw string escapes nothing.
        while (position_ < stop) {
            if (text_[position_] == '\n') line_start_ = true;
            ++position_;
        }
        escape_next_ = false;
        previous_ = end == std::string_view::npos ? 0 : '"';
    }

    // Only a view: the string handed to the constructor must outlive this object.
    std::string_view text_;
    std::string found_name_;
    int minimum_;
    bool comments_;
    bool quotes_;
    size_t position_ = 0;
    bool escape_next_ = false;
    // Starts as the marker, so the first byte cannot complete a comment opening.
    int previous_ = reference_escape;
    bool line_start_ = true;
    bool hash_ = false;
    bool header_ready_ = false;
    int has_include_ = 0;  // 1 after __has_include, 2 after its "("
    Reference result_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    korvel::RunSettings settings;
    settings.comments = input.ConsumeBool();
    settings.quotes = input.ConsumeBool();
    // Reaches past both ends of the useful range: below 1, and above the 31 characters stored.
    settings.minimum_name_length = input.ConsumeIntegralInRange<int16_t>(-2, 34);
    static const char* const names[] = {"A.C", "MAIN.CPP", "LONGERNAME.CXX", ""};
    std::string found_name = names[input.ConsumeIntegralInRange<size_t>(0, 3)];
    int size_choice = input.ConsumeIntegralInRange<int>(0, 3);
    uint16_t size_offset = input.ConsumeIntegral<uint16_t>();
    size_t block_size = fuzzing::block_size_from(input);
    // Uses up the input, so every other choice has to be drawn before it.
    std::string text = input.ConsumeRemainingBytesAsString();
    // Mostly the true size; sometimes a size that the file outgrew or never reached.
    uint64_t reported = text.size();
    // The + 1 allows the full size as a result and keeps the divisor from being zero for an empty
    // text.
    if (size_choice == 1) reported = size_offset % (text.size() + 1);
    if (size_choice == 2) reported = text.size() + size_offset;

    Reference expected = reference_scan(text, reported, found_name, settings.minimum_name_length,
                                        settings.comments, settings.quotes);
    for (auto scan : {korvel::scan_text, korvel::scan_text_by_bytes}) {
        std::string what = scan == korvel::scan_text ? "block scan" : "byte scan";
        std::string records;
        auto source = fuzzing::string_stream(text, "rb", block_size);
        auto work_file = fuzzing::string_stream(records, "w", block_size);
        korvel::ScanResult result = scan(*source, reported, found_name, settings, *work_file);
        // Records are compared only after the close, so that bytes a stream may hold back until
        // then are included.
        if (!work_file->close()) fuzzing::finding("the work file did not close");
        fuzzing::expect_bytes(records, expected.records, what + ": records");
        if (result.lines != expected.lines) {
            fuzzing::finding(what + ": line count " + std::to_string(result.lines) + ", want " +
                             std::to_string(expected.lines));
        }
        if (!result.written) fuzzing::finding(what + ": a record was reported unwritten");
    }

    // Cuts the text to the reported + 1 bytes that reference_scan() examines, so that looking
    // ahead cannot see past them either. For UINT64_MAX the sum would wrap to 0 and leave nothing.
    std::string examined = text.substr(0, reported == UINT64_MAX ? text.size() : reported + 1);
    Reference current = CurrentReference(examined, found_name, settings.minimum_name_length,
                                         settings.comments, settings.quotes)
                            .scan();
    std::string records;
    auto source = fuzzing::string_stream(text, "rb", block_size);
    auto work_file = fuzzing::string_stream(records, "w", block_size);
    korvel::ScanResult result =
        korvel::scan_text_current(*source, reported, found_name, settings, *work_file);
    if (!work_file->close()) fuzzing::finding("the work file did not close");
    fuzzing::expect_bytes(records, current.records, "scan of /L: records");
    if (result.lines != current.lines) {
        fuzzing::finding("scan of /L: line count " + std::to_string(result.lines) + ", want " +
                         std::to_string(current.lines));
    }
    return 0;
}
