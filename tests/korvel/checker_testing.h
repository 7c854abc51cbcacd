// SPDX-License-Identifier: BSD-2-Clause
// Helpers for KORVEL's tests: the run's file names and survey heading, a source file put in place,
// NameRecord lines built with the record's own printf format, the order the SORT filter gives, and
// a fake command processor that sorts the work file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "fake_machine.h"

namespace checker_testing {

using dos::upper;

// The files a run with its work directory C:\WORK makes, and the heading every survey file starts
// with.
inline const std::string work_path = "C:\\WORK\\KORVEL.WK1";
inline const std::string sorted_path = "C:\\WORK\\KORVEL.WK2";
inline const std::string survey_path = "C:\\WORK\\KORVEL.OUT";
inline const std::string survey_header =
    "      <<< KORVEL Survey >>>\n                   #Occ.\n---<File>---  Line if>1 -<Name>-";

// A file in C:\WORK, the current directory of a run on the fake machine.
inline void add(testing_support::FakeMachine& machine, const std::string& name,
                const std::string& text, uint8_t attribute = dos::attribute_archive) {
    machine.files["C:\\WORK\\" + name] = {text, attribute};
}

// One NameRecord line with its LF, as "%s %s -%12s%6ld\n" lays it out.
inline std::string name_record(std::string_view written, std::string_view file, long line) {
    std::string name(written.substr(0, 31));
    name.resize(31, ' ');
    std::vector<char> text(name.size() * 2 + file.size() + 64);
    std::snprintf(text.data(), text.size(), "%s %s -%12s%6ld\n", upper(name).c_str(), name.c_str(),
                  std::string(file).c_str(), line);
    return text.data();
}

// Lines compared with a to z folded, ties by raw bytes: the bundled SORT filter's order.
inline bool sorts_before(const std::string& first, const std::string& second) {
    std::string a = upper(first), b = upper(second);
    return a != b ? a < b : first < second;
}

inline std::string sorted_text(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end(), sorts_before);
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

inline std::string crlf(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// A command processor for the fake machine that carries out "SORT < in > out".
inline void install_sort(testing_support::FakeMachine& machine) {
    machine.command_processor = [](testing_support::FakeMachine& fake, std::string_view command) {
        std::vector<dos::TailArgument> words = dos::split_command_line(command);
        if (words.size() != 5 || words[0].text != "SORT" || words[1].text != "<" ||
            words[3].text != ">") {
            return 1;
        }
        auto input = fake.files.find(fake.key(words[2].text));
        if (input == fake.files.end()) return 1;
        fake.files[fake.key(words[4].text)].data = sorted_text(split_lines(input->second.data));
        return 0;
    };
}

}  // namespace checker_testing
