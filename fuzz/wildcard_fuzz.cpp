// SPDX-License-Identifier: BSD-2-Clause
// The DOS wildcard matcher against a reference written from its rules: name and extension split
// at the last ".", each field matched on its own, "*" the rest of the field, "?" one character
// or the end of the field, a to z without regard to case.
#include <string>

#include "dos.h"
#include "fuzz_support.h"

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool field_matches(std::string_view pattern, std::string_view field) {
    size_t at = 0;
    for (char wanted : pattern) {
        if (wanted == '*') return true;
        if (wanted == '?') {
            if (at < field.size()) ++at;
            continue;
        }
        if (at == field.size() || upper(field[at]) != upper(wanted)) return false;
        ++at;
    }
    return at == field.size();
}

struct Fields {
    std::string_view name;
    std::string_view extension;
};

Fields split(std::string_view text) {
    size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

bool reference_match(std::string_view pattern, std::string_view name) {
    Fields wanted = split(pattern);
    Fields found = split(name);
    return field_matches(wanted.name, found.name) &&
           field_matches(wanted.extension, found.extension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t cut = text.find('\0');
    if (cut == std::string::npos) return 0;
    std::string pattern = text.substr(0, cut);
    std::string name = text.substr(cut + 1);
    // A host name holds no NUL and no "/", and is never "." or "..", which searches skip.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        return 0;
    }
    bool matched = dos::wildcard_match(pattern, name);
    if (matched != reference_match(pattern, name)) {
        fuzzing::finding("pattern " + fuzzing::visible(pattern) + " and name " +
                         fuzzing::visible(name) + (matched ? ": matched" : ": not matched"));
    }
    return 0;
}
