// SPDX-License-Identifier: BSD-2-Clause
// What KORVEL's editor lines (/E), SARIF log (/J) and baseline (/B) report: of every reported
// name its spellings with their counts, and the places of all but its most frequent spelling
// (on a tie, of all but the first in byte order), each with the host path of its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

struct Spelling {
    std::string text;  // the name as written
    int64_t count = 0;
};

struct ReportedName {
    std::vector<Spelling> spellings;  // in byte order
    size_t most_frequent = 0;
};

// A place of a less frequent spelling.
struct Finding {
    uint32_t file = 0;  // its number: an index of Findings::file_paths
    int64_t line = 0;
    uint32_t name = 0;  // an index of Findings::names
    uint32_t spelling = 0;
};

class Findings {
public:
    // The host path of each file read, by its number: the path the user can open it by.
    std::vector<std::string> file_paths;
    std::vector<ReportedName> names;
    std::vector<Finding> places;  // in the order the names were reported

    // The places of one reported name, in the sorted order of the survey: entries that end with
    // their file's number.
    void start_name();
    void add_place(std::string_view entry);
    void end_name();

    // The places in the order of their paths, then of their lines.
    std::vector<const Finding*> in_path_order() const;
    // "'Filecount' is written 'FileCount' in 3 other places"
    std::string message(const Finding& place) const;

private:
    void close_spelling();

    // The spelling being read and its places, and the most frequent one so far with its places;
    // any other spelling's places are findings at once.
    std::vector<Finding> current_;
    std::vector<Finding> most_frequent_;
    int64_t most_frequent_count_ = 0;
};

// The SARIF 2.1.0 log of /J (sarif_log.cpp; sarif_log_none.cpp in a build without a JSON
// library, which refuses it).
// order: the places in path order, as in_path_order() gives them.
RunEnd write_sarif_log(dos::Services& services, const Findings& findings,
                       const std::vector<const Finding*>& order, const std::string& path);

}  // namespace korvel
