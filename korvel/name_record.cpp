// SPDX-License-Identifier: BSD-2-Clause
// The NameRecord line: formatted by hand, because one is written for every identifier of the
// whole code base.
#include "name_record.h"

#include <cstring>
#include <string>

#include "build_features.h"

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

void RecordBuilder::start(std::string_view file_field) {
    size_t mark = ci_options_built ? file_field.find(file_number_mark) : std::string_view::npos;
    if (mark != std::string_view::npos) {
        file_number_ = file_field.substr(mark);
        file_field = file_field.substr(0, mark);
    }
    // Both name fields and their blanks, " -", the file field right-aligned in its columns.
    size_t padding =
        file_field.size() < record_file_columns ? record_file_columns - file_field.size() : 0;
    line_field_ = 2 * name_columns + 3 + padding + file_field.size();
    buffer_.assign(line_field_ + digits_room + file_number_.size(), ' ');
    buffer_[2 * name_columns + 2] = '-';
    std::memcpy(buffer_.data() + line_field_ - file_field.size(), file_field.data(),
                file_field.size());
}

#if KORVEL_TWO_PASS_BUILT
thread_local NameHook* name_hook = nullptr;
#endif

bool RecordBuilder::write(size_t length, int64_t line, dos::Stream& work_file) {
    std::memset(folded() + length, ' ', name_columns - length);
    std::memset(written() + length, ' ', name_columns - length);
#if KORVEL_TWO_PASS_BUILT
    if (name_hook != nullptr) {
        name_hook->take(folded(), written(), line);
        return true;
    }
#endif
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
    if (!file_number_.empty()) {
        std::memcpy(field + width, file_number_.data(), file_number_.size());
        width += file_number_.size();
    }
    field[width] = '\n';
    record_size_ = line_field_ + width + 1;
    line_ = line;
}

}  // namespace korvel
