// SPDX-License-Identifier: BSD-2-Clause
// The DOS and BIOS services the three programs use, as one interface, and the DOS rules every
// host shares (wildcards, directory parts, the case fold, decimal values, the command tail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stream.h"

namespace dos {

// Directory entry attributes.
inline constexpr uint8_t attribute_hidden = 0x02;
inline constexpr uint8_t attribute_system = 0x04;
inline constexpr uint8_t attribute_volume = 0x08;
inline constexpr uint8_t attribute_directory = 0x10;
inline constexpr uint8_t attribute_archive = 0x20;

// One entry of a directory search.
struct FoundFile {
    std::string name;       // upper-cased (a to z only), in full, without directory
    uint8_t attribute = 0;  // the bits above
    // Bytes; from a search directory that holds it by descriptor, those of the file that
    // open_found opened, set by it.
    uint64_t size = 0;
    // The path that opens exactly this entry: the search pattern's directory part followed by
    // the entry's own spelling, so that two names differing only in case stay apart. From a
    // search directory that holds it by descriptor, the host's name alone, byte for byte, which
    // reaches it from there with no "\" or ":" in it read as a separator or a drive.
    std::string open_path;
    // A symbolic link; its attribute and size are those of what it points to.
    bool link = false;
};

#if __STDC_HOSTED__
// A file found by a search, opened later on any thread as its directory's open_found would have
// opened it, the directory held for it meanwhile; a failure's reason is kept until it is told,
// so that the thread that writes the messages tells it in its place among them.
class FoundFileOpener {
public:
    virtual ~FoundFileOpener() = default;
    // The file, for reading in binary mode, and its size; nullptr when open_found would have
    // given none.
    virtual std::unique_ptr<Stream> open(uint64_t& size) = 0;
    // After open() gave none: notes its reason as open_found would have, for the message.
    virtual void note_failure() = 0;
};
#endif

// A directory held open by a search. Its entries are listed, opened and entered through it by
// their host names, never by a path built again from them, and it stays the directory that was
// listed however its path changes meanwhile.
class SearchDirectory {
public:
    virtual ~SearchDirectory() = default;
    // The next entry in byte order of host names: one that matches the DOS wildcard pattern, or
    // with subdirectories set the next subdirectory that is not a link, whatever its name. Each
    // kind goes on after the entry it gave last. False at the end, and when the directory could
    // not be read to its end, which read_failed() then tells.
    virtual bool next(std::string_view pattern, bool subdirectories, FoundFile& entry) = 0;
    virtual bool read_failed() const = 0;
    // A file found here, by its exact name, for reading in binary mode, with the entry's size
    // made that of the file opened; nullptr when it is gone or is no longer a regular file.
    virtual std::unique_ptr<Stream> open_found(FoundFile& entry) = 0;
#if __STDC_HOSTED__
    // What opens a file found here later, on another thread, after the search has gone on;
    // nullptr where only open_found can.
    virtual std::unique_ptr<FoundFileOpener> opener(const FoundFile& /*entry*/) {
        return nullptr;
    }
#endif
    // A subdirectory found here, held open in its turn; nullptr when it cannot be read, is
    // gone, was replaced by a link, or is one of the directories above it.
    virtual std::unique_ptr<SearchDirectory> enter(const FoundFile& entry) = 0;
    // The path by which a user of the host opens an entry found here from the current
    // directory (on DOS its DOS path); only shown, never opened.
    virtual std::string host_path(const FoundFile& entry) const = 0;
};

// What holding a directory open for a search gave: the directory, or that it exists but cannot
// be read. Neither when there is no such directory.
struct SearchDirectoryAttempt {
    std::unique_ptr<SearchDirectory> directory;
    bool unreadable = false;
};

// The console driver's display-mode parameter block; callers set level and length.
struct DisplayModeBlock {
    uint8_t level = 0;
    uint8_t reserved_1 = 0;
    uint16_t length = 14;
    uint16_t flags = 0;
    uint8_t mode = 0;
    uint8_t reserved_2 = 0;
    uint16_t colours = 0;
    uint16_t pixel_columns = 0;
    uint16_t pixel_rows = 0;
    uint16_t character_columns = 0;
    uint16_t character_rows = 0;
};

struct CursorPosition {
    int row = 0;
    int column = 0;
};

// A lock held on a file for as long as the object lives.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// What an attempt to lock a file gave: the lock, or that another holder has it. Neither when
// the host cannot lock that file at all; the caller then goes on without a lock.
struct LockAttempt {
    std::unique_ptr<FileLock> lock;
    bool in_use = false;
};

inline constexpr int standard_output_handle = 1;
inline constexpr int video_mode_colour_text = 3;

// What the programs ask of their host. Each method stands for the DOS or BIOS service named
// on it; a host provides it as its own system allows (posix/ for a POSIX host), and the tests'
// fake machine provides it in memory.
class Services {
public:
    virtual ~Services() = default;

    // Standard output, handle 1 (DOS 40h writes to it), as the host's console takes text: on a
    // POSIX host bytes as written, on DOS a text stream that writes LF as CR LF.
    virtual Stream& standard_output() = 0;

    // A file by DOS path ("C:\SRC\A.C", "sub/b.c"): DOS 3Dh opens an existing file, 3Ch creates
    // or truncates one; the stream then reads with 3Fh, writes with 40h and closes with 3Eh.
    // Mode as fopen: "r", "w", "rb", "wb", "wb+", "rb+". A stream is used for reading or for
    // writing, not both in turn. nullptr when the file cannot be opened.
    virtual std::unique_ptr<Stream> open(std::string_view path, std::string_view mode) = 0;
    // Creates or truncates ("w", "wb", "wb+") a file the program makes for itself, as open()
    // does (DOS 3Ch), except that a symbolic link in its place is never followed: the open
    // fails and the link's target is untouched. A host without links opens it as open() does.
    virtual std::unique_ptr<Stream> create_own_file(std::string_view path,
                                                    std::string_view mode) = 0;
    // Deletes a file (DOS 41h); false when nothing was deleted.
    virtual bool remove(std::string_view path) = 0;
    // True when both paths name one existing file, however spelled: the two canonical names
    // (DOS 60h) are the same.
    virtual bool same_file(std::string_view first, std::string_view second) = 0;

    // An exclusive lock on a file, created empty when missing (never through a symbolic link),
    // that other processes asking for it cannot get until the lock goes. It leaves them free to
    // read and write the file: DOS 5Ch on one byte far past its end, which keeps the file's own
    // bytes open to every reader.
    virtual LockAttempt lock_file(std::string_view path) = 0;

    // "X:\path" of the current directory: the current drive (DOS 19h) and that drive's
    // directory (DOS 47h), the root as "X:\"; nothing when no drive holds it.
    virtual std::optional<std::string> current_directory() = 0;

    // Every entry matching a DOS wildcard specification ("SRC\*.C*"): DOS 4Eh and 4Fh with
    // attribute mask 7Fh, over the transfer area DOS 1Ah sets; in a repeatable order, hidden,
    // system and directory entries included with their attributes.
    virtual std::vector<FoundFile> find_files(std::string_view specification) = 0;
    // A command-line argument that begins with "/" and names an existing path of the host's own
    // (an absolute POSIX path, or with a wildcard in its last part the directory before it):
    // the search pattern that the searches take for it. Nothing when it names none, so
    // that it is an option; a host without such paths (DOS) always gives nothing.
    virtual std::optional<std::string> host_search_pattern(std::string_view argument) = 0;
    // The path by which a user of the host names a file the program found by a DOS path: on a
    // POSIX host the host path it translates to (relative where the DOS path is, each component
    // spelled as the host spells it), on DOS the DOS path itself.
    virtual std::string host_file_path(std::string_view dos_path) = 0;
    // Whether a directory ("SRC\UTIL\") exists but cannot be listed, so that a search of it
    // found nothing for that reason alone.
    virtual bool directory_unreadable(std::string_view directory) = 0;
    // Holds a directory ("SRC\", "" for the current one) open for a search. A host without
    // directory descriptors does it with find_files() and open() over the DOS path, which is
    // what this does unless the host overrides it.
    virtual SearchDirectoryAttempt open_search_directory(std::string_view directory);
    // An exclusive lock on a directory that other processes asking for it cannot get until the
    // lock goes, and that no deletion inside the directory can take away. It is held by the
    // commands this program runs as well, until the last of them has ended. Neither lock nor
    // in_use when the host cannot lock a directory: this does that unless the host overrides it.
    virtual LockAttempt lock_directory(std::string_view directory);

    // Runs the command processor that COMSPEC names with the tail "/C command" (DOS 4B00h) and
    // waits: the result is the word DOS 4Dh gives, the exit code in the low byte and the kind of
    // ending in the high byte (0 for a normal end); -1 when it could not be started. Standard
    // output is flushed first.
    virtual int run_command(std::string_view command) = 0;

    // One key without echo (DOS 08h): 0 to 255, -1 at the end of the input. Standard output is
    // flushed first.
    virtual int read_key() = 0;

    // The console driver's display-mode query: generic IOCTL DOS 440Ch on the handle, category
    // 03h, function 7Fh. False (block untouched) when nothing answers.
    virtual bool display_mode(int handle, DisplayModeBlock& block) = 0;

    // The BIOS video mode (INT 10h function 0Fh, bit 7 masked off): 3 for a colour text display
    // of 80 columns.
    virtual int video_mode() = 0;
    // The console driver's installation check: INT 2Fh with AX = 1A00h answers FFh in AL.
    virtual bool console_driver_installed() = 0;
    // The text screen memory of page 0 at segment B800h, bytes counted from the top-left cell
    // (character, attribute); false when the range is not all on the screen.
    virtual bool read_screen(size_t offset, std::span<uint8_t> bytes) = 0;
    virtual bool write_screen(size_t offset, std::span<const uint8_t> bytes) = 0;
    // The cursor of page 0: INT 10h function 03h reads it, function 02h places it.
    virtual CursorPosition cursor() = 0;
    virtual void place_cursor(CursorPosition position) = 0;

    // Tells the host's own reason for the failure the program has just reported, where the host
    // keeps one (DOS 59h gives the extended error); nothing when no operation failed since the
    // last call.
    virtual void explain_failure() = 0;
    // Tells a reason of the program's own in the same way ("PROGRAM: text"), where the host
    // shows such reasons.
    virtual void tell(std::string_view text) = 0;

    // The host's own ways of naming files on a command line, beyond DOS paths. A host without
    // them (DOS) keeps these answers, so that "-" and every argument beginning with "/" mean
    // what they always meant there.

    // Whether the name stands for standard input or output rather than a file ("-" on POSIX).
    virtual bool names_standard_stream(std::string_view /*name*/) { return false; }
    // Its own stream over standard input ("rb") or standard output ("wb"), for a name that
    // names_standard_stream() takes; nullptr when there is none.
    virtual std::unique_ptr<Stream> open_standard_stream(std::string_view /*mode*/) {
        return nullptr;
    }
    // Where the messages go while standard output carries a program's data: standard error,
    // written at once; standard output on a host without one.
    virtual Stream& standard_error() { return standard_output(); }
    // Where a program keeps a file that DOS puts at one fixed place for the machine's one user
    // (TOLVERIN's "C:\TOLVERIN.TMP"): the path to use instead on a host of many users, where
    // that place would be shared by all of them. The program's messages keep the DOS name.
    virtual std::string own_file_place(std::string_view path) { return std::string(path); }
    // Creates a file as create_own_file() does, readable and writable by its owner alone where
    // the host has owners: for what a program saves of the user's screen.
    virtual std::unique_ptr<Stream> create_private_file(std::string_view path,
                                                        std::string_view mode) {
        return create_own_file(path, mode);
    }
    // Whether an argument that begins with "/", which DOS takes for an option, names a file by
    // the host's absolute path: on POSIX when a file is found at that path or the directory
    // the path names it in exists.
    virtual bool names_host_file(std::string_view /*argument*/) { return false; }
#if __STDC_HOSTED__
    // Deletes both files (DOS 41h twice), the first and then the second as far as anyone can
    // tell, whose results the caller ignores; a host may delete them at once.
    virtual void remove_both(std::string_view first, std::string_view second) {
        remove(first);
        remove(second);
    }
    // Opens a file to read in binary beside the program's own stream of it (a reading ahead on
    // another thread): neither its opening nor its reads note a reason for a message, since the
    // program's own stream meets the same failures and has them told. None where it cannot, and
    // none but for a plain file: a second reader of a pipe or a device would take bytes that the
    // program's own stream then never reads.
    virtual std::unique_ptr<Stream> open_beside(std::string_view path) {
        std::vector<FoundFile> found = find_files(path);
        if (found.size() != 1 ||
            (found[0].attribute & (attribute_system | attribute_directory)) != 0)
            return nullptr;
        return open(path, "rb");
    }
#endif
};

// The status a program's exit passes to the host (DOS 4Ch): above 255 or below 0 gives 255.
int exit_status(int status);

// DOS wildcard match of one name (no directory): name and extension, split at the last ".",
// are matched separately; "*" matches the rest of its field, "?" one character or the end of
// the field; a to z without regard to case. "*.*" matches every name, "*" only names
// without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The directory part of a DOS path: everything up to and including its last "\", "/" or the
// ":" of a drive ("SRC\*.C" gives "SRC\", "A:X.C" gives "A:", "X.C" gives "").
std::string_view directory_part(std::string_view path);

// a to z turned into A to Z, every other byte unchanged: the only case DOS knows.
constexpr char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with every byte folded.
inline std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = fold(c);
    return result;
}

// Whether two names are the same once folded, as DOS compares file names.
inline bool equal_folded(std::string_view first, std::string_view second) {
    if (first.size() != second.size()) return false;
    for (size_t index = 0; index < first.size(); ++index) {
        if (fold(first[index]) != fold(second[index])) return false;
    }
    return true;
}

// Whether a DOS path begins with a drive ("A:", "c:SRC\X.C"), whatever the letter.
constexpr bool has_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

// An option's number as the standard decimal conversion reads it: leading white space, an
// optional sign, digits up to the first other character; no digits give 0; 16-bit wrap.
int16_t decimal_value(std::string_view text);

// One argument of a DOS command tail.
struct TailArgument {
    std::string text;
    bool quoted = false;  // it began with a double quote
};

// DOS passes at most 20 entries, the program's own name among them.
inline constexpr size_t dos_tail_arguments = 19;

// Splits a command tail at blanks (not tabs). An argument that begins with a double quote runs,
// blanks included, to the next double quote, which ends it; both quotes are dropped and a
// backslash before a double quote inside it yields the double quote. Elsewhere a double quote
// is an ordinary character. At most most_entries arguments; the rest of the tail is ignored.
std::vector<TailArgument> split_command_tail(std::string_view tail,
                                             size_t most_entries = dos_tail_arguments);

// The command processor's reading of a command: the tail splitter's, except that inside a
// quoted argument a run of backslashes before a double quote is halved, an odd one leaving the
// quote as a character and an even one ending the argument there; other backslashes are
// characters. So a quoted argument can end in a backslash, which the DOS tail cannot say.
std::vector<TailArgument> split_command_line(std::string_view command);

// The argument as a command holds it, so that split_command_line() gives it back unchanged:
// as it is when it holds none of blank, double quote, "<", ">" and "|" and is not empty, else
// in double quotes, each double quote after a backslash, and each run of backslashes that
// stands before a double quote or the closing quote doubled.
std::string quote_command_argument(std::string_view argument);

}  // namespace dos
