// SPDX-License-Identifier: BSD-2-Clause
// The analysis and the report on sorted work files: which names are discrepant, how many
// spelling changes they count, the survey lines and the console listing they give.
#include "analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "report.h"

namespace {

using checker_testing::crlf;
using checker_testing::name_record;
using checker_testing::sorted_text;
using testing_support::FakeMachine;

// The column headings of the survey, with LF line ends and no line end after the last heading.
// Each expected location line therefore starts with its own line feed, and the tests append one
// more at the end before crlf() turns the whole into DOS line ends.
const std::string header =
    "      <<< KORVEL Survey >>>\n                   #Occ.\n---<File>---  Line if>1 -<Name>-";

// Builds one console line as the listing prints it: the count right-aligned in 11 columns, a bar,
// then the spelling padded with blanks to 31. For a count of 2 and "Count" that is ten blanks,
// "2|Count" and 26 blanks. A spelling of 31 letters needs 45 bytes with the line feed and the NUL,
// well within the 80 of text.
std::string listing_line(int count, const std::string& written) {
    char text[80];
    std::snprintf(text, sizeof text, "\n%11d|%-31s", count, written.c_str());
    return text;
}

// The word before the bar is 11 letters long, the width listing_line() gives the counts below it.
const std::string listing_header = "\nOccurrences|Name________";

// The closing console line. It begins with a line feed and ends without one, so it can be appended
// directly to a listing, or stand alone when nothing was listed.
std::string found(int32_t count) {
    return "\n-- Discrepancies found: " + std::to_string(count) + ". --";
}

// What one run of analyse() leaves behind, copied out of the fake machine so that two runs can be
// compared after their machines are gone.
struct Analysed {
    std::string survey;
    std::string console;
    int32_t discrepancies = 0;
    // Empty when the run went through to the end of the report; otherwise the first value that
    // stopped it.
    std::optional<int> end;
    bool spill_left = false;  // a spill file stayed behind
    size_t sorts = 0;         // commands run
    int spill_reads = 0;      // times the spill file was opened to be read
};

// A machine that counts the reads of the spill file.
class SpillCountingMachine : public FakeMachine {
public:
    // Counts an open for reading and then passes it on unchanged. The path goes through key()
    // before it is compared, and looking at the first letter of the mode alone counts "r" and "rb"
    // alike. The second spill file, KORVEL.WK4, is not counted.
    std::unique_ptr<dos::Stream> open(std::string_view path, std::string_view mode) override {
        if (key(path) == "C:\\WORK\\KORVEL.WK3" && mode.substr(0, 1) == "r") ++spill_reads;
        return FakeMachine::open(path, mode);
    }
    int spill_reads = 0;
};

// places_held: with /U, the most places of one name held in memory before it goes through the
// spill file; nothing for a run without /U.
Analysed analyse(const std::string& sorted, bool listing = true,
                 std::optional<int> places_held = std::nullopt) {
    // The run is set up in the order of the references: the report and the analysis refer to the
    // machine, the streams, the table and the pager, so those are declared first and outlive them.
    SpillCountingMachine machine;
    checker_testing::install_sort(machine);
    // The tests write their records with LF; the work file gets the CR LF line ends of a DOS text
    // file.
    machine.files["C:\\WORK\\KORVEL.WK2"].data = crlf(sorted);
    auto sorted_file = machine.open("KORVEL.WK2", "r");
    auto survey = machine.open("KORVEL.OUT", "w");
    korvel::Pager pager{22, 0};
    korvel::SurveyReport report{machine, pager, *survey, "C:\\WORK\\KORVEL.OUT", listing};
    korvel::OccurrenceTable table;
    korvel::WorkFiles files;
    files.spill_path = "C:\\WORK\\KORVEL.WK3";
    files.sorted_spill_path = "C:\\WORK\\KORVEL.WK4";
    // The last argument turns the spill on. It asks whether a bound was given and not whether it
    // is above zero, because 0 is a valid bound under which even a name with a single place goes
    // to the spill file.
    korvel::Analysis analysis(machine, *sorted_file, table, files, places_held.has_value());
    if (places_held) analysis.places_held = *places_held;
    Analysed result;
    // The header has to be written before the first name is reported. An empty result means that
    // nothing stopped the run.
    EXPECT_FALSE(korvel::write_survey_header(report));
    // Each successful call of next_discrepant_name() leaves the name in analysis.name, and it is
    // reported before the next call moves on. A value returned by the report ends the loop at
    // once.
    while (!result.end && korvel::next_discrepant_name(analysis)) {
        result.end = korvel::report_discrepant_name(report, analysis.name);
    }
    // A false from next_discrepant_name() does not tell the end of the file from a run that was
    // stopped, so analysis.end is taken over here. A value already set by the report is kept,
    // since it came first.
    if (!result.end) result.end = analysis.end;
    result.discrepancies = analysis.discrepancy_count;
    // The closing count is written only for a run that nothing has stopped.
    if (!result.end) result.end = korvel::end_report(report, result.discrepancies);
    result.survey = machine.files["C:\\WORK\\KORVEL.OUT"].data;
    result.console = machine.stdout_text();
    // Either of the two spill files is enough to set this: the copy of the name or its sorted
    // form.
    result.spill_left =
        machine.files.count(files.spill_path) + machine.files.count(files.sorted_spill_path) != 0;
    // The analysis runs its sorts as commands of the machine, so their number is the number of
    // sorts.
    result.sorts = machine.commands.size();
    result.spill_reads = machine.spill_reads;
    return result;
}

// One row of the table: the records that go in, and the parts of the survey and the console that
// depend on them. The header and the closing count are added by the test.
struct AnalysisCase {
    const char* title;
    std::vector<std::string> records;
    std::string survey;   // after the header, LF line ends
    std::string listing;  // the console before the count of discrepancies
    int32_t discrepancies;
};

// The same record several times over stands for a name used that often in one line of a source
// file.
std::vector<std::string> repeated(const std::string& record, int times) {
    return std::vector<std::string>(static_cast<size_t>(times), record);
}

// Strings lists of records together in the order given, so that a row can mix repeated() runs with
// single records.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Nine blanks and three letters make the 12 columns of the file field, the width of "---<File>---"
// in the header.
const std::string c12 = std::string(9, ' ') + "A.C";  // the file field of A.C

const AnalysisCase analysis_cases[] = {
    {"one name once", {name_record("Count", "A.C", 1)}, "", "", 0},
    {"one spelling many times",
     {name_record("Count", "A.C", 1), name_record("Count", "A.C", 1),
      name_record("Count", "B.C", 9)},
     "",
     "",
     0},
    {"two spellings, each once",
     {name_record("count", "A.C", 1), name_record("Count", "A.C", 2)},
     "\n" + c12 + "     2      Count\n" + c12 + "     1      count",
     listing_header + listing_line(1, "Count") + listing_line(1, "count"),
     1},
    {"three spellings",
     {name_record("count", "A.C", 1), name_record("COUNT", "A.C", 2),
      name_record("Count", "A.C", 3), name_record("Count", "A.C", 4)},
     "\n" + c12 + "     2      COUNT\n" + c12 + "     3      Count\n" + c12 +
         "     4      Count\n" + c12 + "     1      count",
     listing_header + listing_line(1, "COUNT") + listing_line(2, "Count") +
         listing_line(1, "count"),
     2},
    {"the FileCount example",
     {name_record("filecount", "UTIL.C", 7), name_record("FileCount", "MAIN.C", 30),
      name_record("FileCount", "MAIN.C", 12), name_record("FileCount", "UTIL.C", 100),
      name_record("FileCount", "MAIN.C", 30)},
     "\n      MAIN.C    12      FileCount\n      MAIN.C    30 ( 2) FileCount"
     "\n      UTIL.C   100      FileCount\n      UTIL.C     7      filecount",
     listing_header + listing_line(4, "FileCount") + listing_line(1, "filecount"),
     1},
    {"only the last name of the file is discrepant",
     {name_record("Alpha", "A.C", 1), name_record("Alpha", "A.C", 2), name_record("zulu", "A.C", 3),
      name_record("Zulu", "A.C", 4)},
     "\n" + c12 + "     4      Zulu\n" + c12 + "     3      zulu",
     listing_header + listing_line(1, "Zulu") + listing_line(1, "zulu"),
     1},
    {"one spelling three times in one line",
     joined({repeated(name_record("Value", "A.C", 5), 3), {name_record("value", "A.C", 6)}}),
     "\n" + c12 + "     5 ( 3) Value\n" + c12 + "     6      value",
     listing_header + listing_line(3, "Value") + listing_line(1, "value"), 1},
    {"the last location line shows its count",
     joined({{name_record("Value", "A.C", 1)}, repeated(name_record("value", "A.C", 5), 2)}),
     "\n" + c12 + "     1      Value\n" + c12 + "     5 ( 2) value",
     listing_header + listing_line(1, "Value") + listing_line(2, "value"), 1},
    {"a count of 100 widens the count part",
     joined({repeated(name_record("Value", "A.C", 5), 100), {name_record("value", "A.C", 6)}}),
     "\n" + c12 + "     5 (100) Value\n" + c12 + "     6      value",
     listing_header + listing_line(100, "Value") + listing_line(1, "value"), 1},
    {"two discrepant names share one listing header",
     {name_record("Beta", "A.C", 1), name_record("beta", "A.C", 2), name_record("Gamma", "A.C", 3),
      name_record("gamma", "A.C", 4)},
     "\n" + c12 + "     1      Beta\n" + c12 + "     2      beta\n" + c12 + "     3      Gamma\n" +
         c12 + "     4      gamma",
     listing_header + listing_line(1, "Beta") + listing_line(1, "beta") + listing_line(1, "Gamma") +
         listing_line(1, "gamma"),
     2},
    {"a long file name and a seven-digit line number widen the location",
     {name_record("Value", "A_LONG_SOURCE_NAME.CPP", 3), name_record("value", "B.C", 1234567)},
     "\nA_LONG_SOURCE_NAME.CPP     3      Value\n         B.C1234567      value",
     listing_header + listing_line(1, "Value") + listing_line(1, "value"),
     1},
    {"an empty sorted file", {}, "", "", 0},
};

// Runs each row twice, with the console listing and without it, and compares complete outputs, so
// that a stray blank or line end shows up too.
TEST(Analysis, ReportsEachDiscrepantName) {
    for (const AnalysisCase& test : analysis_cases) {
        Analysed result = analyse(sorted_text(test.records));
        std::string survey = crlf(header + test.survey + "\n");
        EXPECT_BYTES(result.survey, survey) << test.title;
        std::string console = test.listing + found(test.discrepancies);
        EXPECT_BYTES(result.console, console) << test.title;
        EXPECT_EQ(result.discrepancies, test.discrepancies) << test.title;
        EXPECT_FALSE(result.end) << test.title;

        // Without the listing the survey must stay the same to the byte, and the console is left
        // with the closing count alone.
        Analysed unlisted = analyse(sorted_text(test.records), false);
        EXPECT_EQ(unlisted.survey, survey) << test.title << " with /N";
        EXPECT_EQ(unlisted.console, found(test.discrepancies)) << test.title << " with /N";
    }
}

// The records are already in order, capitals first, so they are joined as they are. Dropping the
// last line feed leaves "count" on an unfinished line; with it the name would have two spellings
// and count one discrepancy, without it "Count" stands alone and the survey is just its header.
TEST(Analysis, LastLineWithoutLineEndIsNotExamined) {
    std::string sorted = name_record("Count", "A.C", 1) + name_record("count", "A.C", 2);
    sorted.pop_back();
    Analysed result = analyse(sorted);
    EXPECT_EQ(result.discrepancies, 0);
    EXPECT_EQ(result.survey, crlf(header + "\n"));
}

// Cuts out the part of a record that an occurrence entry holds: from entry_column up to, but not
// including, the line feed at the end. The record must still have that line feed, or its last
// character is lost.
std::string entry_text_of(const std::string& record) {
    return record.substr(korvel::entry_column, record.size() - korvel::entry_column - 1);
}

// The text of an entry may lie in room, which the entry fills when it needs to, so it is copied
// into the result before room goes out of scope.
std::string text_of(const korvel::OccurrenceEntry& entry) {
    std::string room;
    return std::string(entry.text(room));
}

// The places of a name sort in the byte order of their entries, which is the survey's: capital
// letters first, then the shorter file name (right-aligned, so more leading blanks), then the
// line number. Random entries hold blanks and the packing's own code byte, runs of them too.
TEST(Analysis, EntriesSortInByteOrder) {
    std::vector<std::vector<std::string>> cases = {{
        entry_text_of(name_record("FileCount", "B.C", 2)),
        entry_text_of(name_record("FileCount", "MAIN.C", 9)),
        entry_text_of(name_record("FileCount", "MAIN.C", 10)),
        entry_text_of(name_record("FileCount", "MAIN.C", 10)),
        entry_text_of(name_record("FileCount", "UTIL.C", 1)),
        entry_text_of(name_record("Filecount", "A.C", 1)),
        entry_text_of(name_record("fileCount", "A.C", 1)),
        entry_text_of(name_record("filecount", "A.C", 1)),
    }};
    // strcmp compares bytes as unsigned values, so \x90 comes after the letters whether or not
    // char is signed. None of the texts in this test holds a NUL, where it would stop early.
    const auto byte_order = [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    };
    // Checks the handwritten list against the comparison first, so that both agree on the order
    // wanted.
    ASSERT_TRUE(std::is_sorted(cases[0].begin(), cases[0].end(), byte_order));
    // A fixed seed makes the same texts on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (size_t count : {2u, 3u, 17u, 100u, 1000u}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            // Texts of 1 to 8 characters from so small a set often repeat or begin alike. The
            // index runs from 0 to 8 over nine characters, two of them blanks, and so never
            // reaches the closing NUL of the literal.
            std::string text(1 + random() % 8, 'a');
            for (char& c : text) c = "aAbB_\x90  \x01"[random() % 9];
            texts.push_back(text);
        }
        cases.push_back(texts);
    }
    for (const std::vector<std::string>& texts : cases) {
        std::vector<std::string> want = texts;
        std::sort(want.begin(), want.end(), byte_order);
        std::vector<std::string> shuffled = texts;
        // Each round shuffles the result of the one before. Entries are compared by their text, so
        // equal ones may end up in either order.
        for (int round = 0; round < 5; ++round) {
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            std::vector<korvel::OccurrenceEntry> entries(shuffled.size());
            for (size_t i = 0; i < shuffled.size(); ++i) entries[i].assign(shuffled[i]);
            korvel::sort_entries(entries);
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(text_of(entries[i]), want[i])
                    << texts.size() << " entries, round " << round << " at " << i;
            }
        }
    }
}

// The places of a name as they arrive from the sorted work file (SORT's order, or another one)
// come out in the survey's order: every spelling's places after one another.
struct ArrivalCase {
    const char* label;
    std::vector<std::string> records;
    bool in_sorts_order;  // else as listed
};

// Bit n of k makes letter n a capital: k = 5 sets bits 0 and 2 and gives "AbCdefg". Seven letters
// keep the spellings distinct up to a count of 128, and the line number 100 - k stays positive up
// to a count of 100. Each spelling gets two places, with lines falling in A.C and rising in B.C as
// k grows.
std::vector<std::string> many_spellings(int count) {
    std::vector<std::string> records;
    for (int k = 0; k < count; ++k) {
        std::string written = "abcdefg";
        for (size_t bit = 0; bit < written.size(); ++bit) {
            if ((k >> bit & 1) != 0) written[bit] = static_cast<char>(written[bit] - 'a' + 'A');
        }
        records.push_back(name_record(written, "A.C", 100 - k));
        records.push_back(name_record(written, "B.C", k + 1));
    }
    return records;
}

// Overwrites the third letter of the name as written, on a copy of the record. "count" and "coUnt"
// both become "co", a NUL and "nt".
std::string with_nul_in_name(std::string record) {
    record[korvel::entry_column + 2] = '\0';
    return record;
}

// The rows with 64 and 70 spellings stand at and above the number that their labels say is
// grouped, so both ways through sort_entries() are asked for the same order.
const ArrivalCase arrival_cases[] = {
    {"three spellings interleaved over files and lines",
     {name_record("count", "A.C", 1), name_record("COUNT", "A.C", 2),
      name_record("Count", "A.C", 3), name_record("count", "B.C", 1),
      name_record("Count", "B.C", 1), name_record("COUNT", "MAIN.C", 10),
      name_record("count", "MAIN.C", 9), name_record("Count", "MAIN.C", 10)},
     true},
    {"one spelling only", {name_record("Count", "B.C", 2), name_record("Count", "A.C", 7)}, true},
    {"a spelling's places out of byte order",
     {name_record("Count", "B.C", 2), name_record("count", "A.C", 1),
      name_record("Count", "A.C", 7), name_record("count", "A.C", 3)},
     false},
    {"more spellings than are grouped", many_spellings(70), true},
    {"as many spellings as are grouped", many_spellings(64), true},
    {"a NUL in the name as written",
     {with_nul_in_name(name_record("count", "B.C", 1)), name_record("Count", "A.C", 1),
      with_nul_in_name(name_record("coUnt", "A.C", 1))},
     false},
};

TEST(Analysis, PlacesInAnyArrivalOrderSortInByteOrder) {
    for (const ArrivalCase& arrival : arrival_cases) {
        std::vector<std::string> records = arrival.records;
        if (arrival.in_sorts_order) {
            // Brings the records into the order in which SORT would deliver them; the other rows
            // keep the order in which they are listed, which is the point of those rows.
            std::sort(records.begin(), records.end(), checker_testing::sorts_before);
        }
        std::vector<korvel::OccurrenceEntry> entries(records.size());
        std::vector<std::string> texts;
        for (size_t i = 0; i < records.size(); ++i) {
            texts.push_back(entry_text_of(records[i]));
            entries[i].assign(texts.back());
        }
        korvel::sort_entries(entries);
        // The expected order comes from a plain sort of the same texts, made after the entries
        // have taken theirs.
        std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
            return std::strcmp(a.c_str(), b.c_str()) < 0;
        });
        for (size_t i = 0; i < texts.size(); ++i) {
            // Compares up to the first NUL, as the sort does. Two texts that differ only after a
            // NUL are equal to strcmp, so their order among themselves is left open.
            ASSERT_STREQ(text_of(entries[i]).c_str(), texts[i].c_str())
                << arrival.label << " at " << i;
        }
    }
}

TEST(Analysis, SpanToBlankIsTheLengthOfTheName) {
    const std::pair<std::string, int> cases[] = {
        {"Count", 5}, {"x", 1}, {std::string(30, 'n'), 30}, {std::string(31, 'n'), 31}};
    for (const auto& [name, length] : cases) {
        EXPECT_EQ(korvel::span_to_blank(
                      korvel::OccurrenceEntry(entry_text_of(name_record(name, "A.C", 1)))),
                  length)
            << name;
    }
    // An entry with no blank at all: the count stops at 32 and does not run on through the 40
    // letters.
    EXPECT_EQ(korvel::span_to_blank(korvel::OccurrenceEntry(std::string(40, 'n'))), 32);
}

// An entry gives back exactly the text it was given, whatever its blanks and bytes, and keeps
// doing so when a later name's entry of another length takes its place.
TEST(Analysis, EntriesGiveBackTheirTexts) {
    // The texts go for the limits of the packing: no text, blanks alone, runs of 255, 256 and 300
    // blanks around what one byte can count, \x01 bytes beside blanks, and 600 letters without a
    // blank. The text with a NUL is given its length of 9, since it would otherwise end after the
    // "a".
    const std::vector<std::string> texts = {
        "",
        " ",
        "  ",
        entry_text_of(name_record("FileCount", "MAIN.C", 12)),
        entry_text_of(name_record("x", "A.C", 999999)),
        std::string(300, ' ') + "x",
        std::string(255, ' ') + "\x01" + std::string(256, ' '),
        std::string("a\0b  \x01\x01 c", 9),
        std::string(600, 'n'),
    };
    // One entry takes all the texts in turn, longer after shorter and shorter after longer, so
    // nothing of an earlier text may show through.
    korvel::OccurrenceEntry reused;
    for (const std::string& text : texts) {
        EXPECT_EQ(text_of(korvel::OccurrenceEntry(text)), text);
        ASSERT_TRUE(reused.assign(text));
        EXPECT_EQ(text_of(reused), text);
    }
    EXPECT_EQ(text_of(reused), texts.back());
    // From 600 letters down to 5, the largest step down in this test.
    ASSERT_TRUE(reused.assign("short"));
    EXPECT_EQ(text_of(reused), "short");
}

TEST(Analysis, OccurrenceSlotsAreAllocatedOnceAndLimited) {
    FakeMachine machine;
    korvel::OccurrenceTable table;
    std::string line = name_record("Name", "A.C", 1);
    // The slot is asked for with a line that has lost its line end.
    line.pop_back();
    korvel::OccurrenceEntry* first = korvel::occurrence_slot(table, 0, line, machine);
    ASSERT_NE(first, nullptr);
    // Asking again for a place already allocated gives back the same entry, so the table can be
    // used for one name after another.
    EXPECT_EQ(korvel::occurrence_slot(table, 0, line, machine), first);
    for (int place = 1; place < korvel::occurrence_places; ++place) {
        ASSERT_NE(korvel::occurrence_slot(table, place, line, machine), nullptr);
    }
    EXPECT_EQ(machine.stdout_text(), "");
    // The limit is written as a number here and in the message below, so a change of
    // occurrence_places has to be made here on purpose.
    EXPECT_EQ(korvel::occurrence_slot(table, 7500, line, machine), nullptr);
    // The message shows the name with its padding, 4 letters and 28 blanks, and has no line end of
    // its own.
    EXPECT_EQ(machine.stdout_text(),
              "\n*** Exceeded 7500 max occurrences of same name: Name" + std::string(28, ' '));
}

// A name that leaves memory is reported byte for byte as one held in memory: the spill of every
// name with more places than the bound, against the analysis without /U.
TEST(Analysis, SpilledNamesReportAsNamesInMemory) {
    for (const AnalysisCase& test : analysis_cases) {
        // A name spills when it has more places than the bound. One with two places goes through
        // the file at 0 and 1 and stays in memory at 2, so the small rows of the table take both
        // ways.
        for (int held : {0, 1, 2}) {
            for (bool listing : {true, false}) {
                Analysed memory = analyse(sorted_text(test.records), listing);
                Analysed spilled = analyse(sorted_text(test.records), listing, held);
                EXPECT_BYTES(spilled.survey, memory.survey) << test.title << " held " << held;
                EXPECT_BYTES(spilled.console, memory.console) << test.title << " held " << held;
                EXPECT_EQ(spilled.discrepancies, memory.discrepancies) << test.title;
                EXPECT_FALSE(spilled.end) << test.title;
                EXPECT_FALSE(spilled.spill_left) << test.title;
            }
        }
    }
    std::mt19937 random(5);
    // File names of different lengths, one of them longer than the 12 columns of the file field,
    // make the entries differ in length as well.
    const char* files[] = {"A.C", "B.C", "SRC\\UTIL\\A_LONG_NAME.CPP", "Z.H"};
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> records;
        size_t count = 1 + random() % 300;
        for (size_t i = 0; i < count; ++i) {
            // The beginnings of "ab_c" give just four names, so up to 300 records pile many places
            // on each and the bounds 5 and 50 are often passed.
            std::string name = std::string("ab_c").substr(0, 1 + random() % 4);
            for (char& c : name) {
                if (random() % 3 == 0) c = dos::fold(c);
            }
            // About one line number in twelve has seven digits, which widens the location; the
            // rest lie between 0 and 39, so that equal places turn up as well.
            records.push_back(name_record(
                name, files[random() % 4],
                static_cast<long>(random() % 12 == 0 ? 1000000 + random() % 20 : random() % 40)));
        }
        std::string sorted = sorted_text(records);
        Analysed memory = analyse(sorted);
        for (int held : {0, 5, 50}) {
            Analysed spilled = analyse(sorted, true, held);
            EXPECT_BYTES(spilled.survey, memory.survey) << "round " << round << " held " << held;
            EXPECT_BYTES(spilled.console, memory.console) << "round " << round;
            EXPECT_EQ(spilled.discrepancies, memory.discrepancies) << "round " << round;
            EXPECT_FALSE(spilled.spill_left);
        }
    }
}

// A sorted work file that keeps each name's lines together in any order: the names as a
// sorted work file has them, each name's lines shuffled.
std::string grouped_text(std::vector<std::string> records, std::mt19937& random) {
    // The lines keep their line ends, so they can simply be put together again at the end.
    std::vector<std::string> lines = checker_testing::split_lines(sorted_text(records));
    for (size_t start = 0; start < lines.size();) {
        // Lines that agree in their first 31 characters belong to one name. The group runs from
        // start up to end, which is at least one further on, so the loop always advances.
        size_t end = start + 1;
        while (end < lines.size() && lines[end].compare(0, 31, lines[start], 0, 31) == 0) ++end;
        // Shuffling inside the group leaves the names in their order and mixes only the places of
        // one name.
        std::shuffle(lines.begin() + static_cast<long>(start),
                     lines.begin() + static_cast<long>(end), random);
        start = end;
    }
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// A spilled name is read back a spelling at a time when the sorted work file gives each
// spelling's places in order; otherwise, or with more spellings than passes, its copy is sorted.
// Either way it is reported as the name held in memory.
TEST(Analysis, SpilledNamesInAnyOrder) {
    std::mt19937 random(9);
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> records;
        // There are at least two records, and in each round they share one name, so the bound of 1
        // used below makes that name spill every time.
        size_t count = 2 + random() % 400;
        bool many = round % 3 == 0;  // up to 128 spellings
        for (size_t i = 0; i < count; ++i) {
            std::string name = many ? "abcdefg" : "ab";
            for (char& c : name) {
                if (random() % 2 == 0) c = dos::fold(c);
            }
            records.push_back(name_record(name, random() % 2 ? "A.C" : "LIB\\B.C",
                                          static_cast<long>(random() % 30)));
        }
        std::string in_order = sorted_text(records);
        std::string shuffled = grouped_text(records, random);
        // One run in memory serves as the expected result for both orders, so the report must not
        // depend on the order in which the places arrive.
        Analysed memory = analyse(shuffled);
        for (const std::string* sorted : {&in_order, &shuffled}) {
            Analysed spilled = analyse(*sorted, true, 1);
            EXPECT_BYTES(spilled.survey, memory.survey) << "round " << round;
            EXPECT_BYTES(spilled.console, memory.console) << "round " << round;
            EXPECT_EQ(spilled.discrepancies, memory.discrepancies) << "round " << round;
            EXPECT_FALSE(spilled.spill_left) << "round " << round;
        }
    }
}

// A spilled name with one spelling is not read back; one whose places came in order is read
// back without a sort; one whose places did not is sorted again.
TEST(Analysis, SpilledNamesAreSortedOnlyWhenOutOfOrder) {
    // Ten places against a bound of 3 send the name to the spill file, but one spelling leaves
    // nothing to report.
    std::vector<std::string> records = repeated(name_record("Count", "A.C", 1), 10);
    Analysed spilled = analyse(sorted_text(records), true, 3);
    EXPECT_EQ(spilled.sorts, 0u);
    EXPECT_EQ(spilled.discrepancies, 0);
    EXPECT_FALSE(spilled.spill_left);
    // Now there are 12 places in two spellings. In sorted order each spelling's places come in
    // rising order, so the spill needs no sort.
    records.push_back(name_record("count", "A.C", 2));
    records.push_back(name_record("Count", "A.C", 5));
    spilled = analyse(sorted_text(records), true, 3);
    EXPECT_EQ(spilled.sorts, 0u);
    EXPECT_EQ(spilled.discrepancies, 1);
    std::string reversed;
    std::vector<std::string> lines = checker_testing::split_lines(sorted_text(records));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line;
    spilled = analyse(reversed, true, 3);
    EXPECT_EQ(spilled.sorts, 1u);
    EXPECT_EQ(spilled.discrepancies, 1);
    EXPECT_BYTES(spilled.survey, analyse(reversed).survey);
}

// The places of a spilled name's rarer spellings stay in memory while they fit in the bounds of a
// name held there: only the spellings let go are read back, one pass each.
TEST(Analysis, SpilledNamesReadBackOnlyTheSpellingsLetGo) {
    struct Case {
        int rare;         // places of each of "COUNT" and "count"
        int places_held;  // the bound
        int passes;
    };
    // With one or two places each, the rare spellings take 2 or 4 of the 5 places allowed and stay
    // in memory, so only "Count" is read back. With three each they need 6, one of them is let go
    // too, and there are two passes. A bound of 0 holds nothing, and each of the three spellings
    // takes a pass.
    for (Case test : {Case{1, 5, 1}, Case{2, 5, 1}, Case{3, 5, 2}, Case{1, 0, 3}}) {
        std::vector<std::string> records;
        for (int line = 1; line <= 20; ++line) {
            records.push_back(name_record("Count", "A.C", line));
            if (line <= test.rare) {
                records.push_back(name_record("COUNT", "B.C", line));
                records.push_back(name_record("count", "B.C", line + 30));
            }
        }
        Analysed spilled = analyse(sorted_text(records), true, test.places_held);
        EXPECT_EQ(spilled.spill_reads, test.passes) << test.rare << " " << test.places_held;
        EXPECT_EQ(spilled.sorts, 0u);
        EXPECT_BYTES(spilled.survey, analyse(sorted_text(records)).survey);
        // Three spellings count two discrepancies, however many of them were read back.
        EXPECT_EQ(spilled.discrepancies, 2);
    }
}

}  // namespace
