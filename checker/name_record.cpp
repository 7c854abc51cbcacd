// SPDX-License-Identifier: BSD-2-Clause
// The NameRecord line: formatted by hand, because one is written for every identifier of the
// whole code base.
#include "name_record.h"

#include <cstring>
#include <string>

namespace korvel {

bool same_name_columns(std::string_view first, std::string_view second) {
    // Records hold no NUL: two whole fields are compared at once, and only a field with a NUL
    // needs the comparison that stops there.
    if (first.size() >= name_columns && second.size() >= name_columns) {
        if (std::memcmp(first.data(), second.data(), name_columns) == 0) return true;
        if (std::memchr(first.data(), '\0', name_columns) == nullptr) return false;
    }
    for (size_t position = 0; position < name_columns; ++position) {
        char a = position < first.size() ? first[position] : '\0';
        char b = position < second.size() ? second[position] : '\0';
        if (a != b) return false;
        if (a == '\0') return true;
    }
    return true;
}

RecordBuilder::RecordBuilder(std::string_view file_field) {
    std::string fixed(2 * name_columns + 1, ' ');
    fixed += " -";
    if (file_field.size() < record_file_columns) {
        fixed.append(record_file_columns - file_field.size(), ' ');
    }
    fixed += file_field;
    line_field_ = fixed.size();
    buffer_.assign(fixed.begin(), fixed.end());
    buffer_.resize(line_field_ + digits_room);
}

bool RecordBuilder::write(size_t length, int64_t line, dos::Stream& work_file) {
    std::memset(folded() + length, ' ', name_columns - length);
    std::memset(written() + length, ' ', name_columns - length);
    if (line != line_) set_line(line);
    return work_file.write(std::string_view(buffer_.data(), record_size_));
}

void RecordBuilder::set_line(int64_t line) {
    char digits[digits_room];
    size_t count = 0;
    uint64_t value = static_cast<uint64_t>(line);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char* field = buffer_.data() + line_field_;
    size_t width = count < record_line_columns ? record_line_columns : count;
    std::memset(field, ' ', width - count);
    for (size_t position = width - count; count > 0; ++position) field[position] = digits[--count];
    field[width] = '\n';
    record_size_ = line_field_ + width + 1;
    line_ = line;
}

}  // namespace korvel
