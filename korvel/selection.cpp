// SPDX-License-Identifier: BSD-2-Clause
// File selection: work files, default extension, directory search, the walk of /S, exclusions.
#include "selection.h"

#include <utility>

#include "build_features.h"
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
    // The test for a leading "." also keeps out the entries "." and "..", which would lead the
    // walk back to the same directory or its parent.
    return (entry.attribute & dos::attribute_directory) != 0 && !entry.link &&
           !entry.name.empty() && entry.name[0] != '.' &&
           !(ci_options_built && left_out_directory(settings, entry.name));
}

// The shown path of the directory being read, and then of name in it.
std::string shown_path(const Selection& selection, std::string_view name = {}) {
    std::string path;
    for (const std::string& component : selection.shown_components) path += component;
    path += name;
    return path;
}

// Runs the before_message hook, where one is set; a false from it holds back the message, but
// callers still set source_missed.
bool message_due(Selection& selection) {
    return !selection.before_message || selection.before_message();
}

// A directory whose files are missed: said, and told in the run's status.
void directory_unread(dos::Services& services, Selection& selection, std::string_view shown) {
    if (shown.empty()) shown = ".";
    // "SRC\" is reported as "SRC", while a lone "\" stays, since it names the root.
    if (shown.size() > 1 && shown.back() == '\\') shown.remove_suffix(1);
    if (message_due(selection)) could_not(services, Trouble::read_directory, shown_name(shown));
    selection.source_missed = true;
}

// The pattern searched last is done: one written without "*" or "?" that gave no file is
// reported, as the user named a file that is not there.
void end_pattern(dos::Services& services, Selection& selection) {
    // Clearing named makes the report happen once per pattern, however often this is called. The
    // index is one back because next_argument moves on before named is set.
    if (!selection.named || selection.found_files > 0) return;
    selection.named = false;
    const std::string& written = selection.arguments->written[selection.next_argument - 1];
    if (message_due(selection)) could_not(services, Trouble::find_input, shown_name(written));
    selection.source_missed = true;
}

// Starts the search of the next file specification; false when none is left.
bool start_next_specification(dos::Services& services, Selection& selection) {
    // The pattern before this one is settled first, while named, found_files and next_argument
    // still describe it.
    end_pattern(services, selection);
    std::span<const std::string> searched = selection.arguments->searched();
    while (selection.next_argument < searched.size()) {
        const std::string& argument = searched[selection.next_argument];
        const std::string& written = selection.arguments->written[selection.next_argument];
        ++selection.next_argument;
        // Such an argument is passed over after next_argument has moved on. The searched and
        // written forms are read by the same index, so the two lists must stay parallel.
        if (!argument.empty() && argument[0] == '/') continue;
        std::string specification = argument;
        selection.named = written.find_first_of("*?") == std::string::npos;
        selection.found_files = 0;
        // "MAIN" gets the default extension; "MAIN.C" and "MA*" are searched as they stand.
        selection.default_extension = specification.find_first_of(".*?") == std::string::npos;
        if (selection.default_extension) specification += default_extension;
        std::string_view directory = dos::directory_part(specification);
        selection.pattern = specification.substr(directory.size());
        dos::SearchDirectoryAttempt top = services.open_search_directory(directory);
        // Paths are shown as the user wrote them, also for a host path searched in its DOS form.
        std::string shown = shown_directory(dos::directory_part(written));
        if (top.unreadable) directory_unread(services, selection, shown);
        if (!top.directory) {
            if (top.unreadable) selection.named = false;  // said already
            end_pattern(services, selection);
            continue;
        }
        // directories and shown_components are parallel stacks, pushed and popped together;
        // shown_path joins the second to give the path of the directory on top of the first.
        selection.directories.push_back(std::move(top.directory));
        selection.shown_components.push_back(std::move(shown));
        selection.files_done = false;
        return true;
    }
    return false;
}

}  // namespace

// One name within a path: "\" and ":" become "?" as well, so that a found name such as "A\B" shows
// as "A?B" and cannot pass for a directory and a file.
std::string shown_component(std::string_view found_name) {
    std::string shown(found_name);
    for (char& c : shown) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be replaced as well.
        if (static_cast<unsigned char>(c) < first_shown_byte || c == '\\' || c == ':') c = '?';
    }
    return shown;
}

// Takes whole paths, so unlike shown_component it leaves "\" and ":" as they are.
std::string shown_name(std::string_view found_name) {
    std::string shown(found_name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < first_shown_byte) c = '?';
    }
    return shown;
}

// Compares one slot of an exclusion list with an extension, case and all. A blank or the end of
// the entry stands for the end of the extension: a slot of "C" and blanks matches "C" but not
// "CPP", where a blank meets "P". If the whole slot is filled and equal, characters of the
// extension beyond it are not looked at.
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
    // An empty extension would match a blank slot at its first position, so names without a dot,
    // or ending in one, skip both lists.
    if (!extension.empty()) {
        // allow_all lifts the standard list alone; the extra exclusions and the program's own
        // files below still apply.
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
    // The program's own files are left out by exact name, so that a search of the directory they
    // lie in does not take them as sources.
    return found_name == survey_name || found_name == work_name || found_name == sorted_name;
}

// Keeps a pointer to arguments, which must therefore outlive the selection.
Selection start_selection(const SearchArguments& arguments) {
    Selection selection;
    selection.arguments = &arguments;
    return selection;
}

// Gives one file per call and keeps its place in selection, so the walk resumes where it stopped.
// The top of the directory stack is the directory being read, and files_done tells whether its
// files or its subdirectories are being listed. An empty stack calls for the next specification;
// std::nullopt means none is left.
std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection) {
    for (;;) {
        if (selection.directories.empty()) {
            if (!start_next_specification(services, selection)) return std::nullopt;
            continue;
        }
        // A directory's matching files first, then with /S its subdirectories.
        dos::SearchDirectory& directory = *selection.directories.back();
        bool subdirectories = selection.files_done;
        dos::FoundFile entry;
        if (directory.next(selection.pattern, subdirectories, entry)) {
            if (!subdirectories) {
                // A file passed over here is not counted in found_files, so if it was the one the
                // user named, end_pattern reports it as not found.
                if ((entry.attribute & skip_mask) != 0 || excluded(settings, entry.name)) continue;
                ++selection.found_files;
                std::string shown = shown_component(entry.name);
                if (settings.subdirectories) shown = shown_path(selection, shown);
                return SelectedFile{std::move(entry), std::move(shown),
                                    selection.default_extension};
            }
            if (!entered(entry, settings)) continue;
            std::unique_ptr<dos::SearchDirectory> below = directory.enter(entry);
            std::string shown = shown_component(entry.name) + "\\";
            if (below) {
                // The reference directory stays valid when the stack grows, as the stack holds
                // pointers and the object itself does not move.
                selection.directories.push_back(std::move(below));
                selection.shown_components.push_back(std::move(shown));
                selection.files_done = false;
            } else {
                directory_unread(services, selection, shown_path(selection, shown));
            }
            continue;
        }
        // A false from next can mean the end or a failure. After a failure the directory is
        // dropped at once, without a pass over its subdirectories.
        if (directory.read_failed()) {
            directory_unread(services, selection, shown_path(selection));
        } else if (!subdirectories && settings.subdirectories) {
            selection.files_done = true;
            continue;
        }
        selection.directories.pop_back();
        selection.shown_components.pop_back();
        // A directory is entered during its parent's subdirectory pass, so the parent must resume
        // there: with SRC on top again after SRC\SUB, false would list SRC's files a second time.
        // If the stack is now empty, the next specification sets it back to false.
        selection.files_done = true;
    }
}

// The file is opened through the directory on top of the stack, so this must be called before
// next_selected_file moves on and perhaps pops that directory.
std::unique_ptr<dos::Stream> open_selected_file(Selection& selection, SelectedFile& file) {
    if (selection.directories.empty()) return nullptr;
    return selection.directories.back()->open_found(file.entry);
}

// Depends on the top directory in the same way; with no directory open, the bare found name is
// returned.
std::string selected_host_path(const Selection& selection, const SelectedFile& file) {
    if (selection.directories.empty()) return file.entry.name;
    return selection.directories.back()->host_path(file.entry);
}

}  // namespace korvel
