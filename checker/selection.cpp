// SPDX-License-Identifier: BSD-2-Clause
// File selection: work files, default extension, directory search, the walk of /S, exclusions.
#include "selection.h"

#include <utility>

namespace korvel {

namespace {

// The shown form of a specification's directory part: upper case, "\" between components.
std::string shown_directory(std::string_view directory) {
    // Only the shown text is changed; the search keeps the directory as it was typed.
    std::string shown;
    for (char c : directory) shown += c == '/' ? '\\' : dos::fold(c);
    return shown;
}

// Directories whose names begin with "." are not entered, nor links: a walk through a link could
// leave the tree or never end.
bool entered(const dos::FoundFile& entry) {
    // The test for a leading "." also keeps out "." and "..", which would lead the walk back to
    // itself or upward.
    return (entry.attribute & dos::attribute_directory) != 0 && !entry.link &&
           !entry.name.empty() && entry.name[0] != '.';
}

// Makes one directory's matching files the next to hand out and its subdirectories the next
// level of the walk, the first of them last so that it is taken first.
void read_directory(dos::Services& services, Selection& selection,
                    const PendingDirectory& directory) {
    // Emptied before the directory is tried, so that an unreadable one does not hand out the
    // previous directory's files again.
    selection.files.clear();
    selection.next_file = 0;
    selection.shown_prefix = directory.shown_prefix;
    std::vector<PendingDirectory> below;
    if (services.directory_unreadable(directory.search_prefix)) {
        std::string_view shown = directory.shown_prefix;
        // An empty prefix stands for the current directory. The "\" at the end is dropped for the
        // message, except where it is the whole text.
        if (shown.empty()) shown = ".";
        if (shown.size() > 1 && shown.back() == '\\') shown.remove_suffix(1);
        services.standard_output().print("\n** Could not read directory %s **",
                                         shown_name(shown).c_str());
        services.explain_failure();
        // The failure is only noted: below stays empty, and the walk goes on with the directories
        // still waiting.
        selection.directory_failed = true;
    } else {
        selection.files = services.find_files(directory.search_prefix + selection.pattern);
        // Subdirectories need a search of their own, since a pattern such as "*.C" would miss most
        // of their names.
        for (const dos::FoundFile& entry : services.find_files(directory.search_prefix + "*.*")) {
            if (!entered(entry)) continue;
            below.push_back({entry.open_path + "\\", directory.shown_prefix + entry.name + "\\"});
        }
    }
    // A level is added even when it is empty; next_selected_file removes it.
    selection.levels.emplace_back(below.rbegin(), below.rend());
}

// Starts the search of the next file specification; false when none is left.
bool start_next_specification(dos::Services& services, const RunSettings& settings,
                              Selection& selection) {
    // True means that a search was started, not that it found a file; next_selected_file comes
    // back here when it yields nothing.
    while (selection.next_argument < selection.arguments.size()) {
        const std::string& argument = selection.arguments[selection.next_argument++];
        // Arguments that begin with "/" are options and name no files.
        if (!argument.empty() && argument[0] == '/') continue;
        std::string specification = argument;
        // "MAIN" gets the default extension, while "MAIN.C" and "MAIN*" are searched as they
        // stand. The flag goes out with each file of this specification.
        selection.default_extension = specification.find_first_of(".*?") == std::string::npos;
        if (selection.default_extension) specification += default_extension;
        if (!settings.subdirectories) {
            selection.files = services.find_files(specification);
            selection.next_file = 0;
            return true;
        }
        // This view points into specification, which must stay unchanged until the directory has
        // been copied for the call below.
        std::string_view directory = dos::directory_part(specification);
        selection.pattern = specification.substr(directory.size());
        read_directory(services, selection, {std::string(directory), shown_directory(directory)});
        return true;
    }
    return false;
}

}  // namespace

// The result is either empty or ends in "\", so that create_work_files can put the file names
// directly behind it.
std::string work_directory(dos::Services& services, std::string_view given) {
    std::string directory(given);
    if (directory.empty()) {
        // Without a known current directory the names alone are used, which the host takes
        // relative to the current directory.
        directory = services.current_directory().value_or("");
        if (directory.empty()) return directory;
    }
    if (directory.back() != '\\') directory += '\\';
    return directory;
}

std::string shown_name(std::string_view found_name) {
    std::string shown(found_name);
    for (char& c : shown) {
        // Without the cast, bytes from 128 up would be negative where char is signed, and would be
        // replaced as well.
        if (static_cast<unsigned char>(c) < first_shown_byte) c = '?';
    }
    return shown;
}

RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files) {
    // All paths are set before anything can fail, so the messages here and later can name them.
    files.survey_path = std::string(directory) + std::string(survey_name);
    files.work_path = std::string(directory) + std::string(work_name);
    files.sorted_path = std::string(directory) + std::string(sorted_name);
    files.spill_path = std::string(directory) + std::string(spill_name);
    files.sorted_spill_path = std::string(directory) + std::string(sorted_spill_name);
    dos::Stream& out = services.standard_output();
    // Taken before the first work file is emptied, so that a second run touches nothing.
    dos::LockAttempt lock = services.lock_file(files.work_path);
    if (lock.in_use) {
        out.print("\n** Work directory %.*s is in use by another run **",
                  static_cast<int>(directory.size()), directory.data());
        services.explain_failure();
        return 1;
    }
    // Moved into files so that the lock outlives this function and is held while the work files
    // are in use.
    files.lock = std::move(lock.lock);
    files.work_file = services.create_own_file(files.work_path, "w");
    if (!files.work_file) {
        out.print("\n** Could not open work file %s **", files.work_path.c_str());
        services.explain_failure();
        return 1;
    }
    files.survey_file = services.create_own_file(files.survey_path, "w");
    if (!files.survey_file) {
        out.print("\n** Could not open output file %s **", files.survey_path.c_str());
        services.explain_failure();
        return 1;
    }
    return std::nullopt;
}

// Compares an extension with one blank-padded slot; a blank or the end of the list ends the entry.
// "H " matches "H", as both end at position 1, but not "HPP", which has a "P" there. An extension
// longer than the slot is judged by the slot's characters alone.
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
    // A name without a dot, or with nothing after its last one, skips the tables, because an empty
    // extension would match a blank slot.
    if (!extension.empty()) {
        if (!settings.allow_all) {
            for (size_t slot = 0; slot < standard_exclusions.size(); slot += extension_slot) {
                if (extension_matches(standard_exclusions.substr(slot, extension_slot),
                                      extension)) {
                    return true;
                }
            }
        }
        // Going through c_str() ends the list at its first NUL. These exclusions apply even when
        // allow_all lifts the standard ones.
        std::string_view extra(settings.extra_exclusions.c_str());
        for (size_t slot = 0; slot < extra.size(); slot += extension_slot) {
            if (extension_matches(extra.substr(slot, extension_slot), extension)) return true;
        }
    }
    // KORVEL's own files are recognized by name alone, in whatever directory they are found. The
    // spill names count only under unlimited; otherwise such a file is read like any other.
    if (settings.unlimited && (found_name == spill_name || found_name == sorted_spill_name)) {
        return true;
    }
    return found_name == survey_name || found_name == work_name || found_name == sorted_name;
}

// The selection keeps a span, not a copy, so the argument strings must outlive it.
Selection start_selection(std::span<const std::string> arguments) {
    Selection selection;
    selection.arguments = arguments;
    return selection;
}

// Takes the current directory's files first, then the deepest waiting directory, then the next
// specification. With subdirectories A and B, and A1 inside A, the levels go from {B, A} to {B},
// {A1}, so the order is A, A1, B. The explicit levels take the place of recursion.
std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection) {
    for (;;) {
        while (selection.next_file < selection.files.size()) {
            const dos::FoundFile& found = selection.files[selection.next_file++];
            if ((found.attribute & skip_mask) != 0 || excluded(settings, found.name)) continue;
            // The file is opened by its own path; the shown name is built apart from it, with the
            // directory's prefix and unprintable bytes replaced.
            return SelectedFile{found.open_path, shown_name(selection.shown_prefix + found.name),
                                found.size, selection.default_extension};
        }
        if (!selection.levels.empty()) {
            std::vector<PendingDirectory>& level = selection.levels.back();
            if (level.empty()) {
                // This ends the life of the reference level, so the loop starts over at once.
                selection.levels.pop_back();
                continue;
            }
            // Taken out and removed before the directory is read: read_directory appends to
            // levels, which may move them and leave level dangling.
            PendingDirectory directory = std::move(level.back());
            level.pop_back();
            read_directory(services, selection, directory);
            continue;
        }
        // Reached only when no files and no levels are left, so one specification's walk is
        // finished before the next begins.
        if (!start_next_specification(services, settings, selection)) return std::nullopt;
    }
}

}  // namespace korvel
