// File selection: work files, default extension, directory search, exclusions, opening.
#include "selection.h"

namespace korvel {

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
        if (static_cast<unsigned char>(c) < first_shown_byte) c = '?';
    }
    return shown;
}

RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files) {
    files.survey_path = std::string(directory) + std::string(survey_name);
    files.work_path = std::string(directory) + std::string(work_name);
    files.sorted_path = std::string(directory) + std::string(sorted_name);
    dos::Stream& out = services.standard_output();
    // Taken before the first work file is emptied, so that a second run touches nothing.
    dos::LockAttempt lock = services.lock_file(files.work_path);
    if (lock.in_use) {
        out.print("\n** Work directory %.*s is in use by another run **",
                  static_cast<int>(directory.size()), directory.data());
        services.explain_failure();
        return 1;
    }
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
    return found_name == survey_name || found_name == work_name || found_name == sorted_name;
}

bool select_source_files(dos::Services& services, const RunSettings& settings,
                         std::span<const std::string> arguments, const ScanFile& scan,
                         bool& source_failed) {
    for (const std::string& argument : arguments) {
        if (!argument.empty() && argument[0] == '/') continue;
        std::string specification = argument;
        bool added_extension = specification.find_first_of(".*?") == std::string::npos;
        if (added_extension) specification += default_extension;
        for (const dos::FoundFile& found : services.find_files(specification)) {
            if ((found.attribute & skip_mask) != 0 || excluded(settings, found.name)) continue;
            std::string shown = shown_name(found.name);
            std::unique_ptr<dos::Stream> stream = services.open(found.open_path, "rb");
            if (!stream) {
                services.standard_output().print("\n** Could not open input file %s **",
                                                 shown.c_str());
                services.explain_failure();
                source_failed = true;
                continue;
            }
            SourceFile source{*stream, shown, found.size, added_extension};
            if (!scan(source)) return false;
        }
    }
    return true;
}

}  // namespace korvel
