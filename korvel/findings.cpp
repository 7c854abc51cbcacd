// SPDX-License-Identifier: BSD-2-Clause
// The places of the less frequent spellings, gathered name by name from the survey's order,
// and the editor lines and the baseline made of them.
#include "findings.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "analysis.h"
#include "name_record.h"
#include "report_forms.h"

namespace korvel {

namespace {

// The number after an entry's file-number mark, and the line number before it.
void locate(std::string_view entry, uint32_t& file, int64_t& line) {
    // An entry without a mark keeps file number 0, because substr from entry.size() is empty and
    // the loop never runs. The characters after a mark are taken as digits unchecked.
    size_t mark = entry.find(file_number_mark);
    file = 0;
    for (char c : entry.substr(mark == std::string_view::npos ? entry.size() : mark + 1)) {
        file = file * 10 + static_cast<uint32_t>(c - '0');
    }
    std::string_view location = entry.substr(0, mark);
    // The line number is the run of digits that ends right before the mark: text ending in " 120"
    // gives 120. If the text is all digits, find_last_not_of returns npos, and adding 1 wraps to
    // 0, the start.
    size_t digits = location.find_last_not_of("0123456789") + 1;
    line = 0;
    for (char c : location.substr(digits)) line = line * 10 + (c - '0');
}

}  // namespace

// Must come before the name's first add_place, which works on names.back().
void Findings::start_name() {
    names.emplace_back();
    current_.clear();
    most_frequent_.clear();
    most_frequent_count_ = 0;
}

void Findings::add_place(std::string_view entry) {
    ReportedName& name = names.back();
    std::string_view spelling = c_text(entry).substr(0, static_cast<size_t>(span_to_blank(entry)));
    // Comparing with the last spelling alone is enough because the entries arrive sorted, so equal
    // spellings are adjacent. The finished spelling is closed before the new one is pushed, since
    // close_spelling reads spellings.back().
    if (name.spellings.empty() || name.spellings.back().text != spelling) {
        if (!name.spellings.empty()) close_spelling();
        name.spellings.push_back(Spelling{std::string(spelling), 0});
    }
    ++name.spellings.back().count;
    Finding place;
    locate(entry, place.file, place.line);
    place.name = static_cast<uint32_t>(names.size() - 1);
    place.spelling = static_cast<uint32_t>(name.spellings.size() - 1);
    current_.push_back(place);
}

// Decides where the places in current_ go once their spelling is complete. With counts 2, 5, 5 the
// first spelling leads at 2, the second displaces it and sends those 2 places to the findings, and
// the third only ties, so its own 5 places follow: 7 findings, with the second spelling as most
// frequent.
void Findings::close_spelling() {
    ReportedName& name = names.back();
    int64_t count = name.spellings.back().count;
    if (count > most_frequent_count_) {
        places.insert(places.end(), most_frequent_.begin(), most_frequent_.end());
        // After the swap current_ holds the displaced leader's places, already copied to places,
        // and the clear below drops them.
        most_frequent_.swap(current_);
        most_frequent_count_ = count;
        name.most_frequent = name.spellings.size() - 1;
    } else {
        places.insert(places.end(), current_.begin(), current_.end());
    }
    current_.clear();
}

void Findings::end_name() {
    // No later spelling arrives to close the last one, so it is closed here. The places then left
    // in most_frequent_ are dropped, as they are not findings.
    if (!names.back().spellings.empty()) close_spelling();
    most_frequent_.clear();
}

// The pointers lead into places and hold only until places changes.
std::vector<const Finding*> Findings::in_path_order() const {
    std::vector<const Finding*> order;
    order.reserve(places.size());
    for (const Finding& place : places) order.push_back(&place);
    std::stable_sort(order.begin(), order.end(), [this](const Finding* a, const Finding* b) {
        // Two file numbers may carry the same path; such places are then ordered by line as if
        // from one file. The stable sort keeps places with equal path and line in reported order.
        if (a->file != b->file) {
            int paths = file_paths[a->file].compare(file_paths[b->file]);
            if (paths != 0) return paths < 0;
        }
        return a->line < b->line;
    });
    return order;
}

std::string Findings::message(const Finding& place) const {
    const ReportedName& name = names[place.name];
    const Spelling& most = name.spellings[name.most_frequent];
    std::string text = "'" + name.spellings[place.spelling].text + "' is written '" + most.text +
                       "' in " + std::to_string(most.count) + " other place";
    // The count is 1 when each spelling occurs once: "in 1 other place".
    if (most.count != 1) text += 's';
    return text;
}

namespace {

// The editor lines of /E on standard output: "\npath:line: warning: message [case]" for every
// place in path order.
void print_editor_lines(dos::Services& services, const Findings& findings,
                        const std::vector<const Finding*>& order) {
    dos::Stream& out = services.standard_output();
    for (const Finding* place : order) {
        const std::string& path = findings.file_paths[place->file];
        out.print("\n%s:%lld: warning: %s [case]", path.c_str(),
                  static_cast<long long>(place->line), findings.message(*place).c_str());
    }
}

// The baseline of /B: every reported name by its most frequent spelling, one a line.
RunEnd write_baseline(dos::Services& services, const Findings& findings, const std::string& path) {
    std::unique_ptr<dos::Stream> file = services.create_own_file(path, "wb");
    bool written = file != nullptr &&
                   file->write(
                       "# Names KORVEL found written in more than one way, one a line: with "
                       "/I and this file they are passed over.\n");
    for (const ReportedName& name : findings.names) {
        if (!written) break;
        written = file->write(name.spellings[name.most_frequent].text) && file->write("\n");
    }
    // close() is tested before written, so a file that was created is closed even after a failed
    // write, and a failure that shows only on closing is reported too.
    if (!file || !file->close() || !written) {
        return could_not(services, Trouble::write_baseline, path);
    }
    return std::nullopt;
}

// Collects file paths and places while the run goes on, then writes the requested forms from the
// one Findings.
class FindingsForms final : public ReportForms {
public:
    explicit FindingsForms(const RunSettings& settings)
        : editor_lines_(settings.editor_lines),
          sarif_path_(settings.sarif_path),
          baseline_path_(settings.baseline_path) {}

    // The baseline needs spellings only, so /B alone leaves the file names unmarked and file_paths
    // empty.
    bool numbers_files() const override { return editor_lines_ || !sarif_path_.empty(); }
    std::string record_field(std::string_view shown_name, std::string host_path) override {
        std::string field(shown_name);
        if (numbers_files()) {
            field += file_number_mark;
            // The number is taken before the path is pushed, so it is the path's index: the first
            // file gets 0.
            field += std::to_string(findings_.file_paths.size());
            findings_.file_paths.push_back(std::move(host_path));
        }
        return field;
    }
    void start_name() override { findings_.start_name(); }
    void add_place(std::string_view entry) override { findings_.add_place(entry); }
    void end_name() override { findings_.end_name(); }
    void show_editor_lines(dos::Services& services) override {
        if (editor_lines_) print_editor_lines(services, findings_, order());
    }
    bool write_files(dos::Services& services) override {
        bool written = true;
        if (!sarif_path_.empty()) {
            // The call stands left of && so that the log and the baseline are each attempted even
            // if the other fails; an empty RunEnd means success.
            written = !write_sarif_log(services, findings_, order(), sarif_path_) && written;
        }
        if (!baseline_path_.empty()) {
            written = !write_baseline(services, findings_, baseline_path_) && written;
        }
        return written;
    }

private:
    // The places in path order, sorted once for the editor lines and the log alike.
    const std::vector<const Finding*>& order() {
        // Places are only ever added, so equal sizes mean the cached order is current. A differing
        // size also covers pointers left stale when the vector grew.
        if (order_.size() != findings_.places.size()) order_ = findings_.in_path_order();
        return order_;
    }

    bool editor_lines_;
    std::string sarif_path_;
    std::string baseline_path_;
    Findings findings_;
    std::vector<const Finding*> order_;
};

}  // namespace

RunEnd make_report_forms(dos::Services&, const RunSettings& settings,
                         std::unique_ptr<ReportForms>& forms) {
    // forms stays null when none of the three outputs is requested.
    forms.reset();
    if (settings.editor_lines || !settings.sarif_path.empty() || !settings.baseline_path.empty()) {
        forms = std::make_unique<FindingsForms>(settings);
    }
    return std::nullopt;
}

}  // namespace korvel
