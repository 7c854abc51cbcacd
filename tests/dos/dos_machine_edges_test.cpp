// SPDX-License-Identifier: BSD-2-Clause
// The DOS programs at the edges of a real machine: memory just around what they need to start,
// an older DOS, an older processor, a work directory as deep as DOS allows and Ctrl-C in the
// middle of a run. Fixtures in tests/dos/fixtures set the edge up: ROOM leaves a program an
// exact number of paragraphs, OLDDOS answers an older version, BREAKAT raises Ctrl-C.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

const std::string refused_start = "Not enough memory to start.\r\n";
const std::string memory_message = "\r\n*** Insufficient memory ***";

std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string help_of(const std::string& program) {
    // KORVEL's DOS help screen leaves out the options the DOS build has not.
    if (program == "KORVEL") return dos_text(read_file(KORVEL_HELP_TEXT));
    TempDir empty;
    return dos_text(run_posix(program, {}, empty.path(), "").out);
}

struct RoomCase {
    int paragraphs;
    bool extended_memory;
    bool runs;  // else refused with the start's message
};

// 64 KiB of segment, the 8 KiB buffer DOS reaches (and its header) and 48 KiB of heap: from
// extended memory when there is a driver, else all conventional.
constexpr int least_paragraphs = 0x1E01;

TEST(DosMachineEdges, EveryMemorySizeRunsOrRefuses) {
    SKIP_WITHOUT_DOSBOX();
    const std::vector<RoomCase> cases = {
        {0x0FFF, false, false},
        {0x11FF, false, false},
        {0x1200, false, false},
        {0x1201, false, false},
        {least_paragraphs - 1, false, false},
        {least_paragraphs, false, true},
        {0x1200, true, false},
        {0x1201, true, true},
    };
    const std::string input = "one line\r\nand its\r\nneighbour\r\n\r\nnext\r\n";
    TempDir posix_drive;
    write_file(posix_drive / "IN.TXT", input);
    RunResult posix_copy = run_posix("PARMEL", {"IN.TXT", "OUT.TXT"}, posix_drive.path(), "");
    ASSERT_EQ(posix_copy.status, 0);
    const std::string copied = read_file(posix_drive / "OUT.TXT");
    write_file(posix_drive / "MAIN.C", read_file(EXAMPLES_DIR "/main.c"));
    write_file(posix_drive / "UTIL.C", read_file(EXAMPLES_DIR "/util.c"));
    RunResult posix_korvel = run_posix("KORVEL", {"MAIN", "UTIL"}, posix_drive.path(), "");

    for (bool extended_memory : {false, true}) {
        SCOPED_TRACE(extended_memory ? "with extended memory" : "without extended memory");
        DosBox::Settings settings;
        settings.extended_memory = extended_memory;
        settings.timeout_seconds = 300;
        DosBox machine(settings);
        struct Runs {
            size_t parmel, tolverin, korvel_help, korvel;
        };
        std::vector<Runs> runs;
        std::vector<RoomCase> chosen;
        for (const RoomCase& test : cases) {
            if (test.extended_memory != extended_memory) continue;
            std::string room = "ROOM " + hex(test.paragraphs) + " C:\\BIN\\";
            std::string directory = "R" + hex(test.paragraphs);
            machine.write(directory + "\\IN.TXT", input);
            machine.write(directory + "\\MAIN.C", read_file(EXAMPLES_DIR "/main.c"));
            machine.write(directory + "\\UTIL.C", read_file(EXAMPLES_DIR "/util.c"));
            runs.push_back({machine.add(directory, room + "PARMEL.COM IN.TXT OUT.TXT"),
                            machine.add(directory, room + "TOLVERIN.COM"),
                            machine.add(directory, room + "KORVEL.COM /?"),
                            machine.add(directory, room + "KORVEL.COM MAIN UTIL")});
            chosen.push_back(test);
        }
        ASSERT_TRUE(machine.run()) << "DOSBox did not finish: a program hung";
        for (size_t index = 0; index < chosen.size(); ++index) {
            const RoomCase& test = chosen[index];
            const Runs& run = runs[index];
            std::string directory = "R" + hex(test.paragraphs);
            SCOPED_TRACE(directory);
            std::vector<std::string> files =
                testing_support::list_directory(machine.host(directory));
            if (!test.runs) {
                for (size_t each : {run.parmel, run.tolverin, run.korvel_help, run.korvel}) {
                    EXPECT_BYTES(machine.result(each).out, refused_start);
                    EXPECT_EQ(machine.result(each).status, 1);
                }
                EXPECT_EQ(files, (std::vector<std::string>{"IN.TXT", "MAIN.C", "UTIL.C"}));
                continue;
            }
            EXPECT_EQ(machine.result(run.parmel).status, 0);
            EXPECT_BYTES(machine.read(directory + "\\OUT.TXT"), copied);
            EXPECT_EQ(machine.result(run.tolverin).status, 0);
            EXPECT_BYTES(machine.result(run.tolverin).out, help_of("TOLVERIN"));
            EXPECT_EQ(machine.result(run.korvel_help).status, 0);
            EXPECT_BYTES(machine.result(run.korvel_help).out, help_of("KORVEL"));
            // KORVEL needs more than the least: it runs as the host's does, or says why not
            // (its memory message, or no room left to run SORT in).
            const dos_testing::DosResult& korvel = machine.result(run.korvel);
            if (korvel.status == 0) {
                EXPECT_BYTES(korvel.out, dos_text(posix_korvel.out));
                EXPECT_BYTES(machine.read(directory + "\\KORVEL.OUT"),
                             read_file(posix_drive / "KORVEL.OUT"));
            } else if (korvel.status == 1) {
                EXPECT_TRUE(korvel.out.ends_with(memory_message)) << korvel.out;
            } else {
                EXPECT_EQ(korvel.status, 255);
                EXPECT_NE(korvel.out.find("\r\n*** Error -1 executing: SORT < "), std::string::npos)
                    << korvel.out;
            }
        }
    }
}

struct VersionCase {
    const char* version;  // OLDDOS's answer: major and minor in hexadecimal
    bool parmel_runs;
    bool console_programs_run;
};

TEST(DosMachineEdges, OlderDosIsRefusedWithTheVersionNeeded) {
    SKIP_WITHOUT_DOSBOX();
    const std::vector<VersionCase> cases = {
        {"0300", false, false},  // 3.00
        {"031E", true, false},   // 3.30
        {"0400", true, true},    // 4.00
    };
    TempDir posix_drive;
    write_file(posix_drive / "IN.TXT", "a\r\nb\r\n");
    ASSERT_EQ(run_posix("PARMEL", {"IN.TXT", "OUT.TXT"}, posix_drive.path(), "").status, 0);
    const std::string copied = read_file(posix_drive / "OUT.TXT");
    DosBox machine;
    std::vector<std::vector<size_t>> runs;
    for (const VersionCase& test : cases) {
        std::string directory = std::string("V") + test.version;
        std::string prefix = std::string("OLDDOS ") + test.version + " C:\\BIN\\";
        machine.write(directory + "\\IN.TXT", "a\r\nb\r\n");
        runs.push_back({machine.add(directory, prefix + "PARMEL.COM IN.TXT OUT.TXT"),
                        machine.add(directory, prefix + "KORVEL.COM /?"),
                        machine.add(directory, prefix + "TOLVERIN.COM S")});
    }
    ASSERT_TRUE(machine.run());
    for (size_t index = 0; index < cases.size(); ++index) {
        const VersionCase& test = cases[index];
        SCOPED_TRACE(test.version);
        const dos_testing::DosResult& parmel = machine.result(runs[index][0]);
        if (test.parmel_runs) {
            EXPECT_EQ(parmel.status, 0);
            EXPECT_BYTES(machine.read(std::string("V") + test.version + "\\OUT.TXT"), copied);
        } else {
            EXPECT_EQ(parmel.status, 1);
            EXPECT_BYTES(parmel.out, "This program needs DOS 3.10 or later.\r\n");
        }
        const dos_testing::DosResult& korvel = machine.result(runs[index][1]);
        const dos_testing::DosResult& tolverin = machine.result(runs[index][2]);
        if (test.console_programs_run) {
            EXPECT_EQ(korvel.status, 0);
            EXPECT_BYTES(korvel.out, help_of("KORVEL"));
            // DOSBox has no console driver: TOLVERIN's own refusal, past the version check.
            EXPECT_BYTES(tolverin.out, "*** ANSI.SYS required! ***");
        } else {
            for (const dos_testing::DosResult* refused : {&korvel, &tolverin}) {
                EXPECT_EQ(refused->status, 1);
                EXPECT_BYTES(refused->out, "This program needs DOS 4.00 or later.\r\n");
            }
        }
    }
}

// DOSBox emulates no processor older than a 386: what an 8086 or a 286 would run is read from
// the code instead. Up to processor_checked every instruction must be one an 8086 knows: no
// operand- or address-size prefix, no two-byte opcode, no instruction of the 186 or later.
TEST(DosMachineEdges, TheProcessorCheckIs8086Code) {
    if (!std::filesystem::exists(std::string(DOS_BIN_DIR) + "/KORVEL")) {
        GTEST_SKIP() << "the DOS build is not there (" << DOS_BUILD_NOTE << ")";
    }
    const std::string objdump = "/usr/bin/objdump";
    if (!std::filesystem::exists(objdump)) GTEST_SKIP() << "objdump is not installed";
    const std::set<std::string> known_to_8086 = {"pushf", "popf", "push", "pop",  "xor",
                                                 "and",   "or",   "cmp",  "test", "je",
                                                 "jne",   "jmp",  "mov",  "int"};
    for (const char* program : {"KORVEL", "PARMEL", "TOLVERIN", "SORT"}) {
        SCOPED_TRACE(program);
        RunResult listing = testing_support::run(
            objdump,
            {"-d", "-m", "i8086", "-j", ".text", std::string(DOS_BIN_DIR) + "/" + program});
        ASSERT_EQ(listing.status, 0) << listing.err;
        std::istringstream lines(listing.out);
        std::string line;
        bool inside = false;
        int instructions = 0;
        int pushf_popf = 0;
        while (std::getline(lines, line)) {
            if (line.ends_with("<_start>:")) {
                inside = true;
                continue;
            }
            if (line.ends_with("<processor_checked>:")) break;
            if (!inside || line.empty() || line.find(":\t") == std::string::npos) continue;
            // "  100:\t9c                   \tpushf"
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            ASSERT_GE(fields.size(), 3U) << line;
            std::string bytes = fields[1];
            std::string mnemonic = fields[2].substr(0, fields[2].find(' '));
            EXPECT_FALSE(bytes.starts_with("66") || bytes.starts_with("67") ||
                         bytes.starts_with("0f"))
                << line;
            EXPECT_TRUE(known_to_8086.contains(mnemonic)) << line;
            // push takes a register here: "push $imm" is the 186's.
            if (mnemonic == "push") {
                EXPECT_EQ(fields[2].find('$'), std::string::npos) << line;
            }
            if (mnemonic == "pushf" || mnemonic == "popf") ++pushf_popf;
            ++instructions;
        }
        EXPECT_TRUE(inside);
        EXPECT_GT(instructions, 10);
        EXPECT_GE(pushf_popf, 6);  // the flags tested for an 8086 and for a 286
    }
}

// A work directory of /W's length in characters: "C:\" and directories of up to eight letters,
// the first of them first.
std::string deep_directory(size_t length, char first) {
    std::string path = "C:";
    char letter = first;
    while (path.size() < length) {
        size_t room = length - path.size() - 1;  // after the "\"
        // A last part of one letter at least: the one before it stops short if need be.
        size_t part = std::min<size_t>(8, room);
        if (room > 8 && room - 8 < 2) part = room - 2;
        path += '\\' + std::string(part, letter++);
    }
    return path;
}

TEST(DosMachineEdges, WorkDirectoryAsDeepAsDosAllows) {
    SKIP_WITHOUT_DOSBOX();
    DosBox machine;
    TempDir posix_drive;
    const std::vector<size_t> lengths = {45, 46, 47, 64};
    std::string main_text = read_file(EXAMPLES_DIR "/main.c");
    std::string util_text = read_file(EXAMPLES_DIR "/util.c");
    std::vector<size_t> runs;
    for (size_t index = 0; index < lengths.size(); ++index) {
        std::string directory = deep_directory(lengths[index], static_cast<char>('A' + index));
        ASSERT_EQ(directory.size(), lengths[index]) << directory;
        std::string host = directory.substr(3);
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
        std::filesystem::create_directories(machine.host(host));
        std::filesystem::create_directories(posix_drive / host);
        std::string source = "S" + std::to_string(index);
        machine.write(source + "\\MAIN.C", main_text);
        machine.write(source + "\\UTIL.C", util_text);
        std::filesystem::create_directories(posix_drive / source);
        write_file(posix_drive / (source + "/MAIN.C"), main_text);
        write_file(posix_drive / (source + "/UTIL.C"), util_text);
        runs.push_back(machine.add(source, "KORVEL /W" + directory + " MAIN UTIL", false,
                                   "CD > C:\\OUT\\C" + std::to_string(index)));
    }
    ASSERT_TRUE(machine.run());
    for (size_t index = 0; index < lengths.size(); ++index) {
        std::string directory = deep_directory(lengths[index], static_cast<char>('A' + index));
        SCOPED_TRACE(directory);
        std::string source = "S" + std::to_string(index);
        RunResult posix =
            run_posix("KORVEL", {"/W" + directory, "MAIN", "UTIL"}, posix_drive.path(), source);
        EXPECT_EQ(posix.status, 0);
        EXPECT_EQ(machine.result(runs[index]).status, 0);
        EXPECT_BYTES(machine.result(runs[index]).out, dos_text(posix.out));
        std::string host = directory.substr(3);
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
        EXPECT_EQ(testing_support::list_directory(machine.host(host)),
                  std::vector<std::string>{"KORVEL.OUT"});
        EXPECT_BYTES(machine.read(host + "/KORVEL.OUT"),
                     read_file(posix_drive / (host + "/KORVEL.OUT")));
        // The command ran from the work directory; the current directory is the run's again.
        EXPECT_BYTES(machine.read("OUT\\C" + std::to_string(index)), "C:\\" + source + "\r\n");
    }
}

// Sources whose work file takes several 8 KiB blocks.
std::string many_names(int lines) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
        text += (line % 2 == 0 ? "FileCount" : "filecount") + std::to_string(line % 7) + " = item" +
                std::to_string(line) + ";\n";
    }
    return text;
}

TEST(DosMachineEdges, CtrlCLeavesNoWorkFileAndGivesMemoryBack) {
    SKIP_WITHOUT_DOSBOX();
    DosBox machine;
    machine.write("K\\A.C", many_names(2000));
    machine.write("TEMP\\KEEP.TXT", "");
    std::string lines;
    for (int line = 0; line < 24000; ++line) {
        lines += std::to_string((line * 7919) % 24000) + " line\r\n";
    }
    machine.write("LINES.TXT", lines);
    machine.add_line("SET TEMP=C:\\TEMP");
    machine.add_line("MEM > C:\\MEM1.TXT");
    // The third block of the work file, while the sources are scanned.
    size_t korvel = machine.add("K", "BREAKAT 0003 C:\\BIN\\KORVEL.COM /N A.C");
    // The third block of SORT's first run file.
    size_t sort = machine.add("", "BREAKAT 0003 C:\\BIN\\SORT.COM < LINES.TXT");
    machine.add_line("MEM > C:\\MEM2.TXT");
    ASSERT_TRUE(machine.run());
    EXPECT_EQ(machine.result(korvel).status, 0);
    // The survey file stays, as after any failure, its header not yet written; the work file
    // is gone.
    EXPECT_EQ(testing_support::list_directory(machine.host("K")),
              (std::vector<std::string>{"A.C", "KORVEL.OUT"}));
    EXPECT_BYTES(machine.read("K\\KORVEL.OUT"), "");
    EXPECT_EQ(machine.result(sort).status, 0);
    EXPECT_LT(machine.result(sort).out.size(), lines.size());
    EXPECT_EQ(testing_support::list_directory(machine.host("TEMP")),
              std::vector<std::string>{"KEEP.TXT"});
    // The extended memory went back to its driver.
    EXPECT_NE(machine.read("MEM1.TXT"), "");
    EXPECT_BYTES(machine.read("MEM2.TXT"), machine.read("MEM1.TXT"));
}

}  // namespace
