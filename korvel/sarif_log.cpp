// SPDX-License-Identifier: BSD-2-Clause
// The SARIF 2.1.0 log of /J: one run of the tool "KORVEL" with its one rule, "case", and a result
// for every place that the editor lines of /E name.
#include <memory>
#include <nlohmann/json.hpp>

#include "dosutils_version.h"
#include "findings.h"

namespace korvel {

namespace {

using nlohmann::ordered_json;

// A path as a URI reference: each byte that is not unreserved or "/" percent-encoded.
std::string uri_text(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (char c : path) {
        // Unsigned, so that a byte above 7Fh, where char is signed, does not give a negative index
        // into hex. A blank, 20h, takes hex[2] and hex[0] and becomes "%20".
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (unreserved) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}

// Each result refers to this rule by its id and by its index in the driver's rules, so "case" and
// position 0 must stay in step with result().
ordered_json rule() {
    return {
        {"id", "case"},
        {"name", "InconsistentCase"},
        {"shortDescription",
         {{"text", "An identifier written with different upper and lower case"}}},
        {"fullDescription",
         {{"text",
           "An identifier of C or C++ source is written with different upper and lower case in "
           "different places (FileCount here, Filecount there): compilers that tell case apart "
           "take them for two names."}}},
        {"help",
         {{"text",
           "Write the name as it is written in its other places, or rename one of them if two "
           "names were meant. Each result names the spelling's other forms and their counts."}}},
        {"defaultConfiguration", {{"level", "warning"}}},
    };
}

ordered_json location(const std::string& path, int64_t line) {
    ordered_json artifact;
    if (!path.empty() && path[0] == '/') {
        artifact = {{"uri", "file://" + uri_text(path)}};
    } else {
        artifact = {{"uri", uri_text(path)}, {"uriBaseId", "SRCROOT"}};
    }
    return {
        {"physicalLocation", {{"artifactLocation", artifact}, {"region", {{"startLine", line}}}}}};
}

ordered_json result(const Findings& findings, const Finding& place) {
    // The name, spelling and file of a place are indexes into the findings' lists, used here
    // without a range check.
    const ReportedName& name = findings.names[place.name];
    // Made an array at once, so that a name with no other spelling gives [] and not null.
    ordered_json others = ordered_json::array();
    for (size_t index = 0; index < name.spellings.size(); ++index) {
        if (index == place.spelling) continue;
        others.push_back(
            {{"spelling", name.spellings[index].text}, {"count", name.spellings[index].count}});
    }
    return {
        {"ruleId", "case"},
        {"ruleIndex", 0},
        {"level", "warning"},
        {"message", {{"text", findings.message(place)}}},
        {"locations", ordered_json::array({location(findings.file_paths[place.file], place.line)})},
        {"properties",
         {{"spelling", name.spellings[place.spelling].text}, {"otherSpellings", others}}},
    };
}

}  // namespace

RunEnd write_sarif_log(dos::Services& services, const Findings& findings,
                       const std::vector<const Finding*>& order, const std::string& path) {
    ordered_json run = {
        {"tool",
         {{"driver",
           {{"name", "KORVEL"},
            {"version", std::string(dos::package_version)},
            {"rules", ordered_json::array({rule()})}}}}},
    };
    std::string root = services.host_file_path(services.current_directory().value_or(""));
    if (!root.empty() && root[0] == '/') {
        if (root.back() != '/') root += '/';
        run["originalUriBaseIds"] = {{"SRCROOT", {{"uri", "file://" + uri_text(root)}}}};
    }
    // Set before the run is copied into log below, and last, as ordered_json writes keys in the
    // order they were added.
    run["results"] = ordered_json::array();
    ordered_json log = {
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", ordered_json::array({run})},
    };
    // Names and paths are bytes, not always UTF-8: those that are not are replaced, not refused.
    auto text = [](const ordered_json& json, int indent) {
        return json.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
    };
    // The log around its results, and the results one a line between: a large tree's results
    // are written as they are made, never held as a whole.
    std::string frame = text(log, 2) + "\n";
    // Must match, to the blank, what dump() writes for an empty array when indenting.
    const std::string_view empty_results = "\"results\": []";
    // The offset of the closing bracket: the text is 13 characters long, so 12 past its start. The
    // part before it ends with "[", and the part from it on closes the log.
    size_t results_at = frame.rfind(empty_results) + empty_results.size() - 1;
    std::unique_ptr<dos::Stream> file = services.create_own_file(path, "wb");
    bool written = file && file->write(std::string_view(frame).substr(0, results_at));
    // The first result follows the bracket without a comma, the later ones after one. Eight blanks
    // are the depth of an element of results at two blanks a level.
    const char* separator = "\n        ";
    for (const Finding* place : order) {
        if (!written) break;
        written = file->write(separator) && file->write(text(result(findings, *place), -1));
        separator = ",\n        ";
    }
    // A comma here means that at least one result was written, so the bracket goes on a line of
    // its own; with none the array stays "[]".
    if (written && separator[0] == ',') written = file->write("\n      ");
    written = written && file->write(std::string_view(frame).substr(results_at));
    // The file is closed even after a failed write, and a failure to close counts as one to write.
    if (!file || !file->close() || !written) return could_not(services, Trouble::write_sarif, path);
    return std::nullopt;
}

}  // namespace korvel
