// SPDX-License-Identifier: BSD-2-Clause
// The NameRecord line of KORVEL's work files, both sides of it: the scanner builds one line per
// identifier occurrence, and the analysis reads the sorted lines back by the same columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_features.h"
#include "stream.h"

namespace korvel {

// The width of both name fields; a longer identifier keeps its first 31 characters.
inline constexpr size_t name_columns = 31;
// "%s %s -%12s%6ld\n": the folded name and the name as written, each blank-padded to 31
// columns, a blank, "-", the file field right-aligned in 12 and the line number in 6 (both
// wider when they need it).
inline constexpr size_t record_file_columns = 12;
inline constexpr size_t record_line_columns = 6;
// Counting from 0: a line's entry (the name as written and the location) starts after the
// folded name and its blank; within an entry the location starts after the name, a blank and "-".
inline constexpr size_t entry_column = name_columns + 1;
inline constexpr size_t location_column = name_columns + 2;

// Whether two texts agree in their first 31 columns, compared as byte strings that end at a
// NUL: the folded names of two lines, or the names as written of two entries.
bool same_name_columns(std::string_view first, std::string_view second);

// A line's entry, from column 32 to its end; a line too short to have one gives an empty entry.
constexpr std::string_view record_entry(std::string_view line) {
    return line.size() > entry_column ? line.substr(entry_column) : std::string_view();
}

// With /E or /J, each record ends with this byte and the number of its file after its line
// number, so that places of two files shown by one name stay apart; no record holds it otherwise,
// as a shown name's bytes below 20h are shown as "?".
inline constexpr char file_number_mark = '\x1F';

// An entry or a place as a C string sees it: up to its first NUL.
constexpr std::string_view c_text(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// An entry as the survey shows it: as a C string sees it, without a file number.
constexpr std::string_view place_text(std::string_view entry) {
    std::string_view text = c_text(entry);
    return text.substr(0, text.find(file_number_mark));
}

#if KORVEL_TWO_PASS_BUILT
// The check in two passes takes each name where its record would be written, on the scanning
// thread, and no record is made: the folded name and the name as written, each blank-padded to
// 31 columns and followed by at least one more byte (a blank), and the line.
class NameHook {
public:
    virtual void take(const char* folded, const char* written, int64_t line) = 0;

protected:
    NameHook() = default;
    ~NameHook() = default;
    NameHook(const NameHook&) = default;
    NameHook& operator=(const NameHook&) = default;
};
// The hook of this thread's scan, or none.
extern thread_local NameHook* name_hook;
#endif

// One NameRecord under construction: both name fields and the file field stay in place, the
// line-number field is rewritten only when the line changes.
class RecordBuilder {
public:
    // file_field: the file field, and after file_number_mark the file's number, if it has one;
    // it must outlive the builder.
    explicit RecordBuilder(std::string_view file_field) { start(file_field); }

    char* folded() { return buffer_.data(); }
    char* written() { return buffer_.data() + name_columns + 1; }

    // Blank-pads both names after their first length characters and writes the record.
    bool write(size_t length, int64_t line, dos::Stream& work_file);
    // write() for names already padded to their columns: the hook takes them as they are.
    bool write_padded(size_t length, int64_t line, dos::Stream& work_file) {
#if KORVEL_TWO_PASS_BUILT
        if (name_hook != nullptr) {
            name_hook->take(folded(), written(), line);
            return true;
        }
#endif
        return write(length, line, work_file);
    }

private:
    static constexpr size_t digits_room = 24;

    // The constructor's work, out of line once (a DOS build would copy it for each kind of
    // constructor).
    void start(std::string_view file_field);
    void set_line(int64_t line);

    std::vector<char> buffer_;
    std::string_view file_number_;  // with its mark, after the line number; in the caller's text
    size_t line_field_ = 0;
    size_t record_size_ = 0;
    int64_t line_ = -1;
};

}  // namespace korvel
