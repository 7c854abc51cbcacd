// SPDX-License-Identifier: BSD-2-Clause
// The DOS services on a POSIX host: drives mapped by DOSDRIVE_X, case-insensitive paths,
// the display device in vcsa layout, the command processor named by COMSPEC.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos.h"

namespace dos {

// 128 KiB: large enough that a read or write call costs nothing per byte, small enough that
// the programs' memory stays a few hundred KiB with every stream open.
inline constexpr size_t stream_block_size = size_t{128} * 1024;

// The host path for a DOS path: "\" and "/" separate, "X:" picks a drive (C: is "/" unless
// DOSDRIVE_C says otherwise; another drive exists only when DOSDRIVE_X maps it), and each
// component that does not exist as spelled is matched case-insensitively. Nothing when the
// drive does not exist.
std::optional<std::string> host_path(std::string_view dos_path);

// The directory of the running executable, as the host tells it; nothing when it does not.
std::optional<std::string> executable_directory();

// Where a program looks for its helpers: the directory of its executable; where the host does
// not tell it, the directory part of program_path (argv[0]) when it has one, else the install's
// helper directory, fixed when the program was built. Never the current directory for a name
// found on PATH.
std::string program_directory(std::string_view program_path);

// An executable regular file.
bool is_runnable(const std::string& path);

// The host path of the program with a bare name (no directory): NAME, else NAME.EXE, else
// NAME.COM, each matching a host file only as spelled or in its exact upper-case DOS form
// (a to z folded), never another spelling, first in own_directory, then in each directory of
// search_path (":"-separated) that is absolute; empty and relative entries are skipped, so the
// current directory is never searched. The command processor finds its
// programs so, and the host its command processor when COMSPEC is such a name.
std::optional<std::string> search_program(std::string_view name, const std::string& own_directory,
                                          std::string_view search_path);

// How a program started by start_tied_program() begins: descriptors put in place, signals set
// back to their default action, the signal mask, and a process group of its own.
struct ChildSetup {
    std::vector<std::pair<int, int>> moved_descriptors;  // (open descriptor, its place)
    std::vector<int> default_signals;
    const sigset_t* signal_mask = nullptr;  // nullptr: the caller's
    bool own_group = false;
};

// Starts program with arguments (ended by nullptr) and the host's environment, tied to this
// process: on Linux it is killed when this process ends, however that happens, so that no
// helper outlives the program that waits for it. The child's process id, or -1 with errno.
pid_t start_tied_program(const std::string& program, char* const arguments[],
                         const ChildSetup& setup);

// The last failure of a host operation, kept for explain_failure(): what failed (a DOS path as
// the program named it) and the host's reason. Files may fail on a program's scanning threads
// while its main thread notes or tells another failure, so the note is taken under a lock.
class FailureNote {
public:
    void set(std::string_view subject, std::string_view reason) {
        std::lock_guard<std::mutex> hold(lock_);
        subject_ = subject;
        reason_ = reason;
    }
    void clear() { set({}, {}); }
    // The note, emptied; false when there is none.
    bool take(std::string& subject, std::string& reason) {
        std::lock_guard<std::mutex> hold(lock_);
        if (reason_.empty()) return false;
        subject = std::move(subject_);
        reason = std::move(reason_);
        subject_.clear();
        reason_.clear();
        return true;
    }

private:
    std::mutex lock_;
    std::string subject_;
    std::string reason_;
};

// Whether the bytes standard output took last left a line open, so that a reason told on
// standard error starts a line of its own where both go to one terminal or file.
struct OutputLineState {
    bool line_open = false;
};

// A directory's names by their upper-cased form, so that a name without wildcards is found
// without going through the directory again: a shell that expands *.c hands a program
// thousands of names of one directory, and a listing for each costs the square of their number.
struct DirectoryIndex {
    bool kept = false;
    std::string directory;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long modified = 0;          // nanoseconds
    std::vector<std::string> names;  // each upper-cased, a NUL, and as spelled; sorted
};

// A stream reading the open descriptor of a regular file in binary mode, and the file's size;
// nullptr, with the reason noted under subject, when it is not a regular file. The descriptor
// is the stream's.
std::unique_ptr<Stream> reading_stream(int fd, const std::shared_ptr<FailureNote>& note,
                                       std::string_view subject, uint64_t& size);
// The same, the reason given in reason instead of noted (nullptr when the stream is given),
// for a thread other than the one that tells failures.
std::unique_ptr<Stream> reading_stream(int fd, const std::shared_ptr<FailureNote>& note,
                                       std::string_view subject, uint64_t& size,
                                       const char*& reason);

// The lock that an open descriptor holds, released when the lock goes.
std::unique_ptr<FileLock> directory_lock(int fd);

// Where DOS gives no answer, the POSIX host's own: a file is the same file when it has the same
// device and inode, links included; the command processor is COMSPEC, else the bundled COMMAND
// beside the running program, started without a shell; a command ended by a signal gives 100h
// plus the signal's number; a key is read raw from standard input, a terminal put back however
// the wait ends; the display is a file in the vcsa layout; a lock is flock(); a failure's reason
// goes to standard error as "PROGRAM: path: reason", after standard output is flushed.
// docs/host.md says the rest.
class PosixServices final : public Services {
public:
    // program_path: argv[0] of the running program, to find the bundled command processor.
    explicit PosixServices(std::string_view program_path);
    ~PosixServices() override;

    Stream& standard_output() override;
    std::unique_ptr<Stream> open(std::string_view path, std::string_view mode) override;
    std::unique_ptr<Stream> create_own_file(std::string_view path, std::string_view mode) override;
    LockAttempt lock_file(std::string_view path) override;
    bool remove(std::string_view path) override;
    void remove_both(std::string_view first, std::string_view second) override;
    std::unique_ptr<Stream> open_beside(std::string_view path) override;
    bool same_file(std::string_view first, std::string_view second) override;
    std::optional<std::string> current_directory() override;
    std::vector<FoundFile> find_files(std::string_view specification) override;
    std::optional<std::string> host_search_pattern(std::string_view argument) override;
    std::string host_file_path(std::string_view dos_path) override;
    bool directory_unreadable(std::string_view directory) override;
    SearchDirectoryAttempt open_search_directory(std::string_view directory) override;
    LockAttempt lock_directory(std::string_view directory) override;
    int run_command(std::string_view command) override;
    int read_key() override;
    bool display_mode(int handle, DisplayModeBlock& block) override;
    int video_mode() override;
    bool console_driver_installed() override;
    bool read_screen(size_t offset, std::span<uint8_t> bytes) override;
    bool write_screen(size_t offset, std::span<const uint8_t> bytes) override;
    CursorPosition cursor() override;
    void place_cursor(CursorPosition position) override;
    void explain_failure() override;
    // One line on standard error: "PROGRAM: text".
    void tell(std::string_view text) override;
    // "-"; its stream is a descriptor of its own, so that closing it leaves the host's
    // standard output to the end of the run.
    bool names_standard_stream(std::string_view name) override;
    std::unique_ptr<Stream> open_standard_stream(std::string_view mode) override;
    Stream& standard_error() override;
    // A file on drive C: while DOSDRIVE_C leaves it the host root: in $XDG_RUNTIME_DIR, else
    // in $HOME, under the same name.
    std::string own_file_place(std::string_view path) override;
    // Mode 0600, also for a file that was there with another mode.
    std::unique_ptr<Stream> create_private_file(std::string_view path,
                                                std::string_view mode) override;
    bool names_host_file(std::string_view argument) override;

private:
    std::unique_ptr<Stream> open_file(std::string_view path, std::string_view mode, bool own,
                                      bool owner_only = false);
    void note_failure(std::string_view subject, std::string_view reason);
    void note_error(std::string_view subject, int error);
    // A line end for standard error when standard output, sharing its file, left a line open.
    std::string_view line_start();

    // The last directory a search named one file in, kept while the directory is unchanged.
    DirectoryIndex directory_index_;
    std::string program_directory_;
    std::string program_name_;
    std::shared_ptr<FailureNote> failure_;
    std::shared_ptr<OutputLineState> output_line_;
    std::unique_ptr<Stream> standard_output_;
    std::unique_ptr<Stream> standard_error_;
};

// Called first in main(): when memory runs out, the first failing allocation gives back a small
// reserve and throws std::bad_alloc, so that the program can still say so and end with 1; a
// failure with the reserve gone, or none to begin with, writes "name: out of memory" on
// standard error and ends the program with 1 at once. name must live for the whole program.
void guard_memory(const char* name);

}  // namespace dos
