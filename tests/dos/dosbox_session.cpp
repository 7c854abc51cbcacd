// SPDX-License-Identifier: BSD-2-Clause
// The DOSBox session: a configuration without display or sound, an [autoexec] that mounts the
// temporary directory and calls the batch file, and a status file per command.
#include "dosbox_session.h"

#include <filesystem>
#include <fstream>

namespace dos_testing {

namespace {

namespace fs = std::filesystem;

// IF ERRORLEVEL n holds for every status from n up: the thresholds a command passes give its
// status exactly for the ones the programs give, and 255 for anything from 255 on.
constexpr int status_thresholds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};

std::string dosbox_program() {
    for (const char* directory : {"/usr/bin", "/usr/local/bin", "/usr/games"}) {
        std::string path = std::string(directory) + "/dosbox";
        if (fs::exists(path)) return path;
    }
    return "";
}

std::string host_form(std::string dos_path) {
    for (char& c : dos_path) {
        if (c == '\\') c = '/';
    }
    return dos_path;
}

}  // namespace

std::optional<std::string> unavailable() {
    if (dosbox_program().empty()) return "DOSBox is not installed: the DOS programs are not run";
    for (const char* program : {"KORVEL", "PARMEL", "TOLVERIN", "SORT"}) {
        if (!fs::exists(std::string(DOS_BIN_DIR) + "/" + program + ".COM")) {
            return std::string("the DOS build has no ") + program + ".COM (" + DOS_BUILD_NOTE +
                   "): the DOS programs are not run";
        }
    }
    return std::nullopt;
}

DosBox::DosBox() : DosBox(Settings{}) {}

DosBox::DosBox(const Settings& settings) : settings_(settings) {
    fs::create_directories(drive_ / "BIN");
    fs::create_directories(drive_ / "OUT");
    for (const char* program : {"KORVEL", "PARMEL", "TOLVERIN", "SORT"}) {
        fs::copy_file(std::string(DOS_BIN_DIR) + "/" + program + ".COM",
                      drive_ / (std::string("BIN/") + program + ".COM"));
    }
    for (const char* fixture : {"ANSIFAKE", "VIDMODE", "ROOM", "OLDDOS", "BREAKAT"}) {
        fs::copy_file(std::string(DOS_FIXTURE_DIR) + "/" + fixture + ".COM",
                      drive_ / (std::string("BIN/") + fixture + ".COM"));
    }
    batch_.push_back("@ECHO OFF");
}

std::string DosBox::host(const std::string& dos_path) const {
    return drive_ / host_form(dos_path);
}

void DosBox::write(const std::string& dos_path, const std::string& bytes) const {
    fs::path path = host(dos_path);
    fs::create_directories(path.parent_path());
    testing_support::write_file(path, bytes);
}

std::string DosBox::read(const std::string& dos_path) const {
    return testing_support::read_file(host(dos_path));
}

size_t DosBox::add(const std::string& directory, const std::string& command_line,
                   bool keep_output_on_screen, const std::string& line_after) {
    size_t index = results_.size();
    results_.emplace_back();
    std::string number = std::to_string(index);
    if (!directory.empty()) fs::create_directories(host(directory));
    batch_.push_back("CD \\" + directory);
    batch_.push_back(command_line + (keep_output_on_screen ? "" : " > C:\\OUT\\O" + number));
    for (int threshold : status_thresholds) {
        batch_.push_back("IF ERRORLEVEL " + std::to_string(threshold) + " ECHO " +
                         std::to_string(threshold) + " >> C:\\OUT\\S" + number);
    }
    if (!line_after.empty()) batch_.push_back(line_after);
    batch_.push_back("CD \\");
    return index;
}

void DosBox::add_line(const std::string& line) {
    batch_.push_back(line);
}

bool DosBox::run() {
    std::string batch;
    for (const std::string& line : batch_) batch += line + "\r\n";
    testing_support::write_file(drive_ / "RUN.BAT", batch);
    std::string conf =
        "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[cpu]\ncore=auto\ncycles=max\n[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\n[dos]\nems=false\numb=false\nxms=";
    conf += settings_.extended_memory ? "true" : "false";
    conf += "\n[autoexec]\nmount c \"" + drive_.path() +
            "\"\nc:\nPATH C:\\BIN;Z:\\\nCALL C:\\RUN.BAT\nexit\n";
    std::string conf_path = drive_.path() + ".conf";
    testing_support::write_file(conf_path, conf);

    testing_support::RunOptions options;
    options.environment["SDL_VIDEODRIVER"] = "dummy";
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    options.environment["HOME"] = drive_.path() + ".home";
    options.timeout_seconds = settings_.timeout_seconds;
    testing_support::RunResult session =
        testing_support::run(dosbox_program(), {"-conf", conf_path}, options);
    fs::remove(conf_path);
    fs::remove_all(drive_.path() + ".home");

    for (size_t index = 0; index < results_.size(); ++index) {
        std::string number = std::to_string(index);
        results_[index].out = read("OUT\\O" + number);
        std::ifstream statuses(host("OUT\\S" + number));
        int status = 0;
        for (int passed = 0; statuses >> passed;) status = passed;
        results_[index].status = status;
    }
    return session.status == 0;
}

std::string dos_text(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

testing_support::RunResult run_posix(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& drive_c, const std::string& directory,
                                     testing_support::RunOptions options) {
    options.directory = directory.empty() ? drive_c : drive_c + "/" + host_form(directory);
    options.environment["DOSDRIVE_C"] = drive_c;
    options.environment["COMSPEC"] = std::nullopt;
    return testing_support::run(testing_support::executable(program), arguments, options);
}

}  // namespace dos_testing
