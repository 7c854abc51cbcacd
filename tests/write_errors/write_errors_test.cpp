// SPDX-License-Identifier: BSD-2-Clause
// Every program, on each way it writes, against a full disk: standard output on /dev/full, and
// files on a small tmpfs filled up to a given number of free pages. Each run ends with its
// message and a non-zero status. Mounting needs root: without it those rows are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "process.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::visible;
using testing_support::write_file;

constexpr size_t page_size = 4096;
const std::string no_space = "No space left on device";

// Where a row's writes go.
enum class Sink {
    standard_output,  // standard output is /dev/full
    full_disk,        // the files named "@..." lie on a small file system with free_pages left
    device,           // a file the program opens is /dev/full, named as C:\dev\full
};

// A source whose two spellings of one name give one discrepancy, in well under a page of
// records.
const std::string small_source = "int Count;\nint count;\nint main(void) { return Count; }\n";

struct WriteErrorCase {
    const char* name;
    const char* program;
    // "@" stands for the DOS path of the full directory, with its closing backslash.
    std::vector<std::string> arguments;
    Sink sink;
    // What standard output ends with ("@" as above); for the standard output rows and the
    // platform programs, the host's reason that standard error holds instead.
    std::string expected_message;
    size_t free_pages = 0;
    std::string input;                  // standard input
    std::string source = small_source;  // MAIN.C
};

// Test names say the row; this keeps gtest from printing its bytes.
void PrintTo(const WriteErrorCase& row, std::ostream* out) {
    *out << row.name;
}

// A row whose standard output is /dev/full: the host's reason on standard error.
WriteErrorCase to_full_output(const char* name, const char* program,
                              std::vector<std::string> arguments, std::string input = "") {
    return {name,     program, std::move(arguments), Sink::standard_output,
            no_space, 0,       std::move(input)};
}

WriteErrorCase to_full_file(const char* name, const char* program,
                            std::vector<std::string> arguments, Sink sink, std::string message,
                            size_t free_pages = 0) {
    return {name, program, std::move(arguments), sink, std::move(message), free_pages, ""};
}

// Enough records to need more than the pages a small file system has.
std::string large_source() {
    std::string text;
    for (int line = 0; line < 400; ++line) text += "int Value" + std::to_string(line) + ";\n";
    return text;
}

std::string sort_input(size_t bytes) {
    std::string text;
    for (size_t line = 0; text.size() < bytes; ++line) {
        text += std::to_string((line * 7919) % 100003) + " line\n";
    }
    return text;
}

std::string replaced(std::string text, const std::string& full_directory) {
    for (size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + full_directory.size())) {
        text.replace(at, 1, full_directory);
    }
    return text;
}

// A tmpfs of 64 KiB mounted on a fresh directory, filled by one file up to free pages.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& directory) : directory_(directory) {
        mounted_ = mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

    // Fills the file system, then frees exactly free_pages of it.
    bool fill_leaving(size_t free_pages) {
        std::string filler = directory_ + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        std::string page(page_size, 'x');
        size_t pages = 0;
        while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) ++pages;
        bool freed = pages >= free_pages && ftruncate(fd, (pages - free_pages) * page_size) == 0;
        return close(fd) == 0 && freed;
    }

private:
    std::string directory_;
    bool mounted_ = false;
};

std::string display_file() {
    std::string cells;
    for (int cell = 0; cell < 25 * 80; ++cell) cells += std::string{'A', 0x07};
    return std::string{25, 80, 0, 0} + cells;
}

class WriteErrors : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteErrors, EndWithTheMessageAndAFailureStatus) {
    const WriteErrorCase& row = GetParam();
    TempDir directory;
    std::string full_host = directory / "full";
    ASSERT_EQ(mkdir(full_host.c_str(), 0755), 0);
    SmallFileSystem small(full_host);
    if (row.sink == Sink::full_disk) {
        if (!small.mounted()) {
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                         << "): run as root for the full-disk rows";
        }
        ASSERT_TRUE(small.fill_leaving(row.free_pages));
    }
    std::string full_directory = testing_support::dos_path(full_host) + "\\";
    write_file(directory / "MAIN.C", row.source);
    write_file(directory / "IN.TXT", "One line\r\nand the next.\r\n");
    write_file(directory / "screen.vcsa", display_file());

    RunOptions options;
    options.directory = directory.path();
    options.input = row.input;
    options.environment["COMSPEC"] = std::nullopt;
    options.environment["DOSVIDEO"] = directory / "screen.vcsa";
    options.environment["DOSDRIVE_C"] = std::nullopt;
    if (std::string(row.program) == "TOLVERIN") options.environment["DOSDRIVE_C"] = full_host;
    options.environment["TMPDIR"] = full_host;
    options.environment["SORTMEM"] = "64K";
    if (row.sink == Sink::standard_output) options.output_file = "/dev/full";
    std::vector<std::string> arguments;
    for (const std::string& argument : row.arguments) {
        arguments.push_back(replaced(argument, full_directory));
    }

    RunResult result =
        testing_support::run(testing_support::executable(row.program), arguments, options);
    EXPECT_NE(result.status, 0) << "stdout: " << visible(result.out) << "\nstderr: " << result.err;
    std::string expected = replaced(row.expected_message, full_directory);
    bool on_standard_error = row.sink == Sink::standard_output ||
                             std::string(row.program) == "SORT" ||
                             std::string(row.program) == "COMMAND";
    if (on_standard_error) {
        EXPECT_NE(result.err.find(expected), std::string::npos)
            << "stderr: " << visible(result.err) << "\n want: " << visible(expected);
    } else {
        EXPECT_TRUE(result.out.ends_with(expected))
            << "stdout: " << visible(result.out) << "\n want: ..." << visible(expected)
            << "\nstderr: " << result.err;
    }
}

// KORVEL's files lie in its work directory (/W): the first work file fills the disk while it is
// scanned, the sorted one while SORT writes it, the survey when its header is written.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteErrors,
    testing::Values(
        to_full_output("KorvelHelp", "KORVEL", {}),
        to_full_output("KorvelListing", "KORVEL", {"/A!"}),
        to_full_output("KorvelRun", "KORVEL", {"MAIN.C"}),
        [] {
            WriteErrorCase row =
                to_full_file("KorvelWorkFile", "KORVEL", {"/W@", "MAIN.C"}, Sink::full_disk,
                             "\n** Could not write work file @KORVEL.WK1 **");
            row.source = large_source();
            return row;
        }(),
        to_full_file("KorvelSortedWorkFile", "KORVEL", {"/W@", "MAIN.C"}, Sink::full_disk,
                     "\n*** Error 1 executing: SORT < @KORVEL.WK1 > @KORVEL.WK2", 1),
        to_full_file("KorvelSurvey", "KORVEL", {"/W@", "MAIN.C"}, Sink::full_disk,
                     "\n** Could not write output file @KORVEL.OUT **", 2),
        to_full_output("ParmelHelp", "PARMEL", {}),
        to_full_output("ParmelMessage", "PARMEL", {"MISSING.TXT", "OUT.TXT"}),
        to_full_file("ParmelOutputFile", "PARMEL", {"IN.TXT", "@OUT.TXT"}, Sink::full_disk,
                     "\n** Could not write output file @OUT.TXT **\n"),
        to_full_file("ParmelOutputDevice", "PARMEL", {"IN.TXT", "C:\\dev\\full"}, Sink::device,
                     "\n** Could not write output file C:\\dev\\full **\n"),
        to_full_output("TolverinHelp", "TOLVERIN", {}),
        to_full_file("TolverinScreenFile", "TOLVERIN", {"S"}, Sink::full_disk,
                     "\n Could not write file C:\\TOLVERIN.TMP"),
        WriteErrorCase{"CommandRedirection",
                       "COMMAND",
                       {"/C", "SORT > @OUT.TXT"},
                       Sink::full_disk,
                       no_space,
                       0,
                       "b\na\n"},
        WriteErrorCase{"CommandAppend",
                       "COMMAND",
                       {"/C", "SORT >> @OUT.TXT"},
                       Sink::full_disk,
                       no_space,
                       0,
                       "b\na\n"},
        WriteErrorCase{"CommandOutputDevice",
                       "COMMAND",
                       {"/C", "SORT > C:\\dev\\full"},
                       Sink::device,
                       no_space,
                       0,
                       "b\na\n"},
        to_full_output("CommandStandardOutput", "COMMAND", {"/C", "SORT"}, "b\na\n"),
        to_full_output("SortStandardOutput", "SORT", {}, "b\na\n"),
        WriteErrorCase{"SortTemporaryFiles",
                       "SORT",
                       {},
                       Sink::full_disk,
                       no_space,
                       0,
                       sort_input(size_t{1} << 20)}),
    [](const testing::TestParamInfo<WriteErrorCase>& info) { return info.param.name; });

}  // namespace
