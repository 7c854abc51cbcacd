// SPDX-License-Identifier: BSD-2-Clause
// The second pass's store of places: held places sorted and written as a run when they pass
// the budget, the runs and the held places merged through a heap of their next places.
#include "pass_places.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace korvel {

namespace {

// Runs kept apart before they are merged into one, so that a merge never holds more open: each
// open run holds a read block of the host's, 128 KiB on POSIX.
constexpr size_t most_runs = 32;
constexpr std::string_view hex_digits = "0123456789abcdef";
// Fewer places than this a share are sorted by one thread.
constexpr size_t least_share = 16384;

// A count in as many bytes as it needs, seven bits each, the last without its top bit.
bool write_count(dos::Stream& run, size_t count) {
    bool written = true;
    for (; count >= 0x80; count >>= 7)
        written = run.put(static_cast<uint8_t>(count | 0x80)) && written;
    return run.put(static_cast<uint8_t>(count)) && written;
}

// False at the end of the run; truncated set when the end cuts the count short.
bool read_count(dos::Stream& run, size_t& count, bool& truncated) {
    count = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        int byte = run.get();
        truncated = byte < 0 && shift > 0;
        if (byte < 0) return false;
        count |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    truncated = true;
    return false;
}

// Writes a place as the bytes it shares with the one written before it and the rest.
bool write_place(dos::Stream& run, std::string& previous, std::string_view place) {
    size_t shared = 0;
    size_t most = std::min(previous.size(), place.size());
    while (shared < most && previous[shared] == place[shared]) ++shared;
    std::string_view rest = place.substr(shared);
    bool written = write_count(run, shared) && write_count(run, rest.size()) && run.write(rest);
    previous.assign(place);
    return written;
}

// Reads the place after text into text; false at the end of the run, and when the run was cut
// short (truncated then set).
bool read_place(dos::Stream& run, std::string& text, bool& truncated) {
    size_t shared = 0;
    size_t rest = 0;
    if (!read_count(run, shared, truncated)) return false;
    if (shared > text.size() || !read_count(run, rest, truncated)) {
        truncated = true;
        return false;
    }
    text.resize(shared);
    for (; rest > 0; --rest) {
        int byte = run.get();
        if (byte < 0) {
            truncated = true;
            return false;
        }
        text.push_back(static_cast<char>(byte));
    }
    return true;
}

}  // namespace

std::string rank_field(uint32_t rank) {
    std::string field(rank_digits, '0');
    for (size_t k = rank_digits; k-- > 0; rank >>= 4) field[k] = hex_digits[rank & 0xF];
    return field;
}

uint32_t rank_of(std::string_view place) {
    uint32_t rank = 0;
    for (char digit : place.substr(0, rank_digits)) {
        rank = (rank << 4) | static_cast<uint32_t>(hex_digits.find(digit));
    }
    return rank;
}

PlaceStore::~PlaceStore() {
    runs_.clear();
    for (const std::string& path : run_paths_) services_.remove(path);
}

RunEnd PlaceStore::add(std::string_view places) {
    // Room for the whole budget at once: a string that doubles would take twice as much.
    if (held_.capacity() < budget_ + budget_ / 4 && budget_ < held_.max_size() / 2)
        held_.reserve(std::min(budget_ + budget_ / 4, budget_ + places.size()));
    held_.append(places);
    // The views of the sort take a quarter more again.
    if (held_.size() + held_.size() / 4 > budget_) return spill();
    return std::nullopt;
}

namespace {

// Sorted in as many shares as there are threads, each by a thread of its own, then merged share
// by share: the sort of a run is the one step of the second pass that no file's thread does.
void sort_places(const std::string& held, std::vector<std::string_view>& sorted, size_t threads) {
    sorted.clear();
    std::string_view rest = held;
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        sorted.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    size_t shares = std::max<size_t>(1, std::min(threads, sorted.size() / least_share));
    std::vector<size_t> bounds;
    for (size_t k = 0; k <= shares; ++k) bounds.push_back(sorted.size() * k / shares);
    std::vector<std::thread> sorting;
    for (size_t k = 1; k < shares; ++k) {
        sorting.emplace_back([&sorted, &bounds, k] {
            std::sort(sorted.begin() + static_cast<ptrdiff_t>(bounds[k]),
                      sorted.begin() + static_cast<ptrdiff_t>(bounds[k + 1]));
        });
    }
    std::sort(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(bounds[1]));
    for (std::thread& thread : sorting) thread.join();
    for (size_t k = 1; k < shares; ++k) {
        std::inplace_merge(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(bounds[k]),
                           sorted.begin() + static_cast<ptrdiff_t>(bounds[k + 1]));
    }
}

}  // namespace

RunEnd PlaceStore::spill() {
    std::string path = run_prefix_ + std::to_string(++runs_made_);
    std::unique_ptr<dos::Stream> run = services_.create_own_file(path, "wb");
    if (!run) return could_not(services_, Trouble::open_work, path);
    run_paths_.push_back(path);
    sort_places(held_, sorted_, threads_);
    bool written = true;
    std::string previous;
    for (std::string_view place : sorted_) written = write_place(*run, previous, place) && written;
    if (!run->close() || !written) return could_not(services_, Trouble::write_work, path);
    held_.clear();
    sorted_.clear();
    if (run_paths_.size() < most_runs) return std::nullopt;
    // The runs spilled since the last merge are merged apart from the merges' own, so that a
    // place is rewritten a few times over the run rather than at every merge; all are merged
    // when the merges' own have come to fill half the runs kept apart.
    size_t first = run_paths_.size() - merged_runs_ >= most_runs / 2 ? merged_runs_ : 0;
    return merge_into(run_prefix_ + std::to_string(++runs_made_), first);
}

RunEnd PlaceStore::merge_into(const std::string& path, size_t first) {
    if (RunEnd end = start_reading(first)) return end;
    std::unique_ptr<dos::Stream> run = services_.create_own_file(path, "wb");
    if (!run) return could_not(services_, Trouble::open_work, path);
    bool written = true;
    std::string previous;
    while (std::optional<std::string_view> place = next())
        written = write_place(*run, previous, *place) && written;
    if (failure_) return failure_;
    if (!run->close() || !written) return could_not(services_, Trouble::write_work, path);
    runs_.clear();
    heap_.clear();
    for (size_t k = first; k < run_paths_.size(); ++k) services_.remove(run_paths_[k]);
    run_paths_.resize(first);
    run_paths_.push_back(path);
    merged_runs_ = run_paths_.size();
    return std::nullopt;
}

bool PlaceStore::advance(size_t source) {
    PlaceRun& run = runs_[source];
    if (!run.stream) {
        if (next_sorted_ == sorted_.size()) return false;
        run.line = sorted_[next_sorted_++];
        return true;
    }
    bool truncated = false;
    if (read_place(*run.stream, run.text, truncated)) {
        run.line = run.text;
        return true;
    }
    if (truncated || run.stream->read_failed())
        failure_ = could_not(services_, Trouble::read_input, run.path);
    return false;
}

RunEnd PlaceStore::start_reading(size_t first) {
    sort_places(held_, sorted_, threads_);
    next_sorted_ = 0;
    runs_.clear();
    heap_.clear();
    current_.reset();
    runs_.resize(run_paths_.size() - first + 1);
    for (size_t k = 0; k + 1 < runs_.size(); ++k) {
        runs_[k].path = run_paths_[first + k];
        runs_[k].stream = services_.open(runs_[k].path, "rb");
        if (!runs_[k].stream) return could_not(services_, Trouble::open_work, runs_[k].path);
    }
    for (size_t k = 0; k < runs_.size(); ++k) {
        if (advance(k)) heap_.push_back(k);
        if (failure_) return failure_;
    }
    std::make_heap(heap_.begin(), heap_.end(),
                   [this](size_t a, size_t b) { return runs_[b].line < runs_[a].line; });
    return std::nullopt;
}

std::optional<std::string_view> PlaceStore::next() {
    auto later = [this](size_t a, size_t b) { return runs_[b].line < runs_[a].line; };
    if (current_) {
        if (advance(*current_)) {
            heap_.push_back(*current_);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        current_.reset();
        if (failure_) return std::nullopt;
    }
    if (heap_.empty()) return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    current_ = heap_.back();
    heap_.pop_back();
    return runs_[*current_].line;
}

}  // namespace korvel
