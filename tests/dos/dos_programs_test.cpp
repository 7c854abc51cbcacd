// SPDX-License-Identifier: BSD-2-Clause
// The DOS build's programs in DOSBox, one session a group, held to the POSIX build's bytes:
// every command also runs through the host's program on the same files, and the two must
// agree (DOS standard output is text, so its LF are CR LF there).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../parmel/copy_cases.h"
#include "dosbox_session.h"
#include "fake_machine.h"

namespace {

using dos_testing::dos_text;
using dos_testing::DosBox;
using dos_testing::run_posix;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

std::string help_text(const char* path) {
    std::string help = read_file(path);
    if (!help.empty() && help.back() == '\n') help.pop_back();
    return help;
}

TEST(DosPrograms, ParmelCopyTableAndHelp) {
    SKIP_WITHOUT_DOSBOX();
    const std::vector<joiner_tests::CopyCase>& cases = joiner_tests::copy_cases();
    DosBox machine;
    TempDir posix_drive;
    std::vector<size_t> runs;
    for (size_t index = 0; index < cases.size(); ++index) {
        std::string number = std::to_string(index);
        machine.write("P\\I" + number, cases[index].input);
        write_file(posix_drive / ("I" + number), cases[index].input);
        std::vector<std::string> arguments = cases[index].options;
        arguments.insert(arguments.begin(), {"I" + number, "O" + number});
        runs.push_back(machine.add("P", "PARMEL " + joined(arguments)));
    }
    size_t help = machine.add("", "PARMEL");
    size_t help_option = machine.add("", "PARMEL /?");
    // Refused starts: a missing or unopenable file, and the input named again as the output.
    const std::vector<std::vector<std::string>> refusals = {
        {"/B"},
        {"NONE.TXT", "OUT.TXT"},
        {"IN.TXT"},
        {"IN.TXT", "D"},
        {"IN.TXT", "NODIR\\OUT.TXT"},
        {"IN.TXT", ".\\IN.TXT"},
        {"IN.TXT", "in.Txt"},
        {"IN.TXT", "D\\..\\IN.TXT"},
    };
    machine.write("R\\IN.TXT", "a\r\nb\r\n");
    machine.write("R\\D\\KEEP.TXT", "");
    write_file(posix_drive / "IN.TXT", "a\r\nb\r\n");
    std::filesystem::create_directories(posix_drive / "D");
    write_file(posix_drive / "D/KEEP.TXT", "");
    std::vector<size_t> refused;
    for (const std::vector<std::string>& arguments : refusals) {
        refused.push_back(machine.add("R", "PARMEL " + joined(arguments)));
    }
    ASSERT_TRUE(machine.run());

    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        std::string number = std::to_string(index);
        EXPECT_BYTES(machine.read("P\\O" + number), cases[index].expected);
        EXPECT_EQ(machine.result(runs[index]).status, 0);
        EXPECT_BYTES(machine.result(runs[index]).out, "");
        std::vector<std::string> arguments = cases[index].options;
        arguments.insert(arguments.begin(), {"I" + number, "O" + number});
        RunResult posix = run_posix("PARMEL", arguments, posix_drive.path(), "");
        EXPECT_BYTES(read_file(posix_drive / ("O" + number)), machine.read("P\\O" + number));
        EXPECT_EQ(posix.status, machine.result(runs[index]).status);
    }
    std::string screen = dos_text(help_text(PARMEL_HELP_TEXT));
    for (size_t run : {help, help_option}) {
        EXPECT_BYTES(machine.result(run).out, screen);
        EXPECT_EQ(machine.result(run).status, 0);
    }
    EXPECT_BYTES(dos_text(run_posix("PARMEL", {"/?"}, posix_drive.path(), "").out), screen);

    for (size_t index = 0; index < refusals.size(); ++index) {
        SCOPED_TRACE(joined(refusals[index]));
        RunResult posix = run_posix("PARMEL", refusals[index], posix_drive.path(), "");
        EXPECT_EQ(posix.status, 1);
        EXPECT_EQ(machine.result(refused[index]).status, 1);
        EXPECT_BYTES(machine.result(refused[index]).out, dos_text(posix.out));
    }
    EXPECT_EQ(machine.read("R\\IN.TXT"), "a\r\nb\r\n");
    EXPECT_EQ(testing_support::list_directory(machine.host("R")),
              (std::vector<std::string>{"D", "IN.TXT"}));
}

// Sources whose names come in several spellings, laid out one name a line.
std::string lines_of(const std::vector<std::pair<int, std::string>>& lines, int count) {
    std::vector<std::string> text(static_cast<size_t>(count));
    for (const auto& [number, line] : lines) text[static_cast<size_t>(number - 1)] = line;
    std::string joined_text;
    for (const std::string& line : text) joined_text += line + "\n";
    return joined_text;
}

struct KorvelCase {
    const char* title;
    const char* directory;
    std::vector<std::string> arguments;
    // The help screen, which on DOS leaves out the options the DOS build has not.
    bool help = false;
};

// Every file a run leaves in its directory, and its console bytes, against the host's run.
void expect_korvel_agrees(DosBox& machine, const TempDir& posix_drive,
                          const std::vector<KorvelCase>& cases, const std::vector<size_t>& runs) {
    for (size_t index = 0; index < cases.size(); ++index) {
        const KorvelCase& test = cases[index];
        SCOPED_TRACE(test.title);
        RunResult posix = run_posix("KORVEL", test.arguments, posix_drive.path(), test.directory);
        std::string expected = test.help ? read_file(KORVEL_HELP_TEXT) : posix.out;
        EXPECT_BYTES(machine.result(runs[index]).out, dos_text(expected));
        EXPECT_EQ(machine.result(runs[index]).status, posix.status);
        std::string directory = std::string(test.directory) + "/";
        std::vector<std::string> dos_files =
            testing_support::list_directory(machine.host(test.directory));
        std::vector<std::string> posix_files =
            testing_support::list_directory(posix_drive / test.directory);
        EXPECT_EQ(dos_files, posix_files);
        for (const std::string& name : posix_files) {
            SCOPED_TRACE(name);
            EXPECT_BYTES(machine.read(directory + name),
                         read_file(posix_drive / (directory + name)));
        }
    }
}

void write_both(DosBox& machine, const TempDir& posix_drive, const std::string& path,
                const std::string& bytes) {
    machine.write(path, bytes);
    std::string host = path;
    for (char& c : host) {
        if (c == '\\') c = '/';
    }
    std::filesystem::create_directories(std::filesystem::path(posix_drive / host).parent_path());
    write_file(posix_drive / host, bytes);
}

void korvel_session(bool extended_memory) {
    DosBox::Settings settings;
    settings.extended_memory = extended_memory;
    DosBox machine(settings);
    TempDir posix_drive;
    write_both(machine, posix_drive, "EX\\MAIN.C", read_file(EXAMPLES_DIR "/main.c"));
    write_both(machine, posix_drive, "EX\\UTIL.C", read_file(EXAMPLES_DIR "/util.c"));
    write_both(machine, posix_drive, "SRC\\MAIN.C",
               lines_of({{1, "#include \"util.h\""},
                         {12, "int FileCount;"},
                         {30, "int main(void) { FileCount = FileCount + 1; return 0; }"}},
                        30));
    write_both(
        machine, posix_drive, "SRC\\UTIL.C",
        lines_of({{7, "extern int filecount;"}, {100, "int util(void) { return FileCount; }"}},
                 100));
    const std::vector<KorvelCase> cases = {
        {"example", "EX", {"MAIN", "UTIL"}},
        {"file count", "SRC", {"*.C"}},
        {"file count without listing", "SRC", {"*.C", "/N"}},
        {"help", "H1", {}, true},
        {"help option", "H2", {"/?"}, true},
        {"excluded extensions", "H3", {"/A!"}},
    };
    machine.add_line("MEM > C:\\MEM1.TXT");
    std::vector<size_t> runs;
    for (const KorvelCase& test : cases) {
        runs.push_back(machine.add(test.directory, "KORVEL " + joined(test.arguments)));
        std::filesystem::create_directories(posix_drive / test.directory);
    }
    machine.add_line("MEM > C:\\MEM2.TXT");
    ASSERT_TRUE(machine.run());
    expect_korvel_agrees(machine, posix_drive, cases, runs);
    // Every run gave its memory back, the extended memory block included.
    EXPECT_NE(machine.read("MEM1.TXT"), "");
    EXPECT_BYTES(machine.read("MEM2.TXT"), machine.read("MEM1.TXT"));
}

TEST(DosPrograms, KorvelRuns) {
    SKIP_WITHOUT_DOSBOX();
    korvel_session(true);
}

// The heap then lies in conventional memory above the program's segment alone.
TEST(DosPrograms, KorvelRunsWithoutExtendedMemory) {
    SKIP_WITHOUT_DOSBOX();
    korvel_session(false);
}

// One name of 7500 places, the most a name may have, held in conventional memory alone and
// with extended memory, reported as the host reports it; with /U and no extended memory a name
// of 9000 places keeps 7500 in memory while SORT puts its spill in order beside them.
void full_name_session(bool extended_memory, const std::vector<KorvelCase>& cases) {
    DosBox::Settings settings;
    settings.extended_memory = extended_memory;
    DosBox machine(settings);
    TempDir posix_drive;
    auto source = [](int lines) {
        std::string text;
        for (int line = 0; line < lines; ++line) {
            text += line % 3 == 0   ? "FileCount;\n"
                    : line % 3 == 1 ? "Filecount;\n"
                                    : "fileCount;\n";
        }
        return text;
    };
    for (const KorvelCase& test : cases) {
        write_both(machine, posix_drive, std::string(test.directory) + "\\A.C",
                   source(test.directory[0] == 'U' ? 9000 : 7500));
    }
    machine.write("TEMP\\KEEP.TXT", "");
    machine.add_line("SET TEMP=C:\\TEMP");
    std::vector<size_t> runs;
    for (const KorvelCase& test : cases) {
        runs.push_back(machine.add(test.directory, "KORVEL " + joined(test.arguments)));
    }
    ASSERT_TRUE(machine.run());
    expect_korvel_agrees(machine, posix_drive, cases, runs);
    for (size_t run : runs) EXPECT_EQ(machine.result(run).status, 0);
    EXPECT_EQ(testing_support::list_directory(machine.host("TEMP")),
              std::vector<std::string>{"KEEP.TXT"});
}

TEST(DosPrograms, KorvelHoldsAFullNameWithoutExtendedMemory) {
    SKIP_WITHOUT_DOSBOX();
    full_name_session(false, {{"7500 places", "M", {"/N", "A.C"}},
                              {"9000 places with /U", "U", {"/U", "/N", "A.C"}}});
}

TEST(DosPrograms, KorvelHoldsAFullNameWithExtendedMemory) {
    SKIP_WITHOUT_DOSBOX();
    full_name_session(true, {{"7500 places, listed", "EX", {"A.C"}}});
}

// With 320 KiB for KORVEL (the ROOM fixture) a name of 7500 places is more than its heap
// holds: the memory message and status 1, every file flushed and closed as when the program
// itself ends.
TEST(DosPrograms, KorvelOutOfConventionalMemory) {
    SKIP_WITHOUT_DOSBOX();
    DosBox::Settings settings;
    settings.extended_memory = false;
    DosBox machine(settings);
    std::string source;
    for (int line = 0; line < 7500; ++line)
        source += line % 2 == 0 ? "FileCount;\n" : "Filecount;\n";
    machine.write("M\\A.C", source);
    size_t run = machine.add("M", "ROOM 5000 C:\\BIN\\KORVEL.COM /N A.C");
    ASSERT_TRUE(machine.run());
    EXPECT_BYTES(machine.result(run).out,
                 "\r\nTotal files: 1. Total lines: 7500.\r\n*** Insufficient memory ***");
    EXPECT_EQ(machine.result(run).status, 1);
    EXPECT_EQ(testing_support::list_directory(machine.host("M")),
              (std::vector<std::string>{"A.C", "KORVEL.OUT", "KORVEL.WK1", "KORVEL.WK2"}));
    EXPECT_BYTES(machine.read("M\\KORVEL.OUT"),
                 "      <<< KORVEL Survey >>>\r\n                   #Occ.\r\n"
                 "---<File>---  Line if>1 -<Name>-");
    EXPECT_EQ(machine.read("M\\KORVEL.WK1").size(), size_t{7500} * 85);
    EXPECT_EQ(machine.read("M\\KORVEL.WK2").size(), size_t{7500} * 85);
}

}  // namespace
