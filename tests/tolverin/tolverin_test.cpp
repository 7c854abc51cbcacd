// SPDX-License-Identifier: BSD-2-Clause
// TOLVERIN's run against the fake machine: the order of its checks, the screen file it writes,
// the restore, and every way a save or a restore can fail.
#include "tolverin.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "fake_machine.h"

namespace {

using testing_support::FakeMachine;
using tolverin_test::screen_pattern;

// Calls tolverin::run in-process on a FakeMachine and checks what it did to the machine's screen,
// cursor, files and output. A test sets the display up with show(), switches on one fault or
// plants a screen file under screen_key, runs S or R, and compares the state afterwards. The fake
// machine is the state shared between runs in one test, so a restore can follow a save and output
// gathers until it is cleared. A screen file is the cells, two bytes each, then the cursor row,
// then the column: rows * 160 + 2 bytes.
const std::string screen_key = "C:\\TOLVERIN.TMP";
const std::string could_not_write = "\n Could not write file C:\\TOLVERIN.TMP";
const std::string does_not_fit = "\n Screen file C:\\TOLVERIN.TMP does not fit this screen";

// A mode-3 display showing cells with the cursor at (row, column).
void show(FakeMachine& machine, int rows, const std::string& cells, int row, int column) {
    // The cells are assigned after set_display, so machine.screen ends up exactly as long as cells
    // whatever its size was. Callers therefore pass a pattern made for the same number of rows.
    machine.set_display(rows, 80);
    machine.screen.assign(cells.begin(), cells.end());
    machine.cursor_position = {row, column};
}

std::string screen_of(const FakeMachine& machine) {
    return std::string(machine.screen.begin(), machine.screen.end());
}

// The braces build a string from two characters, so a row or column of 0 stays in it as a byte.
// cursor_bytes(12, 40) gives the bytes 12 and 40.
std::string cursor_bytes(int row, int column) {
    return {static_cast<char>(row), static_cast<char>(column)};
}

int run(FakeMachine& machine, const std::vector<std::string>& arguments) {
    return tolverin::run(machine, arguments);
}

struct CheckCase {
    const char* name;
    std::vector<std::string> arguments;
    int columns;  // 0: no display at all
    bool driver;
    // A reference, so a case must name a string that outlives the test run, as the constants of
    // expected_text.h do. A temporary would be destroyed before the test read it.
    const std::string& expected;
    int status;
};

void PrintTo(const CheckCase& test, std::ostream* out) {
    *out << test.name;
}

class Checks : public testing::TestWithParam<CheckCase> {};

// Help comes before any check; the video mode is checked before the driver; a refused run
// leaves the screen, the cursor and an existing screen file as they were.
TEST_P(Checks, ShowOnlyTheFirstAnswer) {
    const CheckCase& test = GetParam();
    FakeMachine machine;
    // With columns at 0 the machine is left as constructed, which is the case of no display.
    if (test.columns != 0) machine.set_display(25, test.columns);
    machine.screen.assign(machine.screen.size(), 0x41);
    // A position away from the origin, so that a run which homed the cursor would be caught.
    machine.cursor_position = {4, 9};
    machine.driver_installed = test.driver;
    machine.files[screen_key].data = "kept";
    std::vector<uint8_t> screen_before = machine.screen;

    EXPECT_EQ(run(machine, test.arguments), test.status);
    EXPECT_BYTES(machine.stdout_text(), test.expected);
    EXPECT_EQ(machine.screen, screen_before);
    EXPECT_EQ(machine.cursor_position.row, 4);
    EXPECT_EQ(machine.cursor_position.column, 9);
    // Counted before the lookup below, because indexing files by a name that is absent creates the
    // entry, as the setup above does. The count also shows that no second file was made.
    ASSERT_EQ(machine.files.size(), 1u);
    EXPECT_EQ(machine.files[screen_key].data, "kept");
}

using tolverin_test::driver_message;
using tolverin_test::help_text;
using tolverin_test::video_mode_message;

// The order of checks shows in the cases with more than one thing wrong: an empty argument on 40
// columns still gets help, and a save on 40 columns without the driver gets the video mode
// message, not the driver message.
INSTANTIATE_TEST_SUITE_P(
    Tolverin, Checks,
    testing::Values(CheckCase{"NoArgumentNoDisplay", {}, 0, false, help_text, 0},
                    CheckCase{"OtherLetter", {"x"}, 80, true, help_text, 0},
                    CheckCase{"QuestionMarkWithoutDriver", {"?"}, 80, false, help_text, 0},
                    CheckCase{"EmptyArgumentOn40Columns", {""}, 40, true, help_text, 0},
                    CheckCase{"OnlyTheFirstArgumentCounts", {"x", "S"}, 80, true, help_text, 0},
                    CheckCase{"SaveWithoutDisplay", {"S"}, 0, false, video_mode_message, 1},
                    CheckCase{
                        "SaveOn40ColumnsWithoutDriver", {"s"}, 40, false, video_mode_message, 1},
                    CheckCase{"RestoreWithoutDisplay", {"R"}, 0, true, video_mode_message, 1},
                    CheckCase{"RestoreWithoutDriver", {"r"}, 80, false, driver_message, 1},
                    CheckCase{"SaveWithoutDriver", {"Save"}, 80, false, driver_message, 1}),
    [](const auto& info) { return info.param.name; });

// The sizes are written out rather than computed, as a check apart from the pattern's own length:
// 43 rows give 43 * 80 * 2 = 6880 bytes of cells and 2 of cursor, 6882.
struct SaveCase {
    int rows;
    size_t file_size;
};

void PrintTo(const SaveCase& test, std::ostream* out) {
    *out << test.rows << " rows";
}

class Save : public testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesCellsThenCursorRowThenColumn) {
    const SaveCase& test = GetParam();
    FakeMachine machine;
    std::string cells = screen_pattern(test.rows, 1);
    // The cursor sits on the last row, 24 for 25 rows, and at column 17. The two differ for each
    // row count in use, so bytes written in the wrong order would fail.
    show(machine, test.rows, cells, test.rows - 1, 17);

    EXPECT_EQ(run(machine, {"S"}), 0);
    EXPECT_BYTES(machine.stdout_text(), "");
    const std::string& saved = machine.files[screen_key].data;
    EXPECT_EQ(saved.size(), test.file_size);
    EXPECT_BYTES(saved, cells + cursor_bytes(test.rows - 1, 17));
    // Saving must only read the screen.
    EXPECT_BYTES(screen_of(machine), cells);
}

INSTANTIATE_TEST_SUITE_P(Tolverin, Save,
                         testing::Values(SaveCase{25, 4002}, SaveCase{43, 6882},
                                         SaveCase{50, 8002}),
                         [](const auto& info) { return std::to_string(info.param.rows) + "Rows"; });

TEST(Tolverin, RestorePutsBackCellsAndCursorThenDeletesTheFile) {
    FakeMachine machine;
    std::string saved_cells = screen_pattern(50, 1);
    show(machine, 50, screen_pattern(50, 2), 0, 0);
    // The file is built by hand instead of by a save, so the restore is held to the file layout
    // itself and not merely to whatever a save writes.
    machine.files[screen_key].data = saved_cells + cursor_bytes(12, 40);

    EXPECT_EQ(run(machine, {"R"}), 0);
    EXPECT_BYTES(machine.stdout_text(), "");
    EXPECT_BYTES(screen_of(machine), saved_cells);
    EXPECT_EQ(machine.cursor_position.row, 12);
    EXPECT_EQ(machine.cursor_position.column, 40);
    EXPECT_TRUE(machine.files.empty());

    // The file is gone, so a second restore changes nothing.
    std::string later_cells = screen_pattern(50, 3);
    show(machine, 50, later_cells, 7, 8);
    // A missing screen file counts as nothing to do, hence status 0 and no message. The longer
    // word works because it begins with r.
    EXPECT_EQ(run(machine, {"restore"}), 0);
    EXPECT_BYTES(machine.stdout_text(), "");
    EXPECT_BYTES(screen_of(machine), later_cells);
    EXPECT_EQ(machine.cursor_position.row, 7);
    EXPECT_EQ(machine.cursor_position.column, 8);
}

TEST(Tolverin, SecondSaveReplacesTheFirst) {
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 1, 2);
    ASSERT_EQ(run(machine, {"S"}), 0);
    std::string second_cells = screen_pattern(25, 2);
    show(machine, 25, second_cells, 3, 4);

    EXPECT_EQ(run(machine, {"S"}), 0);
    // Both saves are 4002 bytes long, so the contents, not the size, tell them apart; appending
    // instead of replacing would leave 8004 bytes.
    EXPECT_BYTES(machine.files[screen_key].data, second_cells + cursor_bytes(3, 4));
}

// Without rows the screen file holds the cursor alone, and such a file fits such a display.
TEST(Tolverin, UnansweredQueryKeepsOnlyTheCursor) {
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 5, 7);
    // The query is the source of the row count. Unanswered, it leaves no cells to save, and the
    // file shrinks to the two cursor bytes.
    machine.display_answers = false;

    EXPECT_EQ(run(machine, {"S"}), 0);
    EXPECT_BYTES(machine.files[screen_key].data, cursor_bytes(5, 7));

    std::string later_cells = screen_pattern(25, 2);
    show(machine, 25, later_cells, 0, 0);
    // The same kind of two-byte file is refused when the query does answer, as the CursorOnly case
    // of Misfit shows: the expected size follows from the display at the time of the restore.
    EXPECT_EQ(run(machine, {"R"}), 0);
    EXPECT_BYTES(machine.stdout_text(), "");
    EXPECT_BYTES(screen_of(machine), later_cells);
    EXPECT_EQ(machine.cursor_position.row, 5);
    EXPECT_EQ(machine.cursor_position.column, 7);
    EXPECT_TRUE(machine.files.empty());
}

TEST(Tolverin, SaveThatCannotOpenTheFileFails) {
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 0, 0);
    machine.unopenable.insert(screen_key);

    EXPECT_EQ(run(machine, {"S"}), 1);
    EXPECT_BYTES(machine.stdout_text(), "\n Could not open file C:\\TOLVERIN.TMP");
    // A save that could not open its file must not leave an empty one behind, which a later
    // restore would refuse as not fitting.
    EXPECT_TRUE(machine.files.empty());
}

// Two separate ways to run out: full marks the one file as failing, while disk_space limits how
// many bytes can be stored. SIZE_MAX leaves the second without effect.
struct WriteFailureCase {
    const char* name;
    bool full;
    size_t disk_space;
};

void PrintTo(const WriteFailureCase& test, std::ostream* out) {
    *out << test.name;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, RemovesThePartialFile) {
    const WriteFailureCase& test = GetParam();
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 2, 3);
    if (test.full) machine.full.insert(screen_key);
    machine.disk_space = test.disk_space;

    EXPECT_EQ(run(machine, {"S"}), 1);
    EXPECT_BYTES(machine.stdout_text(), could_not_write);
    // A partial file left in place would make the next restore fail with the message that it does
    // not fit the screen.
    EXPECT_TRUE(machine.files.empty());
}

// With 4001 bytes of space the 4000 cell bytes and the cursor row fit, and the very last byte, the
// column, does not. A save that checked the writing of the cells alone would miss it.
INSTANTIATE_TEST_SUITE_P(Tolverin, WriteFailure,
                         testing::Values(WriteFailureCase{"FullDisk", true, SIZE_MAX},
                                         WriteFailureCase{"NoRoomForTheCursorColumn", false, 4001},
                                         WriteFailureCase{"NoRoomAtAll", false, 0}),
                         [](const auto& info) { return info.param.name; });

struct MisfitCase {
    const char* name;
    bool query_answers;
    std::string file;
};

void PrintTo(const MisfitCase& test, std::ostream* out) {
    *out << test.name;
}

class Misfit : public testing::TestWithParam<MisfitCase> {};

// A restore takes a file only when its size is exactly right; longer is refused as well as
// shorter. The file stays, so the saved screen is not lost to a refused restore.
TEST_P(Misfit, LeavesScreenAndFileAlone) {
    const MisfitCase& test = GetParam();
    FakeMachine machine;
    std::string cells = screen_pattern(25, 2);
    show(machine, 25, cells, 3, 6);
    machine.display_answers = test.query_answers;
    machine.files[screen_key].data = test.file;

    EXPECT_EQ(run(machine, {"R"}), 1);
    EXPECT_BYTES(machine.stdout_text(), does_not_fit);
    EXPECT_BYTES(screen_of(machine), cells);
    EXPECT_EQ(machine.cursor_position.row, 3);
    EXPECT_EQ(machine.cursor_position.column, 6);
    EXPECT_BYTES(machine.files[screen_key].data, test.file);
}

// With the query answered for 25 rows the size must be 4002. The cases give 0, 2, 4001, 4003 and
// 8002 bytes. The last case turns it round: 4002 bytes where no row count is known and 2 would be
// right.
INSTANTIATE_TEST_SUITE_P(
    Tolverin, Misfit,
    testing::Values(MisfitCase{"Empty", true, ""},
                    MisfitCase{"CursorOnly", true, cursor_bytes(1, 1)},
                    MisfitCase{"OneByteShort", true, screen_pattern(25, 1) + "\x01"},
                    MisfitCase{"OneByteLong", true, screen_pattern(25, 1) + "\x01\x02\x03"},
                    MisfitCase{"SavedWith50Rows", true, screen_pattern(50, 1) + "\x01\x02"},
                    MisfitCase{"FullScreenWithoutRows", false, screen_pattern(25, 1) + "\x01\x02"}),
    [](const auto& info) { return info.param.name; });

// Screen memory smaller than the rows the driver reports: nothing is saved or taken from a
// file that could not be put back.
TEST(Tolverin, UnreachableScreenMemoryFails) {
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 0, 0);
    // Shrunk after show(), so the display still reports 25 rows, 4000 bytes of cells, while 100
    // bytes of screen memory can be reached.
    machine.screen.resize(100);

    EXPECT_EQ(run(machine, {"S"}), 1);
    EXPECT_BYTES(machine.stdout_text(), "\n Could not read the screen");
    EXPECT_TRUE(machine.files.empty());

    // The file has the right size, so the restore gets past the size check and fails at writing
    // the screen.
    std::string file = screen_pattern(25, 1) + cursor_bytes(1, 2);
    machine.files[screen_key].data = file;
    // Output gathers over runs; without this the message of the failed save would stand before the
    // one expected from the restore.
    machine.output.clear();
    EXPECT_EQ(run(machine, {"R"}), 1);
    EXPECT_BYTES(machine.stdout_text(), "\n Could not write the screen");
    EXPECT_BYTES(machine.files[screen_key].data, file);
    // The file asks for row 1, so row 0 shows that the cursor was not moved once the cells had
    // failed.
    EXPECT_EQ(machine.cursor_position.row, 0);
}

}  // namespace

namespace {

struct UnreadableCase {
    const char* name;
    bool unopenable;
    bool directory;
    size_t read_error_after;  // SIZE_MAX: none
};

void PrintTo(const UnreadableCase& test, std::ostream* out) {
    *out << test.name;
}

class Unreadable : public testing::TestWithParam<UnreadableCase> {};

// A screen file that is there but cannot be opened or read brings no screen back: the restore
// says so, fails, and leaves the screen, the cursor and the file as they were.
TEST_P(Unreadable, RestoreSaysSoAndFails) {
    const UnreadableCase& test = GetParam();
    FakeMachine machine;
    std::string cells = screen_pattern(25, 1);
    show(machine, 25, cells, 5, 7);
    std::string saved = screen_pattern(25, 2) + cursor_bytes(1, 2);
    // The contents are valid for this screen in each case, so the refusal comes from the attribute
    // or the faults set below and not from a misfit.
    machine.files[screen_key] = {
        saved, test.directory ? dos::attribute_directory : dos::attribute_archive};
    if (test.unopenable) machine.unopenable.insert(screen_key);
    machine.read_error_after[screen_key] = test.read_error_after;

    EXPECT_EQ(run(machine, {"R"}), 1);
    EXPECT_BYTES(machine.stdout_text(), "\n Could not open file C:\\TOLVERIN.TMP");
    // One entry for a refused restore; the test of a restore without a screen file expects none.
    EXPECT_EQ(machine.output_at_explain.size(), 1u);
    EXPECT_BYTES(screen_of(machine), cells);
    EXPECT_EQ(machine.cursor_position.row, 5);
    EXPECT_EQ(machine.cursor_position.column, 7);
    EXPECT_EQ(machine.files[screen_key].data, saved);
}

// An error after 2000 bytes strikes halfway through the 4000 bytes of cells. The unchanged screen
// then shows that the file is read in full before anything is drawn.
INSTANTIATE_TEST_SUITE_P(Cases, Unreadable,
                         testing::Values(UnreadableCase{"unopenable", true, false, SIZE_MAX},
                                         UnreadableCase{"a_directory", false, true, SIZE_MAX},
                                         UnreadableCase{"read_error_at_start", false, false, 0},
                                         UnreadableCase{"read_error_mid_way", false, false, 2000}),
                         [](const testing::TestParamInfo<UnreadableCase>& info) {
                             return std::string(info.param.name);
                         });

// The counterpart of Unreadable: an absent file is no error, so the status is 0 and nothing is
// printed or explained. Treating a failed open as absence would blur the two.
TEST(Tolverin, RestoreWithoutAScreenFileStaysSilent) {
    FakeMachine machine;
    std::string cells = screen_pattern(25, 1);
    show(machine, 25, cells, 5, 7);
    EXPECT_EQ(run(machine, {"R"}), 0);
    EXPECT_EQ(machine.stdout_text(), "");
    EXPECT_TRUE(machine.output_at_explain.empty());
    EXPECT_BYTES(screen_of(machine), cells);
}

TEST(Tolverin, SaveRefusesALinkInPlaceOfTheScreenFile) {
    FakeMachine machine;
    show(machine, 25, screen_pattern(25, 1), 0, 0);
    machine.symbolic_links.insert(screen_key);
    EXPECT_EQ(run(machine, {"S"}), 1);
    EXPECT_BYTES(machine.stdout_text(), "\n Could not open file C:\\TOLVERIN.TMP");
    // Neither a file in place of the link nor a partial one may appear; the user sees the same
    // message as for a file that cannot be opened.
    EXPECT_TRUE(machine.files.empty());
}

}  // namespace
