// SPDX-License-Identifier: BSD-2-Clause
// The second pass's store of places: held places sorted and written as a run when they pass
// the budget, the runs and the held places merged through a heap of their next places.
#include "pass_places.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "name_record.h"
#include "run_record.h"
#include "start_thread.h"

namespace korvel {

namespace {

// Runs kept apart before they are merged into one, so that a merge never holds more open: each
// open run holds a read block of the host's, 128 KiB on POSIX.
constexpr size_t most_runs = 32;
// Fewer places than this a share are sorted by one thread.
constexpr size_t least_share = 16384;
// A place as a run holds it: its name, line and file, without the padding of the structure.
constexpr size_t place_bytes = sizeof(Place);
static_assert(place_bytes == 2 * sizeof(uint64_t) + 2 * sizeof(uint32_t), "no padding");
// The widest line numbers whose texts, right-aligned in their columns, sort as their values.
constexpr uint64_t aligned_lines = 1000000;
constexpr size_t mask_bits = 31;

void append_line(std::string& text, uint64_t line) {
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + line % 10);
        line /= 10;
    } while (line != 0);
    if (count < record_line_columns) text.append(record_line_columns - count, ' ');
    while (count > 0) text.push_back(digits[--count]);
}

bool write_place(dos::Stream& run, const Place& place) {
    char bytes[place_bytes];
    std::memcpy(bytes, &place, place_bytes);
    return run.write(std::string_view(bytes, place_bytes));
}

// Reads the next place of a run; false at its end, and when the run was cut short (truncated
// then set).
bool read_place(PlaceRun& run, bool& truncated) {
    char bytes[place_bytes];
    size_t have = read_record(*run.stream, run.rest, bytes, place_bytes);
    if (have < place_bytes) {
        truncated = have > 0;
        return false;
    }
    std::memcpy(&run.place, bytes, place_bytes);
    return true;
}

// Sorts places by their names' ranks, then each name's places by the order. The ranks are few
// beside the places (a name has many), so that they are put in order by counting, in place, and
// what is left to compare is each name's places alone: a comparison sort of all of them went
// through as many levels as a name's places and the names together.
void sort_by_names(std::vector<Place>::iterator first, std::vector<Place>::iterator last,
                   const PlaceOrder& order) {
    auto before = [&order](const Place& a, const Place& b) { return order.before(a, b); };
    size_t count = static_cast<size_t>(last - first);
    uint32_t most = 0;
    for (auto at = first; at != last; ++at) most = std::max(most, place_rank(*at));
    if (count < least_share || most >= count || count > UINT32_MAX) {
        std::sort(first, last, before);
        return;
    }
    // Each rank's next place to fill and the end of its places, in 32 bits as a share has fewer.
    std::vector<uint32_t> next(size_t{most} + 1, 0);
    std::vector<uint32_t> ends(size_t{most} + 1, 0);
    for (auto at = first; at != last; ++at) ++ends[place_rank(*at)];
    uint32_t sum = 0;
    for (size_t rank = 0; rank <= most; ++rank) {
        next[rank] = sum;
        sum += ends[rank];
        ends[rank] = sum;
    }
    // Each place out of its rank's room is carried to it, taking the one there on in turn,
    // until one of this rank comes back.
    for (size_t rank = 0; rank <= most; ++rank) {
        while (next[rank] < ends[rank]) {
            Place carried = first[static_cast<ptrdiff_t>(next[rank])];
            for (size_t to = place_rank(carried); to != rank; to = place_rank(carried))
                std::swap(carried, first[static_cast<ptrdiff_t>(next[to]++)]);
            first[static_cast<ptrdiff_t>(next[rank]++)] = carried;
        }
    }
    size_t start = 0;
    for (size_t rank = 0; rank <= most; ++rank) {
        if (ends[rank] - start > 1) {
            std::sort(first + static_cast<ptrdiff_t>(start),
                      first + static_cast<ptrdiff_t>(ends[rank]), before);
        }
        start = ends[rank];
    }
}

// Sorted in as many shares as there are threads, each by a thread of its own, then merged share
// by share: the sort of a run is the one step of the second pass that no file's thread does.
void sort_places(std::vector<Place>& places, const PlaceOrder& order, size_t threads) {
    auto before = [&order](const Place& a, const Place& b) { return order.before(a, b); };
    size_t shares = std::max<size_t>(1, std::min(threads, places.size() / least_share));
    std::vector<size_t> bounds;
    for (size_t k = 0; k <= shares; ++k) bounds.push_back(places.size() * k / shares);
    auto at = [&places, &bounds](size_t k) {
        return places.begin() + static_cast<ptrdiff_t>(bounds[k]);
    };
    std::vector<std::thread> sorting;
    for (size_t k = 1; k < shares; ++k)
        start_or_do(sorting, [&at, &order, k] { sort_by_names(at(k), at(k + 1), order); });
    sort_by_names(at(0), at(1), order);
    for (std::thread& thread : sorting) thread.join();
    for (size_t k = 1; k < shares; ++k) std::inplace_merge(at(0), at(k), at(k + 1), before);
}

}  // namespace

void unmask_spelling(std::string_view folded, uint32_t mask, char* written) {
    for (size_t k = 0; k < folded.size(); ++k) {
        bool small = k < mask_bits && (mask >> (mask_bits - 1 - k) & 1) != 0;
        written[k] = small ? static_cast<char>(folded[k] + ('a' - 'A')) : folded[k];
    }
}

PlaceOrder::PlaceOrder(std::vector<std::string_view> fields) : files_(fields.size()) {
    for (size_t k = 0; k < fields.size(); ++k) {
        std::string_view field = fields[k];
        size_t mark = field.find(file_number_mark);
        if (mark != std::string_view::npos) {
            files_[k].number = field.substr(mark);
            field = field.substr(0, mark);
        }
        files_[k].shown = field;
        if (field.find('\0') != std::string_view::npos ||
            field.find(file_number_mark) != std::string_view::npos) {
            plain_texts_ = false;
        }
    }
    // The fields as their texts compare: right-aligned, so that a short one is blanks first.
    // Each padded once, not at each comparison: the sort is the one step between the passes
    // that grows with the files, and no other thread has work meanwhile.
    std::vector<std::string> padded(files_.size());
    for (size_t k = 0; k < files_.size(); ++k) append_padded(padded[k], static_cast<uint32_t>(k));
    auto padded_before = [&padded](uint32_t a, uint32_t b) { return padded[a] < padded[b]; };
    std::vector<uint32_t>& sorted = by_rank_;
    sorted.resize(files_.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), padded_before);
    for (size_t k = 0; k < sorted.size(); ++k) {
        FileField& file = files_[sorted[k]];
        file.rank = static_cast<uint32_t>(k);
        // A field that begins another begins the one after it in byte order.
        file.overlaps =
            k + 1 < sorted.size() && padded[sorted[k + 1]].starts_with(padded[sorted[k]]);
    }
}

void PlaceOrder::append_padded(std::string& text, uint32_t file) const {
    std::string_view shown = files_[file].shown;
    if (shown.size() < record_file_columns) text.append(record_file_columns - shown.size(), ' ');
    text.append(shown);
}

Place PlaceOrder::place(uint64_t name, uint32_t file, uint64_t line) const {
    Place place;
    place.name = name;
    place.line = line;
    place.file = files_[file].rank;
    place.exact = files_[file].overlaps || line >= aligned_lines ? 1 : 0;
    return place;
}

void PlaceOrder::append_location(std::string& text, const Place& place) const {
    uint32_t file = by_rank_[place.file];
    text.append(" -");
    append_padded(text, file);
    append_line(text, place.line);
    text.append(files_[file].number);
}

bool PlaceOrder::exactly_before(const Place& first, const Place& second) const {
    if (first.file == second.file && first.line < aligned_lines && second.line < aligned_lines)
        return first.line < second.line;
    std::string first_text;
    std::string second_text;
    append_location(first_text, first);
    append_location(second_text, second);
    return first_text < second_text;
}

PlaceStore::~PlaceStore() {
    if (spilled_.valid()) spilled_.wait();
    if (merged_.valid()) merged_.wait();
    spill_run_.reset();
    merge_run_.reset();
    merging_ = PlaceMerge();
    reading_ = PlaceMerge();
    for (const std::string& path : run_paths_) services_.remove(path);
    for (const std::string& path : merge_inputs_) services_.remove(path);
    if (!merge_path_.empty()) services_.remove(merge_path_);
}

RunEnd PlaceStore::add(std::span<const Place> places) {
    // Room for the whole budget at once, and a spill before the held places would outgrow it:
    // a vector that doubles would take twice as much.
    size_t room = budget_ / sizeof(Place) + 1;
    if (!held_.empty() && held_.size() + places.size() > held_.capacity()) {
        if (RunEnd end = spill()) return end;
    }
    if (held_.capacity() < room) held_.reserve(room);
    held_.insert(held_.end(), places.begin(), places.end());
    return std::nullopt;
}

RunEnd PlaceStore::spill() {
    if (RunEnd end = finish_spill()) return end;
    std::string path = run_prefix_ + std::to_string(++runs_made_);
    std::unique_ptr<dos::Stream> run = services_.create_own_file(path, "wb");
    if (!run) return could_not(services_, Trouble::open_work, path);
    run_paths_.push_back(path);
    // The run is sorted and written beside the scans, which go on filling the other places.
    spill_path_ = path;
    spill_run_ = std::move(run);
    std::swap(held_, spilling_);
    auto sort_and_write = [this] {
        sort_places(spilling_, *order_, threads_);
        bool written = true;
        for (const Place& place : spilling_) written = write_place(*spill_run_, place) && written;
        return written;
    };
    try {
        spilled_ = std::async(std::launch::async, sort_and_write);
    } catch (const std::system_error&) {
        spilled_ = std::async(std::launch::deferred, sort_and_write);  // done when waited for
    }
    return std::nullopt;
}

RunEnd PlaceStore::finish_spill() {
    if (!spilled_.valid()) return std::nullopt;
    bool written = spilled_.get();
    bool closed = spill_run_->close();
    spill_run_.reset();
    spilling_.clear();
    if (!closed || !written) return could_not(services_, Trouble::write_work, spill_path_);
    // A merge that has ended gives its runs' disk back at once.
    if (merged_.valid() && merged_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        if (RunEnd end = finish_merge()) return end;
    }
    if (run_paths_.size() < most_runs) return std::nullopt;
    if (RunEnd end = finish_merge()) return end;
    // The runs spilled since the last merge are merged apart from the merges' own, so that a
    // place is rewritten a few times over the run rather than at every merge; all are merged
    // when the merges' own have come to fill half the runs kept apart. The held places stay
    // out of it.
    return start_merge(run_paths_.size() - merged_runs_ >= most_runs / 2 ? merged_runs_ : 0);
}

RunEnd PlaceStore::start_merge(size_t first) {
    // The runs are opened and the merge's file made here, where every message is given; the
    // thread only reads and writes them.
    merging_ = PlaceMerge();
    merge_inputs_.assign(run_paths_.begin() + static_cast<ptrdiff_t>(first), run_paths_.end());
    run_paths_.resize(first);
    merged_runs_ = first;
    for (const std::string& path : merge_inputs_) {
        PlaceRun& run = merging_.runs.emplace_back();
        run.path = path;
        run.stream = services_.open(path, "rb");
        if (!run.stream) return could_not(services_, Trouble::open_work, path);
    }
    merge_path_ = run_prefix_ + std::to_string(++runs_made_);
    merge_run_ = services_.create_own_file(merge_path_, "wb");
    if (!merge_run_) {
        RunEnd end = could_not(services_, Trouble::open_work, merge_path_);
        merge_path_.clear();
        return end;
    }
    try {
        merged_ = std::async(std::launch::async, [this] { return merge_runs(); });
    } catch (const std::system_error&) {
        merged_ = std::async(std::launch::deferred, [this] { return merge_runs(); });
    }
    return std::nullopt;
}

bool PlaceStore::merge_runs() {
    if (!merging_.start(*order_)) return false;
    bool written = true;
    while (const Place* place = merging_.next(*order_))
        written = write_place(*merge_run_, *place) && written;
    return written;
}

RunEnd PlaceStore::finish_merge() {
    if (!merged_.valid()) return std::nullopt;
    bool written = merged_.get();
    std::optional<std::string> unread = merging_.failed;
    merging_ = PlaceMerge();
    bool closed = merge_run_->close();
    merge_run_.reset();
    if (unread) return could_not(services_, Trouble::read_input, *unread);
    if (!closed || !written) return could_not(services_, Trouble::write_work, merge_path_);
    for (const std::string& path : merge_inputs_) services_.remove(path);
    merge_inputs_.clear();
    // The merge's run goes after the merges' own that it left out, before the runs spilled
    // since it began.
    run_paths_.insert(run_paths_.begin() + static_cast<ptrdiff_t>(merged_runs_), merge_path_);
    merge_path_.clear();
    ++merged_runs_;
    return std::nullopt;
}

RunEnd PlaceStore::start_reading(size_t first) {
    if (RunEnd end = finish_spill()) return end;
    if (RunEnd end = finish_merge()) return end;
    sort_places(held_, *order_, threads_);
    reading_ = PlaceMerge();
    for (size_t k = first; k < run_paths_.size(); ++k) {
        PlaceRun& run = reading_.runs.emplace_back();
        run.path = run_paths_[k];
        run.stream = services_.open(run.path, "rb");
        if (!run.stream) return could_not(services_, Trouble::open_work, run.path);
    }
    reading_.runs.emplace_back();  // the held places
    reading_.held = held_;
    if (!reading_.start(*order_))
        return failure_ = could_not(services_, Trouble::read_input, *reading_.failed);
    return std::nullopt;
}

const Place* PlaceStore::next() {
    const Place* place = reading_.next(*order_);
    if (place == nullptr && reading_.failed && !failure_)
        failure_ = could_not(services_, Trouble::read_input, *reading_.failed);
    return place;
}

bool PlaceMerge::advance(size_t source) {
    PlaceRun& run = runs[source];
    if (!run.stream) {
        if (next_held == held.size()) return false;
        run.place = held[next_held++];
        return true;
    }
    bool truncated = false;
    if (read_place(run, truncated)) return true;
    if (truncated || run.stream->read_failed()) failed = run.path;
    return false;
}

bool PlaceMerge::start(const PlaceOrder& order) {
    heap.clear();
    current.reset();
    for (size_t k = 0; k < runs.size(); ++k) {
        if (advance(k)) heap.push_back(k);
        if (failed) return false;
    }
    std::make_heap(heap.begin(), heap.end(), [this, &order](size_t a, size_t b) {
        return order.before(runs[b].place, runs[a].place);
    });
    return true;
}

const Place* PlaceMerge::next(const PlaceOrder& order) {
    auto later = [this, &order](size_t a, size_t b) {
        return order.before(runs[b].place, runs[a].place);
    };
    if (current) {
        if (advance(*current)) {
            // The runs' places come in long stretches from one run (a name's places in the
            // files of one part of the walk): while the run's next place is still the least,
            // it is handed out without going through the heap. Places that tie have the same
            // text, so that which of them comes first changes no byte.
            if (heap.empty() || !later(*current, heap.front())) return &runs[*current].place;
            heap.push_back(*current);
            std::push_heap(heap.begin(), heap.end(), later);
        }
        current.reset();
        if (failed) return nullptr;
    }
    if (heap.empty()) return nullptr;
    std::pop_heap(heap.begin(), heap.end(), later);
    current = heap.back();
    heap.pop_back();
    return &runs[*current].place;
}

}  // namespace korvel
