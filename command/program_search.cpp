// SPDX-License-Identifier: BSD-2-Clause
// The program search: a name with a directory taken as that DOS path, a bare name searched in
// the processor's own directory and then PATH by the host's rule.
#include "program_search.h"

#include <array>

#include "dos.h"
#include "posix_host.h"

namespace command_processor {
namespace {

constexpr std::array<std::string_view, 3> program_suffixes = {"", ".EXE", ".COM"};

std::optional<std::string> search_dos_path(std::string_view name) {
    for (std::string_view suffix : program_suffixes) {
        std::optional<std::string> path = dos::host_path(std::string(name) + std::string(suffix));
        if (path && dos::is_runnable(*path)) return path;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, const std::string& own_directory,
                                        std::string_view search_path) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    bool has_directory =
        name.find_first_of("\\/") != std::string_view::npos || dos::has_drive(name);
    if (has_directory) return search_dos_path(name);
    return dos::search_program(name, own_directory, search_path);
}

}  // namespace command_processor
