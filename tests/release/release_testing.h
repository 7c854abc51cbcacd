// SPDX-License-Identifier: BSD-2-Clause
// What the release tests share: the build's settings, host tools found on PATH, the tree an
// install or a package leaves, and the text of a manual page.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace release_testing {

// The programs' lower-case names, and the names they stand for.
constexpr std::pair<const char*, const char*> lower_case_links[] = {
    {"korvel", "KORVEL"}, {"parmel", "PARMEL"}, {"tolverin", "TOLVERIN"}};

// The manual pages the build makes, by name: MANUAL_PAGES, "COMMAND,KORVEL,...".
std::vector<std::string> manual_pages();

// The first executable of that name in a directory of PATH.
std::optional<std::string> find_tool(const std::string& name);

// Every entry under root as "<mode> <relative path>" ("-rwxr-xr-x usr/bin/KORVEL",
// "lrwxrwxrwx usr/bin/korvel -> KORVEL", "drwxr-xr-x usr/bin/"), sorted by path.
std::vector<std::string> tree(const std::string& root);

// The parts one after the other.
std::string joined(std::initializer_list<std::string_view> parts);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace release_testing
