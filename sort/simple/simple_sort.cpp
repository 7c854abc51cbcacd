// SPDX-License-Identifier: BSD-2-Clause
// Runs formed in memory, spilled, and merged a few at a time until one pass writes the output.
#include "simple_sort.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace simple_sort {

namespace {

constexpr int line_feed = '\n';

// One line of a run in memory: where its bytes start in the run's text, without the line end.
struct HeldLine {
    size_t offset;
    size_t length;
    bool crlf;
};

// A line read back from a run file into its own buffer.
struct MergeSource {
    std::unique_ptr<dos::Stream> stream;
    std::vector<uint8_t> text;
    bool crlf = false;
    bool present = false;
};

// The next line of in into text; false at the end. A last line without a line end gets
// the line end of the input so far, and one that ends in CR is taken as a CR LF whose LF is
// missing, as the fast sort takes it.
bool read_line(dos::Stream& in, std::vector<uint8_t>& text, bool& crlf, bool& any_crlf) {
    text.clear();
    int c = in.get();
    if (c < 0) return false;
    for (; c >= 0 && c != line_feed; c = in.get()) text.push_back(static_cast<uint8_t>(c));
    crlf = sort_filter::ends_in_crlf(text.data(), text.size());
    if (crlf) text.pop_back();
    if (c != line_feed && !crlf) crlf = any_crlf;
    any_crlf = any_crlf || crlf;
    return true;
}

int compare(const sort_filter::LineView& a, const sort_filter::LineView& b,
            const sort_filter::LineOrder& order) {
    int result = sort_filter::compare_lines(a, b, order);
    return order.descending ? -result : result;
}

bool write_line(dos::Stream& out, const uint8_t* text, size_t length, bool crlf) {
    bool ok = out.write(std::string_view(reinterpret_cast<const char*>(text), length));
    return out.write(crlf ? "\r\n" : "\n") && ok;
}

// Sorts the held lines and writes them to out.
bool write_run(std::vector<uint8_t>& text, std::vector<HeldLine>& lines, dos::Stream& out,
               const sort_filter::LineOrder& order) {
    // Compares may read a word past a line's end.
    text.resize(text.size() + sort_filter::word_slack, 0);
    const uint8_t* base = text.data();
    auto view = [base](const HeldLine& line) {
        return sort_filter::LineView{base + line.offset, line.length, line.crlf};
    };
    std::sort(lines.begin(), lines.end(), [&](const HeldLine& a, const HeldLine& b) {
        return compare(view(a), view(b), order) < 0;
    });
    bool ok = true;
    for (const HeldLine& line : lines)
        ok = write_line(out, base + line.offset, line.length, line.crlf) && ok;
    text.clear();
    lines.clear();
    return ok;
}

// Merges the runs at paths into out, reading each once.
bool merge(RunFiles& runs, std::span<const std::string> paths, dos::Stream& out,
           const sort_filter::LineOrder& order, std::string& error) {
    std::vector<MergeSource> sources(paths.size());
    bool any_crlf = false;
    for (size_t index = 0; index < paths.size(); ++index) {
        sources[index].stream = runs.reopen(paths[index]);
        if (!sources[index].stream) {
            error = "cannot read a temporary file";
            return false;
        }
        sources[index].present =
            read_line(*sources[index].stream, sources[index].text, sources[index].crlf, any_crlf);
    }
    bool ok = true;
    for (;;) {
        MergeSource* least = nullptr;
        for (MergeSource& source : sources) {
            if (!source.present) continue;
            source.text.reserve(source.text.size() + sort_filter::word_slack);
            if (least == nullptr ||
                compare({source.text.data(), source.text.size(), source.crlf},
                        {least->text.data(), least->text.size(), least->crlf}, order) < 0) {
                least = &source;
            }
        }
        if (least == nullptr) break;
        ok = write_line(out, least->text.data(), least->text.size(), least->crlf) && ok;
        least->present = read_line(*least->stream, least->text, least->crlf, any_crlf);
    }
    for (MergeSource& source : sources) {
        if (source.stream->read_failed()) {
            error = "cannot read a temporary file";
            return false;
        }
    }
    if (!ok) error = "cannot write the output";
    return ok;
}

}  // namespace

RunFiles::~RunFiles() {
    for (const std::string& path : paths_) services_.remove(path);
}

std::unique_ptr<dos::Stream> RunFiles::create(std::string& path) {
    char name[16];
    std::snprintf(name, sizeof name, "SORT%04u.TMP", next_number_++ % 10000);
    path = directory_ + name;
    paths_.push_back(path);
    // Ctrl-C leaves no run file behind.
    if (remove_when_broken_ != nullptr) remove_when_broken_(path);
    return services_.open(path, "wb");
}

std::unique_ptr<dos::Stream> RunFiles::reopen(const std::string& path) {
    return services_.open(path, "rb");
}

void RunFiles::remove(const std::string& path) {
    services_.remove(path);
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

namespace {

// The run's budget: the budget's, or as much less (down to its least) as the memory left
// beside the program that runs SORT holds with room for the run's line index, the stream of the
// run file it is spilled to and a merge of two runs; a smaller budget only makes more runs.
size_t affordable_budget(const Budget& limits) {
    for (size_t budget = limits.run; budget > limits.least_run; budget /= 2) {
        size_t needed = 2 * budget + 4 * limits.stream_block;
        if (void* trial = ::operator new(needed, std::nothrow)) {
            ::operator delete(trial);
            return budget;
        }
    }
    return limits.least_run;
}

// Runs merged at once: the budget's width, or fewer (down to 2) when the memory left holds
// fewer streams (each its block, its line, and the output's).
size_t affordable_width(const Budget& limits) {
    const size_t stream_room = limits.stream_block + 1024;
    for (size_t width = limits.width; width > 2; --width) {
        if (void* trial = ::operator new((width + 1) * stream_room, std::nothrow)) {
            ::operator delete(trial);
            return width;
        }
    }
    return 2;
}

// Merges the oldest runs into one until a single pass of width runs can write the output.
bool merge_down(RunFiles& runs, std::vector<std::string>& run_paths, size_t width,
                const sort_filter::LineOrder& order, std::string& error) {
    while (run_paths.size() > width) {
        auto group_end = run_paths.begin() + static_cast<std::ptrdiff_t>(width);
        std::vector<std::string> group(run_paths.begin(), group_end);
        run_paths.erase(run_paths.begin(), group_end);
        std::string path;
        std::unique_ptr<dos::Stream> merged = runs.create(path);
        if (!merged) {
            error = "cannot create a temporary file";
            return false;
        }
        if (!merge(runs, group, *merged, order, error)) return false;
        if (!merged->close()) {
            error = "cannot write a temporary file (disk full?)";
            return false;
        }
        for (const std::string& done : group) runs.remove(done);
        run_paths.push_back(path);
    }
    return true;
}

}  // namespace

bool sort_input(dos::Stream& input, dos::Stream& output, const sort_filter::LineOrder& order,
                RunFiles& runs, const Budget& limits, std::string& error) {
    const size_t budget = affordable_budget(limits);
    std::vector<uint8_t> text;
    text.reserve(budget + sort_filter::word_slack);
    std::vector<HeldLine> lines;
    std::vector<uint8_t> line;
    std::vector<std::string> run_paths;
    bool any_crlf = false;
    bool crlf = false;
    auto spill = [&]() {
        std::string path;
        std::unique_ptr<dos::Stream> run = runs.create(path);
        if (!run) {
            error = "cannot create a temporary file";
            return false;
        }
        if (!write_run(text, lines, *run, order) || !run->close()) {
            error = "cannot write a temporary file (disk full?)";
            return false;
        }
        run_paths.push_back(path);
        return true;
    };
    while (read_line(input, line, crlf, any_crlf)) {
        if (!lines.empty() && text.size() + line.size() > budget && !spill()) return false;
        lines.push_back({text.size(), line.size(), crlf});
        text.insert(text.end(), line.begin(), line.end());
    }
    if (input.read_failed()) {
        error = "cannot read the input";
        return false;
    }
    if (run_paths.empty()) {
        if (!write_run(text, lines, output, order)) error = "cannot write the output";
        return error.empty();
    }
    if (!lines.empty() && !spill()) return false;
    std::vector<uint8_t>().swap(text);
    std::vector<HeldLine>().swap(lines);
    if (!merge_down(runs, run_paths, affordable_width(limits), order, error)) return false;
    return merge(runs, run_paths, output, order, error);
}

}  // namespace simple_sort
