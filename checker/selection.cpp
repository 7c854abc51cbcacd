// File selection: work files, default extension, directory search, the walk of /S, exclusions.
#include "selection.h"

#include <utility>

#include "run_messages.h"

namespace korvel {

namespace {

// The shown form of a specification's directory part: upper case, "\" between components.
std::string shown_directory(std::string_view directory) {
    std::string shown;
    for (char c : directory) shown += c == '/' ? '\\' : dos::fold(c);
    return shown;
}

// Directories whose names begin with "." are not entered, nor links: a walk through a link could
// leave the tree or never end. Nor those that /D leaves out.
bool entered(const dos::FoundFile& entry, const RunSettings& settings) {
    return (entry.attribute & dos::attribute_directory) != 0 && !entry.link &&
           !entry.name.empty() && entry.name[0] != '.' && !left_out_directory(settings, entry.name);
}

// Makes one directory's matching files the next to hand out and its subdirectories the next
// level of the walk, the first of them last so that it is taken first.
void read_directory(dos::Services& services, const RunSettings& settings, Selection& selection,
                    const PendingDirectory& directory) {
    selection.files.clear();
    selection.next_file = 0;
    selection.shown_prefix = directory.shown_prefix;
    std::vector<PendingDirectory> below;
    if (services.directory_unreadable(directory.search_prefix)) {
        std::string_view shown = directory.shown_prefix;
        if (shown.empty()) shown = ".";
        if (shown.size() > 1 && shown.back() == '\\') shown.remove_suffix(1);
        could_not(services, Trouble::read_directory, shown_name(shown));
        selection.source_missed = true;
    } else {
        selection.files = services.find_files(directory.search_prefix + selection.pattern);
        for (const dos::FoundFile& entry : services.find_files(directory.search_prefix + "*.*")) {
            if (!entered(entry, settings)) continue;
            below.push_back({entry.open_path + "\\", directory.shown_prefix + entry.name + "\\"});
        }
    }
    selection.levels.emplace_back(below.rbegin(), below.rend());
}

// The specification searched last is done: one written without "*" or "?" that gave no file
// is reported, as the user named a file that is not there.
void end_specification(dos::Services& services, Selection& selection) {
    if (!selection.named || selection.found_files > 0) return;
    selection.named = false;
    const std::string& written = selection.arguments->written[selection.next_argument - 1];
    could_not(services, Trouble::find_input, shown_name(written));
    selection.source_missed = true;
}

// Starts the search of the next file specification; false when none is left.
bool start_next_specification(dos::Services& services, const RunSettings& settings,
                              Selection& selection) {
    end_specification(services, selection);
    std::span<const std::string> searched = selection.arguments->searched();
    while (selection.next_argument < searched.size()) {
        const std::string& argument = searched[selection.next_argument];
        const std::string& written = selection.arguments->written[selection.next_argument];
        ++selection.next_argument;
        if (!argument.empty() && argument[0] == '/') continue;
        std::string specification = argument;
        selection.named = written.find_first_of("*?") == std::string::npos;
        selection.found_files = 0;
        selection.default_extension = specification.find_first_of(".*?") == std::string::npos;
        if (selection.default_extension) specification += default_extension;
        if (!settings.subdirectories) {
            selection.files = services.find_files(specification);
            selection.next_file = 0;
            return true;
        }
        std::string_view directory = dos::directory_part(specification);
        selection.pattern = specification.substr(directory.size());
        // Paths are shown as the user wrote them, also for a host path searched in its DOS form.
        std::string_view shown = dos::directory_part(written);
        read_directory(services, settings, selection,
                       {std::string(directory), shown_directory(shown)});
        return true;
    }
    return false;
}

}  // namespace

std::string shown_name(std::string_view found_name) {
    std::string shown(found_name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < first_shown_byte) c = '?';
    }
    return shown;
}

bool extension_matches(std::string_view entry, std::string_view extension) {
    for (size_t position = 0; position < extension_slot; ++position) {
        char wanted = position < entry.size() ? entry[position] : '\0';
        if (wanted == ' ') wanted = '\0';
        char found = position < extension.size() ? extension[position] : '\0';
        if (wanted != found) return false;
        if (wanted == '\0') return true;
    }
    return true;
}

bool excluded(const RunSettings& settings, std::string_view found_name) {
    size_t dot = found_name.rfind('.');
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : found_name.substr(dot + 1);
    if (!extension.empty()) {
        if (!settings.allow_all) {
            for (size_t slot = 0; slot < standard_exclusions.size(); slot += extension_slot) {
                if (extension_matches(standard_exclusions.substr(slot, extension_slot),
                                      extension)) {
                    return true;
                }
            }
        }
        std::string_view extra(settings.extra_exclusions.c_str());
        for (size_t slot = 0; slot < extra.size(); slot += extension_slot) {
            if (extension_matches(extra.substr(slot, extension_slot), extension)) return true;
        }
    }
    if (settings.unlimited && (found_name == spill_name || found_name == sorted_spill_name)) {
        return true;
    }
    return found_name == survey_name || found_name == work_name || found_name == sorted_name;
}

Selection start_selection(const SearchArguments& arguments) {
    Selection selection;
    selection.arguments = &arguments;
    return selection;
}

std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection) {
    for (;;) {
        while (selection.next_file < selection.files.size()) {
            const dos::FoundFile& found = selection.files[selection.next_file++];
            if ((found.attribute & skip_mask) != 0 || excluded(settings, found.name)) continue;
            ++selection.found_files;
            return SelectedFile{found.open_path, shown_name(selection.shown_prefix + found.name),
                                found.size, selection.default_extension};
        }
        if (!selection.levels.empty()) {
            std::vector<PendingDirectory>& level = selection.levels.back();
            if (level.empty()) {
                selection.levels.pop_back();
                continue;
            }
            PendingDirectory directory = std::move(level.back());
            level.pop_back();
            read_directory(services, settings, selection, directory);
            continue;
        }
        if (!start_next_specification(services, settings, selection)) return std::nullopt;
    }
}

}  // namespace korvel
