// SPDX-License-Identifier: BSD-2-Clause
// The check in two passes. Each pass walks the selection on the main thread and has the files
// scanned by a few threads at once, each file by one, into records that never leave memory;
// the results are taken in the order of the walk, so that nothing shown depends on timing.
// The second pass keeps only the records of the names the first found written in more than
// one way, and sorts them as SORT would have sorted the work file.
#include "two_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.h"
#include "build_features.h"
#include "name_record.h"
#include "pass_names.h"
#include "pass_places.h"
#include "report.h"
#include "run_messages.h"
#include "scanner.h"

namespace korvel {

namespace {

// Blocks from this size up are mapped of their own and unmapped when freed, and a heap gives
// back what it has free at its top beyond the other. Left to itself the allocator raises both as
// large blocks are freed, after which each scanning thread's heap keeps all that its largest
// files ever took, several megabytes a thread: the run would pass 64 MiB by that alone. The
// files' read blocks stay just under the first, so that they are not mapped file after file.
constexpr int mapped_block = 256 * 1024;
constexpr int kept_free = 512 * 1024;
// Bytes of the first pass's names, and of the second's places, held before they are spilled:
// with the scans' blocks, the files read ahead and what the threads' heaps keep free, the run
// stays within 64 MiB (60 MB on eight copies of a system's headers). The places are held twice
// over while a spilled run is sorted and written beside the scans.
constexpr size_t default_name_budget = size_t{10} * 1024 * 1024;
constexpr size_t default_place_budget = size_t{6} * 1024 * 1024;
// Beyond eight threads the scans wait on the files' reading, not on the processor.
constexpr unsigned most_threads = 8;
// Files handed out and not yet begun, for each thread: each holds its directory open until its
// scan opens it.
constexpr size_t files_queued_per_thread = 16;
// Files handed out ahead of the one whose results are taken next, for each thread: enough that
// the threads go on with the files after a large one while its scan holds up the results in
// order. In the first pass a file's results are a few counts, and a large file (8 MB of sources
// scanned in 60 ms) held up the threads with 128 files ahead; in the second they are its places,
// as large as the file, and the run's memory bounds them.
constexpr size_t first_files_ahead_per_thread = 128;
constexpr size_t second_files_ahead_per_thread = files_queued_per_thread;
// FNV's 64-bit prime, chaining each name's folded words, line and spelling into a file's digest.
constexpr uint64_t digest_prime = 0x100000001b3;

// A count from the environment, for the tests (a tiny name budget, a given number of threads).
size_t environment_count(const char* variable, size_t otherwise) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return otherwise;
    char* end = nullptr;
    unsigned long long count = std::strtoull(value, &end, 10);
    return *end == '\0' ? static_cast<size_t>(count) : otherwise;
}

// A file's places of each wanted name's spelling, by the rank and the spelling's mask as a
// place holds them.
using SpellingCounts = std::vector<std::pair<uint64_t, uint64_t>>;

// A folded name's 31 columns and the blank after them, as four words.
using NameWords = std::array<uint64_t, 4>;

NameWords name_words(const char* folded) {
    NameWords words{};
    std::memcpy(words.data(), folded, sizeof words);
    return words;
}

// The four words folded into one by rotations, without a multiplication: what a file's digest
// chains for each name, and what the second pass first tests a name by. A blank word's
// rotations differ, so that blanks in two words do not cancel.
uint64_t folded_words(const NameWords& words) {
    return words[0] ^ std::rotl(words[1], 13) ^ std::rotl(words[2], 26) ^ std::rotl(words[3], 43);
}

// The hash of a name's words, the key of both passes' tables: the four products are
// independent, so that they are taken at once rather than one after another.
uint64_t name_hash(const NameWords& words) {
    uint64_t hash = (words[0] * 0x9e3779b97f4a7c15) ^ (words[1] * 0xff51afd7ed558ccd) ^
                    (words[2] * 0xc4ceb9fe1a85ec53) ^ (words[3] * 0xd6e8feb86659fd93);
    hash ^= hash >> 32;
    hash *= 0xff51afd7ed558ccd;
    return hash ^ hash >> 29;
}

// Slots of an open table, a power of two at least twice its entries.
size_t slots_for(size_t entries) {
    size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    return slots;
}

// The wanted names of the second pass: each rank in the slot of its hash or after it, checked
// on a hit against the name's columns, so that a place of any other name costs one probe or a
// few. Before it, a bit for each wanted name's folded words, in a map small enough to stay in
// the processor's nearest cache, passes over most other names without their hash.
class WantedSet {
public:
    explicit WantedSet(const std::vector<std::string>& folded)
        : columns_(folded.size()), slots_(slots_for(folded.size()), no_rank) {
        for (size_t rank = 0; rank < folded.size(); ++rank) {
            std::array<char, 32> padded{};
            padded.fill(' ');
            std::memcpy(padded.data(), folded[rank].data(), name_columns);
            std::memcpy(columns_[rank].data(), padded.data(), sizeof padded);
            uint64_t mark = map_bit(folded_words(columns_[rank]));
            map_[mark / 64] |= uint64_t{1} << (mark % 64);
            size_t slot = name_hash(columns_[rank]) & (slots_.size() - 1);
            while (slots_[slot] != no_rank) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = static_cast<uint32_t>(rank);
        }
    }

    // Whether a name of these folded words may be wanted: false for most that are not.
    bool may_hold(uint64_t folded) const {
        uint64_t mark = map_bit(folded);
        return (map_[mark / 64] >> (mark % 64) & 1) != 0;
    }

    std::optional<uint32_t> find(const NameWords& name, uint64_t hash) const {
        for (size_t slot = hash & (slots_.size() - 1); slots_[slot] != no_rank;
             slot = (slot + 1) & (slots_.size() - 1)) {
            const std::array<uint64_t, 4>& known = columns_[slots_[slot]];
            if (((known[0] ^ name[0]) | (known[1] ^ name[1]) | (known[2] ^ name[2]) |
                 (known[3] ^ name[3])) == 0)
                return slots_[slot];
        }
        return std::nullopt;
    }

private:
    static constexpr uint32_t no_rank = UINT32_MAX;
    // 2^17 bits, 16 KiB.
    static constexpr unsigned map_shift = 64 - 17;
    static uint64_t map_bit(uint64_t folded) { return (folded * 0x9e3779b97f4a7c15) >> map_shift; }

    // Each wanted name's columns and a blank, as four words: the comparison of a probe is four
    // words compared, not a call.
    std::vector<NameWords> columns_;
    std::vector<uint32_t> slots_;
    std::array<uint64_t, (size_t{1} << (64 - map_shift)) / 64> map_{};
};

// Where the scanner's names go: each one chained into the file's digest and, in the first pass,
// counted under its folded name; in the second kept as a place when its name is wanted.
class NameSink final : public NameHook {
public:
    NameSink(const WantedSet* wanted, const PlaceOrder* order, uint32_t file)
        : wanted_(wanted), order_(order), file_(file) {}

    void take(const char* folded, const char* written, int64_t line) override {
        NameWords words = name_words(folded);
        uint64_t mixed = folded_words(words);
        uint32_t spelling = spelling_mask(written);
        auto line_number = static_cast<uint64_t>(line);
        digest = (digest ^ mixed) * digest_prime;
        digest = (digest ^ (line_number << 32 ^ line_number >> 32 ^ spelling)) * digest_prime;
        if (wanted_ == nullptr) {
            FileName name;
            name.hash = name_hash(words);
            std::memcpy(name.folded.data(), folded, name.folded.size());
            name.summary = NameSummary{spelling, false, 1};
            names.add(name);
            return;
        }
        if (!wanted_->may_hold(mixed)) return;
        std::optional<uint32_t> rank = wanted_->find(words, name_hash(words));
        if (!rank) return;
        Place place = order_->place(uint64_t{*rank} << 32 | spelling, file_, line_number);
        places.push_back(place);
    }

    NameSlots names;
    std::vector<Place> places;  // of the wanted names
    uint64_t digest = 0;

private:
    const WantedSet* wanted_;
    const PlaceOrder* order_;
    uint32_t file_;
};

// The scanner's work file, which the hook leaves without a byte.
class NoRecords final : public dos::RawFile {
public:
    long read(uint8_t* /*data*/, size_t /*size*/) override { return -1; }
    bool write(const uint8_t* /*data*/, size_t /*size*/) override { return true; }
    bool close() override { return true; }
};

// One file's scan, done on a thread of its own, and what it found.
struct FileScan {
    size_t index = 0;  // in the order of the walk
    std::unique_ptr<dos::Stream> stream;
    // What opens the file on the scan's thread, where the host has one: the thread that walks
    // then neither opens nor checks any file.
    std::unique_ptr<dos::FoundFileOpener> opener;
    bool open_failed = false;
    // The second pass: the size the first found, which the file opened must still have.
    std::optional<uint64_t> first_size;
    uint64_t size = 0;
    std::string field;
    const RunSettings* settings = nullptr;
    const WantedSet* wanted = nullptr;  // the second pass
    const PlaceOrder* order = nullptr;
    NameTable* names = nullptr;  // the first
    int64_t lines = 1;
    bool read_failed = false;
    std::vector<Place> places;
    SpellingCounts spellings;
    uint64_t digest = 0;
};

// A file's places counted by their names' ranks and spellings, once its scan has ended, in a
// table of the scanning thread's own that each file leaves empty again: a map's node for each
// spelling of each file, freed by the thread that takes the results, cost both threads.
SpellingCounts count_file_spellings(const std::vector<Place>& places) {
    SpellingCounts counts;
    if (places.empty()) return counts;
    // The slots kept are those of the usual file; a larger one's are let go with it, so that
    // each thread does not hold the room of the largest file it scanned.
    constexpr size_t kept_slots = 16384;
    thread_local std::vector<uint32_t> kept;  // the index of a count and 1, or 0 where none is
    std::vector<uint32_t> own;
    size_t size = slots_for(places.size());
    std::vector<uint32_t>& slots = size <= kept_slots ? kept : own;
    if (slots.size() < size) slots.assign(size, 0);
    thread_local std::vector<uint32_t> used;  // each count's slot
    used.clear();
    int shift = std::countl_zero(static_cast<uint64_t>(size - 1));
    for (const Place& place : places) {
        auto slot = static_cast<size_t>((place.name * 0x9e3779b97f4a7c15) >> shift);
        while (slots[slot] != 0 && counts[slots[slot] - 1].first != place.name)
            slot = (slot + 1) & (size - 1);
        if (slots[slot] == 0) {
            counts.emplace_back(place.name, 0);
            slots[slot] = static_cast<uint32_t>(counts.size());
            used.push_back(static_cast<uint32_t>(slot));
        }
        ++counts[slots[slot] - 1].second;
    }
    for (uint32_t slot : used) slots[slot] = 0;
    return counts;
}

void scan_file(FileScan& job) {
    if (job.opener) {
        job.stream = job.opener->open(job.size);
        if (job.stream && job.first_size && job.size != *job.first_size) job.stream.reset();
        if (!job.stream) {
            job.open_failed = true;
            return;
        }
    }
    NameSink sink(job.wanted, job.order, static_cast<uint32_t>(job.index));
    dos::OpenMode mode;
    mode.writing = true;
    mode.create = true;
    mode.text = false;
    dos::Stream no_records(std::make_unique<NoRecords>(), mode, 1);
    auto scan = job.settings->current_lexer ? scan_text_current : scan_text;
    name_hook = &sink;
    job.lines = scan(*job.stream, job.size, job.field, *job.settings, no_records).lines;
    name_hook = nullptr;
    job.read_failed = job.stream->read_failed();
    job.stream->close();
    job.stream.reset();
    // The first pass's names go to the table at once, by the scan's own thread, unless the file
    // could not be read.
    if (job.names != nullptr && !job.read_failed) add_file_names(*job.names, sink.names.names());
    job.spellings = count_file_spellings(sink.places);
    job.places = std::move(sink.places);
    job.digest = sink.digest;
}

// A few threads that scan the files handed to them; with one thread, or none (also when none
// can start), the caller's thread scans each file as it is handed over. A sleeping thread is
// woken only once a few files wait for it, or when the caller is about to wait for one: a wake
// for each file cost the thread that hands them out a third of its time, with every thread
// idle between two files.
class ScanThreads {
public:
    explicit ScanThreads(size_t count) {
        for (size_t k = 0; count > 1 && k < count; ++k) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // the threads that did start serve alone
            }
        }
    }
    ScanThreads(const ScanThreads&) = delete;
    ScanThreads& operator=(const ScanThreads&) = delete;
    size_t count() const { return threads_.size(); }
    // Work handed over and not yet begun, read without the lock that the threads take for each
    // file: on two cores the thread that holds it is often not running.
    size_t queued() const { return queued_.load(std::memory_order_relaxed); }
    ~ScanThreads() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Has the work done by one of the threads, or at once by the caller's when there are none.
    // Before the caller waits for the work, wake_all() has a thread take it.
    template <typename Work>
    std::future<void> submit(Work work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        if (threads_.empty()) {
            task();
            return done;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            tasks_.push_back(std::move(task));
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            wake = idle_ > 0 && tasks_.size() >= tasks_per_wake;
        }
        if (wake) wake_.notify_one();
        return done;
    }

    // Wakes the sleeping threads for the work handed over, unless the work the caller is about
    // to wait for is done already.
    void wake_for(const std::future<void>& done) {
        if (threads_.empty()) return;
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
        wake_all();
    }
    // Wakes the sleeping threads for the work handed over: the caller will wait for some of it.
    void wake_all() {
        if (threads_.empty()) return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            wake = idle_ > 0 && !tasks_.empty();
        }
        if (wake) wake_.notify_all();
    }

private:
    static constexpr size_t tasks_per_wake = 4;

    void serve() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                if (!stopping_ && tasks_.empty()) {
                    ++idle_;
                    wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
                    --idle_;
                }
                if (stopping_) return;  // the run ends early: scans still queued are dropped
                task = std::move(tasks_.front());
                tasks_.pop_front();
                queued_.store(tasks_.size(), std::memory_order_relaxed);
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::atomic<size_t> queued_{0};  // the size of tasks_, written under mutex_
    size_t idle_ = 0;                // threads waiting for work
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A wanted name's spellings in byte order (their masks) and its places, as the second pass
// finds them.
struct NameSpellings {
    std::vector<uint32_t> spellings;
    uint64_t places = 0;
};

// Adds a file's spellings of the wanted names, each its rank and spelling, with its places.
void count_spellings(std::vector<NameSpellings>& names, const SpellingCounts& file_spellings) {
    for (const auto& [key, count] : file_spellings) {
        Place place;
        place.name = key;
        NameSpellings& name = names[place_rank(place)];
        name.places += count;
        uint32_t spelling = place_mask(place);
        auto at = std::lower_bound(name.spellings.begin(), name.spellings.end(), spelling);
        if (at == name.spellings.end() || *at != spelling) name.spellings.insert(at, spelling);
    }
}

// A file of the first pass as the second finds it again.
struct FileSeen {
    std::string shown_name;
    uint64_t size = 0;
    std::string field;  // the file field of its records, when it is not the shown name
    bool default_extension = false;
    bool scanned = false;  // opened and read to its end
    int64_t lines = 0;
    uint64_t digest = 0;
};

struct Pending {
    std::unique_ptr<FileScan> job;
    std::future<void> done;
};

struct Passes {
    explicit Passes(TwoPassRun& run_, size_t threads_)
        : run(run_),
          names(
              run_.services,
              run_.files.survey_path.substr(0, run_.files.survey_path.size() - survey_name.size()) +
                  "KORVEL.N",
              environment_count("KORVEL_PASS_BUDGET", default_name_budget), threads_),
          places(
              run_.services,
              run_.files.survey_path.substr(0, run_.files.survey_path.size() - survey_name.size()) +
                  "KORVEL.P",
              environment_count("KORVEL_PASS_BUDGET", default_place_budget), threads_),
          files_queued(std::max<size_t>(threads_, 1) * files_queued_per_thread),
          files_ahead(std::max<size_t>(threads_, 1) * first_files_ahead_per_thread),
          second_files_ahead(std::max<size_t>(threads_, 1) * second_files_ahead_per_thread),
          threads(threads_) {}

    TwoPassRun& run;
    std::vector<FileSeen> seen;
    ScanTotals totals;
    NameTable names;
    std::optional<WantedSet> wanted_set;
    bool second = false;
    PlaceStore places;
    std::optional<PlaceOrder> order;       // of the places, once the first pass knows the files
    std::vector<std::string> folded;       // each wanted name by its rank
    std::vector<NameSpellings> spellings;  // of each wanted name, by rank
    std::optional<std::string> changed;    // the shown name of a file changed between the passes
    RunEnd end;
    size_t files_queued;
    size_t files_ahead;  // of the pass under way
    size_t second_files_ahead;
    std::deque<Pending> pending;  // before the threads, so that they end before their scans go
    ScanThreads threads;
};

// What opens a file of the selection on a scanning thread; none where the host opens it only
// on the walk's.
std::unique_ptr<dos::FoundFileOpener> selected_file_opener(Selection& selection,
                                                           const SelectedFile& file) {
    if (selection.directories.empty()) return nullptr;
    return selection.directories.back()->opener(file.entry);
}

// The first pass's results of a file: its line and totals as the classic scan shows them.
void take_first(Passes& passes, FileScan& job) {
    dos::Services& services = passes.run.services;
    FileSeen& file = passes.seen[job.index];
    if (job.open_failed) {
        job.opener->note_failure();
        passes.totals.source_failed = true;
        could_not(services, Trouble::open_input, file.shown_name);
        return;
    }
    // A file's size is known once it is open (the walk's listing need not say it).
    file.size = job.size;
    if (job.read_failed) {
        could_not(services, Trouble::read_input, file.shown_name);
        passes.totals.source_failed = true;
        return;
    }
    ++passes.totals.files_read;
    if (passes.run.settings.per_file_count || file.default_extension) {
        page_count_line(services, passes.run.pager);
        services.standard_output().print("\n File %s -- %lld lines.", file.shown_name.c_str(),
                                         static_cast<long long>(job.lines));
    }
    file.scanned = true;
    file.lines = job.lines;
    file.digest = job.digest;
    passes.totals.total_lines += job.lines;
    if (!passes.end) passes.end = spill_names_over_budget(passes.names);
}

void take_second(Passes& passes, FileScan& job) {
    const FileSeen& file = passes.seen[job.index];
    if (passes.changed) return;
    if (job.open_failed || job.read_failed || job.lines != file.lines ||
        job.digest != file.digest) {
        passes.changed = file.shown_name;
        return;
    }
    count_spellings(passes.spellings, job.spellings);
    if (!passes.end) passes.end = passes.places.add(job.places);
}

void take_oldest(Passes& passes) {
    Pending oldest = std::move(passes.pending.front());
    passes.pending.pop_front();
    passes.threads.wake_for(oldest.done);
    oldest.done.get();
    if (passes.second) {
        take_second(passes, *oldest.job);
    } else {
        take_first(passes, *oldest.job);
    }
}

void take_all(Passes& passes) {
    while (!passes.pending.empty()) take_oldest(passes);
}

void hand_over(Passes& passes, std::unique_ptr<FileScan> job) {
    job->settings = &passes.run.settings;
    job->wanted = passes.second ? &*passes.wanted_set : nullptr;
    job->order = passes.second ? &*passes.order : nullptr;
    job->names = passes.second ? nullptr : &passes.names;
    FileScan* scan = job.get();
    std::future<void> done = passes.threads.submit([scan] { scan_file(*scan); });
    passes.pending.push_back(Pending{std::move(job), std::move(done)});
    // Past the files read ahead, or past the files waiting to be begun, results are taken until
    // a batch of files (half of those that may wait) can be handed out again: the thread that
    // hands out the files then sleeps once for many files, not once for each.
    size_t batch = passes.files_queued / 2;
    if (passes.pending.size() <= passes.files_ahead &&
        passes.threads.queued() <= passes.files_queued)
        return;
    while (!passes.pending.empty() && (passes.pending.size() > passes.files_ahead - batch ||
                                       passes.threads.queued() > batch)) {
        take_oldest(passes);
    }
}

// The first pass: every selected file scanned, its line and the totals shown, its names
// counted. Messages of the walk wait for the lines of the files before them.
RunEnd first_pass(Passes& passes) {
    TwoPassRun& run = passes.run;
    Selection selection = start_selection(run.arguments);
    selection.before_message = [&passes] {
        take_all(passes);
        return true;
    };
    while (!passes.end) {
        std::optional<SelectedFile> found =
            next_selected_file(run.services, run.settings, selection);
        if (!found) break;
        size_t index = passes.seen.size();
        passes.seen.push_back(
            FileSeen{found->shown_name, found->entry.size, {}, found->default_extension});
        auto job = std::make_unique<FileScan>();
        // A file is numbered for its records once it is open: one that cannot be opened takes
        // no number, so that one the walk opens itself.
        bool numbered = ci_options_built && run.forms && run.forms->numbers_files();
        if (!numbered) job->opener = selected_file_opener(selection, *found);
        if (!job->opener) {
            job->stream = open_selected_file(selection, *found);
            if (!job->stream) {
                take_all(passes);
                passes.totals.source_failed = true;
                could_not(run.services, Trouble::open_input, found->shown_name);
                continue;
            }
            job->size = found->entry.size;
        }
        if (numbered) {
            passes.seen[index].field =
                run.forms->record_field(found->shown_name, selected_host_path(selection, *found));
        }
        job->index = index;
        job->field =
            passes.seen[index].field.empty() ? found->shown_name : passes.seen[index].field;
        hand_over(passes, std::move(job));
    }
    take_all(passes);
    if (passes.end) return passes.end;
    if (selection.source_missed) passes.totals.source_failed = true;
    return finish_scanning(run.services, run.pager, passes.totals, run.files);
}

// The file that differs where the second pass's walk found another than the first: one the
// first pass found later has gone before it, else the one found is new or has changed.
std::string changed_file(const std::vector<FileSeen>& seen, size_t index, std::string_view found) {
    for (size_t later = index + 1; later < seen.size(); ++later) {
        if (seen[later].shown_name == found) return seen[index].shown_name;
    }
    return std::string(found);
}

// The second pass: the files scanned again, the records of the wanted names kept. A file that
// is not found again as the first pass found it, or whose records differ, ends it.
void second_pass(Passes& passes) {
    TwoPassRun& run = passes.run;
    passes.second = true;
    passes.files_ahead = passes.second_files_ahead;
    Selection selection = start_selection(run.arguments);
    selection.before_message = [] { return false; };
    size_t index = 0;
    while (!passes.changed) {
        std::optional<SelectedFile> found =
            next_selected_file(run.services, run.settings, selection);
        if (!found) break;
        if (index == passes.seen.size() || passes.seen[index].shown_name != found->shown_name) {
            take_all(passes);
            if (!passes.changed)
                passes.changed = changed_file(passes.seen, index, found->shown_name);
            break;
        }
        const FileSeen& file = passes.seen[index];
        auto job = std::make_unique<FileScan>();
        job->index = index++;
        if (!file.scanned) continue;
        job->opener = selected_file_opener(selection, *found);
        job->first_size = file.size;
        if (!job->opener) {
            job->stream = open_selected_file(selection, *found);
            if (!job->stream || found->entry.size != file.size) {
                take_all(passes);
                if (!passes.changed) passes.changed = file.shown_name;
                break;
            }
        }
        job->size = file.size;
        job->field = file.field.empty() ? file.shown_name : file.field;
        hand_over(passes, std::move(job));
    }
    take_all(passes);
    if (!passes.changed && index < passes.seen.size())
        passes.changed = passes.seen[index].shown_name;
}

// The records of one name in the order SORT gives them: folded a to z as A to Z, then as they
// are.
bool sorted_before(std::string_view first, std::string_view second) {
    size_t common = std::min(first.size(), second.size());
    for (size_t k = 0; k < common; ++k) {
        unsigned char a = dos::fold(static_cast<unsigned char>(first[k]));
        unsigned char b = dos::fold(static_cast<unsigned char>(second[k]));
        if (a != b) return a < b;
    }
    if (first.size() != second.size()) return first.size() < second.size();
    return first < second;
}

// The number of spelling changes of a wanted name, 0 when it is not reported.
int32_t spelling_changes(const TwoPassRun& run, std::string_view folded,
                         const NameSpellings& name) {
    if (ci_options_built && run.filter.conventions) {
        SpellingWatch watch;
        std::string spelling(folded);
        for (uint32_t mask : name.spellings) {
            unmask_spelling(folded, mask, spelling.data());
            note_spelling(watch, spelling);
        }
        if (!watch.discrepant) return 0;
    }
    return static_cast<int32_t>(name.spellings.size()) - 1;
}

// Places' texts made in order, a batch at a time, each with its name's rank.
struct PlaceTexts {
    std::string text;
    std::vector<size_t> ends;  // of each place's text
    std::vector<uint32_t> ranks;
};

// The thread of a maker of batches ahead of their reader, and what the two share: a lock, its
// signal and the word to stop. Where no thread can start, the reader makes each batch itself.
class MakerThread {
public:
    MakerThread() = default;
    MakerThread(const MakerThread&) = delete;
    MakerThread& operator=(const MakerThread&) = delete;
    ~MakerThread() { stop(); }

    template <typename Make>
    void start(const Make& make) {
        try {
            thread_ = std::thread(make);
        } catch (const std::system_error&) {
        }
    }
    bool running() const { return thread_.joinable(); }
    // Tells the maker to stop, and waits for it.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // under mutex

private:
    std::thread thread_;
};

// Reads the places from the store and makes their texts on a thread of its own, a few batches
// ahead of the report, which writes them meanwhile; where no thread can start, each batch as
// the report asks for it.
class TextMaker {
public:
    TextMaker(PlaceStore& store, const PlaceOrder& order, const std::vector<std::string>& folded)
        : store_(store), order_(order), folded_(folded) {
        maker_.start([this] { make(); });
    }
    TextMaker(const TextMaker&) = delete;
    TextMaker& operator=(const TextMaker&) = delete;
    ~TextMaker() { maker_.stop(); }

    // The next batch; none after the last.
    std::unique_ptr<PlaceTexts> next() {
        if (!maker_.running()) {
            if (done_) return nullptr;
            std::unique_ptr<PlaceTexts> batch = make_batch();
            done_ = batch->ends.size() < batch_places;
            return batch->ends.empty() ? nullptr : std::move(batch);
        }
        std::unique_lock<std::mutex> hold(maker_.mutex);
        maker_.changed.wait(hold, [this] { return done_ || !ready_.empty(); });
        if (ready_.empty()) return nullptr;
        std::unique_ptr<PlaceTexts> batch = std::move(ready_.front());
        ready_.pop_front();
        maker_.changed.notify_all();
        return batch;
    }

private:
    // A batch's text stays below the size from which the allocator maps a block of its own.
    static constexpr size_t batch_places = 2048;
    static constexpr size_t batches_ahead = 4;

    // The texts of the next places, up to a batch; fewer only at the end.
    std::unique_ptr<PlaceTexts> make_batch() {
        auto batch = std::make_unique<PlaceTexts>();
        while (batch->ends.size() < batch_places) {
            const Place* place = store_.next();
            if (place == nullptr) break;
            uint32_t rank = place_rank(*place);
            if (place->name != spelt_) {
                unmask_spelling(folded_[rank], place_mask(*place), written_.data());
                spelt_ = place->name;
            }
            batch->text.append(written_);
            order_.append_location(batch->text, *place);
            batch->ends.push_back(batch->text.size());
            batch->ranks.push_back(rank);
        }
        return batch;
    }

    void make() {
        for (;;) {
            std::unique_ptr<PlaceTexts> batch = make_batch();
            bool last = batch->ends.size() < batch_places;
            std::unique_lock<std::mutex> hold(maker_.mutex);
            maker_.changed.wait(
                hold, [this] { return maker_.stopping || ready_.size() < batches_ahead; });
            if (maker_.stopping) return;
            if (!batch->ends.empty()) ready_.push_back(std::move(batch));
            done_ = last;
            maker_.changed.notify_all();
            if (last) return;
        }
    }

    PlaceStore& store_;
    const PlaceOrder& order_;
    const std::vector<std::string>& folded_;
    uint64_t spelt_ = UINT64_MAX;  // the name and spelling of written_
    std::string written_ = std::string(name_columns, ' ');
    std::deque<std::unique_ptr<PlaceTexts>> ready_;  // under maker_.mutex
    bool done_ = false;
    MakerThread maker_;  // last, so that it starts when the rest is ready
};

// Reads a name's places as the report asks for them, each its entry. An entry stays valid
// until the one after the next is asked for: the batch before the current one is kept.
struct NameReading {
    explicit NameReading(TextMaker& maker_) : maker(maker_) {}

    TextMaker& maker;
    std::unique_ptr<PlaceTexts> current;
    std::unique_ptr<PlaceTexts> before;
    size_t index = 0;
    uint32_t rank = 0;  // of the name being read

    // The rank of the next place; none after the last.
    std::optional<uint32_t> next_rank() {
        if (!current || index == current->ends.size()) {
            before = std::move(current);
            current = maker.next();
            index = 0;
            if (!current) return std::nullopt;
        }
        return current->ranks[index];
    }
    std::optional<std::string_view> next() {
        std::optional<uint32_t> next = next_rank();
        if (!next || *next != rank) return std::nullopt;
        size_t start = index == 0 ? 0 : current->ends[index - 1];
        std::string_view text =
            std::string_view(current->text).substr(start, current->ends[index] - start);
        ++index;
        return text;
    }
    void skip_name() {
        while (next()) {
        }
    }
};

// A run of one spelling's places in a batch of the survey, for the console listing: the name's
// rank, its columns as the listing shows them and its places. A run that goes on in the next
// batch is joined with it there.
struct SpellingRun {
    uint32_t rank = 0;
    std::string name;
    int64_t count = 0;
};

// The places of a batch of the survey, and the room made for its text: a batch's text stays
// below the size from which the allocator maps a block of its own (with paths of 100 bytes).
constexpr size_t survey_batch_places = 1536;
constexpr size_t survey_batch_room = size_t{224} * 1024;

// A batch of the reported names' places and, once made, its lines of the survey and its runs
// of spellings.
struct SurveyBatch {
    std::vector<Place> places;
    std::string text;
    std::vector<SpellingRun> spellings;
};

// Text of the survey as the file holds it: with CR LF line ends in text mode.
void append_held(std::string& text, std::string_view piece, bool crlf) {
    if (!crlf) {
        text.append(piece);
        return;
    }
    for (size_t line_end = piece.find('\n'); line_end != std::string_view::npos;
         line_end = piece.find('\n')) {
        text.append(piece.substr(0, line_end)).append("\r\n");
        piece.remove_prefix(line_end + 1);
    }
    text.append(piece);
}

// The survey's line end and location, as the report writes them for an entry whose location
// ends at location_end (before its file's number).
void append_location_line(std::string& text, std::string_view entry, size_t location_end,
                          bool crlf) {
    text.append(crlf ? "\r\n" : "\n");
    location_end = std::min(location_end, entry.size());
    if (location_end > location_column)
        append_held(text, entry.substr(location_column, location_end - location_column), crlf);
}

// " (n) name" where a place stands more than once, else six blanks and the name. plain: the
// entry holds no NUL.
void append_count_and_name(std::string& text, int64_t location_count, std::string_view entry,
                           bool crlf, bool plain) {
    std::string_view name =
        (plain ? entry : c_text(entry)).substr(0, static_cast<size_t>(span_to_blank(entry)));
    if (location_count <= 1) {
        text.append("      ");
    } else {
        char digits[24];
        size_t count = 0;
        for (uint64_t value = static_cast<uint64_t>(location_count); value != 0; value /= 10) {
            digits[count++] = static_cast<char>('0' + value % 10);
        }
        text.append(count < 2 ? " ( " : " (");
        while (count > 0) text.push_back(digits[--count]);
        text.append(") ");
    }
    append_held(text, name, crlf);
}

// The survey's lines of a batch, each place's entry compared with the one before it as the
// report compares them. The batch holds every place of a line of the survey (a maker cuts
// batches only where the location changes), so that its lines need nothing of the others.
void make_survey_lines(SurveyBatch& batch, const PlaceOrder& order,
                       const std::vector<std::string>& folded, bool crlf) {
    // Room for the usual batch at once: a text that doubles its room would pass the size from
    // which the allocator maps a block of its own, and unmaps it batch after batch.
    batch.text.reserve(survey_batch_room);
    uint64_t spelt = UINT64_MAX;  // the name and spelling of written
    std::string written(name_columns, ' ');
    std::string entry;
    std::string before;
    uint32_t before_rank = 0;
    int64_t location_count = 0;
    // Where no text holds a NUL, a place's text as the survey shows it ends where its file's
    // number begins, which the order tells: no entry is searched for its end.
    bool plain = order.plain_texts();
    size_t shown_end = 0;
    size_t before_end = 0;
    for (const Place& place : batch.places) {
        uint32_t rank = place_rank(place);
        if (place.name != spelt) {
            unmask_spelling(folded[rank], place_mask(place), written.data());
            spelt = place.name;
        }
        entry.assign(written);
        order.append_location(entry, place);
        shown_end = plain ? entry.size() - order.number_size(place) : place_text(entry).size();
        bool same_name = location_count > 0 && rank == before_rank;
        if (same_name && shown_end == before_end &&
            std::memcmp(entry.data(), before.data(), shown_end) == 0) {
            ++location_count;
        } else {
            if (location_count > 0)
                append_count_and_name(batch.text, location_count, before, crlf, plain);
            append_location_line(batch.text, entry,
                                 plain ? shown_end : entry.find(file_number_mark), crlf);
            location_count = 1;
        }
        if (same_name && same_name_columns(entry, before)) {
            ++batch.spellings.back().count;
        } else {
            std::string_view columns = plain ? std::string_view(entry) : c_text(entry);
            batch.spellings.push_back(
                SpellingRun{rank, std::string(columns.substr(0, name_columns)), 1});
        }
        std::swap(entry, before);
        before_end = shown_end;
        before_rank = rank;
    }
    if (location_count > 0) append_count_and_name(batch.text, location_count, before, crlf, plain);
}

// Reads the reported names' places from the store on a thread of its own, cuts them into
// batches and has the scanning threads make each batch's survey lines, several at once, a few
// batches ahead of the report, which writes them in order meanwhile; where no thread can
// start, each batch as the report asks for it.
class SurveyMaker {
public:
    SurveyMaker(PlaceStore& store, const PlaceOrder& order, const std::vector<std::string>& folded,
                const std::vector<bool>& reported, bool text, ScanThreads& threads, size_t ahead)
        : store_(store),
          order_(order),
          folded_(folded),
          reported_(reported),
          text_(text),
          threads_(threads),
          ahead_(ahead) {
        maker_.start([this] { make(); });
    }
    SurveyMaker(const SurveyMaker&) = delete;
    SurveyMaker& operator=(const SurveyMaker&) = delete;
    ~SurveyMaker() {
        maker_.stop();
        // The batches handed to the threads are theirs until they are made.
        threads_.wake_all();
        for (Made& made : ready_) made.done.wait();
    }

    // The next batch, its lines made; none after the last.
    std::unique_ptr<SurveyBatch> next() {
        Made made;
        bool wake_maker = false;
        while (!maker_.running() && !done_ && !made.batch) made = make_batch(done_);
        if (!maker_.running()) {
            if (!made.batch) return nullptr;
            threads_.wake_for(made.done);
            made.done.get();
            return std::move(made.batch);
        }
        {
            std::unique_lock<std::mutex> hold(maker_.mutex);
            maker_.changed.wait(hold, [this] { return done_ || !ready_.empty(); });
            if (ready_.empty()) return nullptr;
            made = std::move(ready_.front());
            ready_.pop_front();
            // The maker, held up by the batches ahead, goes on once half of them are taken: it
            // is woken once for several batches, not for each.
            wake_maker = ready_.size() <= ahead_ / 2;
        }
        if (wake_maker) maker_.changed.notify_all();
        threads_.wake_for(made.done);
        made.done.get();
        return std::move(made.batch);
    }

private:
    struct Made {
        std::unique_ptr<SurveyBatch> batch;
        std::future<void> done;
    };

    // Whether the place after a batch's last may start the next one: not while the location
    // and spelling stay the same, where the survey counts the places on one line.
    bool may_cut(const Place& last, const Place& next) const {
        if (last.name != next.name) return true;
        std::string last_text;
        std::string next_text;
        order_.append_location(last_text, last);
        order_.append_location(next_text, next);
        return place_text(last_text) != place_text(next_text);
    }

    // The next batch of the reported places, handed to the threads to make its lines (none
    // when no place is left); last set when the store has no more.
    Made make_batch(bool& last) {
        auto batch = std::make_unique<SurveyBatch>();
        if (carried_) batch->places.push_back(*carried_);
        carried_.reset();
        for (;;) {
            const Place* place = store_.next();
            if (place != nullptr && !reported_[place_rank(*place)]) continue;
            if (place != nullptr && (batch->places.size() < survey_batch_places ||
                                     !may_cut(batch->places.back(), *place))) {
                batch->places.push_back(*place);
                continue;
            }
            last = place == nullptr;
            if (!last) carried_ = *place;  // it begins the next batch
            break;
        }
        Made made;
        if (!batch->places.empty()) {
            SurveyBatch* handed = batch.get();
            made.done = threads_.submit(
                [this, handed] { make_survey_lines(*handed, order_, folded_, text_); });
            made.batch = std::move(batch);
        }
        return made;
    }

    void make() {
        for (;;) {
            bool last = false;
            Made made = make_batch(last);
            std::unique_lock<std::mutex> hold(maker_.mutex);
            maker_.changed.wait(hold, [this] { return maker_.stopping || ready_.size() < ahead_; });
            if (made.batch) ready_.push_back(std::move(made));
            if (maker_.stopping) return;
            done_ = last;
            maker_.changed.notify_all();
            if (last) return;
        }
    }

    PlaceStore& store_;
    const PlaceOrder& order_;
    const std::vector<std::string>& folded_;
    const std::vector<bool>& reported_;
    bool text_;  // the survey's line ends are CR LF
    ScanThreads& threads_;
    size_t ahead_;
    std::optional<Place> carried_;  // the first place of the next batch, already read
    std::deque<Made> ready_;        // under maker_.mutex
    bool done_ = false;
    MakerThread maker_;  // last, so that it starts when the rest is ready
};

// A spelling's line of the console listing: its places and its name's columns.
void show_spelling_line(TwoPassRun& run, const SpellingRun& spelling) {
    page_count_line(run.services, run.pager);
    run.services.standard_output().print("\n%11lld|%.*s", static_cast<long long>(spelling.count),
                                         static_cast<int>(spelling.name.size()),
                                         spelling.name.data());
}

// Without /U, a name with more places than one name may have ends the run at the place past
// the last, as the sorted work file would give it: the least 7501 are kept as they come.
void show_place_limit(dos::Services& services, NameReading& reading) {
    auto later = [](const std::string& a, const std::string& b) { return sorted_before(a, b); };
    std::vector<std::string> least;
    while (std::optional<std::string_view> entry = reading.next()) {
        if (least.size() <= occurrence_places) {
            least.emplace_back(*entry);
            std::push_heap(least.begin(), least.end(), later);
        } else if (sorted_before(*entry, least.front())) {
            std::pop_heap(least.begin(), least.end(), later);
            least.back().assign(*entry);
            std::push_heap(least.begin(), least.end(), later);
        }
    }
    // The record as the table's message shows it: a folded name's columns and the entry.
    std::string record = std::string(entry_column, ' ') + least.front();
    auto table = std::make_unique<OccurrenceTable>();
    table->highest_allocated = occurrence_places - 1;
    occurrence_slot(*table, occurrence_places, record, services);
}

// The report when no name has more places than one name may have and no other form of it is
// made: the names to report are known before their places are read, and the survey's lines are
// made on the scanning threads while this one writes them. made_ahead tells whether it was made
// so, and then the status is returned; otherwise the report must be made name by name.
RunEnd report_made_ahead(Passes& passes, SurveyReport& report, bool& made_ahead) {
    TwoPassRun& run = passes.run;
    const RunSettings& settings = run.settings;
    const std::vector<std::string>& folded = passes.folded;
    made_ahead = false;
    if (ci_options_built && report.forms != nullptr) return std::nullopt;
    std::vector<bool> reported(folded.size());
    int32_t discrepancy_count = 0;
    for (size_t rank = 0; rank < folded.size(); ++rank) {
        const NameSpellings& name = passes.spellings[rank];
        if (ci_options_built && !run.filter.passed_over.empty() &&
            passed_over(run.filter, folded[rank])) {
            continue;
        }
        if (!settings.unlimited && name.places > occurrence_places) return std::nullopt;
        int32_t changes = spelling_changes(run, folded[rank], name);
        reported[rank] = changes != 0;
        discrepancy_count += changes;
    }
    made_ahead = true;
    if (RunEnd end = write_survey_header(report)) return end;
    if (RunEnd end = passes.places.start_reading()) return end;
    std::optional<SpellingRun> shown;  // the spelling whose line is shown next
    auto show = [&](bool name_goes_on) {
        if (!report.console_listing) return;
        if (name_goes_on && !report.listing_header_shown) {
            run.services.standard_output().write("\nOccurrences|Name________");
            report.listing_header_shown = true;
        }
        show_spelling_line(run, *shown);
    };
    {
        SurveyMaker maker(passes.places, *passes.order, folded, reported, report.survey_file.text(),
                          passes.threads, 2 * std::max<size_t>(passes.threads.count(), 1) + 2);
        while (std::unique_ptr<SurveyBatch> batch = maker.next()) {
            if (!report.survey_file.write_as_held(batch->text))
                return could_not(run.services, Trouble::write_output, report.survey_path);
            for (SpellingRun& spelling : batch->spellings) {
                if (shown && shown->rank == spelling.rank &&
                    same_name_columns(shown->name, spelling.name)) {
                    shown->count += spelling.count;
                    continue;
                }
                if (shown) show(shown->rank == spelling.rank);
                shown = std::move(spelling);
            }
        }
    }
    if (passes.places.failure()) return passes.places.failure();
    if (shown) show(false);
    if (RunEnd end = end_report(report, discrepancy_count)) return end;
    return end_run(run.services, run.files, discrepancy_count, passes.totals.source_failed,
                   settings.test_status);
}

// The report of the wanted names, name by name in the order of the sorted work file.
int report_names(Passes& passes) {
    TwoPassRun& run = passes.run;
    const RunSettings& settings = run.settings;
    SurveyReport report{run.services, run.pager, *run.files.survey_file, run.files.survey_path,
                        settings.console_listing && !settings.editor_lines};
    if (ci_options_built) report.forms = run.forms;
    bool made_ahead = false;
    RunEnd ahead = report_made_ahead(passes, report, made_ahead);
    if (made_ahead) return *ahead;
    if (RunEnd end = write_survey_header(report)) return *end;
    if (RunEnd end = passes.places.start_reading()) return *end;
    const std::vector<std::string>& folded = passes.folded;
    int32_t discrepancy_count = 0;
    std::optional<TextMaker> maker;
    maker.emplace(passes.places, *passes.order, folded);
    NameReading reading(*maker);
    NamePlaces places;
    while (std::optional<uint32_t> rank = reading.next_rank()) {
        reading.rank = *rank;
        const NameSpellings& name = passes.spellings[reading.rank];
        int32_t changes = spelling_changes(run, folded[reading.rank], name);
        if (ci_options_built && !run.filter.passed_over.empty() &&
            passed_over(run.filter, folded[reading.rank])) {
            changes = 0;
        } else if (!settings.unlimited && name.places > occurrence_places) {
            show_place_limit(run.services, reading);
            return 1;
        }
        if (changes == 0) {
            reading.skip_name();
            continue;
        }
        discrepancy_count += changes;
        places.clear();
        places.streamed = [&reading] { return reading.next(); };
        if (RunEnd end = report_discrepant_name(report, places)) return *end;
        reading.skip_name();
    }
    maker.reset();
    if (passes.places.failure()) return *passes.places.failure();
    if (ci_options_built && run.forms) run.forms->show_editor_lines(run.services);
    if (RunEnd end = end_report(report, discrepancy_count)) return *end;
    bool failed = (ci_options_built && run.forms && !run.forms->write_files(run.services)) ||
                  passes.totals.source_failed;
    return end_run(run.services, run.files, discrepancy_count, failed, settings.test_status);
}

}  // namespace

int run_two_pass(TwoPassRun& run) {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mapped_block);
    mallopt(M_TRIM_THRESHOLD, kept_free);
#endif
    size_t threads = environment_count(
        "KORVEL_PASS_THREADS",
        std::min(most_threads, std::max(1U, std::thread::hardware_concurrency())));
    auto passes = std::make_unique<Passes>(run, threads);
    if (RunEnd end = first_pass(*passes)) return *end;
    if (passes->totals.files_read == 0) {
        bool failed = (ci_options_built && run.forms && !run.forms->write_files(run.services)) ||
                      passes->totals.source_failed;
        return end_run(run.services, run.files, 0, failed, run.settings.test_status);
    }
    if (RunEnd end = wanted_names(passes->names, run.settings.unlimited, occurrence_places,
                                  passes->folded)) {
        return *end;
    }
    passes->spellings.resize(passes->folded.size());
    passes->wanted_set.emplace(passes->folded);
    std::vector<std::string_view> fields;
    fields.reserve(passes->seen.size());
    for (const FileSeen& file : passes->seen)
        fields.push_back(file.field.empty() ? file.shown_name : file.field);
    passes->order.emplace(std::move(fields));
    passes->places.set_order(*passes->order);
    if (!passes->folded.empty()) second_pass(*passes);
    if (passes->end) return *passes->end;
    if (passes->changed) {
        run.services.standard_output().print("\n** Input file %s changed during the run **",
                                             passes->changed->c_str());
        // Nothing was reported: the survey file goes, as no run wrote it.
        run.files.survey_file.reset();
        run.services.remove(run.files.survey_path);
        run.services.remove(run.files.work_path);  // where the host locks the directory by it
        return 1;
    }
    return report_names(*passes);
}

}  // namespace korvel
