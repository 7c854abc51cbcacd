// SPDX-License-Identifier: BSD-2-Clause
// The report of /P: the wanted names' places read back in the survey's order, their lines made
// ahead of the writes (on the scanning threads where no name needs more than the survey), the
// console listing, the place limit without /U, and the end of the run.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.h"
#include "build_features.h"
#include "name_record.h"
#include "pass_names.h"
#include "report.h"
#include "run_messages.h"
#include "scanner.h"
#include "two_pass_parts.h"

namespace korvel {

namespace {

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
RunEnd report_made_ahead(PassesToReport& passes, SurveyReport& report, bool& made_ahead) {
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
        SurveyMaker maker(passes.places, passes.order, folded, reported, report.survey_file.text(),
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
    return end_run(run.services, run.files, discrepancy_count, passes.source_failed,
                   settings.test_status);
}

}  // namespace

// The report of the wanted names, name by name in the order of the sorted work file.
int report_names(PassesToReport& passes) {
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
    maker.emplace(passes.places, passes.order, folded);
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
                  passes.source_failed;
    return end_run(run.services, run.files, discrepancy_count, failed, settings.test_status);
}

}  // namespace korvel
