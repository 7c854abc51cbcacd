// SPDX-License-Identifier: BSD-2-Clause
// The TOLVERIN executable on a display file in the vcsa layout (DOSVIDEO), with drive C in a
// fresh temporary directory (DOSDRIVE_C).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "process.h"

namespace {

using testing_support::executable;
using testing_support::file_exists;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;
using tolverin_test::screen_pattern;

// Runs the TOLVERIN executable as a separate process and checks its exit status, its output
// streams and the files it leaves. A typical test makes a TempDir, writes a display file built by
// display(), takes the environment from on_display(), starts the program through tolverin() and
// reads the same files back. Two byte orders meet here: the display header holds the cursor column
// before the row, while the screen file ends with the row before the column. State passes between
// runs through files in the directory, so a save must precede the restore that reads it.
const std::string display_name = "screen.vcsa";
const std::string screen_file_name = "TOLVERIN.TMP";

// Rows, columns, cursor column, cursor row, then the cells.
std::string display(int rows, int columns, const std::string& cells, int row, int column) {
    // The parameters come as row, then column, but the header stores the column first: display(25,
    // 80, cells, 5, 12) starts with the bytes 25, 80, 12, 5. The length of cells is not checked
    // against rows and columns, which lets a test build a display that is cut short.
    return std::string{static_cast<char>(rows), static_cast<char>(columns),
                       static_cast<char>(column), static_cast<char>(row)} +
           cells;
}

// One directory serves both purposes: DOSVIDEO names the display file in it and DOSDRIVE_C makes
// it drive C, so the screen file turns up beside the display. The display file is not created
// here; a test that needs one writes it, and tests override single variables in the returned
// options.
RunOptions on_display(const TempDir& directory) {
    RunOptions options;
    options.directory = directory.path();
    options.environment["DOSVIDEO"] = directory / display_name;
    options.environment["DOSDRIVE_C"] = directory.path();
    return options;
}

RunResult tolverin(const std::vector<std::string>& arguments, const RunOptions& options) {
    return testing_support::run(executable("TOLVERIN"), arguments, options);
}

class Help : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Help, PrintsTheTwelveLinesAndTouchesNothing) {
    TempDir directory;
    std::string screen = display(25, 80, screen_pattern(25, 1), 3, 4);
    write_file(directory / display_name, screen);

    RunResult result = tolverin(GetParam(), on_display(directory));
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(result.out, tolverin_test::help_text);
    // The display file alone in the directory shows that no screen file was made. Comparing its
    // bytes, header included, shows that the cursor stayed put as well.
    EXPECT_EQ(list_directory(directory.path()), std::vector<std::string>{display_name});
    EXPECT_BYTES(read_file(directory / display_name), screen);
}

// No argument and an empty argument are separate cases: an empty list against a list holding one
// string of length zero.
INSTANTIATE_TEST_SUITE_P(Tolverin, Help,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"x"},
                                         std::vector<std::string>{"?"},
                                         std::vector<std::string>{""}));

struct RoundTripCase {
    std::string save;
    std::string restore;
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failure would show the parameter as raw bytes.
void PrintTo(const RoundTripCase& test, std::ostream* out) {
    *out << test.save << " then " << test.restore;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Save, let another program change the cells and move the cursor, restore: the display is
// the saved one again, the screen file is gone, and neither run wrote anything.
TEST_P(RoundTrip, BringsBackTheSavedScreen) {
    const RoundTripCase& test = GetParam();
    TempDir directory;
    std::string saved_cells = screen_pattern(25, 1);
    // Row and column differ, so a swapped pair would be noticed. Neither is zero, because the
    // literal that spells the two cursor bytes below would end early at a zero byte.
    std::string saved = display(25, 80, saved_cells, 5, 12);
    write_file(directory / display_name, saved);

    RunResult save = tolverin({test.save}, on_display(directory));
    EXPECT_EQ(save.status, 0);
    EXPECT_BYTES(save.out, "");
    // The display's header does not go into the screen file: 4000 cell bytes are followed by row 5
    // and column 12, the reverse of the header's order.
    EXPECT_BYTES(read_file(directory / screen_file_name), saved_cells + "\x05\x0c");

    // Seed 2 changes each byte of the cells against seed 1, characters by 1 and attributes by 3,
    // so a single cell left out by the restore would show in the comparison below.
    write_file(directory / display_name, display(25, 80, screen_pattern(25, 2), 0, 0));
    RunResult restore = tolverin({test.restore}, on_display(directory));
    EXPECT_EQ(restore.status, 0);
    EXPECT_BYTES(restore.out, "");
    EXPECT_BYTES(read_file(directory / display_name), saved);
    EXPECT_FALSE(file_exists(directory / screen_file_name));
}

INSTANTIATE_TEST_SUITE_P(Tolverin, RoundTrip,
                         testing::Values(RoundTripCase{"s", "r"}, RoundTripCase{"Save", "Rest"}),
                         [](const auto& info) { return info.param.save; });

enum class Display { Columns40, MissingFile, NoVariable };

// Serves both the failure messages and the test names, so the strings must be distinct and hold
// nothing but letters, digits and underscores, as googletest demands of parameter names.
std::string display_name_of(Display kind) {
    switch (kind) {
        case Display::Columns40:
            return "Columns40";
        case Display::MissingFile:
            return "MissingDisplayFile";
        case Display::NoVariable:
            return "NoDisplayVariable";
    }
    return "";
}

void PrintTo(Display kind, std::ostream* out) {
    *out << display_name_of(kind);
}

class NotMode3 : public testing::TestWithParam<Display> {};

// Standard input and output are pipes here, so without DOSVIDEO there is no console either.
TEST_P(NotMode3, RefusesBothSaveAndRestore) {
    TempDir directory;
    RunOptions options = on_display(directory);
    // 25 rows of 40 columns take 25 * 40 * 2 = 2000 bytes, so the file agrees with its own header
    // and the column count is the one thing wrong with it.
    std::string screen = display(25, 40, screen_pattern(25, 1).substr(0, 2000), 1, 2);
    // For MissingFile nothing is written, yet DOSVIDEO still names the file.
    if (GetParam() == Display::Columns40) write_file(directory / display_name, screen);
    if (GetParam() == Display::NoVariable) options.environment["DOSVIDEO"] = std::nullopt;
    // An existing screen file makes both refusals visible: a save that went on would overwrite it,
    // and a restore that went on would read or delete it.
    write_file(directory / screen_file_name, "kept");

    // Both runs share one directory, so the R run also depends on the S run having left the screen
    // file as it was.
    for (const char* argument : {"S", "R"}) {
        RunResult result = tolverin({argument}, options);
        EXPECT_EQ(result.status, 1) << argument;
        EXPECT_BYTES(result.out, tolverin_test::video_mode_message);
        EXPECT_EQ(read_file(directory / screen_file_name), "kept") << argument;
    }
    if (GetParam() == Display::Columns40) {
        EXPECT_BYTES(read_file(directory / display_name), screen);
    }
}

INSTANTIATE_TEST_SUITE_P(Tolverin, NotMode3,
                         testing::Values(Display::Columns40, Display::MissingFile,
                                         Display::NoVariable),
                         [](const auto& info) { return display_name_of(info.param); });

// A display file cut short of the cells its header promises: nothing half-read is saved.
TEST(Tolverin, SaveOfAnUnreadableDisplayFails) {
    TempDir directory;
    // The header promises 25 rows, 4000 bytes of cells, but 24 rows follow, 3840 bytes. The 80
    // columns are right, so the run passes the video mode check and fails at reading the cells.
    write_file(directory / display_name, display(25, 80, screen_pattern(24, 1), 0, 0));

    RunResult result = tolverin({"S"}, on_display(directory));
    EXPECT_EQ(result.status, 1);
    EXPECT_BYTES(result.out, "\n Could not read the screen");
    EXPECT_FALSE(file_exists(directory / screen_file_name));
}

// What the host found instead of a colour text display, told on standard error.
TEST(Tolverin, IncompatibleVideoModeSaysWhatItFound) {
    TempDir directory;
    std::filesystem::create_directory(directory / "folder");
    // Two bytes, 25 and 80: the size is plausible as far as it goes, but the cursor half of the
    // header is absent.
    write_file(directory / "short", "\x19\x50");
    write_file(directory / "narrow", display(25, 40, screen_pattern(25, 1).substr(0, 2000), 0, 0));
    // An optional tells a variable that is not set (nullopt) from one set to an empty string; the
    // two give different reasons.
    struct Case {
        std::optional<std::string> dosvideo;
        std::string reason;
    };
    const Case cases[] = {
        {std::nullopt,
         "no display: no virtual console on standard input or output, and DOSVIDEO is not set"},
        {"", "no display: DOSVIDEO is empty"},
        {directory / "folder", directory / "folder" + ": a directory, not a display"},
        {directory / "short",
         directory / "short" + ": shorter than the 4-byte header of a display"},
        {directory / "missing", directory / "missing" + ": No such file or directory"},
        {directory / "narrow", directory / "narrow" + ": the display has 40 columns, not 80"},
    };
    for (const Case& test : cases) {
        RunOptions options = on_display(directory);
        options.environment["DOSVIDEO"] = test.dosvideo;
        RunResult result = tolverin({"S"}, options);
        // The user's message is the same for each case, and the reason goes to standard error
        // alone. Checking the streams separately pins down which text belongs to which.
        EXPECT_BYTES(result.out, tolverin_test::video_mode_message);
        EXPECT_EQ(result.err, "TOLVERIN: " + test.reason + "\n");
        EXPECT_EQ(result.status, 1);
    }
}

// A screen file that is there but cannot be opened: the restore says so and fails, and the
// screen and the file stay as they are.
TEST(Tolverin, RestoreOfAScreenFileThatCannotBeOpenedFails) {
    TempDir directory;
    std::string screen = display(25, 80, screen_pattern(25, 1), 3, 4);
    write_file(directory / display_name, screen);
    // A directory under the screen file's name exists but cannot be read as a file, which sets
    // this apart from a restore with no screen file, where nothing is reported.
    std::filesystem::create_directory(directory / screen_file_name);

    RunResult result = tolverin({"R"}, on_display(directory));
    EXPECT_BYTES(result.out, "\n Could not open file C:\\TOLVERIN.TMP");
    EXPECT_EQ(result.err, "TOLVERIN: C:\\TOLVERIN.TMP: Is a directory\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(directory / screen_file_name));
    EXPECT_BYTES(read_file(directory / display_name), screen);
}

TEST(Tolverin, SaveNeverFollowsALinkInPlaceOfTheScreenFile) {
    TempDir directory;
    write_file(directory / display_name, display(25, 80, screen_pattern(25, 1), 3, 4));
    write_file(directory / "precious", "the user's own file");
    // The link's target exists, so a save that followed the link would succeed and replace the
    // target's text with 4002 bytes of screen.
    std::filesystem::create_symlink(directory / "precious", directory / screen_file_name);

    RunResult result = tolverin({"S"}, on_display(directory));
    EXPECT_BYTES(result.out, "\n Could not open file C:\\TOLVERIN.TMP");
    EXPECT_EQ(result.err, "TOLVERIN: C:\\TOLVERIN.TMP: a symbolic link stands in its place\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(directory / "precious"), "the user's own file");
}

// The messages leave their line open; where standard error goes to the same terminal or file,
// the host's reason still starts a line of its own. Each stream alone keeps its bytes.
TEST(Tolverin, TheHostsReasonGetsALineOfItsOwn) {
    TempDir directory;
    std::filesystem::create_directory(directory / "folder");
    RunOptions options = on_display(directory);
    options.environment["DOSVIDEO"] = directory / "folder";
    options.error_to_output = true;
    RunResult result = tolverin({"S"}, options);
    // The message begins with a line feed but does not end with one. The line feed before
    // "TOLVERIN: " appears just because both streams share a destination; with separate streams,
    // the table test above expects it in neither.
    EXPECT_BYTES(result.out, std::string(tolverin_test::video_mode_message) + "\nTOLVERIN: " +
                                 directory / "folder" + ": a directory, not a display\n");
    EXPECT_EQ(result.status, 1);
}

// With drive C: left as the host root, the screen file is the user's own: in XDG_RUNTIME_DIR,
// else in HOME, readable by its owner alone; the messages still name C:\TOLVERIN.TMP.
TEST(Tolverin, WithoutADriveCTheScreenFileIsTheUsersOwn) {
    struct Case {
        const char* name;
        bool runtime_directory;  // XDG_RUNTIME_DIR set
    };
    for (const Case& test : {Case{"runtime", true}, Case{"home", false}}) {
        TempDir directory;
        std::filesystem::create_directory(directory / "runtime");
        std::filesystem::create_directory(directory / "home");
        std::string screen = display(25, 80, screen_pattern(25, 1), 3, 4);
        write_file(directory / display_name, screen);
        RunOptions options = on_display(directory);
        options.environment["DOSDRIVE_C"] = std::nullopt;
        // HOME is set in both cases, so the "runtime" case also shows that XDG_RUNTIME_DIR wins
        // when both are present.
        options.environment["HOME"] = directory / "home";
        options.environment["XDG_RUNTIME_DIR"] =
            test.runtime_directory ? std::optional(directory / "runtime") : std::nullopt;
        std::string kept = directory / (std::string(test.name) + "/" + screen_file_name);
        // An older file with mode 0644 is put in place first, because a save that merely reopened
        // and refilled it would keep those permissions; the check below wants 0600.
        write_file(kept, "an older save, readable by others");
        std::filesystem::permissions(kept, std::filesystem::perms(0644));

        RunResult save = tolverin({"S"}, options);
        EXPECT_EQ(save.status, 0) << test.name << save.err;
        // ASSERT rather than EXPECT, since reading the status and contents of an absent file would
        // tell nothing more. It leaves the whole test, so a failure in the first case skips the
        // second.
        ASSERT_TRUE(file_exists(kept)) << test.name;
        EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0600))
            << test.name;
        // 25 * 80 cells of two bytes, plus the two cursor bytes: 4002.
        EXPECT_EQ(read_file(kept).size(), 4002u) << test.name;

        write_file(directory / display_name, display(25, 80, screen_pattern(25, 2), 0, 0));
        RunResult restore = tolverin({"R"}, options);
        EXPECT_EQ(restore.status, 0) << test.name;
        EXPECT_BYTES(read_file(directory / display_name), screen);
        EXPECT_FALSE(file_exists(kept)) << test.name;

        // A screen file that cannot be read is still told by its DOS name.
        std::filesystem::create_directory(kept);
        // The directory could take the name just because the restore before it removed the file.
        // The message must give the DOS name, not the host path held in kept.
        RunResult refused = tolverin({"R"}, options);
        EXPECT_EQ(refused.status, 1);
        EXPECT_BYTES(refused.out, "\n Could not open file C:\\TOLVERIN.TMP");
    }
}

// Linux's /dev/full refuses writes with "No space left on device". No arguments means the help
// screen, which needs no display, so none is written; the status is 1 here although help otherwise
// ends with 0.
TEST(Tolverin, AFullStandardOutputIsToldAndFails) {
    TempDir directory;
    RunOptions options = on_display(directory);
    options.output_file = "/dev/full";
    RunResult result = tolverin({}, options);
    EXPECT_EQ(result.err, "TOLVERIN: standard output: No space left on device\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
