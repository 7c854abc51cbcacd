// SPDX-License-Identifier: BSD-2-Clause
// The check in two passes. Each pass walks the selection on the main thread and has the files
// scanned by a few threads at once, each file by one, into records that never leave memory;
// the results are taken in the order of the walk, so that nothing shown depends on timing.
// The second pass keeps only the records of the names the first found written in more than
// one way, and sorts them as SORT would have sorted the work file.
#include "two_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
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
#include "two_pass_parts.h"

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
    PassesToReport reported{run,
                            passes->places,
                            *passes->order,
                            passes->folded,
                            passes->spellings,
                            passes->threads,
                            passes->totals.source_failed};
    return report_names(reported);
}

}  // namespace korvel
