// SPDX-License-Identifier: BSD-2-Clause
// DOS wildcard matching and the directory parts of paths.
#include "dos.h"

namespace dos {

namespace {

// One field (name or extension): "*" matches the rest, "?" one character or the end.
bool field_match(std::string_view pattern, std::string_view field) {
    size_t position = 0;
    for (char wanted : pattern) {
        if (wanted == '*') return true;
        if (wanted == '?') {
            if (position < field.size()) ++position;
            continue;
        }
        if (position == field.size() || fold(field[position]) != fold(wanted)) return false;
        ++position;
    }
    return position == field.size();
}

struct NameParts {
    std::string_view name;
    std::string_view extension;
};

NameParts split_name(std::string_view text) {
    size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    NameParts wanted = split_name(pattern);
    NameParts found = split_name(name);
    return field_match(wanted.name, found.name) && field_match(wanted.extension, found.extension);
}

std::string_view directory_part(std::string_view path) {
    size_t end = path.find_last_of("\\/");
    if (end != std::string_view::npos) return path.substr(0, end + 1);
    if (has_drive(path)) return path.substr(0, 2);
    return {};
}

}  // namespace dos
