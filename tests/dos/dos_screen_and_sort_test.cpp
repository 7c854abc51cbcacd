// SPDX-License-Identifier: BSD-2-Clause
// TOLVERIN's save and restore of the text screen in DOSBox and its refusals, and KORVEL on a
// work file larger than conventional memory, sorted by the DOS SORT in runs on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dosbox_session.h"
#include "fake_machine.h"

namespace {

using dos_testing::dos_text;
using dos_testing::DosBox;
using dos_testing::run_posix;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

constexpr size_t screen_cells_bytes = size_t{25} * 160;
constexpr size_t screen_file_bytes = screen_cells_bytes + 2;

// Screen cells of text in the normal attribute.
std::string cells(const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += std::string{c, '\x07'};
    return bytes;
}

// ANSIFAKE stands in for the console driver, which DOSBox lacks: it answers the installation
// check and the display-mode query (80 x 25), so that TOLVERIN's main path runs.
TEST(DosPrograms, TolverinSavesAndRestoresTheScreen) {
    SKIP_WITHOUT_DOSBOX();
    DosBox machine;
    size_t no_driver = machine.add("", "TOLVERIN S");
    machine.add_line("ANSIFAKE");
    machine.add_line("VIDMODE 1");
    size_t other_mode = machine.add("", "TOLVERIN S");
    machine.add_line("VIDMODE 3");
    machine.add_line("CLS");
    machine.add_line("ECHO Hello screen");
    machine.add_line("ECHO   second line");
    size_t save = machine.add("", "TOLVERIN S");
    machine.add_line("COPY C:\\TOLVERIN.TMP C:\\SAVED.BIN > NUL");
    machine.add_line("CLS");
    machine.add_line("ECHO something else entirely");
    size_t restore = machine.add("", "TOLVERIN R");
    // DOSBox creates the file of a redirection even where IF does not run the command.
    machine.add_line("IF EXIST C:\\TOLVERIN.TMP ECHO left >> C:\\LEFT.TXT");
    size_t save_again = machine.add("", "TOLVERIN S");
    size_t help = machine.add("", "TOLVERIN");
    ASSERT_TRUE(machine.run());

    EXPECT_BYTES(machine.result(no_driver).out, "*** ANSI.SYS required! ***");
    EXPECT_BYTES(machine.result(other_mode).out, "\r\n*** Incompatible video mode; must be 3. ***");
    for (size_t run : {no_driver, other_mode}) EXPECT_EQ(machine.result(run).status, 1);
    for (size_t run : {save, restore, save_again}) EXPECT_EQ(machine.result(run).status, 0);
    EXPECT_BYTES(machine.result(save).out, "");
    EXPECT_BYTES(machine.result(restore).out, "");

    std::string saved = machine.read("SAVED.BIN");
    ASSERT_EQ(saved.size(), screen_file_bytes);
    EXPECT_EQ(saved.substr(0, 26), cells("Hello screen "));
    EXPECT_EQ(saved.substr(160, 10), cells("  sec"));
    EXPECT_EQ(saved.substr(screen_cells_bytes), std::string("\x02\x00", 2));  // row, column
    // The restore put back every cell and the cursor and deleted its file.
    EXPECT_BYTES(machine.read("LEFT.TXT"), "");
    EXPECT_BYTES(machine.read("TOLVERIN.TMP"), saved);

    // The host's TOLVERIN over the same screen, as a display device in the vcsa layout.
    TempDir posix_drive;
    std::string device = {25, 80, saved[screen_cells_bytes + 1], saved[screen_cells_bytes]};
    write_file(posix_drive / "SCREEN.VCS", device + saved.substr(0, screen_cells_bytes));
    RunOptions options;
    options.environment["DOSVIDEO"] = posix_drive / "SCREEN.VCS";
    RunResult posix = run_posix("TOLVERIN", {"S"}, posix_drive.path(), "", options);
    EXPECT_EQ(posix.status, 0);
    EXPECT_BYTES(read_file(posix_drive / "TOLVERIN.TMP"), saved);
    EXPECT_BYTES(machine.result(help).out,
                 dos_text(run_posix("TOLVERIN", {}, posix_drive.path(), "").out));
}

// Sources of 466 KB with 36 000 identifier occurrences: a work file of 3 MB, beyond what
// conventional memory holds, which SORT must sort in runs spilled to TEMP and merge. One name
// has 6000 places in four spellings, near the occurrence store's 7500.
std::vector<std::string> large_sources() {
    std::vector<std::string> sources;
    const char* spellings[] = {"FileCount", "Filecount", "fileCount", "FILECOUNT"};
    for (int file = 0; file < 6; ++file) {
        std::string text;
        for (int line = 0; line < 2000; ++line) {
            std::string name = line % 2 == 0 ? spellings[(line / 2 + file) % 4]
                                             : "item" + std::to_string(file * 2000 + line);
            text += "  " + name + " = " + (line % 3 == 0 ? "Value_" : "value_") +
                    std::to_string(line % 97) + " + other" + std::to_string(line % 1000) + ";";
            text += line % 10 == 0 ? " /* a comment that the scanner passes over */\n" : "\n";
        }
        sources.push_back(text);
    }
    return sources;
}

TEST(DosPrograms, KorvelLargeWorkFileThroughDosSort) {
    SKIP_WITHOUT_DOSBOX();
    DosBox machine;
    TempDir posix_drive;
    std::filesystem::create_directories(posix_drive / "BIG");
    std::vector<std::string> sources = large_sources();
    for (size_t index = 0; index < sources.size(); ++index) {
        std::string name = "BIG/PART" + std::to_string(index) + ".C";
        machine.write("BIG\\PART" + std::to_string(index) + ".C", sources[index]);
        write_file(posix_drive / name, sources[index]);
    }
    machine.write("TEMP\\KEEP.TXT", "");
    machine.add_line("SET TEMP=C:\\TEMP");
    size_t korvel = machine.add("BIG", "KORVEL /N *.C");
    // SORT by itself on the same scale, with options, against the host's SORT.
    std::string lines;
    for (int line = 0; line < 40000; ++line) {
        lines += std::to_string((line * 7919) % 40000) + (line % 3 == 0 ? " Alpha" : " alpha") +
                 (line % 5 == 0 ? "\n" : "\r\n");
    }
    machine.write("LINES.TXT", lines);
    size_t sorted = machine.add("", "SORT < LINES.TXT");
    size_t reversed = machine.add("", "SORT /R /+3 < LINES.TXT");
    ASSERT_TRUE(machine.run());

    RunResult posix = run_posix("KORVEL", {"/N", "*.C"}, posix_drive.path(), "BIG");
    EXPECT_EQ(machine.result(korvel).status, 0);
    EXPECT_EQ(posix.status, 0);
    EXPECT_BYTES(machine.result(korvel).out, dos_text(posix.out));
    std::string survey = read_file(posix_drive / "BIG/KORVEL.OUT");
    EXPECT_GT(survey.size(), size_t{100000});
    EXPECT_TRUE(machine.read("BIG\\KORVEL.OUT") == survey) << "the surveys differ";
    EXPECT_EQ(testing_support::list_directory(machine.host("BIG")),
              testing_support::list_directory(posix_drive / "BIG"));
    // The runs went to TEMP and were removed.
    EXPECT_EQ(testing_support::list_directory(machine.host("TEMP")),
              std::vector<std::string>{"KEEP.TXT"});

    write_file(posix_drive / "LINES.TXT", lines);
    for (auto [run, arguments] : {std::pair{sorted, std::vector<std::string>{}},
                                  std::pair{reversed, std::vector<std::string>{"/R", "/+3"}}}) {
        RunOptions options;
        options.input = lines;
        RunResult host_sort = run_posix("SORT", arguments, posix_drive.path(), "", options);
        EXPECT_EQ(machine.result(run).status, 0);
        EXPECT_TRUE(machine.result(run).out == host_sort.out) << "SORT " << arguments.size();
    }
}

}  // namespace
